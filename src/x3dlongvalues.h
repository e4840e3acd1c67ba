// The long number values of X3D's XML encoding (a mesh's coordIndex and point, say)
// are kept out of expat, which would hold each start tag whole: the bytes of the
// document go through a scan of its markup on their way to expat, which leaves out each
// long value of a number list field and notes where it lies in the file. The classic
// reader then reads those bytes again from the file, in place, with its value parsers.
#pragma once

#include <string>
#include <vector>

// A place in an XML document as expat counts it: lines from 1, columns from 0 in
// characters.
struct XmlPlace {
  long line = 1;
  long column = 0;
};

// A value left out of what expat reads.
struct LongValue {
  long long tag = 0; // where its element's "<" is in what expat read
  std::string attribute;
  long long start = 0, end = 0; // its bytes in the document
  XmlPlace from, to;            // the places of `start` and `end`
};

class LongValues {
public:
  // Values this long or longer, of numbers only, are left out; shorter ones go to expat.
  static constexpr size_t least = 256;

  // `enabled`: the document can be read again from its file.
  explicit LongValues(bool enabled) : on(enabled) {}
  // The next `size` bytes of the document into `fed`, what expat reads: the same bytes
  // without the long values.
  void pass(const char* data, size_t size, std::string& fed);
  // The document's place of expat's place `at`. The places asked for never go back.
  XmlPlace place(XmlPlace at);
  // The value left out of attribute `name` of the element whose start tag begins at
  // `tag` in what expat read; false for none. The values of earlier tags are dropped.
  bool take(long long tag, const char* name, LongValue& out);
  // The place of the next attribute of the start tag that begins at `tag` in what expat
  // read, the attributes asked for in their order; false where the scan did not follow
  // the markup.
  bool attribute_place(long long tag, XmlPlace& out);

private:
  enum class Lex : unsigned char {
    text,      // character data
    lt,        // after "<"
    bang,      // after "<!"
    comment,   // in <!-- -->
    cdata,     // in <![CDATA[ ]]>
    pi,        // in <? ?>
    end_tag,   // in </ >
    doctype,   // in <!DOCTYPE >, without an internal subset
    name,      // a start tag's element name
    tag,       // between a start tag's attributes
    attribute, // an attribute's name
    equals,    // after an attribute's name, before its "="
    quote,     // after "=", before the value's quote
    value,     // an attribute's value that goes to expat
    numbers,   // a value of a number list, which may prove long
    off        // markup the scan does not follow: all goes to expat as it is
  };
  // Where the document's bytes leave a value out of expat's: from expat's place `at` on,
  // its lines are `lines` more, and on the same line its columns `columns` more.
  struct Shift {
    XmlPlace at;
    long lines, columns;
  };

  void step(const char*& p, const char* end, std::string& fed);
  void closing(const char*& p, const char* end, std::string& fed);
  void start_tag(const char*& p, const char* end, std::string& fed);
  void numbers(const char*& p, const char* end, std::string& fed);
  void finish_numbers(const char* p, std::string& fed);
  void count(const char* from, const char* to);
  bool wanted() const;
  long long at(const char* p) const { return block_offset + (p - block); }

  bool on;
  Lex lex = Lex::text;
  const char* block = nullptr; // the block being scanned
  long long block_offset = 0;  // where it starts in the document
  long long fed_total = 0;     // the bytes given to expat before this block
  XmlPlace real;               // the place of the byte being scanned
  bool after_cr = false;       // the last byte counted was a carriage return
  std::string element, name;   // the tag's element and attribute names
  std::string match;           // what was read of a "<!" keyword or a closing delimiter
  long long tag = 0;           // the start tag's "<" in what expat read
  char quote_char = 0;
  bool declaration = false; // the scan is in the XML declaration
  // A value of numbers: its first bytes (`carry`), then once it is long, the bytes of its
  // last word, which go to expat if the value turns out not to be numbers only.
  std::string carry;
  bool long_value = false, long_word = false;
  bool carry_lines = false; // the first bytes held have a line end
  LongValue current;
  std::vector<LongValue> values;
  size_t values_head = 0;
  std::vector<Shift> shifts;
  size_t shifts_head = 0;
  struct AttributePlace {
    long long tag;
    XmlPlace at;
  };
  std::vector<AttributePlace> attributes;
  size_t attributes_head = 0;
};
