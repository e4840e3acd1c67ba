#!/usr/bin/env bash
# A file written with -d renders on its own, and #included after NAME_NO_SCENE it gives
# the object alone: two converted parts placed in a small hand-written scene render with
# that scene's camera, light and version, each part where the scene puts it; an animated
# part moves in it. Exit 77 (skipped) where POV-Ray is not installed.
set -u
quarzel=$1
. "$(dirname "$0")/scratch.sh" povray
status=0
fail() { echo "FAIL: $*"; status=1; }

# Two parts, each with its own Viewpoint, lights, sky and headlight.
cat >chip.wrl <<'EOF'
#VRML V2.0 utf8
Viewpoint { position 0 0 6 }
PointLight { location 0 4 4 }
Background { skyColor [ 1 1 0 ] }
Group { children [
  DirectionalLight { direction 0 -1 0 }
  Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box { size 1.5 0.5 1 } }
] }
EOF
cat >ball.wrl <<'EOF'
#VRML V2.0 utf8
SpotLight { location 0 5 0 direction 0 -1 0 }
Shape { appearance Appearance { material Material { diffuseColor 0 0 1 } } geometry Sphere { radius 0.7 } }
Shape { geometry Text { string "ball" } }
EOF
"$quarzel" -d Chip chip.wrl chip.pov >convert.log 2>&1 || fail "quarzel -d Chip: $(cat convert.log)"
"$quarzel" -f -d Ball ball.wrl ball.pov >convert.log 2>&1 || fail "quarzel -f -d Ball: $(cat convert.log)"

# Each file alone.
for part in chip ball; do
  povray +I$part.pov +O$part.png +W64 +H48 -D +FN </dev/null >$part.log 2>&1 &&
    ! grep -q -E 'Parse Error|Fatal error' $part.log || { fail "$part.pov alone"; tail -5 $part.log; }
done

# The board: a scene at version 3.6, in gray, with one light; the chip on the left, the
# ball on the right. Behind them a white wall.
cat >board.pov <<'EOF'
#version 3.6;
global_settings { assumed_gamma 1 }
#declare Chip_NO_SCENE = 1;
#include "chip.pov"
#declare Ball_NO_SCENE = 1;
#include "ball.pov"
#debug concat("version after the parts: ", str(version, 0, 1), "\n")
background { rgb <0.5,0.5,0.5> }
object { Chip translate <-1.5,0,0> }
object { Ball translate <1.5,0,0> }
camera { location <0,0,-8> look_at <0,0,0> }
light_source { <0,0,-20> rgb 1 }
EOF
if ! povray +Iboard.pov +Oboard.ppm +FP +W160 +H120 -D </dev/null >board.log 2>&1 ||
  grep -q -E 'Parse Error|Fatal error' board.log; then
  fail "POV-Ray rejected the board"; tail -20 board.log
fi
grep -q 'version after the parts: 3.6' board.log || fail "the parts did not give the board its version back"
grep -q -E 'Light Sources: +1$' board.log || fail "lights of the parts reached the board: $(grep 'Light Sources' board.log)"

# Red pixels only in the left half, blue only in the right half, and the board's gray
# background (not a part's sky) in the corners.
read -r left_red right_red left_blue right_blue corner < <(
  tail -c $((160 * 120 * 3)) board.ppm | od -An -tu1 -v -w3 | awk '
    { x = (NR - 1) % 160; r = $1; g = $2; b = $3 }
    r > 100 && g < 60 && b < 60 { if (x < 80) lr++; else rr++ }
    b > 100 && r < 60 && g < 60 { if (x < 80) lb++; else rb++ }
    NR == 1 { c = r "," g "," b }
    END { print lr + 0, rr + 0, lb + 0, rb + 0, c }')
[ "$left_red" -gt 100 ] && [ "$right_red" -eq 0 ] || fail "the chip is not on the left alone: $left_red, $right_red red pixels"
[ "$right_blue" -gt 100 ] && [ "$left_blue" -eq 0 ] || fail "the ball is not on the right alone: $left_blue, $right_blue blue pixels"
IFS=, read -r cr cg cb <<<"$corner"
[ "$cr" -eq "$cg" ] && [ "$cg" -eq "$cb" ] && [ "$cr" -gt 60 ] && [ "$cr" -lt 220 ] ||
  fail "the corner is $corner, not the board's gray"
# An animated part (-a) whose keys are in key files: #included after NAME_NO_SCENE, the
# board renders it at clock 0, where the file alone holds its values, and at another
# clock, from its key file; the bar has turned between the two.
awk 'BEGIN {
  printf "#VRML V2.0 utf8\nDEF Bar Transform { children Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box { size 3 0.4 0.4 } } }\n"
  printf "DEF Clock TimeSensor { cycleInterval 4 loop TRUE }\nDEF Turn OrientationInterpolator { key ["
  for (i = 0; i <= 200; i++) printf " %g", i / 200
  printf " ] keyValue ["
  for (i = 0; i <= 200; i++) printf " 0 0 1 %g,", i / 200 * 3.14159
  printf " ] }\nROUTE Clock.fraction_changed TO Turn.set_fraction\nROUTE Turn.value_changed TO Bar.set_rotation\n" }' >bar.wrl
"$quarzel" -a -d Bar bar.wrl bar.pov >convert.log 2>&1 || fail "quarzel -a -d Bar: $(cat convert.log)"
[ -f bar.anim/t1_1.inc ] || fail "bar.pov has no key files"
sed 's/#include "chip.pov"/#include "bar.pov"/; s/Chip_NO_SCENE/Bar_NO_SCENE/; s/object { Chip /object { Bar /' board.pov >moving.pov
for clock in 0 2; do
  if ! povray +Imoving.pov +Omoving$clock.ppm +FP +W160 +H120 -D +K$clock </dev/null >moving.log 2>&1 ||
    grep -q -E 'Parse Error|Fatal error' moving.log; then
    fail "POV-Ray rejected the board with the animated part at clock $clock"; tail -20 moving.log
  fi
done
cmp -s moving0.ppm moving2.ppm && fail "the animated part did not move between clocks 0 and 2"
[ $status -eq 0 ] && echo "ok: both parts alone, and placed in the board"
exit $status
