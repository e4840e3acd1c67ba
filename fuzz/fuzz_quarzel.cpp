// Fuzz target: the whole conversion of one input in one process, from the bytes of a
// VRML file to the POV-Ray text in memory. A second small file beside the input serves
// as an Inline target, a VRML 1.0 file as one that -k leaves out, and the input may
// inline itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "animation.h"
#include "parser.h"
#include "pov.h"
#include "scene_check.h"

namespace {

std::string dir, main_file;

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
  // An Inline of a file that is not VRML 2.0, which -k leaves out.
  FILE* old = std::fopen((dir + "/old.wrl").c_str(), "w");
  std::fputs("#VRML V1.0 ascii\nSeparator { Cube { } }\n", old);
  std::fclose(old);
  // PROTO bodies that double from body to body reach the bound on the nodes expansions
  // make within the fuzzer's memory.
  setenv("QUARZEL_TEST_EXPANSION_BOUND", "2000000", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(main_file.c_str(), "wb");
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Options vary with the first byte, so that they are explored too (-k with 8); -a with
  // the last byte, which a file that still reads can end in ('}' sets it, '\n' does not).
  unsigned char o = size ? data[0] : 0;
  do_backface_culling = o & 1;
  animate = size && (data[size - 1] & 16) != 0;
  headlight = (o & 2) ? 0.5 : 1.0;
  try {
    ParserObject parser;
    parser.verbose = (o & 4) ? 1 : 0;
    parser.keep_going = (o & 8) != 0;
    if (parser.parse(main_file.c_str()) == 0 &&
        do_POV_output(parser.scene(), main_file.c_str(), nullptr) == 0)
      if (!scene_well_formed(out.text())) std::abort();
  } catch (const QuitRun&) {
  }
  out.close();
  arena().release();
  return 0;
}
