// Text as POV-Ray text objects: VRML's three font families as fonts that POV-Ray ships,
// the strings laid out as their FontStyle says, and the strings as POV-Ray literals.
//
// POV-Ray draws a string from its pen position at the origin along +x, with the baseline
// on the x axis and the font's em as one unit; the Text is laid out in those units and
// scaled by the font size last. quarzel cannot read the fonts, so where a layout needs
// the size of a string or of the whole block (justification other than BEGIN, length,
// maxExtent), POV-Ray measures the declared object with min_extent and max_extent.
#include <algorithm>
#include <string>
#include <vector>

#include "extent.h"
#include "fontmetrics.h"
#include "pov.h"

namespace {

// VRML's text is flat; POV-Ray's is a slab, here of thickness 0, the thinnest there is.
// POV-Ray renders it cleanly from both sides at any scale, and since its two faces
// coincide a ray meets one surface, as in VRML: a thicker slab shows transparent text
// through two surfaces once it is thicker than POV-Ray's least distance between two hits.
constexpr double thickness = 0;

// The extent of what is written is estimated from the characters, in em: a string is as
// wide as the font's widths make it, and reaches from DESCENT below its baseline to ASCENT
// above it (the lowest and highest ink of ASCII in the three fonts); a character of
// vertical text fills its square of one em.
constexpr double ASCENT = 0.77, DESCENT = 0.25;

// POV-Ray reads string literals of up to 255 bytes; a longer string is joined from
// several literals with concat.
constexpr size_t literal_bytes = 240;

enum Justify : int8_t { FIRST, BEGIN, MIDDLE, END };

struct Style {
  const FontMetrics* font = &font_metrics[0];
  double size = 1, spacing = 1;
  bool horizontal = true, left_to_right = true, top_to_bottom = true;
  Justify major = BEGIN, minor = FIRST;
};

struct Family {
  const char* name;
  const FontMetrics* font;
};
const Family families[] = {
    {"SERIF", &font_metrics[0]}, {"SANS", &font_metrics[1]}, {"TYPEWRITER", &font_metrics[2]}};

Justify justify_word(const char* word, Justify fallback) {
  static const char* const words[] = {"FIRST", "BEGIN", "MIDDLE", "END"};
  for (int k = 0; k < 4; ++k)
    if (is(word, words[k])) return Justify(k);
  return fallback;
}

// Where along the layout's extent the origin lies: 0 at its beginning, 1 at its end.
double fraction(Justify j) { return j == MIDDLE ? 0.5 : j == END ? 1 : 0; }

// The FontStyle's settings into `st`; a message when one is outside the standard's range.
// A missing FontStyle, or another node in its place, leaves VRML's defaults.
const char* read_style(SFNode* text, Style& st) {
  SFNode* fs = field_value<SFNode>(text, "fontStyle");
  if (!fs || !is(fs->type_name, "FontStyle")) return nullptr;
  auto* family = field_value<MFString>(fs, "family");
  const Family* chosen = nullptr;
  for (int i = 0; i < family->count && !chosen; ++i)
    for (const Family& f : families)
      if (!chosen && is(family->values[i], f.name)) chosen = &f;
  if (chosen) st.font = chosen->font;
  st.size = field_value<SFFloat>(fs, "size")->value;
  st.spacing = field_value<SFFloat>(fs, "spacing")->value;
  if (!(st.size > 0)) return "FontStyle size must be greater than 0";
  if (st.spacing < 0) return "FontStyle spacing must not be negative";
  st.horizontal = field_value<SFBool>(fs, "horizontal")->value != 0;
  st.left_to_right = field_value<SFBool>(fs, "leftToRight")->value != 0;
  st.top_to_bottom = field_value<SFBool>(fs, "topToBottom")->value != 0;
  auto* justify = field_value<MFString>(fs, "justify");
  if (justify->count > 0) st.major = justify_word(justify->values[0], BEGIN);
  if (justify->count > 1) st.minor = justify_word(justify->values[1], FIRST);
  return nullptr;
}

// The characters of a UTF-8 string. An ill-formed sequence counts as one U+FFFD, and a
// control character as a blank, which is all that POV-Ray's text objects can show of it.
void decode(const char* s, std::vector<char32_t>& chars) {
  chars.clear();
  auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p;
    int n = c < 0x80 ? 0 : c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : 3;
    if (c >= 0x80 && (c < 0xc2 || c > 0xf4)) n = -1;
    unsigned lo = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
    unsigned hi = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
    char32_t cp = n > 0 ? c & (0x3f >> n) : c;
    int k = 1;
    for (; k <= n; ++k, lo = 0x80, hi = 0xbf) {
      if (p[k] < lo || p[k] > hi) break;
      cp = cp << 6 | (p[k] & 0x3f);
    }
    if (n < 0 || k <= n) {
      chars.push_back(0xfffd);
      p += k;
      continue;
    }
    p += n + 1;
    chars.push_back(cp < 0x20 || (cp >= 0x7f && cp < 0xa0) ? U' ' : cp);
  }
}

