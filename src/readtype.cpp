// Field types: names, number words, the value parsers and the value copies.
#include <cmath>
#include <vector>

#include "parser.h"

// Turns the words a ReadFileObject delivers into typed value records made in the arena, and copies
// such records. Each parser gets its numbers through float_here, int_here or pixel_here, which
// report a bad word themselves, so a nullptr handed up the chain needs no second message. Lists
// gather in static buffers that are emptied at the start of the next value, so these parsers share
// state between calls and are not reentrant. The type code stored in a record is what field_copy
// later switches on to find the layout. In this table a name's position is its type code, so its
// order has to match the codes.
const char* const type_name_table[N_TYPES] = {"(no type!)",
                                              "SFBool",
                                              "SFColor",
                                              "MFColor",
                                              "SFFloat",
                                              "MFFloat",
                                              "SFInt32",
                                              "SFImage",
                                              "MFInt32",
                                              "SFNode",
                                              "MFNode",
                                              "SFRotation",
                                              "MFRotation",
                                              "SFString",
                                              "MFString",
                                              "SFTime",
                                              "MFTime",
                                              "SFVec2f",
                                              "MFVec2f",
                                              "SFVec3f",
                                              "MFVec3f",
#define QUARZEL_X3D_NAME(name, code, tuple, array) #name,
                                              QUARZEL_X3D_TYPES(QUARZEL_X3D_NAME)
#undef QUARZEL_X3D_NAME
};

// Entry 0 is the placeholder and is skipped, which leaves 0 free to mean "unknown name". The
// VRML97 names have to stay at the front of the table: without the X3D catalogue the search stops
// at N_VRML97_TYPES, and an X3D-only name then gives 0.
int get_type(const char* name) {
  int n = x3d_catalogue_in_force() ? N_TYPES : N_VRML97_TYPES;
  for (int i = 1; i < n; ++i)
    if (std::strcmp(name, type_name_table[i]) == 0) return i;
  return 0;
}

// Gives the count of numbers in one element, whether the type is a list, and whether its numbers
// are kept as ints, which holds for MFBOOL and MFIMAGE alone. A code outside the X3D list gets a
// tuple of 0, so check the type before dividing by it.
X3dTypeShape x3d_type_shape(int code) {
  switch (code) {
// Expands to one case for each entry of QUARZEL_X3D_TYPES, the same list that extends
// type_name_table, so a type added there gets its name and its shape together.
#define QUARZEL_X3D_SHAPE(name, code, tuple, array)                                                \
  case code: return {tuple, array != 0, code == MFBOOL || code == MFIMAGE};
    QUARZEL_X3D_TYPES(QUARZEL_X3D_SHAPE)
#undef QUARZEL_X3D_SHAPE
  default: return {0, false, false};
  }
}

// ---------------------------------------------------------------------------------------
// Number words. A floating word begins with a digit, a sign or a point; the longest
// decimal prefix is taken, and a word that is only a sign or a point reads as 0. An
// integer word begins with a digit or a sign. A value that does not fit is no number.

bool read_float_word(const char* w, double& value) {
  return read_float_word(w, std::strlen(w), value);
}

// On false, value is left as it was. Characters after the number are ignored: "1.5abc" reads as
// 1.5. The first character, and the one after a sign, are looked at without regard to length, so w
// must hold them or a terminator.
bool read_float_word(const char* w, size_t length, double& value) {
  char c = w[0];
  if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  const char* p = w;
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // from_chars would also take "inf", "nan" and a second sign; only digits or a point
  // may follow the sign.
  if (!((*p >= '0' && *p <= '9') || *p == '.')) {
    // Reached by a lone sign, and by a sign followed by anything else, such as "-x": both read as
    // 0.
    value = 0;
    return true;
  }
  double v = 0;
  const char* end = w + length;
  auto r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) {
    value = 0; // a lone point, or a point without digits
    return true;
  }
  // from_chars leaves v unchanged here and does not tell too large from too small, so strtod reads
  // the matched characters again. It needs a terminated string, hence the copy. "1e400" becomes
  // infinite and is refused; "1e-400" becomes 0 and is accepted.
  if (r.ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large does not fit.
    std::string prefix(p, r.ptr);
    v = std::strtod(prefix.c_str(), nullptr);
    if (std::isinf(v)) return false;
  }
  value = negative ? -v : v;
  return true;
}

