#!/usr/bin/env bash
# make bench: generates the scenes once (full and quarter size; again when a scene added
# since is missing), converts each with quarzel and times it beside the least work for
# the same file, and, where POV-Ray is installed, times POV-Ray's parse of the full
# scene's output (PARSE=0 leaves that out). SCENES may name a few of the scenes.
# MESH_FORMS=1 adds the comparison of the two mesh forms, mesh2 and -M's triangles, on
# the mesh scenes: file size and POV-Ray's parse (which takes minutes for -M's million
# triangles).
set -eu
bin=$1        # the build directory with quarzel, genscenes and leastwork
dir=$bin/bench-scenes
scenes="mesh-smooth mesh-flat mesh-coloured mesh-grid transforms defuse board usemesh extrusion pointset polygon-smooth polygon-concave
  polygon-half-disc extrusion-wide extrusion-square protos externprotos text lights elevation mesh-textured
  background-images"
mkdir -p "$dir/full" "$dir/quarter"
# Made again when a scene is missing, as after new scenes join the list.
made() {
  [ -f "$1/.done" ] || return 1
  for scene in $scenes mesh-turned mesh-unknown mesh-known animated-100 animated-25; do [ -f "$1/$scene.wrl" ] || return 1; done
  for f in mesh-smooth.x3dv mesh-smooth.x3d mesh-triangles.x3dv mesh-triangles.x3d; do [ -f "$1/$f" ] || return 1; done
}
made "$dir/full" || { "$bin/bench/genscenes" "$dir/full" 1 && touch "$dir/full/.done"; }
made "$dir/quarter" || { "$bin/bench/genscenes" "$dir/quarter" 0.25 && touch "$dir/quarter/.done"; }

RUNS=${RUNS:-3}

# Runs a command RUNS times; sets wall (seconds, the fastest run, from the shell's
# microsecond clock), user (seconds, the fastest) and rss (MB, the largest peak, from
# /usr/bin/time).
measure() {
  wall=999999 user=999999 rss=0
  for ((k = 0; k < RUNS; k++)); do
    local t0=$EPOCHREALTIME
    /usr/bin/time -f '%U %M' -o "$dir/time.log" "$@" >/dev/null 2>"$dir/err.log" ||
      { cat "$dir/err.log" "$dir/time.log"; exit 1; }
    local t1=$EPOCHREALTIME
    read -r u m <"$dir/time.log"
    wall=$(awk -v a="$wall" -v t0="$t0" -v t1="$t1" 'BEGIN { w = t1 - t0; print (w < a ? w : a) }')
    user=$(awk -v a="$user" -v b="$u" 'BEGIN { print (b < a ? b : a) }')
    rss=$(awk -v a="$rss" -v b="$m" 'BEGIN { printf "%.1f", (b / 1024 > a ? b / 1024 : a) }')
  done
}

# POV-Ray's parse time of the scene file $1 in seconds, from its statistics; "-" without
# POV-Ray, with PARSE=0, or when POV-Ray fails.
parse_time() {
  local t=""
  if [ "${PARSE:-1}" != 0 ] && command -v povray >/dev/null 2>&1; then
    t=$(povray +I"$1" +O"$dir/parse.png" +W4 +H3 -D -V +FN +K"${PARSE_CLOCK:-0}" </dev/null 2>&1 |
      sed -n 's/.*Parse Time:.*(\([0-9.]*\) seconds).*/\1/p' | head -1)
    rm -f "$dir/parse.png"
  fi
  echo "${t:--}"
}

