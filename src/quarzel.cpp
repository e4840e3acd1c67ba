// The program: the command line, the run from reading to writing, and the tree dump.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "animation.h"
#include "declared.h"
#include "parser.h"
#include "pov.h"

namespace {

// Printed by --help and also with the errors for an unknown option, a missing value or missing
// file names. A change to the switch in read_options needs its line here.
const char* const usage =
    "\n"
    "Usage: quarzel [-v] [-t] [-h #] [-l #] [-p #] [-s] [-b] [-f] [-c #] [-d NAME] [-M] [-k]\n"
    "               [-a] vrml_file pov_file\n"
    "       quarzel --help | --version\n"
    "where\n"
    "  -v gives a verbose output (mainly for debugging)\n"
    "  -t prints out the final node tree after parsing and expansion of PROTO's\n"
    "  -h sets headlight brightness (generally from 0-1, e.g. -h 0.8;\n"
    "       if not specified, default is based on # other lights present)\n"
    "  -l sets line radius for IndexedLineSet (default: lines about 1.5 pixels\n"
    "       wide where the camera looks)\n"
    "  -p sets point radius for PointSet (default: points about 3 pixels across\n"
    "       where the camera looks)\n"
    "  -s writes every light shadowless, as a VRML browser shows the scene\n"
    "  -b turns on backface culling - requires first node to be Viewpoint\n"
    "       (and applies to IndexedFaceSet and ElevationGrid)\n"
    "  -f frames the objects when the file has no Viewpoint: the camera looks\n"
    "       along -z at the middle of everything written, which fills the picture\n"
    "  -c takes the camera from Viewpoint # (1 is the first the file lists)\n"
    "  -d declares the objects as NAME, to #include in another scene (with\n"
    "       #declare NAME_NO_SCENE = 1; before it: no camera, lights or sky)\n"
    "  -M writes meshes as mesh { triangle ... } in place of mesh2\n"
    "  -k keeps going: leaves out, with a warning, what VRML97 does not define\n"
    "       (nodes and fields of unknown types, X3D statements, Inlines of files\n"
    "       that are not VRML 2.0) and converts the rest\n"
    "  -a writes the file's animation: its TimeSensors and interpolators move\n"
    "       the scene with POV-Ray's clock (the time in seconds), and pov_file\n"
    "       with .ini in place of its extension renders the frames\n"
    "  --help prints this text, --version the version of quarzel\n";

// Joined by the compiler from adjacent literals, so QUARZEL_VERSION must be a string literal.
const char* const version_line = "quarzel, version " QUARZEL_VERSION "\n";

// The tree dump goes to the standard output through one buffer.
class Dump {
public:
  ~Dump() { flush(); }
  Dump& operator<<(std::string_view s) {
    text.append(s);
    // Writes out once more than 1 MiB (1048576 bytes) has gathered, which bounds the memory a long
    // dump takes.
    if (text.size() > (1u << 20)) flush();
    return *this;
  }
  Dump& operator<<(int v) {
    // Enough for the longest int, -2147483648, with its 11 characters; to_chars adds no
    // terminating zero, hence the explicit length.
    char b[16];
    auto r = std::to_chars(b, b + sizeof b, v);
    return *this << std::string_view(b, r.ptr - b);
  }
  Dump& num(double v, int precision = 6) {
    char b[32];
    return *this << std::string_view(b, format_number(b, v, precision));
  }
  Dump& hex(uint32_t v) {
    char b[16];
    auto r = std::to_chars(b, b + sizeof b, v, 16);
    return *this << "0x" << std::string_view(b, r.ptr - b);
  }
  Dump& blanks(int n) {
    // Without the test a negative count would turn into a huge size_t.
    if (n > 0) text.append(static_cast<size_t>(n), ' ');
    return *this;
  }
  void flush() {
    std::fwrite(text.data(), 1, text.size(), stdout);
    text.clear();
  }

private:
  std::string text;
};

// Built at the first use, so a run without -t has no buffer. Its destructor writes what is left at
// exit.
Dump& dump() {
  static Dump d;
  return d;
}

// The column of the next node's header. Whoever raises it for nodes further down lowers it again
// by the same amount, so it is back at 0 after each top-level node.
int indent = 0;

void print_out_node(SFNode* node);

// Numbers of an element, separated by single blanks.
void numbers(const double* v, int n, int precision) {
  for (int i = 0; i < n; ++i) {
    if (i) dump() << " ";
    dump().num(v[i], precision);
  }
}

// "[ " elements "]" with each element followed by `after`; `empty` when there are none.
template <typename R>
void number_list(const fieldType* v, const char* empty, const char* after, int precision = 6) {
  // Elements lie flat in values: with a width of 3, element 2 starts at values[6]. Lists of int
  // are told apart at compile time and need no width.
  auto* m = static_cast<const R*>(v);
  // A null `empty` lets an empty list run through the code below, which then writes "[ ]".
  if (m->count == 0 && empty) {
    dump() << empty;
    return;
  }
  dump() << "[ ";
  for (int i = 0; i < m->count; ++i) {
    if constexpr (std::is_same_v<decltype(m->values), int*>)
      dump() << m->values[i];
    else
      numbers(m->values + i * R::width, R::width, precision);
    // The last element gets its separator too, so two floats come out as "[ 1 2 ]" and a single
    // vector as "[ 0 0 1, ]".
    dump() << after;
  }
  dump() << "]\n";
}

// A value of a type X3D adds: its numbers, a list in brackets.
void print_x3d_value(const fieldType* v) {
  // The shape decides which record v is cast to and how many numbers make one element, so it must
  // be known before the value is touched.
  X3dTypeShape shape = x3d_type_shape(v->type);
  if (!shape.array) {
    numbers(static_cast<const X3dSingle*>(v)->value, shape.tuple, 6);
    dump() << "\n";
    return;
  }
  auto* m = static_cast<const X3dList*>(v);
  dump() << "[ ";
  for (int i = 0; i < m->count; ++i) {
    // MFBOOL is singled out first because its elements are read from ints as well and would
    // otherwise be written as numbers.
    if (v->type == MFBOOL)
      dump() << (m->ints[i] ? "TRUE" : "FALSE");
    else if (shape.integers)
      dump() << m->ints[i];
    else
      numbers(m->values + i * shape.tuple, shape.tuple, 6);
    dump() << (i + 1 < m->count ? ", " : " ");
  }
  dump() << "]\n";
}

void print_value(const fieldType* v, int I) {
  if (!v) {
    dump() << "NULL\n";
    return;
  }
  switch (v->type) {
  case SFBOOL: dump() << (static_cast<const SFBool*>(v)->value ? "TRUE\n" : "FALSE\n"); break;
  case SFCOLOR:
    numbers(static_cast<const SFColor*>(v)->value, 3, 4);
    dump() << "\n";
    break;
  case MFCOLOR: number_list<MFColor>(v, "[]\n", ", ", 4); break;
  case SFFLOAT: dump().num(static_cast<const SFFloat*>(v)->value) << "\n"; break;
  case MFFLOAT: number_list<MFFloat>(v, nullptr, " "); break;
  case SFINT32: dump() << static_cast<const SFInt32*>(v)->value << "\n"; break;
  case SFIMAGE: {
    auto* im = static_cast<const SFImage*>(v);
    dump() << im->width << " " << im->height << " " << im->components;
    // Multiplied as long long because the product can pass the range of int: 65536 by 65536 is
    // 4294967296.
    long long n = static_cast<long long>(im->width) * im->height;
    for (long long i = 0; i < n; ++i)
      dump() << " ", dump().hex(static_cast<uint32_t>(im->pixels[i]));
    dump() << "\n";
    break;
  }
  case MFINT32: number_list<MFInt32>(v, nullptr, " "); break;
  case SFNODE:
    dump() << "\n";
    // print_out_node has already added 2 for the fields, so a node below one at column 0 has its
    // header at column 4, while its field's name stands at column 2.
    indent += 2;
    // The cast is needed because print_out_node walks the fields with the cursor kept in the list
    // itself, which changes the list.
    print_out_node(const_cast<SFNode*>(static_cast<const SFNode*>(v)));
    indent -= 2;
    break;
  case MFNODE: {
    auto* m = static_cast<const MFNode*>(v);
    if (m->count == 0) {
      dump() << "[ ]\n";
      break;
    }
    dump() << "[\n";
    indent += 2;
    for (int i = 0; i < m->count; ++i) print_out_node(m->values[i]);
    indent -= 2;
    dump().blanks(I + 2) << "]\n";
    break;
  }
  case SFROTATION:
    numbers(static_cast<const SFRotation*>(v)->value, 4, 6);
    dump() << "\n";
    break;
  case MFROTATION: number_list<MFRotation>(v, "[]\n", ", "); break;
  case SFSTRING: dump() << "\"" << static_cast<const SFString*>(v)->value << "\"\n"; break;
  case MFSTRING: {
    auto* m = static_cast<const MFString*>(v);
    if (m->count == 0) {
      dump() << "[]\n";
      break;
    }
    dump() << "[\n";
    for (int i = 0; i < m->count; ++i) dump().blanks(I + 4) << "\"" << m->values[i] << "\"\n";
    dump().blanks(I + 2) << "]\n";
    break;
  }
  case SFTIME: dump().num(static_cast<const SFTime*>(v)->value) << "\n"; break;
  case MFTIME: number_list<MFTime>(v, nullptr, " "); break;
  case SFVEC2F:
    numbers(static_cast<const SFVec2f*>(v)->value, 2, 6);
    dump() << "\n";
    break;
  case MFVEC2F: number_list<MFVec2f>(v, "[]\n", ", "); break;
  case SFVEC3F:
    numbers(static_cast<const SFVec3f*>(v)->value, 3, 6);
    dump() << "\n";
    break;
  case MFVEC3F: number_list<MFVec3f>(v, "[]\n", ", "); break;
  default:
    if (is_x3d_type(v->type))
      print_x3d_value(v);
    else
      dump() << "(some value)\n";
  }
}

// One node and everything below it, the node's header at `indent` blanks.
void print_out_node(SFNode* node) {
  // Kept in a local, since indent moves while the fields are written and the closing brace must
  // line up with the header.
  int I = indent;
  dump().blanks(I) << node->type_name << " {";
  DLList<nodeField>& fields = node->fields;
  if (fields.n_items() == 0) {
    dump() << " }\n";
    return;
  }
  dump() << "\n";
  indent += 2;
  fields.start();
  for (int32_t i = 0; i < fields.n_items(); ++i) {
    nodeField* f = fields.current();
    dump().blanks(I + 2) << f->name << " ";
    print_value(f->value, I);
    fields.next();
  }
  indent -= 2;
  dump().blanks(I) << "}\n";
}

// Text that does not read as a number counts as 0.
double number_value(const char* text) {
  double v;
  return read_float_word(text, v) ? v : 0;
}

// The Viewpoint number of -c: a whole number from 1 on; 0 when the text is none.
int viewpoint_number(const char* text) {
  int n = 0;
  auto r = std::from_chars(text, text + std::strlen(text), n);
  // The whole text must be used up: "2" gives 2, while "2x", "-3", an empty text and a number too
  // large for int give 0.
  return r.ec == std::errc() && *r.ptr == 0 && n > 0 ? n : 0;
}

} // namespace

