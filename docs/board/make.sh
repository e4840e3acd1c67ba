#!/bin/sh
# Makes docs/gallery/board.png: converts two part models of Debian's kicad-packages3d
# with -d and renders board.pov, which includes them. Run from the project root after a
# build: docs/board/make.sh
set -eu
models=/usr/share/kicad/3dmodels
out=$(mktemp -d)
./build/quarzel -d Dip8 "$models/Package_DIP.3dshapes/DIP-8_W7.62mm.wrl" "$out/dip8.inc"
./build/quarzel -d Cap "$models/Capacitor_THT.3dshapes/CP_Radial_D8.0mm_P3.50mm.wrl" "$out/cap.inc"
cp docs/board/board.pov "$out/"
(cd "$out" && povray +Iboard.pov +Oboard.png +W640 +H400 +A0.3 -D -V </dev/null >board.log 2>&1)
cp "$out/board.png" docs/gallery/board.png
rm -r "$out"
echo "Wrote docs/gallery/board.png"