namespace {

// The terminating NUL also gives -1, so the loops over hexadecimal digits stop at the end of the
// word.
int hex_digit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

} // namespace

// As with the floating words, trailing characters are ignored ("12abc" is 12), a lone sign reads
// as 0, and value is untouched on false.
bool read_int_word(const char* w, int& value) {
  char c = w[0];
  if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) return false;
  const char* p = w;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  // At least one digit must follow the x. Otherwise the word goes on to the decimal loop, which
  // takes just the 0 of "0x". The tests run left to right, so none looks past the terminator.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) {
    // Hexadecimal, as VRML allows for SFInt32: at most 32 bits, kept as their pattern.
    uint64_t x = 0;
    // Checking after each digit bounds x as well: it is at most 0xffffffff before the
    // multiplication, so the 64-bit arithmetic cannot overflow however long the word is.
    for (p += 2; hex_digit(*p) >= 0; ++p)
      if ((x = x * 16 + uint64_t(hex_digit(*p))) > 0xffffffffu) return false;
    int32_t pattern = static_cast<int32_t>(static_cast<uint32_t>(x));
    // "0xFFFFFFFF" gives -1 and "-0xFFFFFFFF" gives 1. The negation is done unsigned because the
    // pattern 0x80000000 has no positive int counterpart; negated, it stays -2147483648.
    value = negative ? static_cast<int>(0u - static_cast<uint32_t>(pattern)) : pattern;
    return true;
  }
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // One more than the largest int is let through here, since "-2147483648" is valid. The test
    // after the sign is applied refuses the same digits without a minus. Leaving the loop early
    // also keeps v far from overflowing.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  value = static_cast<int>(v);
  return true;
}

// ---------------------------------------------------------------------------------------
// Value parsers. On entry the current word is the first word of the value; on success the
// current word is the last word the value used.

