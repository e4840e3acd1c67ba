#!/usr/bin/env bash
# make bench: generates the scenes once (full and quarter size), converts each with
# quarzel and times it beside the least work for the same file.
set -eu
bin=$1        # the build directory with quarzel, genscenes and leastwork
dir=$bin/bench-scenes
mkdir -p "$dir/full" "$dir/quarter"
[ -f "$dir/full/.done" ] || { "$bin/bench/genscenes" "$dir/full" 1 && touch "$dir/full/.done"; }
[ -f "$dir/quarter/.done" ] || { "$bin/bench/genscenes" "$dir/quarter" 0.25 && touch "$dir/quarter/.done"; }

# Runs a command under /usr/bin/time; sets wall, user (seconds) and rss (MB).
measure() {
  /usr/bin/time -v "$@" >/dev/null 2>"$dir/time.log" || { cat "$dir/time.log"; exit 1; }
  wall=$(awk -F': ' '/Elapsed/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$dir/time.log")
  user=$(awk -F': ' '/User time/ { print $2 }' "$dir/time.log")
  rss=$(awk -F': ' '/Maximum resident/ { printf "%.1f", $2 / 1024 }' "$dir/time.log")
}

echo "cores: $(nproc)"
printf '%-12s %8s %8s %8s %8s %9s %8s %8s %7s %7s %8s\n' scene size_MB wall_s user_s rss_MB MB_per_s least_s ratio rss/in q_wall full/q
for scene in mesh-smooth mesh-flat transforms defuse extrusion pointset; do
  q=$dir/quarter/$scene.wrl
  f=$dir/full/$scene.wrl
  measure "$bin/quarzel" "$q" "$dir/q.pov"; qwall=$wall
  measure "$bin/quarzel" "$f" "$dir/f.pov"; fwall=$wall; fuser=$user; frss=$rss
  count=$("$bin/bench/leastwork" --count "$dir/f.pov")
  measure "$bin/bench/leastwork" "$f" "$count" "$dir/l.out"; lwall=$wall
  size=$(awk -v b="$(stat -c %s "$f")" 'BEGIN { printf "%.1f", b / 1048576 }')
  awk -v s="$scene" -v size="$size" -v w="$fwall" -v u="$fuser" -v r="$frss" -v l="$lwall" -v q="$qwall" 'BEGIN {
    printf "%-12s %8s %8.2f %8.2f %8s %9.1f %8.2f %8.2f %7.2f %7.2f %8.2f\n", s, size, w, u, r,
      (w > 0 ? size / w : 0), l, (l > 0 ? w / l : 0), r / size, q, (q > 0 ? w / q : 0) }'
done
rm -f "$dir/q.pov" "$dir/f.pov" "$dir/l.out"
