// Fuzz target: the whole conversion of one input in one process, from the bytes of a
// VRML file to the POV-Ray text in memory. A second small file beside the input serves
// as an Inline target, and the input may inline itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "parser.h"
#include "pov.h"

namespace {

std::string dir, main_file;

// Braces balance outside comments, and no number is infinite or NaN.
void check_output(const std::string& text) {
  long depth = 0;
  int block = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i], d = i + 1 < text.size() ? text[i + 1] : 0;
    if (c == '/' && d == '*') {
      ++block;
      ++i;
    } else if (block && c == '*' && d == '/') {
      --block;
      ++i;
    } else if (block) {
      continue;
    } else if (c == '/' && d == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth < 0) std::abort();
    } else if ((c == 'n' && text.compare(i, 3, "nan") == 0) ||
               (c == 'i' && text.compare(i, 3, "inf") == 0)) {
      std::abort();
    }
  }
  if (depth != 0 || block != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/quarzel-fuzz-XXXXXX";
  dir = mkdtemp(templ);
  main_file = dir + "/main.wrl";
  FILE* part = std::fopen((dir + "/part.wrl").c_str(), "w");
  std::fputs("#VRML V2.0 utf8\nDEF P Transform { translation 1 0 0 children Shape { geometry "
             "Sphere { } } }\nPROTO Q [ field SFFloat r 1 ] { Sphere { radius IS r } }\n",
             part);
  std::fclose(part);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(main_file.c_str(), "wb");
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Options vary with the first byte, so that they are explored too.
  unsigned char o = size ? data[0] : 0;
  do_backface_culling = o & 1;
  headlight = (o & 2) ? 0.5 : 1.0;
  try {
    ParserObject parser;
    parser.verbose = (o & 4) ? 1 : 0;
    if (parser.parse(main_file.c_str()) == 0 && do_POV_output(&parser, main_file.c_str(), nullptr) == 0)
      check_output(out.text());
  } catch (const QuitRun&) {
  }
  out.close();
  arena().release();
  return 0;
}