namespace {

// The arena owns the record. The type must be set on each one, as field_copy has nothing else to
// tell the layouts apart.
template <typename R> R* new_record(int8_t code) {
  R* r = arena().make<R>();
  r->type = code;
  return r;
}

// Reads a further word; false at the end of the input, after reporting `label`.
bool next_word(ReadFileObject* r, const char* label, const char* got = nullptr) {
  if (r->get_next_word()) return true;
  r->parse_error(label, got);
  return false;
}

// The current word as a floating number.
bool float_here(ReadFileObject* r, double& v) {
  if (read_float_word(r->word, static_cast<size_t>(r->word_len), v)) return true;
  r->parse_error("floating point value", r->word);
  return false;
}

bool int_here(ReadFileObject* r, int& v) {
  if (read_int_word(r->word, v)) return true;
  r->parse_error("integer value", r->word);
  return false;
}

// Colour components outside 0..1 are reported and kept.
void check_colour(ReadFileObject* r, double v, int component) {
  static const char* const labels[3] = {"red value from 0.0 to 1.0", "green value from 0.0 to 1.0",
                                        "blue value from 0.0 to 1.0"};
  if (v < 0 || v > 1) r->parse_error(labels[component], r->word);
}

// How one kind of numeric element is read: the labels for missing components (the first
// comes from the current word) and whether it is a colour.
struct ElementKind {
  // The number of doubles in one element, at most 4 to fit the arrays the callers pass. The first
  // entry of missing stays null because read_element asks for a new word from the second component
  // on.
  int width;
  const char* missing[4];
  bool colour;
};

constexpr ElementKind color_kind = {3, {nullptr, "green value", "blue value"}, true};
constexpr ElementKind vec2_kind = {2, {nullptr, "y value"}, false};
constexpr ElementKind vec3_kind = {3, {nullptr, "y value", "z value"}, false};
constexpr ElementKind rotation_kind = {4, {nullptr, "y value", "z value", "rotation value"}, false};
constexpr ElementKind scalar_kind = {1, {nullptr}, false};

// One element of doubles, first component from the current word.
bool read_element(ReadFileObject* r, const ElementKind& k, double* out) {
  for (int i = 0; i < k.width; ++i) {
    // A word is fetched before each component but the first, and none after the last, so the
    // reader is left on the element's last word as the callers expect.
    if (i > 0 && !next_word(r, k.missing[i])) return false;
    if (!float_here(r, out[i])) return false;
    if (k.colour) check_colour(r, out[i], i);
  }
  return true;
}

// The components go into a local array first, so a value that fails halfway makes no record. The
// array has room for the widest kind, a rotation.
template <typename R> fieldType* parse_single(ParserObject* p, int8_t code, const ElementKind& k) {
  double v[4];
  if (!read_element(p->reader, k, v)) return nullptr;
  R* rec = new_record<R>(code);
  std::memcpy(rec->value, v, sizeof(double) * k.width);
  return rec;
}

// Multi-valued numbers: "[" elements "]", or one element without brackets.
// The elements of one multi-valued value as they are read. A large array is handed
// over to the record whole (shrunk in place), so a big list is never held twice.
template <typename E> class Collector {
public:
  // Keeps the storage, so that the next value can fill it without allocating again.
  void clear() { used = 0; }
  size_t size() const { return used; }
  void push(const E* e, int n) {
    if (used + n > capacity) grow(used + n);
    std::memcpy(data + used, e, sizeof(E) * n);
    used += n;
  }
  // The collected elements as an array that lives as long as the run.
  E* take() {
    // An empty list has no array: its record holds a count of 0 and a null pointer.
    if (used == 0) return nullptr;
    E* result;
    // Below 64 KiB the elements are copied and the buffer stays for reuse; from there on the
    // buffer itself is given away. With 8-byte doubles, 8191 numbers are copied and 8192 are
    // handed over.
    if (used * sizeof(E) < (64u << 10)) {
      result = arena().array<E>(used);
      std::memcpy(result, data, sizeof(E) * used);
    } else {
      result = static_cast<E*>(std::realloc(data, sizeof(E) * used));
      // A realloc that fails leaves the old block valid, so the array is then handed over at its
      // full capacity.
      if (!result) result = data;
      arena().adopt(result);
      // The block now belongs to the record. If the pointer were kept, the next value would be
      // written over this one's elements.
      data = nullptr;
      capacity = 0;
    }
    used = 0;
    return result;
  }

private:
  void grow(size_t need) {
    // Capacity doubles from 256 until it is enough, so pushing stays cheap on average: a need of
    // 300 gives 512. realloc carries the elements already held to the new block.
    size_t cap = capacity ? capacity * 2 : 256;
    while (cap < need) cap *= 2;
    void* p = std::realloc(data, sizeof(E) * cap);
    if (!p) {
      err("Ran out of memory\n");
      quit(1);
    }
    data = static_cast<E*>(p);
    capacity = cap;
  }
  E* data = nullptr;
  size_t used = 0;
  size_t capacity = 0;
};

template <typename R, typename Reader>
fieldType* parse_multi(ParserObject* p, const char* first_label, const char* more_label,
                       Reader read_one) {
  using E = std::remove_pointer_t<decltype(R::values)>;
  // One buffer for each instantiation, kept between calls. read_one must therefore not lead back
  // into the same instantiation while a list is being read.
  static Collector<E> buffer;
  ReadFileObject* r = p->reader;
  // A value that failed earlier returns without emptying the buffer, so its leftovers have to be
  // dropped here.
  buffer.clear();
  bool bracketed = std::strcmp(r->word, "[") == 0;
  if (bracketed && !next_word(r, first_label)) return nullptr;
  for (;;) {
    if (r->word[0] == ']' && r->word[1] == 0) break;
    E element[4];
    if (!read_one(r, element)) return nullptr;
    // R::width numbers are stored whatever read_one wrote, so the ElementKind given for R must
    // have that same width.
    buffer.push(element, R::width);
    // A lone element stops before another word is fetched, since the following word belongs to
    // whatever comes after the value.
    if (!bracketed) break;
    if (!next_word(r, more_label)) return nullptr;
  }
  R* rec = new_record<R>(R::code);
  // The count is in elements, not numbers: 6 numbers of an MFVec3f make 2. It has to be worked out
  // before take(), which sets the buffer's size back to 0.
  rec->count = static_cast<int>(buffer.size() / R::width);
  rec->values = buffer.take();
  return rec;
}

template <typename R>
fieldType* parse_multi_float(ParserObject* p, const ElementKind& k, const char* first_label,
                             const char* more_label) {
  return parse_multi<R>(p, first_label, more_label,
                        [&k](ReadFileObject* r, double* e) { return read_element(r, k, e); });
}

// The body of a quoted string, after its opening quote; the text is left in `word`.
bool read_string_body(ReadFileObject* r) {
  // Characters come straight from get_char, not as words, so spaces and brackets inside the quotes
  // are kept. The text replaces the opening quote in word. At most BUFFERSIZE - 1 characters fit,
  // which leaves the last place for the terminator.
  int i = 0;
  while (i < BUFFERSIZE) {
    char c = r->get_char();
    bool escaped = c == '\\';
    if (escaped) c = r->get_char();
    if (c == 0) { // a NUL ends the input, also after a backslash
      r->parse_error("complete SFString", "EOF");
      return false;
    }
    if (c == '"' && !escaped) {
      r->word[i] = 0;
      r->word_len = i;
      return true;
    }
    r->word[i++] = c;
  }
  r->parse_error("SFString", "(string too long to read)");
  return false;
}

// The reader reuses word for what it reads next, so text that is to last needs its own copy in the
// arena.
char* copy_word_text(ReadFileObject* r) { return arena().copy(std::string_view(r->word)); }

} // namespace

