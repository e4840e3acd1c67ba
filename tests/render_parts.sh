#!/usr/bin/env bash
# A board of placed parts gives the same picture as the same board written out: parts
# from Inline files and from DEF/USE, turned by quarter turns and by any angle, one
# placement around a PointLight, framed with -f. The written-out board pastes every use
# in full, so nothing in it is used twice. Exit 77 (skipped) where POV-Ray or ImageMagick
# is not installed.
set -u
quarzel=$1
. "$(dirname "$0")/scratch.sh" povray compare
chip='Shape { appearance Appearance { material Material { diffuseColor 0.1 0.1 0.1 specularColor 0.5 0.5 0.5 shininess 0.4 } }
  geometry IndexedFaceSet { coord Coordinate { point [ -1 -0.6 0, 1 -0.6 0, 1 0.6 0, -1 0.6 0, -1 -0.6 0.4, 1 -0.6 0.4, 1 0.6 0.4, -1 0.6 0.4 ] }
    coordIndex [ 4 5 6 7 -1 0 1 5 4 -1 1 2 6 5 -1 2 3 7 6 -1 3 0 4 7 -1 ] } }
Transform { translation -0.7 -0.7 0.1 children Shape { appearance Appearance { material Material { diffuseColor 0.8 0.8 0.8 } } geometry Box { size 0.2 0.3 0.2 } } }
Transform { translation 0.7 -0.7 0.1 children Shape { appearance Appearance { material Material { diffuseColor 0.8 0.8 0.8 } } geometry Box { size 0.2 0.3 0.2 } } }'
cap='Shape { appearance Appearance { material Material { diffuseColor 0.8 0.6 0.2 } }
  geometry Extrusion { crossSection [ 0.3 0, 0 0.3, -0.3 0, 0 -0.3, 0.3 0 ] spine [ 0 0 0, 0 0 0.6 ] } }
Shape { appearance Appearance { material Material { diffuseColor 0.3 0.3 0.9 } } geometry Sphere { radius 0.15 } }'
printf '#VRML V2.0 utf8\n%s\n' "$chip" >chip.wrl
printf '#VRML V2.0 utf8\n%s\n' "$cap" >cap.wrl
places=("0 0 0 1 0" "3 0 0 1 1.5708" "0 3 0 1 3.14159" "3 3 0 1 0.7" "-3 1 0 1 -2.1" "-3 -2 0 1 4.71239")
{
  echo '#VRML V2.0 utf8'
  echo 'PointLight { location 3 3 0.2 intensity 0.6 }'
  echo 'Shape { appearance Appearance { material Material { diffuseColor 0.1 0.5 0.2 } } geometry Box { size 12 10 0.2 } }'
  for p in "${places[@]}"; do
    set -- $p
    echo "Transform { translation $1 $2 0.1 rotation 0 0 1 $5 children Inline { url \"chip.wrl\" } }"
  done
  echo "DEF Cap Transform { translation -1.5 -3 0.1 children [ $cap ] }"
  echo 'Transform { translation 4 0 0 rotation 0 0 1 0.3 children USE Cap }'
  echo 'Transform { translation 0 6 0 scale 1 1 2 children USE Cap }'
} >placed.wrl
{
  echo '#VRML V2.0 utf8'
  echo 'PointLight { location 3 3 0.2 intensity 0.6 }'
  echo 'Shape { appearance Appearance { material Material { diffuseColor 0.1 0.5 0.2 } } geometry Box { size 12 10 0.2 } }'
  for p in "${places[@]}"; do
    set -- $p
    echo "Transform { translation $1 $2 0.1 rotation 0 0 1 $5 children [ $chip ] }"
  done
  echo "Transform { translation -1.5 -3 0.1 children [ $cap ] }"
  echo "Transform { translation 4 0 0 rotation 0 0 1 0.3 children Transform { translation -1.5 -3 0.1 children [ $cap ] } }"
  echo "Transform { translation 0 6 0 scale 1 1 2 children Transform { translation -1.5 -3 0.1 children [ $cap ] } }"
} >written.wrl
for scene in placed written; do
  "$quarzel" -f $scene.wrl $scene.pov >$scene.log 2>&1 || { echo "FAIL: quarzel $scene"; cat $scene.log; exit 1; }
  povray +I$scene.pov +O$scene.png +W240 +H180 -D -V +FN </dev/null >render-$scene.log 2>&1 ||
    { echo "FAIL: POV-Ray $scene"; tail -3 render-$scene.log; exit 1; }
done
placements=$(grep -c 'object { Q_part_' placed.pov)
differ=$(compare -metric AE -fuzz 2% placed.png written.png diff.png 2>&1)
echo "placed parts: $placements; pixels that differ: $differ"
status=0
[ "$placements" -ge 8 ] || { echo "FAIL: the uses are not placed parts"; status=1; }
grep -q 'Q_part_' written.pov && { echo "FAIL: the written-out board has parts"; status=1; }
[ "$differ" = 0 ] || { echo "FAIL: the pictures differ"; status=1; }
exit $status