namespace {

// An option with a value: -c, -d, -h, -l or -p. False after a reported mistake.
bool option_value(char letter, const char* value) {
  if (letter == 'c') {
    camera_option = viewpoint_number(value);
    if (camera_option == 0)
      err("Can't take the camera from Viewpoint \"", value,
          "\": -c takes a Viewpoint number, 1 for the first\n");
    return camera_option != 0;
  }
  if (letter == 'd') {
    // Null means the name can be used; otherwise the text is the end of a sentence that begins
    // with "it".
    const char* problem = declared_name_problem(value);
    if (problem)
      err("Can't declare the objects as \"", value, "\": it ", problem, "\n");
    else
      declared_name = value;
    return !problem;
  }
  // What remains is -h, -l or -p. The value and its flag are set together, so that a given 0 can
  // be told from an option left out.
  double v = number_value(value);
  (letter == 'h' ? headlight : letter == 'l' ? line_radius : point_radius) = v;
  (letter == 'h' ? headlight_given : letter == 'l' ? line_radius_given : point_radius_given) = true;
  return true;
}

// The options before the file names. Returns the index of the first file name; with
// --help or --version, -1 after printing; after a reported mistake, -2.
int read_options(int argc, char** argv, ParserObject& parser, bool& tree) {
  int i = 1;
  // Stops at the first argument without a dash, so options after a file name are not read as
  // options.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* a = argv[i];
    // Compared before the switch, where the second dash would end up as an unknown option. The
    // third character then tells the two apart, and the arguments that follow are not looked at.
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "--version") == 0) {
      out_msg(a[2] == 'h' ? usage : version_line);
      return -1;
    }
    switch (a[1]) {
    case 'a': animate = true; break;
    case 'b': do_backface_culling = 1; break;
    case 'M': triangle_meshes = true; break;
    case 't': tree = true; break;
    case 'v':
      parser.verbose = 1;
      out_msg(banner);
      break;
    case 'f': frame_objects = true; break;
    case 's': shadowless_lights = true; break;
    case 'k': parser.keep_going = true; break;
    case 'c':
    case 'd':
    case 'h':
    case 'l':
    case 'p':
      // A value has to follow: with -h as the last argument, i + 1 equals argc and there is
      // nothing to read.
      if (i + 1 >= argc) {
        err(usage);
        return -2;
      }
      // The increment takes the value out of the loop's sight, so one that starts with a dash, as
      // in -h -1, is not mistaken for an option.
      if (!option_value(a[1], argv[++i])) return -2;
      break;
    default: err("Unknown option ", a, "\n", usage); return -2;
    }
  }
  // This can equal argc when no file name was given; main checks how many are left.
  return i;
}

