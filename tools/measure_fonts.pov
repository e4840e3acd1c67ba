// Measures the widths quarzel estimates Text by, for the three fonts it writes Text in:
//   povray +Itools/measure_fonts.pov -D -V +W8 +H8 -O/dev/null
// writes FONT.txt beside the working directory, one line per printable ASCII character:
// its code, its advance and its end, in em. W(s) is the right edge of POV-Ray's bounding
// box of a text object of s, which begins where the first character's ink does. The
// advance of c, W(cc) - W(c), is how far c moves the pen. The end of c is the most W(fc)
// - advance(f) over every printable f: where the ink of c ends, as the last character of
// a string, beyond the advances of the characters before it.
#version 3.7;
#macro W(F, S) #local O = text { ttf F S 0, 0 } max_extent(O).x #end
#macro Measure(F)
  #local Advance = array[95];
  #for (C, 33, 126)
    #local Advance[C - 32] = W(F, concat(chr(C), chr(C))) - W(F, chr(C));
  #end
  #local Advance[0] = W(F, "l l") - W(F, "ll");
  #fopen Out concat(F, ".txt") write
  #for (C, 32, 126)
    // A blank has no ink, but POV-Ray's box of a string ends after its blanks.
    #local End = Advance[0];
    #if (C > 32)
      #local End = 0;
      #for (P, 33, 126)
        #local End = max(End, W(F, concat(chr(P), chr(C))) - Advance[P - 32]);
      #end
    #end
    #write (Out, C, " ", str(Advance[C - 32], 0, 5), " ", str(End, 0, 5), "\n")
  #end
  #fclose Out
#end
Measure("timrom.ttf")
Measure("cyrvetic.ttf")
Measure("crystal.ttf")
camera { location -z look_at 0 }
