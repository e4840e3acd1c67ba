// The scan of an XML document's markup on its way to expat, which leaves out the long
// values of number list fields. It follows the markup far enough to know each start
// tag's element and attribute names; wherever it is not sure of the markup (a DOCTYPE
// with an internal subset, a document in an encoding other than UTF-8), it passes the
// rest on as it is and expat reads the document whole, as it would without the scan.
#include "x3dlongvalues.h"

#include <cstring>

#include "parser.h"

namespace {

// The bytes of a value of numbers, as the classic reader's words take them: word bytes,
// blanks, line ends, and the others, which leave the value to expat (an entity, a quote,
// a byte the classic text gives a meaning of its own, a byte beyond ASCII).
enum Class : unsigned char { other, word, blank, lf, cr };

struct Classes {
  Class of[256] = {};
  constexpr Classes() {
    for (int c = 0x21; c < 0x7f; ++c) of[c] = word;
    for (unsigned char c : std::string_view("&<'\"{}[]#\\")) of[c] = other;
    of[static_cast<unsigned char>(' ')] = of[static_cast<unsigned char>('\t')] = blank;
    of[static_cast<unsigned char>(',')] = blank;
    of[static_cast<unsigned char>('\n')] = lf;
    of[static_cast<unsigned char>('\r')] = cr;
  }
};
constexpr Classes classes;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool before(const XmlPlace& a, const XmlPlace& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// The encodings whose bytes the scan reads as they are.
bool plain_encoding(std::string_view declaration) {
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  size_t q = declaration.find_first_of("'\"", at);
  if (q == std::string_view::npos) return false;
  size_t e = declaration.find(declaration[q], q + 1);
  if (e == std::string_view::npos) return false;
  std::string name(declaration.substr(q + 1, e - q - 1));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii";
}

// How far the closing delimiter `term` ("-->", "]]>" or "?>", all of one repeated byte
// and a ">") is matched after byte c, `m` bytes of it having been.
size_t matched(const char* term, size_t m, char c) {
  size_t n = std::strlen(term);
  if (c == term[m]) return m + 1;
  if (c == term[0]) return m == n - 1 ? m : 1;
  return 0;
}

} // namespace

// Counts the bytes [from, to) into the place of the next byte, as expat counts.
void LongValues::count(const char* from, const char* to) {
  for (const char* p = from; p < to; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n') {
      if (!after_cr) ++real.line;
      real.column = 0;
    } else if (c == '\r') {
      ++real.line;
      real.column = 0;
    } else if ((c & 0xc0) != 0x80) {
      ++real.column;
    }
    after_cr = c == '\r';
  }
}

bool LongValues::wanted() const {
  if (element.size() >= 64 || name.size() >= 64) return false;
  int t = x3d_field_code(element.c_str(), name.c_str());
  return t > 0 && t < N_TYPES && type_name_table[t][0] == 'M' && t != MFSTRING && t != MFNODE &&
         t != MFBOOL;
}

void LongValues::pass(const char* data, size_t size, std::string& fed) {
  fed.clear();
  if (!on) lex = Lex::off;
  block = data;
  const char* end = data + size;
  for (const char* p = data; p < end;) step(p, end, fed);
  block_offset += static_cast<long long>(size);
  fed_total += static_cast<long long>(fed.size());
}

// Scans on from p in the state the scan is in, passing on what goes to expat.
void LongValues::step(const char*& p, const char* end, std::string& fed) {
  auto emit = [&](const char* to) {
    fed.append(p, to - p);
    count(p, to);
    p = to;
  };
  auto find = [&](char c) {
    const void* at = std::memchr(p, c, end - p);
    return at ? static_cast<const char*>(at) : nullptr;
  };
  char c = *p;
  switch (lex) {
  case Lex::off: return emit(end);
  case Lex::text:
    if (const char* lt = find('<')) {
      emit(lt);
      tag = fed_total + static_cast<long long>(fed.size());
      lex = Lex::lt;
      return emit(p + 1);
    }
    return emit(end);
  case Lex::lt:
    match.clear();
    if (c == '!') lex = Lex::bang;
    if (c == '?') lex = Lex::pi, declaration = at(p) <= 4, carry.clear();
    if (c == '/') lex = Lex::end_tag;
    if (lex != Lex::lt) return emit(p + 1);
    element.clear();
    lex = Lex::name;
    return;
  case Lex::bang:
    match += c;
    if (match == "--")
      lex = Lex::comment, match.clear();
    else if (match == "[CDATA[")
      lex = Lex::cdata, match.clear();
    else if (match == "DOCTYPE")
      lex = Lex::doctype, quote_char = 0;
    else if (!std::string_view("--").starts_with(match) &&
             !std::string_view("[CDATA[").starts_with(match) &&
             !std::string_view("DOCTYPE").starts_with(match))
      lex = Lex::off;
    return emit(p + 1);
  case Lex::comment:
  case Lex::cdata:
  case Lex::pi: return closing(p, end, fed);
  case Lex::end_tag:
    if (const char* gt = find('>')) {
      lex = Lex::text;
      return emit(gt + 1);
    }
    return emit(end);
  case Lex::doctype:
    if (quote_char) {
      const char* q = find(quote_char);
      if (q) quote_char = 0;
      return emit(q ? q + 1 : end);
    }
    if (c == '"' || c == '\'') quote_char = c;
    if (c == '[') lex = Lex::off; // an internal subset, which may declare entities
    if (c == '>') lex = Lex::text;
    return emit(p + 1);
  default: return start_tag(p, end, fed);
  }
}

