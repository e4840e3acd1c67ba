// The token reader and the parse driver: files, words, the header line and the
// top-level statement loop.
#include "parser.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

void (*quit_cleanup)() = nullptr;

[[noreturn]] void quit(int code) {
  if (quit_cleanup) quit_cleanup();
#ifdef QUARZEL_QUIT_UNWINDS
  // A build that runs many conversions in one process ends only the current one.
  throw QuitRun{code};
#else
  std::fflush(stdout);
  std::exit(code);
#endif
}

Arena& arena() {
  static Arena a;
  return a;
}

void* arena_block(size_t size) {
  constexpr size_t large = size_t(2) << 20;
  if (size < large) return std::malloc(size);
  void* p = nullptr;
  if (posix_memalign(&p, large, size) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(p, size & ~(large - 1), MADV_HUGEPAGE); // only a wish: it may be refused
#endif
  return p;
}

namespace {

// Characters that end a word; the first five are words of their own. A NUL ends the
// input.
struct WordEnds {
  bool table[256] = {};
  constexpr WordEnds() {
    for (unsigned char c : std::string_view("\n\r \t,{}[]\"#")) table[c] = true;
    table[0] = true;
  }
};
constexpr WordEnds word_ends;

bool is_single_char_word(char c) {
  return c == '{' || c == '}' || c == '[' || c == ']' || c == '"';
}

} // namespace

ReadFileObject::ReadFileObject(const char* name, bool quiet) : file_name(name) {
  input_buffer = static_cast<char*>(std::malloc(READ_SIZE));
  if (!input_buffer) {
    err("Ran out of memory\n");
    quit(1);
  }
  word[0] = 0;
  fd = ::open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    open_error = errno;
  } else {
    // A directory opens, but cannot be read as a file.
    if (fstat(fd, &st) != 0)
      open_error = errno;
    else if (S_ISDIR(st.st_mode))
      open_error = EISDIR;
    if (open_error) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    if (!quiet) err("Could not read file ", name, ": ", std::strerror(open_error), "\n");
    file_name.clear();
    return;
  }
  device = st.st_dev;
  inode = st.st_ino;
}

struct ReadFileObject::Inflater {
  z_stream zs{};
  char in[READ_SIZE];
  bool ended = false; // the last member's end was reached
  // Where a second reading of the data reads on in the file; -1 for the first, which
  // reads on from the file's offset.
  long long read_at = -1;
  long long out_at = 0; // the bytes decompressed so far
};

ReadFileObject::~ReadFileObject() {
  close();
  std::free(input_buffer);
}

void ReadFileObject::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  for (Inflater** z : {&gz, &regz}) {
    if (!*z) continue;
    inflateEnd(&(*z)->zs);
    delete *z;
    *z = nullptr;
  }
  delete xml;
  xml = nullptr;
}

// Reads up to `size` bytes of the file, from where the last read ended or at `*offset`,
// which moves on; false on a read error.
bool ReadFileObject::read_raw(char* into, int size, int& got, long long* offset) {
  ssize_t n;
  do {
    n = offset ? ::pread(fd, into, size, static_cast<off_t>(*offset)) : ::read(fd, into, size);
  } while (n < 0 && errno == EINTR);
  got = n > 0 ? static_cast<int>(n) : 0;
  if (n < 0) {
    err("Error reading file ", file_name, "\n");
    read_failed = true;
    return false;
  }
  if (offset) *offset += got;
  return true;
}

// Decompresses the next block of `z`'s data, at most `size` bytes, into `out`; false at
// the end of the data or when the data are corrupt or cut short, which is reported.
bool ReadFileObject::inflate_into(Inflater& z, char* out, int size, int& got) {
  z_stream& zs = z.zs;
  zs.next_out = reinterpret_cast<Bytef*>(out);
  zs.avail_out = static_cast<uInt>(size);
  while (zs.avail_out == uInt(size)) {
    if (zs.avail_in == 0) {
      int n;
      if (!read_raw(z.in, READ_SIZE, n, z.read_at < 0 ? nullptr : &z.read_at)) return false;
      if (n == 0) {
        if (!z.ended) {
          err("File ", file_name, " ends in the middle of its compressed data\n");
          read_failed = true;
        }
        return false;
      }
      zs.next_in = reinterpret_cast<Bytef*>(z.in);
      zs.avail_in = static_cast<uInt>(n);
    }
    if (z.ended) {
      // Another member follows (concatenated gzip files form one stream).
      inflateReset(&zs);
      z.ended = false;
    }
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      z.ended = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      err("File ", file_name, " holds corrupt compressed data\n");
      read_failed = true;
      return false;
    }
  }
  got = size - static_cast<int>(zs.avail_out);
  z.out_at += got;
  return true;
}