// The nodes the dump writes for `node`: itself and, written out in full, every node in
// its fields (a node used again is written again).
uint64_t dumped_nodes(const SFNode* node, std::unordered_map<const SFNode*, uint64_t>& known) {
  // Sums stop at 2^62. Two capped counts add up to at most 2^63, which still fits in 64 bits, so
  // the addition cannot wrap.
  constexpr uint64_t many = uint64_t(1) << 62;
  // Counts are remembered, so a shared node is walked once however often it is used. A node using
  // one leaf twice counts 1 + 1 + 1 = 3, and a node using that one twice counts 7.
  auto found = known.find(node);
  if (found != known.end()) return found->second;
  uint64_t n = 1;
  auto take = [&](const SFNode* below) {
    if (below) n = std::min(many, n + dumped_nodes(below, known));
  };
  const DLList<nodeField>& fields = node->fields;
  for (int32_t i = 0; i < fields.n_items(); ++i) {
    const fieldType* v = fields.at(i)->value;
    if (v && v->type == SFNODE) take(static_cast<const SFNode*>(v));
    if (v && v->type == MFNODE)
      for (int k = 0; k < static_cast<const MFNode*>(v)->count; ++k)
        take(static_cast<const MFNode*>(v)->values[k]);
  }
  // Stored only when the fields are done, so the recursion relies on no node lying below itself.
  return known[node] = n;
}

