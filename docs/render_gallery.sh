#!/usr/bin/env bash
# Renders the pictures of the README's gallery: docs/gallery/NAME.png for each example.
set -eu
quarzel=$1
out=docs/gallery
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for wrl in examples/*.wrl; do
  name=$(basename "$wrl" .wrl)
  "$quarzel" "$wrl" "$work/$name.pov" >/dev/null
  povray +I"$work/$name.pov" +O"$out/$name.png" +W480 +H360 +A0.3 -D -V +FN </dev/null >/dev/null 2>&1
  echo "$out/$name.png"
done
# The animated example as a strip of frames, at clocks a fifth of its cycle apart.
if command -v montage >/dev/null 2>&1; then
  "$quarzel" -a examples/orrery.wrl "$work/orrery.pov" >/dev/null
  frames=()
  for clock in 0 1.6 3.2 4.8 6.4; do
    povray +I"$work/orrery.pov" +O"$work/orrery-$clock.png" +W240 +H180 +A0.3 -D -V +FN +K$clock \
      </dev/null >/dev/null 2>&1
    frames+=("$work/orrery-$clock.png")
  done
  montage "${frames[@]}" -tile 5x1 -geometry +2+0 -background black "$out/orrery-frames.png"
  echo "$out/orrery-frames.png"
fi