bool ReadFileObject::inflate_more() {
  if (!inflate_into(*gz, input_buffer, READ_SIZE, n_read)) return false;
  read_pos = 0;
  return true;
}

// A second decompression of the data, for reading long values again.
ReadFileObject::Inflater* ReadFileObject::new_inflater(long long read_at) {
  auto* z = new Inflater;
  z->read_at = read_at;
  if (inflateInit2(&z->zs, 16 + MAX_WBITS) != Z_OK) {
    err("Ran out of memory\n");
    quit(1);
  }
  return z;
}

bool ReadFileObject::refill() { return xml ? refill_xml() : refill_file(); }

// The next piece of the classic text, the XML reader reading blocks of the file as
// it needs them. At a long value's mark, the value's bytes are read from the file.
bool ReadFileObject::refill_xml() {
  for (;;) {
    if (in_value) return refill_value();
    size_t left = xml->text.size() - xml->taken;
    if (left > 0) {
      const char* at = xml->text.data() + xml->taken;
      if (*at == long_value_mark) {
        ++xml->taken;
        start_value();
        continue;
      }
      int n = left < size_t(READ_SIZE) ? int(left) : READ_SIZE;
      if (const void* mark = std::memchr(at, long_value_mark, n))
        n = int(static_cast<const char*>(mark) - at);
      std::memcpy(input_buffer, at, n);
      xml->taken += n;
      n_read = n;
      read_pos = 0;
      return true;
    }
    n_read = read_pos = 0;
    if (xml_ended || read_failed) return false;
    if (!xml_start.empty()) {
      std::string first = std::move(xml_start);
      xml_start.clear();
      if (!xml->feed(first.data(), first.size(), false)) {
        read_failed = true;
        return false;
      }
      continue;
    }
    bool more = refill_file();
    if (read_failed) return false;
    xml_ended = !more;
    if (!xml->feed(input_buffer, more ? n_read : 0, !more)) {
      read_failed = true;
      return false;
    }
  }
}

// The words of a long value start at its place in the document.
void ReadFileObject::start_value() {
  value = xml->take_marked();
  in_value = true;
  line = static_cast<int>(value.from.line);
  column = static_cast<int>(value.from.column);
}

// The next block of a long value's bytes, read again from the file; at its end the
// words go on at the value's end.
bool ReadFileObject::refill_value() {
  long long left = value.end - value.start;
  if (left > 0) {
    int n = left < READ_SIZE ? int(left) : READ_SIZE;
    if (!read_again(n)) {
      if (!read_failed) err("Error reading file ", file_name, "\n");
      read_failed = true;
      n_read = read_pos = 0;
      return false;
    }
    value.start += n_read;
    read_pos = 0;
    return true;
  }
  in_value = false;
  line = static_cast<int>(value.to.line);
  column = static_cast<int>(value.to.column);
  return refill_xml();
}

// Reads at most `n` bytes of the document at value.start into the input buffer: from
// the file, or for a compressed one, decompressed again from its start.
bool ReadFileObject::read_again(int n) {
  if (mode != Mode::gzip) {
    long long at = value.start;
    return read_raw(input_buffer, n, n_read, &at) && n_read > 0;
  }
  if (!regz) regz = new_inflater(0);
  int got = 0;
  while (regz->out_at < value.start) {
    long long skip = value.start - regz->out_at;
    if (!inflate_into(*regz, input_buffer, skip < READ_SIZE ? int(skip) : READ_SIZE, got))
      return false;
  }
  return inflate_into(*regz, input_buffer, n, n_read);
}

void ReadFileObject::read_as_xml(std::string_view start) {
  struct stat st;
  // A file (not a pipe) is read again at its long values.
  bool rereadable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  xml = new XmlSource(file_name.c_str(), rereadable);
  std::string first(start);
  first.append(input_buffer + read_pos, n_read - read_pos);
  n_read = read_pos = 0;
  line = 1;
  column = 1;
  // Read by the first refill, once the file's catalogue is in force.
  xml_start = std::move(first);
}