void print_tree(ParserObject& parser) {
  // Uses of uses multiply what the dump writes: a tree that would pass this many nodes
  // written out is not dumped (the conversion goes on).
  constexpr uint64_t most_dumped = 100000000;
  std::unordered_map<const SFNode*, uint64_t> known;
  // Held at one past the limit, which is enough for the test below to see that it was passed.
  uint64_t total = 0;
  for (int32_t k = 0; k < parser.nodes.n_items(); ++k)
    total = std::min(most_dumped + 1, total + dumped_nodes(parser.nodes.at(k), known));
  // Tested before the first byte is written, so a tree is dumped whole or not at all.
  if (total > most_dumped) {
    err("Can't print the tree: written out, its uses make more than ",
        static_cast<int>(most_dumped), " nodes\n");
    return;
  }
  dump() << "\n";
  DLList<SFNode>& nodes = parser.nodes;
  nodes.start();
  for (int32_t k = 0; k < nodes.n_items(); ++k) {
    print_out_node(nodes.current());
    nodes.next();
  }
  // Without this the end of the tree would wait in the buffer until the program exits, behind
  // whatever the conversion prints to the standard output.
  dump().flush();
}

} // namespace

int main(int argc, char** argv) {
  ParserObject parser;
  bool tree = false;
  int i = read_options(argc, argv, parser, tree);
  // Help and version end with status 0, a mistake in the options with 1.
  if (i < 0) return i == -1 ? 0 : 1;
  // Two names are needed: for "quarzel -t a.wrl", argc is 3 and i is 2, which leaves 1 and prints
  // the usage. Arguments after the second name are not used.
  if (argc - i < 2) {
    err(banner, usage);
    return 1;
  }
  const char* vrml_file = argv[i];
  const char* pov_file = argv[i + 1];
  // A file that fails to parse ends the run here, before pov_file is handed to anything. The hint
  // about -k is added when the parser has set refused_unknown.
  if (parser.parse(vrml_file) != 0) {
    err("Parsing error. Aborting.\n");
    if (parser.refused_unknown)
      err("Use -k to leave out the nodes and fields that VRML97 does not define.\n");
    return 1;
  }
  err(left_out_summary(&parser));
  // Dumped after parsing and ahead of the conversion, so the tree can be read even if writing the
  // scene fails.
  if (tree) print_tree(parser);
  return do_POV_output(parser.scene(), vrml_file, pov_file);
}