echo "cores: $(nproc)"
echo "runs per measurement: $RUNS (fastest time, largest peak memory)"
printf '%-17s %8s %8s %8s %8s %9s %8s %8s %7s %7s %8s %8s %8s\n' scene size_MB wall_s user_s rss_MB MB_per_s least_s ratio rss/in q_wall full/q pov_MB parse_s
for scene in ${SCENES:-$scenes}; do
  case $scene in mesh-unknown | mesh-known | animated-* | mesh-x3d) continue ;; esac # timed below
  q=$dir/quarter/$scene.wrl
  f=$dir/full/$scene.wrl
  measure "$bin/quarzel" "$q" "$dir/q.pov"; qwall=$wall
  measure "$bin/quarzel" "$f" "$dir/f.pov"; fwall=$wall; fuser=$user; frss=$rss
  count=$("$bin/bench/leastwork" --count "$dir/f.pov")
  measure "$bin/bench/leastwork" "$f" "$count" "$dir/l.out"; lwall=$wall
  size=$(awk -v b="$(stat -c %s "$f")" 'BEGIN { printf "%.1f", b / 1048576 }')
  pov=$(awk -v b="$(stat -c %s "$dir/f.pov")" 'BEGIN { printf "%.1f", b / 1048576 }')
  parse=$(parse_time "$dir/f.pov")
  awk -v s="$scene" -v size="$size" -v w="$fwall" -v u="$fuser" -v r="$frss" -v l="$lwall" -v q="$qwall" \
    -v pov="$pov" -v parse="$parse" 'BEGIN {
    printf "%-17s %8s %8.3f %8.2f %8s %9.1f %8.3f %8.2f %7.2f %7.3f %8.2f %8s %8s\n", s, size, w, u, r,
      (w > 0 ? size / w : 0), l, (l > 0 ? w / l : 0), r / size, q, (q > 0 ? w / q : 0), pov, parse }'
done
# The two mesh forms: the scene file and POV-Ray's parse of it, mesh2 beside -M.
if [ "${MESH_FORMS:-0}" = 1 ]; then
  printf '%-17s %10s %10s %7s %10s %10s %7s\n' "mesh forms" mesh2_MB M_MB size mesh2_s M_s parse
  for scene in mesh-smooth mesh-grid mesh-coloured; do
    f=$dir/full/$scene.wrl
    "$bin/quarzel" "$f" "$dir/f.pov"
    "$bin/quarzel" -M "$f" "$dir/m.pov"
    a=$(stat -c %s "$dir/f.pov") b=$(stat -c %s "$dir/m.pov")
    pa=$(parse_time "$dir/f.pov") pb=$(parse_time "$dir/m.pov")
    awk -v s="$scene" -v a="$a" -v b="$b" -v pa="$pa" -v pb="$pb" 'BEGIN {
      printf "%-17s %10.1f %10.1f %7.3f %10s %10s %7s\n", s, a / 1048576, b / 1048576, a / b, pa, pb,
        (pb + 0 > 0 ? sprintf("%.3f", pa / pb) : "-") }'
  done
  rm -f "$dir/m.pov"
fi
# Framing (-f) costs no measurable time: the mesh of a million triangles without a
# Viewpoint, turned so that every corner written is carried into the scene's coordinates,
# converted with and without -f.
if [ -z "${SCENES:-}" ] || [[ " $SCENES " == *" mesh-turned "* ]]; then
  f=$dir/full/mesh-turned.wrl
  measure "$bin/quarzel" "$f" "$dir/f.pov"; plain=$wall
  measure "$bin/quarzel" -f "$f" "$dir/f.pov"; framed=$wall
  awk -v p="$plain" -v f="$framed" 'BEGIN {
    printf "framing: mesh-turned (1M triangles) %.3f s without -f, %.3f s with -f (%+.1f%%)\n",
      p, f, (p > 0 ? 100 * (f - p) / p : 0) }'
fi
# Texture coordinates cost at most half again the time of the same mesh without them: the
# smooth mesh of a million triangles, and the same with an image and a texture coordinate
# at every point.
if [ -z "${SCENES:-}" ] || [[ " $SCENES " == *" mesh-textured "* ]]; then
  measure "$bin/quarzel" "$dir/full/mesh-smooth.wrl" "$dir/f.pov"; plain=$wall
  measure "$bin/quarzel" "$dir/full/mesh-textured.wrl" "$dir/f.pov"; textured=$wall
  awk -v p="$plain" -v t="$textured" 'BEGIN {
    printf "textures: mesh-smooth %.3f s, mesh-textured %.3f s (%.2f times)\n", p, t, (p > 0 ? t / p : 0) }'
