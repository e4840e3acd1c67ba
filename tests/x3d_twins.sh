#!/usr/bin/env bash
# Each scene in tests/twins written as VRML97 (NAME.wrl), in X3D's classic encoding
# (NAME.x3dv) and in its XML encoding (NAME.x3d) converts to the same POV-Ray scene but
# for the header's file name; so does each XML twin compressed with gzip, and each read
# through a pipe, from which the reader cannot read long values again as it does from a
# file: expat reads them with the rest.
set -u
quarzel=$1 twins=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0 compared=0
# The XML twins once more, compressed in place, so that their Inline urls still resolve.
mkdir "$work/gz" && cp "$twins"/* "$work/gz/" || exit 1
for f in "$work"/gz/*.x3d; do gzip -c "$f" >"$f.tmp" && mv "$f.tmp" "$f"; done
mkdir "$work/pipe" && cp "$twins"/* "$work/pipe/" || exit 1
for vrml in "$twins"/*.wrl; do
  name=$(basename "${vrml%.wrl}")
  for ext in x3dv x3d gz/x3d pipe/x3d; do
    x3d=${vrml%.wrl}.$ext
    [ "$ext" = gz/x3d ] && x3d=$work/gz/$name.x3d
    label=$name.${ext/\//.}
    [ -f "${vrml%.wrl}.${ext#*/}" ] || continue
    compared=$((compared + 1))
    "$quarzel" "$vrml" "$work/$name.wrl.pov" >/dev/null 2>&1 || { echo "$name.wrl: conversion failed"; failed=1; continue; }
    if [ "$ext" = pipe/x3d ]; then
      # The twin's own file a pipe; the files it names stay files.
      x3d=$work/pipe/$name.x3d
      rm -f "$x3d" && mkfifo "$x3d" || exit 1
      cat "${vrml%.wrl}.x3d" >"$x3d" &
      writer=$!
    fi
    "$quarzel" "$x3d" "$work/$label.pov" >/dev/null 2>&1
    ok=$?
    if [ "$ext" = pipe/x3d ]; then
      kill "$writer" 2>/dev/null; wait "$writer" 2>/dev/null
      rm -f "$x3d" && cp "${vrml%.wrl}.x3d" "$x3d" || exit 1
    fi
    [ "$ok" = 0 ] || { echo "$label: conversion failed"; failed=1; continue; }
    if ! diff <(grep -v '^  Created from ' "$work/$name.wrl.pov") \
              <(grep -v '^  Created from ' "$work/$label.pov") >"$work/diff"; then
      echo "$label: the twins differ:"; head -20 "$work/diff"; failed=1
    else
      echo "$label: same"
    fi
  done
done
[ "$compared" -gt 0 ] || { echo "no twins in $twins"; exit 1; }
exit $failed
