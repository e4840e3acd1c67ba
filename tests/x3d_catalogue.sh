#!/usr/bin/env bash
# The committed X3D catalogue is what tools/x3d_catalogue.py makes from X3D's model
# (skipped where the model or python3 is missing).
set -u
tool=$1 model=$2 table=$3
[ -f "$model" ] || { echo "X3D model $model not found: skipped"; exit 77; }
command -v python3 >/dev/null 2>&1 || { echo "python3 not installed: skipped"; exit 77; }
made=$(mktemp) || exit 1
trap 'rm -f "$made"' EXIT
python3 "$tool" "$model" >"$made" || { echo "the tool failed"; exit 1; }
if ! cmp -s "$made" "$table"; then
  echo "$table differs from what the tool makes from the model (make x3d-catalogue):"
  diff "$table" "$made" | head -20
  exit 1
fi
echo "ok"
