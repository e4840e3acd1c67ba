#!/usr/bin/env bash
# Seeds the fuzz corpus with the inputs of the case table and the examples.
set -eu
src=$1
corpus=$2
mkdir -p "$corpus"
n=0
for c in "$src"/tests/cases/*.case; do
  awk -v out="$corpus/case" -v base="$(basename "$c" .case)" '
    /^@@ file .*\.(wrl|wrz|x3dv|x3d)/ { if (f) close(f); f = out "-" base "-" (++k); writing = 1; next }
    /^@@/ { writing = 0; next }
    writing { print > f }' "$c"
done
for e in $(find "$src/examples" -name '*.wrl'); do cp "$e" "$corpus/example-$(basename "$e")-$((n++))"; done
# The animated example again, ending in a comment whose last byte turns -a on.
printf '%s\n#}' "$(cat "$src/examples/orrery.wrl")" >"$corpus/example-orrery-animated"
for t in "$src"/tests/twins/*; do cp "$t" "$corpus/twin-$(basename "$t")"; done