bool blank(const char32_t* b, const char32_t* e) {
  return std::all_of(b, e, [](char32_t c) { return c == U' '; });
}

// Appends the POV-Ray string of the characters [b, e): a literal with `"` and `\` escaped,
// or literals joined by concat when it is longer than one literal can be.
void append_literal(std::string& t, const char32_t* b, const char32_t* e) {
  size_t start = t.size(), chunk = 0;
  bool joined = false;
  t += '"';
  for (const char32_t* p = b; p != e; ++p) {
    char u[4];
    char32_t c = *p;
    int n = 1;
    if (c == U'"' || c == U'\\')
      u[0] = '\\', u[1] = static_cast<char>(c), n = 2;
    else if (c < 0x80)
      u[0] = static_cast<char>(c);
    else if (c < 0x800)
      u[0] = static_cast<char>(0xc0 | c >> 6), n = 2;
    else if (c < 0x10000)
      u[0] = static_cast<char>(0xe0 | c >> 12), n = 3;
    else
      u[0] = static_cast<char>(0xf0 | c >> 18), n = 4;
    for (int k = 1; k < n && c >= 0x80; ++k)
      u[k] = static_cast<char>(0x80 | ((c >> (6 * (n - 1 - k))) & 0x3f));
    if (chunk + n > literal_bytes) {
      t += "\",\"";
      chunk = 0;
      joined = true;
    }
    t.append(u, n);
    chunk += n;
  }
  t += '"';
  if (joined) {
    t.insert(start, "concat(");
    t += ')';
  }
}

// -0 would be written as "-0".
double clean(double v) { return v == 0 ? 0.0 : v; }

// How an object of the Text ends: inside the union of all of them, as the whole Text
// declared for measuring, or as the whole Text itself.
enum class Close { IN_UNION, DECLARED, FINAL };

struct TextWriter {
  Style st;
  const MFString* strings;
  const MFFloat* length;
  double max_extent;
  int objects = 0;     // strings (horizontal) or characters (vertical) with something to see
  double longest = 0;  // the longest column of vertical text, in the local units
  bool measured_block; // POV-Ray measures the whole Text for its place or its compression
  Close close = Close::FINAL;
  // The estimated extent of the objects written, in em before the font size: x, then y.
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  // Working space, kept from one Text to the next.
  static inline std::vector<char32_t> chars;
  static inline std::string literal;
  static inline Msg place;

  double given_length(int i) const { return i < length->count ? length->values[i] : 0; }
  void count_objects();
  void object(bool measured);
  void horizontal_line(int i);
  void vertical_column(int i);
  void take(double x0, double x1, double y0, double y1) {
    lo[0] = std::min(lo[0], x0), hi[0] = std::max(hi[0], x1);
    lo[1] = std::min(lo[1], y0), hi[1] = std::max(hi[1], y1);
  }
  void add_extent(double y_shift, double x_scale);
  void write();
};