fieldType* parse_SFBool(ParserObject* p) {
  ReadFileObject* r = p->reader;
  int v;
  if (std::strcmp(r->word, "TRUE") == 0)
    v = 1;
  else if (std::strcmp(r->word, "FALSE") == 0)
    v = 0;
  else
    return static_cast<fieldType*>(r->parse_error("SFBool", r->word));
  auto* rec = new_record<SFBool>(SFBOOL);
  rec->value = v;
  return rec;
}

namespace {

// A record of one number read from the current word.
template <typename R, typename V, bool (*read)(ReadFileObject*, V&)>
fieldType* parse_scalar(ParserObject* p, int8_t code) {
  // Left unset until read succeeds; on failure the function returns before v is used.
  V v;
  if (!read(p->reader, v)) return nullptr;
  auto* rec = new_record<R>(code);
  rec->value = v;
  return rec;
}

} // namespace

fieldType* parse_SFInt32(ParserObject* p) {
  return parse_scalar<SFInt32, int, int_here>(p, SFINT32);
}
fieldType* parse_SFFloat(ParserObject* p) {
  return parse_scalar<SFFloat, double, float_here>(p, SFFLOAT);
}
fieldType* parse_SFTime(ParserObject* p) {
  return parse_scalar<SFTime, double, float_here>(p, SFTIME);
}

fieldType* parse_SFVec2f(ParserObject* p) { return parse_single<SFVec2f>(p, SFVEC2F, vec2_kind); }
fieldType* parse_SFVec3f(ParserObject* p) { return parse_single<SFVec3f>(p, SFVEC3F, vec3_kind); }
fieldType* parse_SFRotation(ParserObject* p) {
  return parse_single<SFRotation>(p, SFROTATION, rotation_kind);
}
fieldType* parse_SFColor(ParserObject* p) { return parse_single<SFColor>(p, SFCOLOR, color_kind); }

namespace {

// A pixel of an SFImage: an integer word, or as the standard writes pixels mostly, a
// hexadecimal one ("0xFF0000"), of at most 32 bits, kept as their pattern.
bool pixel_here(ReadFileObject* r, int& v) {
  // Unsigned hexadecimal is handled here so that too large a pixel gets its own message.
  // "0xFFFFFFFF" is kept as -1. A "0x" without digits, a signed word or a decimal one goes on to
  // int_here.
  const char* w = r->word;
  if (w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    uint64_t x = 0;
    int digits = 0;
    for (const char* p = w + 2;; ++p, ++digits) {
      int d = hex_digit(*p);
      if (d < 0) break;
      x = x * 16 + d;
      if (x > 0xffffffffu) {
        r->parse_error("pixel value of at most 32 bits", w);
        return false;
      }
    }
    if (digits > 0) {
      v = static_cast<int>(static_cast<uint32_t>(x));
      return true;
    }
  }
  return int_here(r, v);
}

} // namespace