// A comment, CDATA section or processing instruction, to its closing delimiter. The XML
// declaration names the document's encoding.
void LongValues::closing(const char*& p, const char* end, std::string& fed) {
  const char* term = lex == Lex::comment ? "-->" : lex == Lex::cdata ? "]]>" : "?>";
  size_t m = match.size(), n = std::strlen(term);
  const char* q = p;
  while (q < end && m < n) {
    if (m == 0 && !declaration) {
      const void* first = std::memchr(q, term[0], end - q);
      if (!first) {
        q = end;
        break;
      }
      q = static_cast<const char*>(first);
    }
    m = matched(term, m, *q);
    if (declaration && carry.size() < 512) carry += *q;
    ++q;
  }
  match.assign(m, term[0]);
  fed.append(p, q - p);
  count(p, q);
  p = q;
  if (m < n) return;
  lex = Lex::text;
  if (declaration && (carry.size() >= 512 || !plain_encoding(carry))) lex = Lex::off;
  declaration = false;
  carry.clear();
}

// A start tag: its element's name, its attributes' names and their values, read on
// through the block; its bytes go to expat as they are, in one piece up to a value of
// numbers, which is passed on by itself.
void LongValues::start_tag(const char*& p, const char* end, std::string& fed) {
  const char* from = p;
  auto pass_on = [&]() { fed.append(from, p - from); };
  auto one = [&](Lex next) {
    lex = next;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n' || c == '\r' || c >= 0x80) {
      count(p, p + 1);
    } else {
      ++real.column;
      after_cr = false;
    }
    ++p;
  };
  while (p < end) {
    char c = *p;
    switch (lex) {
    case Lex::name:
    case Lex::attribute: {
      // An element's name ends at a blank or the tag's end, an attribute's also at "=".
      auto ends = [this](char b) {
        return is_blank(b) || b == '/' || b == '>' || (lex == Lex::attribute && b == '=');
      };
      if (ends(c)) {
        if (lex == Lex::name)
          lex = Lex::tag; // the blank or the tag's end is read there
        else
          one(c == '=' ? Lex::quote : is_blank(c) ? Lex::equals : Lex::off);
        break;
      }
      // The run of the name's bytes in this block; a long name is no field's.
      const char* q = p;
      while (q < end && !ends(*q)) ++q;
      (lex == Lex::name ? element : name).append(p, std::min<size_t>(q - p, 64));
      count(p, q);
      p = q;
      break;
    }
    case Lex::tag:
      if (c == '>') {
        one(Lex::text);
        return pass_on();
      }
      if (is_blank(c) || c == '/') {
        one(Lex::tag);
        break;
      }
      lex = Lex::attribute;
      name.clear();
      attributes.push_back({tag, real});
      break;
    case Lex::equals: one(c == '=' ? Lex::quote : is_blank(c) ? Lex::equals : Lex::off); break;
    case Lex::quote:
      if (c != '"' && c != '\'') {
        one(is_blank(c) ? Lex::quote : Lex::off);
        break;
      }
      quote_char = c;
      carry.clear();
      one(Lex::numbers); // a field's numbers, or held until they prove long
      [[fallthrough]];
    case Lex::numbers:
      pass_on();
      numbers(p, end, fed);
      from = p;
      break;
    case Lex::value: {
      const void* q = std::memchr(p, quote_char, end - p);
      const char* to = q ? static_cast<const char*>(q) + 1 : end;
      count(p, to);
      p = to;
      if (q) lex = Lex::tag;
      break;
    }
    default: return pass_on(); // off: the rest is passed on as it is
    }
  }
  pass_on();
}