// The estimated extent, moved across the lines by `y_shift` and compressed along them by
// `x_scale` as the whole Text is, at the font size.
void TextWriter::add_extent(double y_shift, double x_scale) {
  const double l[3] = {lo[0] * x_scale * st.size, (lo[1] + y_shift) * st.size, 0};
  const double h[3] = {hi[0] * x_scale * st.size, (hi[1] + y_shift) * st.size, 0};
  extent_box(l, h);
}

// Counts the objects to write and, for vertical text, the longest column.
void TextWriter::count_objects() {
  for (int i = 0; i < strings->count; ++i) {
    decode(strings->values[i], chars);
    if (st.horizontal) {
      objects += !blank(chars.data(), chars.data() + chars.size());
      continue;
    }
    for (char32_t c : chars) objects += c != U' ';
    double natural = static_cast<double>(chars.size()) * st.size;
    longest = std::max(longest, given_length(i) > 0 ? given_length(i) : natural);
  }
  measured_block = st.horizontal && (st.minor != FIRST || max_extent > 0);
  if (objects > 1 || measured_block) close = objects > 1 ? Close::IN_UNION : Close::DECLARED;
}

// Writes one object: `literal` in the Text's font, placed by `place`. A `measured` one is
// declared first as Quarzel_line, so that `place` can use its size.
void TextWriter::object(bool measured) {
  int at = indent + (close == Close::IN_UNION ? ii : 0);
  if (measured)
    out.blanks(at) << "#declare Quarzel_line = text { ttf \"" << st.font->font << "\" " << literal
                   << ' ' << thickness << ", 0 }\n";
  out.blanks(at);
  if (close == Close::DECLARED) out << "#declare Quarzel_text = ";
  if (measured)
    out << "object { Quarzel_line";
  else
    out << "text { ttf \"" << st.font->font << "\" " << literal << ' ' << thickness << ", 0";
  out << place.text;
  if (close != Close::FINAL) {
    out << " }\n";
    return;
  }
  if (st.size != 1) out << " scale " << st.size;
  close_single();
}

// String i of horizontal text: its baseline `spacing` below (or above) the one before,
// placed along x by the major justification, stretched or compressed to its length.
void TextWriter::horizontal_line(int i) {
  decode(strings->values[i], chars);
  if (blank(chars.data(), chars.data() + chars.size())) return;
  // Right to left: the characters follow each other towards -x.
  if (!st.left_to_right) std::reverse(chars.begin(), chars.end());
  literal.clear();
  append_literal(literal, chars.data(), chars.data() + chars.size());
  double y = clean(st.top_to_bottom ? -i * st.spacing : i * st.spacing);
  double a = fraction(st.major), target = given_length(i) / st.size;
  if (!st.left_to_right) a = 1 - a;
  double width =
      target > 0 ? target : text_width(*st.font, chars.data(), chars.data() + chars.size());
  take(-a * width, (1 - a) * width, y - DESCENT, y + ASCENT);
  place.text.clear();
  if (target > 0) {
    place << " scale <" << target << "/max_extent(Quarzel_line).x,1,1>";
    if (a != 0 || y != 0) place << " translate <" << clean(-a * target) << ',' << y << ",0>";
  } else if (a != 0) {
    place << " translate <";
    if (a != 1)
      place << -a << '*';
    else
      place << '-';
    place << "max_extent(Quarzel_line).x," << y << ",0>";
  } else if (y != 0) {
    place << " translate <0," << y << ",0>";
  }
  object(target > 0 || a != 0);
}

