#!/usr/bin/env bash
# Converts every example scene and renders it small with POV-Ray; fails when POV-Ray
# reports an error. Exit 77 (skipped) where POV-Ray is not installed.
set -u
quarzel=$1
examples=$2
command -v povray >/dev/null 2>&1 || { echo "povray not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for wrl in $(cd "$examples" && find . -name '*.wrl' -o -name '*.wrz' | sort); do
  name=$(echo "${wrl#./}" | tr '/' '_')
  pov="$work/${name%.*}.pov"
  if ! "$quarzel" "$examples/$wrl" "$pov" >"$work/convert.log" 2>&1; then
    # Files that other scenes inline need not be scenes of their own.
    case "$wrl" in ./parts/*) continue ;; esac
    echo "FAIL: quarzel could not convert $wrl"; cat "$work/convert.log"; status=1; continue
  fi
  if ! povray +I"$pov" +O"$work/${name%.*}.png" +W64 +H48 -D -V +FN </dev/null >"$work/render.log" 2>&1 \
     || grep -q -E 'Parse Error|Fatal error' "$work/render.log"; then
    echo "FAIL: POV-Ray rejected the conversion of $wrl"; tail -20 "$work/render.log"; status=1
  else
    echo "ok: $wrl"
  fi
done
exit $status
