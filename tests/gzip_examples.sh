#!/usr/bin/env bash
# A gzip-compressed copy of every example converts to the same POV-Ray file as the
# plain one (apart from the header line that names the input).
set -u
quarzel=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
cp -r "$examples"/. "$work/plain"
cp -r "$examples"/. "$work/gz"
# Compress every scene in place, keeping the names, so that Inline urls still resolve.
find "$work/gz" -name '*.wrl' | while read -r f; do gzip -c "$f" >"$f.tmp" && mv "$f.tmp" "$f"; done
for wrl in $(cd "$work/plain" && find . -name '*.wrl' | sort); do
  "$quarzel" "$work/plain/$wrl" "$work/a.pov" >"$work/a.out" 2>"$work/a.err"; a=$?
  "$quarzel" "$work/gz/$wrl" "$work/b.pov" >"$work/b.out" 2>"$work/b.err"; b=$?
  sed -i '/Created from/d' "$work/a.pov" "$work/b.pov" 2>/dev/null
  # Messages and the names of images (textures) hold the copies' directories, and the
  # images of PixelTextures are named after the POV-Ray file.
  sed -i "s|$work/plain|X|g; s|$work/gz|X|g; s|$work/[ab]_tex|X_tex|g" "$work/a.out" "$work/a.err" "$work/b.out" "$work/b.err" \
    "$work/a.pov" "$work/b.pov" 2>/dev/null
  if [ $a -ne $b ] || ! cmp -s "$work/a.out" "$work/b.out" || ! cmp -s "$work/a.err" "$work/b.err" ||
     { [ $a -eq 0 ] && ! cmp -s "$work/a.pov" "$work/b.pov"; }; then
    echo "FAIL: $wrl converts differently when compressed"; status=1
  else
    echo "ok: $wrl"
  fi
  rm -f "$work/a.pov" "$work/b.pov"
done
exit $status