// String i of vertical text: one object per character, each centred in a square of the
// font size, down (or up) the column; the columns follow each other `spacing` apart.
void TextWriter::vertical_column(int i) {
  decode(strings->values[i], chars);
  double n = static_cast<double>(chars.size()), side = st.left_to_right ? 1 : -1;
  double down = st.top_to_bottom ? -1 : 1, m = fraction(st.major);
  // Compression along the column: to its length, and all columns within maxExtent.
  double squeeze = given_length(i) > 0 && n > 0 ? given_length(i) / (n * st.size) : 1;
  if (max_extent > 0 && longest > max_extent) squeeze *= max_extent / longest;
  double columns = (strings->count - 1) * st.spacing + 1;
  double x = clean(side * (i * st.spacing + 0.5 - fraction(st.minor) * columns));
  for (size_t k = 0; k < chars.size(); ++k) {
    if (chars[k] == U' ') continue;
    literal.clear();
    append_literal(literal, &chars[k], &chars[k] + 1);
    double y = clean(squeeze * down * (static_cast<double>(k) + 0.5 - m * n));
    take(x - 0.5, x + 0.5, y - 0.5 * squeeze, y + 0.5 * squeeze);
    place.text.clear();
    place << " translate -0.5*(min_extent(Quarzel_line)+max_extent(Quarzel_line))";
    if (squeeze != 1) place << " scale <1," << squeeze << ",1>";
    if (x != 0 || y != 0) place << " translate <" << x << ',' << y << ",0>";
    object(true);
  }
}

void TextWriter::write() {
  count_objects();
  if (objects == 0) return;
  if (close == Close::IN_UNION) out.blanks(indent) << "#declare Quarzel_text = union {\n";
  for (int i = 0; i < strings->count; ++i) st.horizontal ? horizontal_line(i) : vertical_column(i);
  if (close == Close::FINAL) {
    add_extent(0, 1);
    return;
  }
  if (close == Close::IN_UNION) out.blanks(indent) << "}\n";
  out.blanks(indent) << "object { Quarzel_text";
  // The block's place across the lines, by the minor justification: the outer edge of its
  // first line (BEGIN), of its last line (END) or its middle at the origin (FIRST: the
  // first baseline, where it already is). The first line is the top one, or with
  // topToBottom FALSE the bottom one.
  const char* first_edge = st.top_to_bottom ? "max" : "min";
  const char* last_edge = st.top_to_bottom ? "min" : "max";
  if (st.horizontal && st.minor == MIDDLE)
    out << " translate <0,-0.5*(min_extent(Quarzel_text).y+max_extent(Quarzel_text).y),0>";
  else if (st.horizontal && st.minor != FIRST)
    out << " translate <0,-" << (st.minor == END ? last_edge : first_edge)
        << "_extent(Quarzel_text).y,0>";
  if (st.horizontal && max_extent > 0) {
    out << " scale <" << max_extent << "/max(" << max_extent << ',';
    if (st.size != 1) out << st.size << '*';
    out << "(max_extent(Quarzel_text).x-min_extent(Quarzel_text).x)),1,1>";
  }
  if (st.size != 1) out << " scale " << st.size;
  close_single();
  // The same moves for the estimated extent.
  double y_shift = 0, x_scale = 1;
  double first = st.top_to_bottom ? hi[1] : lo[1], last = st.top_to_bottom ? lo[1] : hi[1];
  if (st.horizontal && st.minor == MIDDLE)
    y_shift = -0.5 * (lo[1] + hi[1]);
  else if (st.horizontal && st.minor != FIRST)
    y_shift = -(st.minor == END ? last : first);
  if (st.horizontal && max_extent > 0)
    x_scale = max_extent / std::max(max_extent, st.size * (hi[0] - lo[0]));
  add_extent(y_shift, x_scale);
}

} // namespace

void do_Text(SFNode* node) {
  TextWriter w;
  const char* problem = read_style(node, w.st);
  w.strings = field_value<MFString>(node, "string");
  w.length = field_value<MFFloat>(node, "length");
  w.max_extent = field_value<SFFloat>(node, "maxExtent")->value;
  for (int i = 0; i < w.length->count && !problem; ++i)
    if (w.length->values[i] < 0) problem = "length must not be negative";
  if (!problem && w.max_extent < 0) problem = "maxExtent must not be negative";
  if (problem) {
    err("Yikes! Problem with Text: ", problem, "\n");
    return;
  }
  w.write();
}
