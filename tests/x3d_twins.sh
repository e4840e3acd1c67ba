#!/usr/bin/env bash
# Each scene in tests/twins written as VRML97 (NAME.wrl), in X3D's classic encoding
# (NAME.x3dv) and in its XML encoding (NAME.x3d) converts to the same POV-Ray scene but
# for the header's file name.
set -u
quarzel=$1 twins=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0 compared=0
for vrml in "$twins"/*.wrl; do
  name=$(basename "${vrml%.wrl}")
  for ext in x3dv x3d; do
    x3d=${vrml%.wrl}.$ext
    [ -f "$x3d" ] || continue
    compared=$((compared + 1))
    "$quarzel" "$vrml" "$work/$name.wrl.pov" >/dev/null 2>&1 || { echo "$name.wrl: conversion failed"; failed=1; continue; }
    "$quarzel" "$x3d" "$work/$name.$ext.pov" >/dev/null 2>&1 || { echo "$name.$ext: conversion failed"; failed=1; continue; }
    if ! diff <(grep -v '^  Created from ' "$work/$name.wrl.pov") \
              <(grep -v '^  Created from ' "$work/$name.$ext.pov") >"$work/diff"; then
      echo "$name.$ext: the twins differ:"; head -20 "$work/diff"; failed=1
    else
      echo "$name.$ext: same"
    fi
  done
done
[ "$compared" -gt 0 ] || { echo "no twins in $twins"; exit 1; }
exit $failed
