#!/usr/bin/env bash
# `cmake --install` into a temporary prefix gives a working binary and its manual page.
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "install failed"; exit 1; }
[ -x "$prefix/bin/quarzel" ] || { echo "no binary installed"; exit 1; }
[ -f "$prefix/share/man/man1/quarzel.1" ] || { echo "no manual page installed"; exit 1; }
printf '#VRML V2.0 utf8\nShape { geometry Box { } }\n' >"$prefix/a.wrl"
"$prefix/bin/quarzel" "$prefix/a.wrl" "$prefix/a.pov" && grep -q '^  box {' "$prefix/a.pov" ||
  { echo "installed binary does not convert"; exit 1; }
echo "ok"
