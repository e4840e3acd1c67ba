#!/usr/bin/env bash
# The box -f frames holds every Text as POV-Ray draws it, and not much more: for strings
# in each of the three fonts (ASCII, Latin-1, Cyrillic, symbols and characters a font
# lacks), POV-Ray's own bounding box of the written object lies
# inside the box the file states, which for ASCII and Latin-1 is at most 0.25 em longer
# along the lines (the first character's ink may begin a little after its pen position)
# and 0.4 em higher across them (the fonts' ascent and descent, whether the characters
# reach them or not).
# Exit 77 (skipped) where POV-Ray is not installed.
set -u
quarzel=$1
. "$(dirname "$0")/scratch.sh" povray
status=0
k=0
# One scene includes every converted Text and writes each one's box as POV-Ray sees it.
printf '#version 3.7;\nglobal_settings { charset utf8 }\n' >measure.pov
for family in SERIF SANS TYPEWRITER; do
  for strings in '"WWWWWWWWWWWW"' '"fff"' '"Hello, World!"' '"|gjpqy_"' '"Ajax" "quick brown fox"' \
    '"MMM" "i"' '"a b  c"' '"Ça été déjà"' '"ЖЖЖ Щ"' '"‰ — ™ €"' '"中文"'; do
      # Beyond ASCII and Latin-1 a character counts as the font's widest: only inside.
      tight=1
      case $strings in *[ЖЩ‰—™€中文]*) tight=0 ;; esac
    for justify in BEGIN MIDDLE END; do
      k=$((k + 1))
      printf '#VRML V2.0 utf8\nShape { geometry Text { string [ %s ] fontStyle FontStyle { family "%s" justify "%s" } } }\n' \
        "$strings" "$family" "$justify" >t$k.wrl
      "$quarzel" -f -d T$k t$k.wrl t$k.pov >t$k.log 2>&1 || { echo "FAIL: quarzel on $(cat t$k.wrl)"; status=1; continue; }
      box=$(sed -n 's/.*frames the box of everything written, from <\(.*\)> to <\(.*\)>$/\1,\2/p' t$k.pov)
      echo "$box $tight $family $justify [ $strings ]" >>framed.txt
      cat >>measure.pov <<POV
#declare T${k}_NO_SCENE = 1;
#include "t$k.pov"
#write (Out, vstr(3, min_extent(T$k), ",", 0, 5), ",", vstr(3, max_extent(T$k), ",", 0, 5), "\n")
POV
    done
  done
done
sed -i '2a #fopen Out "drawn.txt" write' measure.pov
echo 'camera { location -z look_at 0 }' >>measure.pov
povray +Imeasure.pov +Omeasure.png +W8 +H8 -D -V </dev/null >measure.log 2>&1 || { echo "FAIL: POV-Ray"; tail -3 measure.log; exit 1; }
paste -d' ' drawn.txt framed.txt | awk '
  { split($1, d, ","); split($2, e, ","); tight = $3; what = $0; sub(/^[^ ]* [^ ]* [^ ]* /, "", what)
    room[1] = 0.25; room[2] = 0.4
    for (i = 1; i <= 2; i++) {
      mlo = d[i]; mhi = d[i + 3]; lo = e[i]; hi = e[i + 3]
      if (mlo < lo - 1e-3 || mhi > hi + 1e-3 || (tight && (hi - lo) - (mhi - mlo) > room[i])) {
        printf "FAIL: %s axis %d: drawn %g to %g, framed %g to %g\n", what, i, mlo, mhi, lo, hi
        bad = 1
      } } }
  END { exit bad }' || status=1
[ "$(wc -l <drawn.txt)" -eq "$k" ] || { echo "FAIL: POV-Ray measured $(wc -l <drawn.txt) of $k"; status=1; }
exit $status
