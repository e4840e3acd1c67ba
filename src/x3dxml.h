// X3D's XML encoding, read as the words of its classic encoding: expat reads the
// document a block at a time and each element becomes the classic text of its node or
// statement, which the reader then reads as it reads an .x3dv file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "x3dlongvalues.h"

// In the classic text, where the reader reads a long value's bytes from the document, or
// where its place is set to the document's (a value of no bytes).
constexpr char long_value_mark = '\x01';

class XmlSource {
public:
  // `rereadable`: the document's bytes can be read again from its file, so that long
  // values are read there.
  XmlSource(const char* file_name, bool rereadable);
  ~XmlSource();
  XmlSource(const XmlSource&) = delete;
  XmlSource& operator=(const XmlSource&) = delete;

  // Reads the next block of the document (`last`: the document ends with it) and adds
  // its classic text to `text`. False after a located error, which has been reported.
  bool feed(const char* data, size_t size, bool last);
  // The classic text not yet taken, from `taken` on.
  std::string text;
  size_t taken = 0;
  // The long values whose marks are in the text, in its order; the reader takes them
  // from `next` on.
  std::vector<LongValue> marked;
  size_t next = 0;
  LongValue take_marked();

  struct State;

private:
  State* state;
};
