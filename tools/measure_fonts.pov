// Measures the widths quarzel estimates Text by, for the three fonts it writes Text in:
//   povray +Itools/measure_fonts.pov -D -V +W8 +H8 -O/dev/null
// writes FONT.txt in the working directory: a line per printable ASCII and Latin-1
// character, its code, its advance and its end, in em; then "beyond" and the widest
// advance or end of the other characters looked at. W(s) is the right edge of POV-Ray's
// bounding box of a text object of s, which begins where the first character's ink does.
// The advance of c, W(cc) - W(c), is how far c moves the pen. The end of c is the most
// W(fc) - advance(f) over every printable ASCII f: where the ink of c ends, as the last
// character of a string, beyond the advances of the characters before it.
#version 3.7;
global_settings { charset utf8 }
#macro W(F, S) #local O = text { ttf F S 0, 0 } max_extent(O).x #end
#macro Code(K) (K < 95 ? K + 32 : K - 95 + 160) #end
#macro Measure(F)
  #local Advance = array[191];
  #for (K, 0, 190)
    #local S = chr(Code(K));
    #local Advance[K] = W(F, concat(S, S)) - W(F, S);
  #end
  #local Advance[0] = W(F, "l l") - W(F, "ll");
  #fopen Out concat(F, ".txt") write
  #for (K, 0, 190)
    // A blank has no ink, but POV-Ray's box of a string ends after its blanks.
    #local End = Advance[0];
    #if (K > 0)
      #local End = 0;
      #for (P, 33, 126)
        #local End = max(End, W(F, concat(chr(P), chr(Code(K)))) - Advance[P - 32]);
      #end
    #end
    #write (Out, Code(K), " ", str(Advance[K], 0, 5), " ", str(End, 0, 5), "\n")
  #end
  // Other characters: Latin Extended-A, Greek, Cyrillic, punctuation, currency, letterlike
  // symbols, arrows, mathematics, box drawing, and some the fonts lack (their box).
  #local Ranges = array[10][2] { {256, 383}, {880, 1023}, {1024, 1119}, {8192, 8303},
    {8352, 8399}, {8448, 8527}, {8592, 8703}, {8704, 8959}, {9472, 9599}, {19968, 19978} }
  #local Beyond = 0;
  #local L = W(F, "ll") - W(F, "l");
  #for (R, 0, 9)
    #for (C, Ranges[R][0], Ranges[R][1])
      #local S = chr(C);
      #local Beyond = max(Beyond, W(F, concat(S, S)) - W(F, S), W(F, concat("l", S)) - L);
    #end
  #end
  #write (Out, "beyond ", str(Beyond, 0, 5), "\n")
  #fclose Out
#end
Measure("timrom.ttf")
Measure("cyrvetic.ttf")
Measure("crystal.ttf")
camera { location -z look_at 0 }
