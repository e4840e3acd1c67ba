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