// Reads width, height and component count, then width times height pixels, one word each. The
// record is made after the last pixel, so a truncated image leaves none behind.
fieldType* parse_SFImage(ParserObject* p) {
  ReadFileObject* r = p->reader;
  int w, h, comps;
  if (!int_here(r, w)) return nullptr;
  if (!next_word(r, "height value") || !int_here(r, h)) return nullptr;
  if (!next_word(r, "#components value") || !int_here(r, comps)) return nullptr;
  // Each pixel is held in a single integer, which has room for four components of 8 bits.
  if (comps > 4) {
    err("Implementation error: int ", " values on this system are too small\n", "to hold ", comps,
        "-component pixels - make SFIMAGE_INT_TYPE\n", "in fieldtyp a bigger integer type.\n");
    return nullptr;
  }
  // The pixels are collected as they are read, so a declared size that the file cannot
  // fill never allocates more than the file holds.
  static std::vector<SFIMAGE_INT_TYPE> pixels;
  pixels.clear();
  // Multiplied as long long because the product of two ints may not fit an int: 100000 by 100000
  // is 10000000000. A zero or negative product reads no pixels, and the value then ends at the
  // component count.
  long long count = static_cast<long long>(w) * h;
  for (long long i = 0; i < count; ++i) {
    int v;
    if (!next_word(r, "pixel value") || !pixel_here(r, v)) return nullptr;
    pixels.push_back(v);
  }
  auto* rec = new_record<SFImage>(SFIMAGE);
  rec->width = w;
  rec->height = h;
  rec->components = comps;
  rec->pixels = arena().array<SFIMAGE_INT_TYPE>(pixels.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for 0 bytes.
  // The byte count relies on SFIMAGE_INT_TYPE being as wide as int.
  if (!pixels.empty()) std::memcpy(rec->pixels, pixels.data(), sizeof(int) * pixels.size());
  return rec;
}

fieldType* parse_MFColor(ParserObject* p) {
  return parse_multi_float<MFColor>(p, color_kind, "red value", "red value or ]");
}
fieldType* parse_MFFloat(ParserObject* p) {
  return parse_multi_float<MFFloat>(p, scalar_kind, "floating point value",
                                    "floating point value or ]");
}
fieldType* parse_MFTime(ParserObject* p) {
  return parse_multi_float<MFTime>(p, scalar_kind, "time value", "time value or ]");
}
fieldType* parse_MFRotation(ParserObject* p) {
  return parse_multi_float<MFRotation>(p, rotation_kind, "x value", "x value or ]");
}
fieldType* parse_MFVec2f(ParserObject* p) {
  return parse_multi_float<MFVec2f>(p, vec2_kind, "x value", "x value or ]");
}
fieldType* parse_MFVec3f(ParserObject* p) {
  return parse_multi_float<MFVec3f>(p, vec3_kind, "x value", "x value or ]");
}
fieldType* parse_MFInt32(ParserObject* p) {
  return parse_multi<MFInt32>(p, "integer value", "integer value or ]",
                              [](ReadFileObject* r, int* e) { return int_here(r, e[0]); });
}

fieldType* parse_SFString(ParserObject* p) {
  ReadFileObject* r = p->reader;
  // The reader delivers the opening quote as a word of its own; read_string_body continues right
  // behind it.
  if (std::strcmp(r->word, "\"") != 0)
    return static_cast<fieldType*>(r->parse_error("SFString", r->word));
  if (!read_string_body(r)) return nullptr;
  auto* rec = new_record<SFString>(SFSTRING);
  rec->value = copy_word_text(r);
  return rec;
}

fieldType* parse_MFString(ParserObject* p) {
  ReadFileObject* r = p->reader;
  bool quote = std::strcmp(r->word, "\"") == 0;
  bool bracketed = std::strcmp(r->word, "[") == 0;
  if (!quote && !bracketed) return static_cast<fieldType*>(r->parse_error("MFString", r->word));
  // Holds just pointers. The texts are already in the arena, so reusing the vector for a later
  // value does not disturb them.
  static std::vector<char*> buffer;
  buffer.clear();
  if (bracketed && !next_word(r, "SFString or ']'")) return nullptr;
  for (;;) {
    if (bracketed && std::strcmp(r->word, "]") == 0) break;
    if (std::strcmp(r->word, "\"") != 0)
      return static_cast<fieldType*>(r->parse_error("SFString", r->word));
    if (!read_string_body(r)) return nullptr;
    buffer.push_back(copy_word_text(r));
    if (!bracketed) break;
    // Besides moving on, this replaces the string's text in word. Without it, a string consisting
    // of "]" would be taken for the end of the list by the test at the top of the loop.
    if (!next_word(r, "SFString or ']'", "EOF")) return nullptr;
  }
  auto* rec = new_record<MFString>(MFSTRING);
  rec->count = static_cast<int>(buffer.size());
  rec->values = arena().array<char*>(buffer.size());
  for (size_t i = 0; i < buffer.size(); ++i) rec->values[i] = buffer[i];
  return rec;
}

// ---------------------------------------------------------------------------------------
// Copies.

namespace {

// One number of an X3D value from the current word: a real, a truth value (MFBool's
// TRUE or FALSE) or an integer (MFImage's).
bool x3d_number_here(ReadFileObject* r, int8_t code, double& real, int& whole) {
  // Sets whole for MFBOOL and MFIMAGE and real for the other types; the other argument is left
  // alone, so the caller has to pick by type.
  if (code == MFBOOL) {
    if (std::strcmp(r->word, "TRUE") == 0 || std::strcmp(r->word, "FALSE") == 0) {
      // The word is known to be TRUE or FALSE at this point, so its first letter decides between 1
      // and 0.
      whole = r->word[0] == 'T';
      return true;
    }
    r->parse_error("TRUE or FALSE", r->word);
    return false;
  }
  if (code == MFIMAGE) return int_here(r, whole);
  return float_here(r, real);
}

fieldType* parse_x3d_single(ParserObject* p, int8_t code, int tuple) {
  ReadFileObject* r = p->reader;
  // The numbers are read directly into the record, so tuple must not exceed the size of its value
  // array.
  auto* rec = new_record<X3dSingle>(code);
  int unused;
  for (int i = 0; i < tuple; ++i) {
    if (i > 0 && !next_word(r, "number")) return nullptr;
    if (!x3d_number_here(r, code, rec->value[i], unused)) return nullptr;
  }
  return rec;
}

// "[" elements "]", or one element without brackets.
fieldType* parse_x3d_list(ParserObject* p, int8_t code, X3dTypeShape shape) {
  // One value fills just one of the two collectors. The other's take() gives nullptr, and copy_x3d
  // relies on that to see which array a list has.
  static Collector<double> reals;
  static Collector<int> ints;
  ReadFileObject* r = p->reader;
  reals.clear();
  ints.clear();
  bool bracketed = std::strcmp(r->word, "[") == 0;
  if (bracketed && !next_word(r, "number or ]")) return nullptr;
  size_t numbers = 0;
  for (;;) {
    bool closing = bracketed && std::strcmp(r->word, "]") == 0;
    // A closing bracket counts only on an element boundary. With a tuple of 4, it is accepted
    // after 8 numbers, while after 6 the remainder is 2 and an error is reported.
    if (closing && numbers % shape.tuple == 0) break;
    if (closing) return static_cast<fieldType*>(r->parse_error("number", r->word));
    double real = 0;
    int whole = 0;
    if (!x3d_number_here(r, code, real, whole)) return nullptr;
    shape.integers ? ints.push(&whole, 1) : reals.push(&real, 1);
    ++numbers;
    // Without brackets the value ends as soon as one tuple is full, before a word of the following
    // statement is fetched.
    if (!bracketed && numbers % shape.tuple == 0) break;
    if (!next_word(r, bracketed ? "number or ]" : "number")) return nullptr;
  }
  auto* rec = new_record<X3dList>(code);
  rec->count = static_cast<int>(numbers / shape.tuple);
  rec->values = reals.take();
  rec->ints = ints.take();
  return rec;
}

} // namespace

// The code must be an X3D type: the shape chosen here supplies the tuple that the list parser
// divides by.
fieldType* parse_x3d_value(ParserObject* p, int8_t code) {
  X3dTypeShape shape = x3d_type_shape(code);
  return shape.array ? parse_x3d_list(p, code, shape) : parse_x3d_single(p, code, shape.tuple);
}

namespace {

// The arrays are duplicated, not shared. Their length is count times width, so 2 elements of width
// 3 copy 6 numbers; an empty list keeps a null pointer, as take() leaves it.
template <typename R> fieldType* copy_multi(const fieldType* v) {
  auto* src = static_cast<const R*>(v);
  R* dst = new_record<R>(R::code);
  dst->count = src->count;
  dst->values = nullptr;
  if (src->count > 0) {
    size_t n = static_cast<size_t>(src->count) * R::width;
    dst->values = arena().array<std::remove_pointer_t<decltype(R::values)>>(n);
    std::memcpy(dst->values, src->values, sizeof(*src->values) * n);
  }
  return dst;
}

// Copying the record is enough for these types, since their numbers lie inside it; the type code
// comes along too.
template <typename R> fieldType* copy_plain(const fieldType* v) {
  R* dst = arena().make<R>(*static_cast<const R*>(v));
  return dst;
}

fieldType* copy_x3d(const fieldType* value) {
  if (!x3d_type_shape(value->type).array)
    return arena().make<X3dSingle>(*static_cast<const X3dSingle*>(value));
  auto* src = static_cast<const X3dList*>(value);
  // This first takes over the source's pointers. Each one that is not null is then replaced by an
  // array of the copy's own, and a null one stays null.
  auto* dst = arena().make<X3dList>(*src);
  size_t n = static_cast<size_t>(src->count) * x3d_type_shape(value->type).tuple;
  if (src->values) {
    dst->values = arena().array<double>(n);
    std::memcpy(dst->values, src->values, sizeof(double) * n);
  }
  if (src->ints) {
    dst->ints = arena().array<int>(n);
    std::memcpy(dst->ints, src->ints, sizeof(int) * n);
  }
  return dst;
}

} // namespace

// Makes a copy that shares no arrays or text with the original, choosing the layout by the stored
// type code. SFNODE and MFNODE have no case of their own here, so a new type needs either a case
// or an entry in the X3D list.
fieldType* field_copy(const fieldType* value) {
  switch (value->type) {
  case SFBOOL: return copy_plain<SFBool>(value);
  case SFINT32: return copy_plain<SFInt32>(value);
  case SFFLOAT: return copy_plain<SFFloat>(value);
  case SFTIME: return copy_plain<SFTime>(value);
  case SFCOLOR: return copy_plain<SFColor>(value);
  case SFVEC2F: return copy_plain<SFVec2f>(value);
  case SFVEC3F: return copy_plain<SFVec3f>(value);
  case SFROTATION: return copy_plain<SFRotation>(value);
  case MFCOLOR: return copy_multi<MFColor>(value);
  case MFFLOAT: return copy_multi<MFFloat>(value);
  case MFINT32: return copy_multi<MFInt32>(value);
  case MFROTATION: return copy_multi<MFRotation>(value);
  case MFTIME: return copy_multi<MFTime>(value);
  case MFVEC2F: return copy_multi<MFVec2f>(value);
  case MFVEC3F: return copy_multi<MFVec3f>(value);
  case SFSTRING: {
    auto* dst = new_record<SFString>(SFSTRING);
    dst->value = arena().copy(static_cast<const SFString*>(value)->value);
    return dst;
  }
  case MFSTRING: {
    auto* src = static_cast<const MFString*>(value);
    auto* dst = new_record<MFString>(MFSTRING);
    dst->count = src->count;
    dst->values = arena().array<char*>(src->count > 0 ? src->count : 0);
    // Each text is copied as well as the pointer array, so the two lists have no strings in
    // common.
    for (int i = 0; i < src->count; ++i) dst->values[i] = arena().copy(src->values[i]);
    return dst;
  }
  case SFIMAGE: {
    auto* src = static_cast<const SFImage*>(value);
    auto* dst = new_record<SFImage>(SFIMAGE);
    *dst = *src;
    // The same widened product as in parse_SFImage, so the copy covers exactly the pixels that
    // were read. The struct assignment also copied the source's pixel pointer, which has to be
    // replaced next.
    long long n = static_cast<long long>(src->width) * src->height;
    dst->pixels = arena().array<SFIMAGE_INT_TYPE>(n > 0 ? n : 0);
    if (n > 0) std::memcpy(dst->pixels, src->pixels, sizeof(int) * n);
    return dst;
  }
  default:
    if (is_x3d_type(value->type)) return copy_x3d(value);
    err("Internal error: field_copy called for unknown type ", static_cast<int>(value->type), "\n");
    quit(1);
  }
}
