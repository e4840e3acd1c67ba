#!/usr/bin/env bash
# Converts every example scene and renders it small with POV-Ray; fails when POV-Ray
# reports an error. A scene that -a animates (its conversion writes an .ini file) is
# rendered at two clocks too, whose pictures must differ. Exit 77 (skipped) where POV-Ray
# is not installed.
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
  animated=$work/${name%.*}_a.pov
  "$quarzel" -a "$examples/$wrl" "$animated" >/dev/null 2>&1 || continue
  [ -f "${animated%.pov}.ini" ] || continue
  for clock in 1 3; do
    if ! povray +I"$animated" +O"$work/frame$clock.png" +W64 +H48 -D -V +FN +K$clock </dev/null \
         >"$work/render.log" 2>&1 || grep -q -E 'Parse Error|Fatal error' "$work/render.log"; then
      echo "FAIL: POV-Ray rejected $wrl animated, at clock $clock"; tail -20 "$work/render.log"
      status=1
    elif grep -q 'Divide by zero' "$work/render.log"; then
      echo "FAIL: POV-Ray divided by zero in $wrl animated, at clock $clock"; status=1
    fi
  done
  if cmp -s "$work/frame1.png" "$work/frame3.png"; then
    echo "FAIL: $wrl animated shows the same picture at clocks 1 and 3"; status=1
  else
    echo "ok: $wrl animated, at clocks 1 and 3"
  fi
done
exit $status
