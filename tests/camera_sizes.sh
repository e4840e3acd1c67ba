#!/usr/bin/env bash
# The camera frames a scene as a VRML browser does at any picture size: VRML's field of
# view spans the smaller side of the picture. A white sphere of radius r at distance d is
# rendered at 4:3, 16:9 and 3:4; its disc must cover tan(asin(r/d)) / tan(fov/2) of the
# smaller side at each size, for the default camera and for a Viewpoint's. With -f, the
# front face of a white box seen straight on must fill the picture but for the framing's
# margin of 1.1, across its width or its height, whichever the picture's shape decides.
# Exit 77 (skipped) where POV-Ray is not installed.
set -u
quarzel=$1
command -v povray >/dev/null 2>&1 || { echo "povray not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# The diameter of the white disc in a binary PPM, in pixels, from its area.
disc_diameter() {
  local w h
  # The header: "P6", comment lines, the width and height, the largest value.
  read -r w h < <(head -c 256 "$1" | grep -av '^#' | sed -n 2p)
  tail -c $((w * h * 3)) "$1" | od -An -tu1 -v -w3 |
    awk '$1 > 127 { n++ } END { printf "%.2f\n", 2 * sqrt(n / 3.14159265) }'
}

check() { # name, scene text, expected fraction of the smaller side
  printf '%s' "$2" >"$work/$1.wrl"
  "$quarzel" "$work/$1.wrl" "$work/$1.pov" >/dev/null || { echo "FAIL: $1 not converted"; status=1; return; }
  for size in 400x300 480x270 300x400; do
    local w=${size%x*} h=${size#*x}
    povray +I"$work/$1.pov" +O"$work/$1.ppm" +FP +W"$w" +H"$h" -D -V </dev/null >/dev/null 2>&1 ||
      { echo "FAIL: POV-Ray could not render $1 at $size"; status=1; continue; }
    local d small=$((w < h ? w : h))
    d=$(disc_diameter "$work/$1.ppm")
    if awk -v d="$d" -v s="$small" -v f="$3" 'BEGIN { exit !(d / s > f * 0.97 && d / s < f * 1.03) }'; then
      echo "ok: $1 at $size: $d of $small pixels"
    else
      echo "FAIL: $1 at $size: the disc is $d of $small pixels, expected $3 of them"; status=1
    fi
  done
}

# Radius 1 at distance 10, 45 degrees: tan(asin(0.1)) / tan(22.5 degrees).
check default '#VRML V2.0 utf8
Shape { geometry Sphere { } }
' 0.24264
# Radius 1 at distance 5, fieldOfView 0.6: tan(asin(0.2)) / tan(0.3).
check viewpoint '#VRML V2.0 utf8
Viewpoint { position 0 0 5 fieldOfView 0.6 }
Shape { geometry Sphere { } }
' 0.65987
# The share of the picture that a white box of width/height k fills in a binary PPM: the
# larger of its width and its height over the picture's, from its area.
box_fill() {
  local w h
  read -r w h < <(head -c 256 "$1" | grep -av '^#' | sed -n 2p)
  tail -c $((w * h * 3)) "$1" | od -An -tu1 -v -w3 |
    awk -v k="$2" -v w="$w" -v h="$h" '$1 > 127 { n++ } END {
      bh = sqrt(n / k); bw = k * bh; f = bw / w > bh / h ? bw / w : bh / h; printf "%.4f\n", f }'
}

check_framed() { # name, scene text, the front face's width / height
  printf '%s' "$2" >"$work/$1.wrl"
  "$quarzel" -f "$work/$1.wrl" "$work/$1.pov" >/dev/null || { echo "FAIL: $1 not converted"; status=1; return; }
  for size in 400x300 480x270 300x400; do
    local w=${size%x*} h=${size#*x} f
    povray +I"$work/$1.pov" +O"$work/$1.ppm" +FP +W"$w" +H"$h" -D -V </dev/null >/dev/null 2>&1 ||
      { echo "FAIL: POV-Ray could not render $1 at $size"; status=1; continue; }
    f=$(box_fill "$work/$1.ppm" "$3")
    if awk -v f="$f" 'BEGIN { exit !(f > 0.90909 * 0.98 && f < 0.90909 * 1.02) }'; then
      echo "ok: $1 at $size fills $f of the picture"
    else
      echo "FAIL: $1 at $size fills $f of the picture, expected 1 / 1.1 of it"; status=1
    fi
  done
}

# A cube away from the origin: its height decides at 4:3 and 16:9, its width at 3:4.
check_framed framed-cube '#VRML V2.0 utf8
Transform { translation 3 -2 1 children Shape { geometry Box { } } }
' 1
# Twice as wide as high: its width decides at every size.
check_framed framed-wide '#VRML V2.0 utf8
Shape { geometry Box { size 4 2 2 } }
' 2
# Twice as high as wide: its height decides at every size.
check_framed framed-tall '#VRML V2.0 utf8
Shape { geometry Box { size 1 2 3 } }
' 0.5
exit $status