fi
# X3D's encodings convert within half again the time of VRML97, in memory as bounded:
# the smooth mesh of a million triangles as the same IndexedFaceSet in the classic
# encoding (.x3dv) and in the XML encoding (.x3d), where its numbers are attributes, also
# compressed with gzip, and as an IndexedTriangleSet in both encodings, each beside
# mesh-smooth.wrl.
if [ -z "${SCENES:-}" ] || [[ " $SCENES " == *" mesh-x3d "* ]]; then
  [ -f "$dir/full/mesh-smooth-gzip.x3d" ] || gzip -c "$dir/full/mesh-smooth.x3d" >"$dir/full/mesh-smooth-gzip.x3d"
  measure "$bin/quarzel" "$dir/full/mesh-smooth.wrl" "$dir/f.pov"; plain=$wall; plain_rss=$rss
  for f in mesh-smooth.x3dv mesh-smooth.x3d mesh-smooth-gzip.x3d mesh-triangles.x3dv mesh-triangles.x3d; do
    measure "$bin/quarzel" "$dir/full/$f" "$dir/f.pov"
    awk -v f="$f" -v w="$wall" -v r="$rss" -v p="$plain" -v pr="$plain_rss" 'BEGIN {
      printf "x3d: %s %.3f s, %.1f MB; mesh-smooth.wrl %.3f s, %.1f MB (%.2f times the time, %.2f the memory)\n",
        f, w, r, p, pr, (p > 0 ? w / p : 0), (pr > 0 ? r / pr : 0) }'
  done
fi
# Shapes that hold a light do not block it: finding them costs at most the time of the
# same scene without PointLights and SpotLights again. The lights scene (100,000 shapes)
# without its PointLights and SpotLights, as made, with its lights moved into the shapes'
# boxes, and with 1,000 more PointLights at the top, each in the box of a shape.
if [ -z "${SCENES:-}" ] || [[ " $SCENES " == *" lights "* ]]; then
  f=$dir/full/lights.wrl
  sed 's/ location \([0-9]*\) [48] / location \1 0.5 /' "$f" >"$dir/lights-inside.wrl"
  grep -v '^ PointLight\|^ SpotLight' "$f" >"$dir/lights-none.wrl"
  { cat "$dir/lights-none.wrl"
    awk 'BEGIN { for (i = 0; i < 1000; i++) { g = i % 100
      printf "PointLight { location %d 0.5 %d intensity 0.01 }\n", i % 20 + (g % 10) * 25, int(i / 20) % 50 + int(g / 10) * 60 } }'
  } >"$dir/lights-top.wrl"
  measure "$bin/quarzel" "$dir/lights-none.wrl" "$dir/f.pov"; none=$wall
  measure "$bin/quarzel" "$f" "$dir/f.pov"; lit=$wall
  measure "$bin/quarzel" "$dir/lights-inside.wrl" "$dir/f.pov"; inside=$wall
  held=$(grep -c 'no_shadow' "$dir/f.pov" || true)
  measure "$bin/quarzel" "$dir/lights-top.wrl" "$dir/f.pov"; top=$wall
  held_top=$(grep -c 'no_shadow' "$dir/f.pov" || true)
  awk -v n="$none" -v l="$lit" -v i="$inside" -v h="$held" -v t="$top" -v ht="$held_top" \
    -v c="$(grep -c '^ PointLight\|^ SpotLight' "$f")" 'BEGIN {
    printf "lights in shapes: %.3f s without lights; %d lights %.3f s (%.2f times), in shapes %.3f s (%.2f times, %d shapes hold one); 1,000 PointLights in shapes %.3f s (%.2f times, %d shapes hold one)\n",
      n, c, l, (n > 0 ? l / n : 0), i, (n > 0 ? i / n : 0), h, t, (n > 0 ? t / n : 0), ht }'
  rm -f "$dir/lights-inside.wrl" "$dir/lights-none.wrl" "$dir/lights-top.wrl"
fi
# Leaving out stays linear: the smooth mesh of a million triangles in which every node
# carries an unknown field of a million numbers converts with -k within twice the time of
# the same scene without those fields.
if [ -z "${SCENES:-}" ] || [[ " $SCENES " == *" mesh-unknown "* ]]; then
  measure "$bin/quarzel" "$dir/full/mesh-known.wrl" "$dir/f.pov"; plain=$wall
  measure "$bin/quarzel" -k "$dir/full/mesh-unknown.wrl" "$dir/f.pov"; skipped=$wall
  size=$(awk -v a="$(stat -c %s "$dir/full/mesh-known.wrl")" -v b="$(stat -c %s "$dir/full/mesh-unknown.wrl")" \
    'BEGIN { printf "%.1f MB, %.1f MB", a / 1048576, b / 1048576 }')
  awk -v p="$plain" -v s="$skipped" -v z="$size" 'BEGIN {
    printf "unknown fields: mesh-known %.3f s, mesh-unknown with -k %.3f s (%.2f times; %s)\n", p, s, (p > 0 ? s / p : 0), z }'