bool ReadFileObject::refill_file() {
  n_read = read_pos = 0;
  if (fd < 0 || read_failed) return false;
  if (mode == Mode::gzip) return inflate_more();
  int got;
  if (!read_raw(input_buffer, READ_SIZE, got)) return false;
  if (mode == Mode::unknown) {
    // The gzip magic, 0x1f 0x8b, marks a compressed file.
    mode = Mode::plain;
    if (got >= 2 && static_cast<unsigned char>(input_buffer[0]) == 0x1f &&
        static_cast<unsigned char>(input_buffer[1]) == 0x8b) {
      mode = Mode::gzip;
      gz = new_inflater(-1);
      std::memcpy(gz->in, input_buffer, got);
      gz->zs.next_in = reinterpret_cast<Bytef*>(gz->in);
      gz->zs.avail_in = static_cast<uInt>(got);
      return inflate_more();
    }
  }
  n_read = got;
  return got > 0;
}

// A comment runs up to and including the next line end, or to the end of the input.
void ReadFileObject::skip_comment() {
  for (;;) {
    char c = get_char();
    if (c == 0 || c == '\n' || c == '\r') return;
  }
}

int ReadFileObject::get_next_word() {
  if (word_pending) {
    word_pending = false;
    return 1;
  }
  word[0] = 0;
  word_len = 0;
  word_too_long = false;
  // Separators and comments.
  for (;;) {
    if (read_pos >= n_read && !refill()) return 0;
    char c = input_buffer[read_pos];
    if (c == 0) return 0;
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == ',') {
      get_char();
    } else if (c == '#') {
      skip_comment();
    } else {
      break;
    }
  }
  // The word itself; it holds no line end, so only the column moves.
  int i = 0;
  while (i < BUFFERSIZE) {
    if (read_pos >= n_read && !refill()) break;
    char c = input_buffer[read_pos];
    if (word_ends.table[static_cast<unsigned char>(c)]) {
      if (i == 0 && is_single_char_word(c)) {
        word[i++] = c;
        ++read_pos;
        ++column;
      }
      break;
    }
    // Copy the run of word characters that lies in the buffer.
    int end = n_read;
    if (end - read_pos > BUFFERSIZE - i) end = read_pos + (BUFFERSIZE - i);
    int p = read_pos;
    char* to = word + i;
    for (char d; p < end && !word_ends.table[static_cast<unsigned char>(d = input_buffer[p])]; ++p)
      *to++ = d;
    i += p - read_pos;
    column += p - read_pos;
    read_pos = p;
  }
  if (i == BUFFERSIZE) {
    err("Word too long - increase BUFFERSIZE.\n");
    word[BUFFERSIZE - 1] = 0;
    word_len = 0;
    word_too_long = true;
    return 0;
  }
  word[i] = 0;
  word_len = i;
  return 1;
}

void* ReadFileObject::parse_error(const char* expected, const char* got) {
  // The XML reader has reported where the document went wrong; the classic text just
  // ends there.
  if (xml && read_failed) return nullptr;
  if (got)
    err("\n", file_name, ": Error at line ", line, ", at or before column ", column,
        ": \nExpected ", expected, ", but got ", got, "\n");
  else
    err("\n", file_name, ": Error at line ", line, ", at or before column ", column,
        ": \nExpected ", expected, "\n");
  return nullptr;
}

ParserObject::ParserObject() {
  static constexpr ParseFunction table[N_TYPES] = {nullptr,
                                                   parse_SFBool,
                                                   parse_SFColor,
                                                   parse_MFColor,
                                                   parse_SFFloat,
                                                   parse_MFFloat,
                                                   parse_SFInt32,
                                                   parse_SFImage,
                                                   parse_MFInt32,
                                                   parse_SFNode_value,
                                                   parse_MFNode,
                                                   parse_SFRotation,
                                                   parse_MFRotation,
                                                   parse_SFString,
                                                   parse_MFString,
                                                   parse_SFTime,
                                                   parse_MFTime,
                                                   parse_SFVec2f,
                                                   parse_MFVec2f,
                                                   parse_SFVec3f,
                                                   parse_MFVec3f,
#define QUARZEL_X3D_PARSER(name, code, tuple, array) parse_x3d<code>,
                                                   QUARZEL_X3D_TYPES(QUARZEL_X3D_PARSER)
#undef QUARZEL_X3D_PARSER
  };
  for (int i = 0; i < N_TYPES; ++i) parse_functions[i] = table[i];
}

