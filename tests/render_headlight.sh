#!/usr/bin/env bash
# The headlight lights as a VRML browser's does: from the eye along the direction of view,
# with highlights on glossy surfaces and no shadow the camera can see. A glossy sphere
# straight ahead shows its highlight in its middle; a box beside it, in front of a wall,
# darkens no part of the wall that a light along the view would shade. With and without
# -s. Exit 77 (skipped) where POV-Ray or ImageMagick is not installed.
set -u
quarzel=$1
. "$(dirname "$0")/scratch.sh" povray convert
cat >lit.wrl <<'WRL'
#VRML V2.0 utf8
Viewpoint { }
Shape { appearance Appearance { material Material { diffuseColor 0 0 0.5 specularColor 1 1 1 shininess 0.5 } }
  geometry Sphere { } }
Transform { translation 2.5 0 0 children Shape { appearance Appearance { material Material { } } geometry Box { } } }
Transform { translation 0 0 -3 children Shape { appearance Appearance { material Material { diffuseColor 1 1 1 } }
  geometry Box { size 20 20 0.1 } } }
WRL
# 45 degrees across 120 rows: 144.85 pixels at unit distance. The box, 2 wide, stands
# from x = 1.5 to 3.5; a light along -z would shade the wall (12.95 from the eye) there,
# and the box's silhouette hides the wall from column 99.8 (its back edge, 11 away) on:
# the wall at x = 1.6, column 98, would show that shade; at x = -1.6, column 62, nothing
# can shade it.
status=0
for option in "" -s; do
  "$quarzel" $option lit.wrl lit.pov >convert.log 2>&1 || { echo "FAIL: quarzel $option"; cat convert.log; exit 1; }
  povray +Ilit.pov +Olit.png +W160 +H120 -D -V +FN </dev/null >render.log 2>&1 || { echo "FAIL: POV-Ray"; tail -3 render.log; exit 1; }
  level() { convert lit.png -format "%[fx:int(255*p{$1}.r+0.5)]" info:; }
  middle=$(level 80,60) behind=$(level 98,60) free=$(level 62,60)
  echo "quarzel $option: highlight $middle, wall behind the box $behind, wall elsewhere $free"
  [ "$middle" -gt 200 ] || { echo "FAIL ($option): no highlight in the sphere's middle ($middle)"; status=1; }
  [ $((free - behind)) -lt 8 ] || { echo "FAIL ($option): the box shades the wall ($behind against $free)"; status=1; }
done
exit $status