fi
# An animation converts in time linear in its keys, and POV-Ray's parse of one of its
# frames stays within twice its parse of the still: 1,000 Transforms moved and turned by
# interpolators of 100 keys, beside the same with 25 keys. The parses are the median of
# PARSE_RUNS (9) runs each, at a clock from the key files and at clock 0, where the file
# alone holds the values; the size counts the key files too.
if [ -z "${SCENES:-}" ] || [[ " $SCENES " == *" animated-100 "* ]]; then
  measure "$bin/quarzel" -a "$dir/full/animated-25.wrl" "$dir/a.pov"; few=$wall
  measure "$bin/quarzel" -a "$dir/full/animated-100.wrl" "$dir/a.pov"; many=$wall
  "$bin/quarzel" "$dir/full/animated-100.wrl" "$dir/f.pov"
  median_parse() {
    for ((k = 0; k < ${PARSE_RUNS:-9}; k++)); do PARSE_CLOCK=$2 parse_time "$1"; done |
      sort -g | awk '{ t[NR] = $1 } END { print (NR ? t[int((NR + 1) / 2)] : "-") }'
  }
  still=$(median_parse "$dir/f.pov" 0)
  frame=$(median_parse "$dir/a.pov" 3.7)
  first=$(median_parse "$dir/a.pov" 0)
  size=$(du -cb "$dir/a.pov" "$dir/a.anim" 2>/dev/null | tail -1 | cut -f1)
  awk -v a="$few" -v b="$many" -v s="$still" -v f="$frame" -v z="$first" -v m="$size" 'BEGIN {
    r = (s + 0 > 0 ? sprintf("%.2f", f / s) : "-"); r0 = (s + 0 > 0 ? sprintf("%.2f", z / s) : "-")
    printf "animation: 1,000 Transforms, 25 keys %.3f s, 100 keys %.3f s (%.2f times); parse of the still %s s, of a frame %s s (%s times), of clock 0 %s s (%s times; %.1f MB)\n",
      a, b, (a > 0 ? b / a : 0), s, f, r, z, r0, m / 1048576 }'
  # The same in the instructions POV-Ray runs, which the machine's load leaves alone (with
  # valgrind): less those of a scene of one sphere, its start and its tiny render.
  if [ "${PARSE:-1}" != 0 ] && command -v povray >/dev/null 2>&1 && command -v valgrind >/dev/null 2>&1; then
    instructions() {
      valgrind --tool=callgrind --callgrind-out-file=/dev/null povray +I"$1" +O"$dir/parse.png" +W4 +H3 \
        -D -V +FN +K"$2" </dev/null 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
    }
    printf '#version 3.7;\nglobal_settings { assumed_gamma 2.2 }\nsphere { 0, 1 }\n' >"$dir/e.pov"
    awk -v e="$(instructions "$dir/e.pov" 0)" -v s="$(instructions "$dir/f.pov" 0)" \
      -v f="$(instructions "$dir/a.pov" 3.7)" -v z="$(instructions "$dir/a.pov" 0)" 'BEGIN {
      printf "animation: POV-Ray instructions, the still %.1f M, a frame %.1f M (%.2f times), clock 0 %.1f M (%.2f times)\n",
        (s - e) / 1e6, (f - e) / 1e6, (f - e) / (s - e), (z - e) / 1e6, (z - e) / (s - e) }'
    rm -f "$dir/e.pov" "$dir/parse.png"
  fi
  rm -rf "$dir/a.pov" "$dir/a.ini" "$dir/a.anim"
fi
# However many declarations name it, the library of the externprotos scene is read once.
if [ -f "$dir/full/externprotos.wrl" ]; then
  reads=$("$bin/quarzel" -v "$dir/full/externprotos.wrl" "$dir/f.pov" 2>/dev/null | grep -c '^Reading EXTERNPROTO file')
  echo "externprotos: $(grep -c '^EXTERNPROTO' "$dir/full/externprotos.wrl") declarations, library read $reads time(s)"
fi
rm -f "$dir/q.pov" "$dir/f.pov" "$dir/l.out"
