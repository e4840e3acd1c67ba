#!/usr/bin/env bash
# Normals given per face are the shading POV-Ray draws, also where they lean away from
# the face's own normal (POV-Ray shades a triangle whose three normals are equal by its
# own normal): a flat 2 x 2 ElevationGrid seen from above, lit straight down, with
# quadrilaterals 0 and 3 given normals at 0.6 to the light and 1 and 2 given straight up.
# Quadrants 0 and 3 come out darker than 1 and 2, in both mesh forms. Exit 77 (skipped)
# where POV-Ray or ImageMagick is not installed.
set -u
quarzel=$1
. "$(dirname "$0")/scratch.sh" povray convert
cat >grid.wrl <<'WRL'
#VRML V2.0 utf8
Viewpoint { position 1 4 1 orientation 1 0 0 -1.5708 }
NavigationInfo { headlight FALSE }
DirectionalLight { direction 0 -1 0 }
Shape { appearance Appearance { material Material { diffuseColor 1 1 1 ambientIntensity 0 } }
  geometry ElevationGrid { xDimension 3 zDimension 3 height [ 0 0 0 0 0 0 0 0 0 ]
    normalPerVertex FALSE normal Normal { vector [ 0.8 0.6 0, 0 1 0, 0 1 0, -0.8 0.6 0 ] } } }
WRL
status=0
for option in "" -M; do
  "$quarzel" $option grid.wrl grid.pov >convert.log 2>&1 || { echo "FAIL: quarzel $option"; cat convert.log; exit 1; }
  povray +Igrid.pov +Ogrid.png +W80 +H80 -D -V +FN </dev/null >render.log 2>&1 || { echo "FAIL: POV-Ray"; tail -3 render.log; exit 1; }
  # Grey levels (0..255) at the middle of each quadrant: x along the grid's x, y along z.
  levels=()
  for at in 20,20 60,20 20,60 60,60; do levels+=("$(convert grid.png -format "%[fx:int(255*p{$at}.r+0.5)]" info:)"); done
  echo "quarzel $option: quadrant levels ${levels[*]}"
  # Quadrilateral 0 lies at x 0..1, z 0..1: top left in this view; 3 at the bottom right.
  dark0=${levels[0]} bright1=${levels[1]} bright2=${levels[2]} dark3=${levels[3]}
  for d in $dark0 $dark3; do
    for b in $bright1 $bright2; do
      [ "$d" -lt $((b - 40)) ] || { echo "FAIL ($option): a quadrant given 0.6 is not darker ($d against $b)"; status=1; }
    done
  done
done
exit $status