// A value that may be of numbers: its first bytes are held until it proves long, or
// ends, or holds a byte other than the numbers' (then it goes to expat, as does a long
// one of a field that is not a number list). A long value's bytes go nowhere;
// they are counted, with its last word held in case the value turns out not to be
// numbers only: its bytes from that word on go to expat then.
void LongValues::numbers(const char*& p, const char* end, std::string& fed) {
  if (!long_value) {
    const char* q = p;
    for (; q < end && carry.size() + (q - p) < least; ++q) {
      Class k = classes.of[static_cast<unsigned char>(*q)];
      if (k == other) break;
      carry_lines = carry_lines || k == lf || k == cr;
    }
    carry.append(p, q - p);
    p = q;
    if (p == end && carry.size() < least) return;
    if (carry.size() < least || !wanted()) {
      fed += carry;
      if (carry_lines)
        count(carry.data(), carry.data() + carry.size());
      else
        real.column += static_cast<long>(carry.size()), after_cr = false;
      carry_lines = false;
      lex = Lex::value; // the quote, or the byte that is not of numbers, is read there
      return;
    }
    long_value = true;
    long_word = false;
    carry_lines = false;
    current.tag = tag;
    current.attribute = name;
    current.start = at(p) - static_cast<long long>(carry.size());
    current.from = real;
    count(carry.data(), carry.data() + carry.size());
    size_t last = carry.find_last_of(" \t,\n\r");
    carry.erase(0, last == std::string::npos ? 0 : last + 1);
  }
  // The bytes of this block: word bytes pass by; the place is counted from the last line
  // end, and the last word is kept from the last blank.
  const char* from = p;
  const char* line_at = nullptr; // after the block's last line end
  const char* word_at = nullptr; // after its last blank or line end
  for (; p < end; ++p) {
    Class k = classes.of[static_cast<unsigned char>(*p)];
    if (k == word) continue;
    if (k == other) break;
    word_at = p + 1;
    if (k == blank) continue;
    bool cr_before = p > from ? p[-1] == '\r' : after_cr;
    if (k == cr || !cr_before) ++real.line;
    line_at = p + 1;
  }
  real.column = line_at ? p - line_at : real.column + (p - from);
  if (p > from) after_cr = p[-1] == '\r';
  if (word_at) carry.clear(), long_word = false;
  const char* w = word_at ? word_at : from;
  if (long_word || carry.size() + (p - w) > size_t(BUFFERSIZE))
    long_word = true;
  else
    carry.append(w, p - w);
  if (p < end) finish_numbers(p, fed);
}

// A long value ends at byte p: at its closing quote, or at a byte not of numbers, where
// the value's bytes end before the word that holds it (a word too long to be read
// stays whole with the value, which the classic reader refuses).
void LongValues::finish_numbers(const char* p, std::string& fed) {
  size_t word = *p == quote_char || long_word ? 0 : carry.size();
  current.end = at(p) - static_cast<long long>(word);
  current.to = real;
  current.to.column -= static_cast<long>(word);
  // Where expat is at the value's first byte, by the shift in force there.
  XmlPlace left = current.from;
  if (!shifts.empty()) {
    const Shift& s = shifts.back();
    if (left.line == s.at.line + s.lines) left.column -= s.columns;
    left.line -= s.lines;
  }
  shifts.push_back({left, current.to.line - left.line, current.to.column - left.column});
  values.push_back(std::move(current));
  current = LongValue();
  fed.append(carry, carry.size() - word, word);
  carry.clear();
  long_value = false;
  lex = Lex::value;
}

XmlPlace LongValues::place(XmlPlace at) {
  while (shifts_head + 1 < shifts.size() && !before(at, shifts[shifts_head + 1].at)) ++shifts_head;
  if (shifts_head > 4096 && 2 * shifts_head > shifts.size()) {
    shifts.erase(shifts.begin(), shifts.begin() + static_cast<long>(shifts_head));
    shifts_head = 0;
  }
  if (shifts_head >= shifts.size() || before(at, shifts[shifts_head].at)) return at;
  const Shift& s = shifts[shifts_head];
  if (at.line == s.at.line) at.column += s.columns;
  at.line += s.lines;
  return at;
}

namespace {

// Moves `head` past the entries of `list` before tag `tag`, dropping them from time to
// time; whether the next entry is of the tag.
template <typename T> bool skip_to(std::vector<T>& list, size_t& head, long long tag) {
  while (head < list.size() && list[head].tag < tag) ++head;
  if (head > 4096 && 2 * head > list.size()) {
    list.erase(list.begin(), list.begin() + static_cast<long>(head));
    head = 0;
  }
  return head < list.size() && list[head].tag == tag;
}

} // namespace

bool LongValues::take(long long at_tag, const char* attribute, LongValue& out) {
  if (!skip_to(values, values_head, at_tag) || values[values_head].attribute != attribute)
    return false;
  out = std::move(values[values_head++]);
  return true;
}

bool LongValues::attribute_place(long long at_tag, XmlPlace& out) {
  if (!skip_to(attributes, attributes_head, at_tag)) return false;
  out = attributes[attributes_head++].at;
  return true;
}