ParserObject::~ParserObject() {
  while (readers.n_items() > 0) {
    delete readers.current();
    readers.remove();
  }
  delete reader;
  reader = nullptr;
}

int ParserObject::parse(const char* file_name) {
  reader = new (std::nothrow) ReadFileObject(file_name);
  if (!reader) {
    err("No memory!\n");
    return 1;
  }
  if (verbose) out_msg("Reading file ", file_name, ":\n");
  if (parse_file(this) != 0) {
    err("Error in file ", file_name, "\n");
    return 1;
  }
  return 0;
}

Scene ParserObject::scene() const {
  Scene s;
  s.nodes.reserve(static_cast<size_t>(nodes.n_items()));
  for (int32_t i = 0; i < nodes.n_items(); ++i) s.nodes.push_back(nodes.at(i));
  s.routes = routes;
  s.files_read = files_read;
  s.first_use = &first_use;
  s.verbose = verbose != 0;
  return s;
}

void ParserObject::push_buffer(const char* name, bool quiet) {
  readers.add(reader);
  reader = new (std::nothrow) ReadFileObject(name, quiet);
  if (!reader) {
    err("Ran out of memory in push_buffer()\n");
    quit(1);
  }
  reader->outer_x3d = x3d_catalogue_in_force();
}

void ParserObject::pop_buffer() {
  bool outer_x3d = reader->outer_x3d;
  delete reader;
  reader = readers.current();
  readers.remove();
  use_catalogue(outer_x3d ? InputKind::x3d_classic : InputKind::vrml97);
}

void ParserObject::enter_proto_scope(protoStatement* proto) {
  proto_scopes.add(current_protos);
  current_protos = &proto->nested_protos;
  interface_stack.add(&proto->interface);
  node_lists.add(current_nodes);
  current_nodes = &proto->body;
  def_tables.add(current_defs);
  current_defs = &proto->body_defs;
  ++proto_depth;
}

void ParserObject::leave_proto_scope() {
  current_protos = proto_scopes.current();
  proto_scopes.remove();
  interface_stack.remove();
  current_nodes = node_lists.current();
  node_lists.remove();
  current_defs = def_tables.current();
  def_tables.remove();
  --proto_depth;
}

namespace {

protoStatement* find_proto_in_scopes(ParserObject* p, const char* name) {
  if (protoStatement* proto = p->current_protos->find(name)) return proto;
  // A null entry marks the start of a file read in a scope of its own.
  for (int32_t i = p->proto_scopes.n_items() - 1; i >= 0 && p->proto_scopes.at(i); --i)
    if (protoStatement* proto = p->proto_scopes.at(i)->find(name)) return proto;
  return nullptr;
}

} // namespace

protoStatement* ParserObject::find_proto(const char* name) {
  protoStatement* proto = find_proto_in_scopes(this, name);
  note_name_used(this, proto ? proto->serial : 0);
  return proto;
}

nodeStatement* ParserObject::find_def(const char* name) {
  nodeStatement* def = current_defs->find(name);
  note_name_used(this, def ? def->serial : 0);
  return def;
}

bool ParserObject::read_value(int t, fieldType*& out) {
  out = nullptr;
  if (t == SFNODE && is(reader->word, "NULL")) return true;
  fieldType* v = parse_functions[t](this);
  if (!v) {
    err("Error parsing type ", type_names[t], "\n");
    return false;
  }
  out = kept_node(v);
  return true;
}

