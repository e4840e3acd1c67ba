#!/usr/bin/env bash
# Every example converted in both mesh forms, the default mesh2 and -M's mesh of
# triangles, and rendered by POV-Ray: the two pictures must be the same but for
# anti-aliasing noise (a pixel counts as different when a channel differs by more than
# 2%; at most 0.5% of the pixels may). In the scenes listed in `blended`, meshes carry
# colours per vertex, which mesh2 blends across each triangle and -M averages over it:
# there both forms are rendered and the pictures must differ. Exit 77 (skipped) without
# POV-Ray or ImageMagick's compare.
set -u
quarzel=$1
examples=$2
command -v povray >/dev/null 2>&1 || { echo "povray not installed: skipped"; exit 77; }
command -v compare >/dev/null 2>&1 || { echo "compare not installed: skipped"; exit 77; }
blended="mesh-colours.wrl terrain.wrl"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
width=160 height=120
allowed=$((width * height / 200))
status=0
for wrl in $(cd "$examples" && find . -maxdepth 1 -name '*.wrl' | sort); do
  name=${wrl#./}
  for form in mesh2 M; do
    option=()
    [ $form = M ] && option=(-M)
    if ! "$quarzel" "${option[@]}" "$examples/$name" "$work/$form.pov" >"$work/convert.log" 2>&1; then
      echo "FAIL: quarzel ${option[*]} could not convert $name"; cat "$work/convert.log"; status=1
      continue 2
    fi
    if ! povray +I"$work/$form.pov" +O"$work/$form.png" +W$width +H$height +A0.3 -D -V +FN \
      </dev/null >"$work/render.log" 2>&1 || grep -q -E 'Parse Error|Fatal error' "$work/render.log"; then
      echo "FAIL: POV-Ray rejected the $form form of $name"; tail -20 "$work/render.log"; status=1
      continue 2
    fi
  done
  differ=$(compare -metric AE -fuzz 2% "$work/mesh2.png" "$work/M.png" null: 2>&1)
  case " $blended " in
  *" $name "*)
    if [ "$differ" -le "$allowed" ]; then
      echo "FAIL: $name: colours per vertex look the same blended and averaged"; status=1
    else
      echo "ok: $name ($differ pixels differ: colours per vertex blended, not averaged)"
    fi ;;
  *)
    if [ "$differ" -gt "$allowed" ]; then
      echo "FAIL: $name: $differ pixels differ between mesh2 and -M (at most $allowed)"; status=1
    else
      echo "ok: $name ($differ pixels differ)"
    fi ;;
  esac
done
exit $status
