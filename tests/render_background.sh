#!/usr/bin/env bash
# A Background's six images lie where the standard puts them: the scene's six images of
# six colours, seen from its Viewpoints (-c 1 to 6) looking ahead (-z), behind, left,
# right, up and down, show front red, back green, left blue, right yellow, top cyan and
# bottom magenta at the middle of the picture. Just inside a face's edge its image keeps
# the colour of its last row (the front's top row is black), as a browser draws it, not
# one blended with the far side of the image. The same Background turned a quarter about
# +y shows its front to the left; a transparent image or a missing one shows the grey sky.
# Exit 77 (skipped) where POV-Ray or ImageMagick is not installed.
set -u
quarzel=$1
scenes=$(cd "$(dirname "$0")/scenes" && pwd)
. "$(dirname "$0")/scratch.sh" povray convert
cp -r "$scenes/textures" "$scenes/background-images.wrl" .
# The turned Background, and one whose front image is transparent and back image missing.
sed 's/^Background {/Transform { rotation 0 1 0 1.5708 children Background {/; $s/$/ }/' \
  background-images.wrl >turned.wrl
sed -e 's/sky-front.png/clear.png/' -e 's/sky-back.png/missing.png/' background-images.wrl >clear.wrl

# The colour at the middle of the picture as 0 or 1 a channel (m between): 100 for red.
seen() {
  "$quarzel" -c "$2" "$1" view.pov >convert.log 2>&1 || { echo "FAIL: quarzel -c $2 $1"; cat convert.log; return 1; }
  povray +Iview.pov +Oview.png +W16 +H16 -D -V +FN </dev/null >render.log 2>&1 || { echo "FAIL: POV-Ray"; tail -3 render.log; return 1; }
  convert view.png -format '%[fx:p{8,8}.r] %[fx:p{8,8}.g] %[fx:p{8,8}.b]' info: |
    awk '{ for (i = 1; i <= 3; ++i) printf "%s", ($i > 0.8 ? 1 : ($i < 0.2 ? 0 : "m")) }'
}

status=0
while read -r scene camera direction expected; do
  got=$(seen "$scene" "$camera") || { echo "$got"; status=1; continue; }
  if [ "$got" = "$expected" ]; then
    echo "ok: $scene looking $direction: $got"
  else
    echo "FAIL: $scene looking $direction: colour $got, not $expected"; status=1
  fi
done <<'TABLE'
background-images.wrl 1 ahead 100
background-images.wrl 2 behind 010
background-images.wrl 3 left 001
background-images.wrl 4 right 110
background-images.wrl 5 up 011
background-images.wrl 6 down 101
background-images.wrl 7 ahead,near-the-top 000
turned.wrl 3 left 100
turned.wrl 1 ahead 110
clear.wrl 1 ahead mmm
clear.wrl 2 behind mmm
clear.wrl 3 left 001
TABLE
exit $status