namespace {

// What a file is, told by its first bytes: the header line of VRML 2.0 or of X3D's classic
// encoding (the rest of the line is ignored), or the start of an XML document. The first
// line is read up to its end or the longest header's length.
InputKind input_kind(ReadFileObject* r, std::string& start) {
  static constexpr std::string_view vrml97 = "#VRML V2.0 utf8";
  static constexpr std::string_view x3d[] = {"#X3D V3.0 utf8", "#X3D V3.1 utf8", "#X3D V3.2 utf8",
                                             "#X3D V3.3 utf8", "#X3D V4.0 utf8"};
  for (char c; start.size() < vrml97.size() && (c = r->peek_char()) != 0 && c != '\n' && c != '\r';)
    start.push_back(r->get_char());
  if (start == vrml97) return InputKind::vrml97;
  for (std::string_view h : x3d)
    if (std::string_view(start).starts_with(h)) return InputKind::x3d_classic;
  if (start.starts_with("#VRML V1.0")) return InputKind::vrml1;
  // An XML document may begin with UTF-8's byte order mark.
  std::string_view xml = start;
  if (xml.starts_with("\xEF\xBB\xBF")) xml.remove_prefix(3);
  if (xml.starts_with("<?xml") || xml.starts_with("<X3D")) return InputKind::x3d_xml;
  return InputKind::unknown;
}

// What a file that is not read is, in the warning of -k.
const char* kind_text(InputKind kind, std::string_view start) {
  if (kind == InputKind::vrml1) return "a VRML 1.0 file";
  if (kind == InputKind::x3d_xml || start.starts_with("#X3D")) return "an X3D file";
  return "a file that is not VRML 2.0";
}

// The error for a file that is not read, `kind` not one the reader reads.
void refuse_kind(ReadFileObject* r, InputKind kind) {
  if (kind == InputKind::vrml1)
    err(r->file_name, ": a VRML 1.0 file; quarzel reads VRML 2.0 (VRML97) and X3D\n");
  else
    err(r->file_name, ": Unknown filetype\n");
}

void skip_line(ReadFileObject* r) {
  for (;;) {
    char c = r->get_char();
    if (c == 0 || c == '\n' || c == '\r') return;
  }
}

} // namespace

int parse_file(ParserObject* parser, bool inline_file) {
  ReadFileObject* r = parser->reader;
  if (!r->file_name.empty()) parser->files_read.push_back({r->device, r->inode});
  std::string start;
  InputKind kind = input_kind(r, start);
  if (kind == InputKind::x3d_xml) {
    r->read_as_xml(start);
    kind = InputKind::x3d_classic; // read as its classic text
  } else if (kind != InputKind::vrml97 && kind != InputKind::x3d_classic) {
    if (!(inline_file && parser->keep_going)) {
      refuse_kind(r, kind);
      return 1;
    }
    warn_left_out(parser, LeftOut::inline_file, {1, 1},
                  std::string("Inline of ") + kind_text(kind, start));
    r->close();
    return 2;
  }
  r->kind = kind;
  use_catalogue(kind);
  if (parser->verbose) out_msg(r->file_name, " is of correct type.\n");
  if (!r->is_xml()) skip_line(r);
  auto fail = [r](const char* message) {
    if (message) err(message);
    r->close();
    return 1;
  };
  bool in_head = true; // X3D's head statements come first
  while (r->get_next_word()) {
    const char* w = r->word;
    bool x3d = r->kind == InputKind::x3d_classic;
    bool head = x3d && is_x3d_head_statement(w);
    if (x3d && (head || is(w, "IMPORT") || is(w, "EXPORT"))) {
      if (!read_x3d_statement(parser, in_head)) return fail("Error in X3D statement\n");
      in_head = in_head && head;
      continue;
    }
    in_head = false;
    if (std::strcmp(w, "PROTO") == 0) {
      if (parser->verbose) out_msg("Parsing PROTO ");
      protoStatement* p = parse_PROTO(parser);
      if (!p) return fail("Error in PROTO statement\n");
      parser->current_protos->add(p);
      note_top_level_proto(parser, p);
    } else if (std::strcmp(w, "EXTERNPROTO") == 0) {
      protoStatement* p = parse_EXTERNPROTO(parser);
      if (!p) return fail("Error in EXTERNPROTO statement\n");
      parser->current_protos->add(p);
    } else if (std::strcmp(w, "ROUTE") == 0) {
      if (!read_route(parser)) return fail("Error in ROUTE statement\n");
    } else if (parser->keep_going && is_x3d_statement(w)) {
      if (!leave_out_statement(parser)) return fail(nullptr);
    } else {
      SFNode* n = parse_SFNode(parser);
      if (!n) return fail("Error in node statement\n");
      if (!is_left_out(n)) parser->current_nodes->add(n);
    }
  }
  r->close();
  // A word too long to read, or data that could not be read, is an error, not the end
  // of the file.
  if (r->word_too_long || r->read_failed) return 1;
  if (parser->verbose) out_msg(r->file_name, " parsed successfully.\n");
  return 0;
}
