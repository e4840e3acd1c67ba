// The widths of characters in the fonts Text is written in, for the extent of what is
// written, which the framing camera needs before POV-Ray has measured anything.
#pragma once

#include <cstdint>

struct FontMetrics {
  const char* font;      // the font file, as POV-Ray finds it
  uint16_t advance[191]; // ' ' to '~', then U+00A0 to U+00FF, in thousandths of an em
  uint16_t end[191];     // where its ink ends as the last character
  uint16_t beyond;       // the most any other character takes
};

extern const FontMetrics font_metrics[3]; // timrom, cyrvetic, crystal

// The width of the string [b, e) in em, from where its ink begins to where it ends: the
// advances of all but the last character and the last one's end. Kerning, which POV-Ray
// applies, narrows a string, if anything.
double text_width(const FontMetrics& m, const char32_t* b, const char32_t* e);
