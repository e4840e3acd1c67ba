// The reading state: input files cut into words, the parser object with its scope
// tables, and the records of DEF names and PROTO declarations.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

#include "fieldtyp.h"
#include "scene.h"
#include "urls.h"
#include "x3dxml.h"

constexpr int BUFFERSIZE = 8192;

// Nodes may nest this many levels deep; deeper input is a syntax error, so that no walk
// of the tree recurses without bound.
constexpr int MAX_NODE_DEPTH = 1000;
constexpr const char depth_label[] = "at most 1000 levels of nested nodes";
static_assert(MAX_NODE_DEPTH == 1000, "depth_label names the limit");

// VRML97's identifier rule for the first character of a DEF, USE, PROTO or EXTERNPROTO
// name: any byte but a digit, a control byte, a blank, DEL and " # ' + , - . [ \ ] { }.
inline bool is_identifier_start(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7f || (u >= '0' && u <= '9')) return false;
  return std::strchr("\"#'+,-.[\\]{}", c) == nullptr;
}

// What a file is, by its first bytes. The reader reads VRML 2.0 and X3D's classic
// encoding; the others are refused, each with what it is.
enum class InputKind : int8_t { unknown, vrml97, x3d_classic, x3d_xml, vrml1 };

// The node catalogue in force: VRML97's for a VRML 2.0 file, X3D's for an X3D file. Each
// file is read with its own (stdnodes.cpp).
void use_catalogue(InputKind kind);
bool x3d_catalogue_in_force();
// X3D's catalogue as the XML encoding needs it, whichever catalogue is in force: whether
// X3D has node type `type`; the type code of the field X3D names `field` of it
// (EVENT_CODE for an event, 0 for none); and the containerField of a child element of the
// type ("children" for a type X3D does not have).
bool x3d_has_node(const char* type);
int x3d_field_code(const char* type, const char* field);
const char* x3d_container_field(const char* type);
// The first node field X3D gives node type `type`; null for none.
const char* x3d_first_node_field(const char* type);

// One open input file, cut into words.
class ReadFileObject {
public:
  // A file that cannot be opened is reported at once, unless `quiet`; its reason is kept
  // in `open_error` either way.
  explicit ReadFileObject(const char* name, bool quiet = false);
  ~ReadFileObject();
  ReadFileObject(const ReadFileObject&) = delete;
  ReadFileObject& operator=(const ReadFileObject&) = delete;

  char peek_char() {
    if (read_pos >= n_read && !refill()) return 0;
    return input_buffer[read_pos];
  }
  void skip_char() { get_char(); }
  char get_char() {
    if (read_pos >= n_read && !refill()) return 0;
    char c = input_buffer[read_pos++];
    if (c == '\n') {
      column = 0;
      ++line;
    } else if (c == '\r') {
      column = 0;
    } else {
      ++column;
    }
    return c;
  }
  int get_next_word();
  // The current word is read again by the next get_next_word(), as a word read one too
  // far: the line and column stay after it, as they were when it was read.
  void unget_word() { word_pending = true; }
  void* parse_error(const char* expected, const char* got);
  void close();
  // The file is X3D's XML encoding, whose first bytes `start` have been read: from here
  // on the words are those of its classic text (x3dxml.cpp).
  void read_as_xml(std::string_view start);
  bool is_xml() const { return xml != nullptr; }

  std::string file_name;              // empty when the file could not be opened
  InputKind kind = InputKind::vrml97; // known once its header is read
  // Whether X3D's catalogue was in force before this file was opened: again after it.
  bool outer_x3d = false;
  // An X3D file's UNIT factors for lengths and angles.
  double unit_length = 1;
  double unit_angle = 1;
  char word[BUFFERSIZE];
  int word_len = 0;
  int line = 1;
  int column = 1;
  bool word_too_long = false; // the last get_next_word() stopped at an over-long word
  bool read_failed = false;   // the file could not be read to its end
  int open_error = 0;         // errno of a failed open
  dev_t device = 0;           // identity of the opened file
  ino_t inode = 0;

private:
  bool refill();
  bool refill_file();
  bool refill_xml();
  void start_value();
  bool refill_value();
  bool read_raw(char* into, int size, int& got, long long* offset = nullptr);
  struct Inflater;
  bool inflate_into(Inflater& z, char* out, int size, int& got);
  Inflater* new_inflater(long long read_at);
  bool inflate_more();
  bool read_again(int n);
  void skip_comment();

  bool word_pending = false; // unget_word() was called
  static constexpr int READ_SIZE = 1 << 16;
  // Compressed files are decompressed as they are read.
  enum class Mode { unknown, plain, gzip } mode = Mode::unknown;
  Inflater* gz = nullptr;
  Inflater* regz = nullptr; // the second decompression, of long values
  XmlSource* xml = nullptr;
  bool xml_ended = false; // the whole document has gone to the XML reader
  std::string xml_start;  // the document's first bytes, not yet read by it
  bool in_value = false;  // the words are those of a long value, read from the file
  LongValue value;        // what is left of it to read
  int fd = -1;
  int read_pos = 0;
  int n_read = 0;
  char* input_buffer;
};

// One DEF table entry.
struct nodeStatement {
  const char* name;
  SFNode* node;
  bool imported = false; // a name of an X3D IMPORT, for ROUTEs only
  uint64_t serial = 0;   // when it was last entered in a table (name_clock)
};

// Counts the entries made in any table of names, so that an entry tells whether it was
// made before or after some point of the reading.
inline uint64_t& name_clock() {
  static uint64_t clock = 0;
  return clock;
}

// A table of names: the newest entry of a name is the one found. Open addressing with
// the hash kept beside each entry, so that a lookup touches little memory. The entries
// are also kept in the order they were made (`journal`).
template <typename T> class NameTable {
public:
  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable() { std::free(slots); }

  void add(T* entry) {
    entry->serial = ++name_clock();
    journal.push_back(entry);
    if (2 * (used + 1) > capacity) grow();
    uint64_t h = hash(entry->name);
    Slot* s = probe(h, entry->name);
    if (!s->entry) ++used;
    *s = {h, entry};
  }
  T* find(const char* name) const {
    if (!capacity) return nullptr;
    return probe(hash(name), name)->entry;
  }
  std::vector<T*> journal;

private:
  struct Slot {
    uint64_t hash;
    T* entry;
  };
  static uint64_t hash(const char* s) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
    return h;
  }
  Slot* probe(uint64_t h, const char* name) const {
    size_t mask = capacity - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot* s = slots + i;
      if (!s->entry || (s->hash == h && std::strcmp(s->entry->name, name) == 0)) return s;
    }
  }
  void grow() {
    Slot* old = slots;
    size_t old_capacity = capacity;
    capacity = capacity ? capacity * 2 : 64;
    slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
    if (!slots) {
      err("Ran out of memory\n");
      quit(1);
    }
    for (size_t i = 0; i < old_capacity; ++i)
      if (old[i].entry) *probe(old[i].hash, old[i].entry->name) = old[i];
    std::free(old);
  }

  Slot* slots = nullptr;
  size_t capacity = 0;
  size_t used = 0;
};
using DefTable = NameTable<nodeStatement>;

struct interfaceDeclaration {
  const char* name;
  fieldType* default_value; // null for an SFNode declared NULL (and in an EXTERNPROTO
                            // none of whose urls could be read)
  uint8_t used;
  int8_t type;            // the field's type code, or EVENT_CODE for an event
  const char* event_type; // an event's type word as written
  bool exposed = false;   // an exposedField, which has the events set_NAME and NAME_changed
  bool event_in = false;  // an eventIn (of an event)
  // Something in the body is bound to it by IS: its value may make a difference there.
  bool bound_in_body = false;
};

struct protoStatement;
using ProtoTable = NameTable<protoStatement>;

// An event of a node in a PROTO body bound by IS to an event of the PROTO's interface
// (`set_fraction IS go`): routes to or from the instance's event reach the node's.
struct EventBinding {
  SFNode* node;
  const char* event;
  const char* interface_event;
};

struct protoStatement {
  const char* name;
  uint64_t serial = 0; // when it was last entered in a table (name_clock)
  const char* file;    // the file that declares it, against which its Inline urls resolve
  InputKind kind =
      InputKind::vrml97; // that file's kind, whose catalogue completes the body's nodes
  DLList<interfaceDeclaration> interface;
  ProtoTable nested_protos;
  DefTable body_defs;
  DLList<SFNode> body;
  // The PROTO whose body an instance expands: the PROTO itself, the one an EXTERNPROTO
  // found, or null for an EXTERNPROTO none of whose urls could be read.
  protoStatement* target = nullptr;
  // The ROUTEs of the body, between its nodes (templates); the nodes that instances of
  // PROTOs inside the body brought in beside their first, which ROUTEs reach; and the
  // body's events bound to the interface's.
  std::vector<Route> routes;
  std::vector<SFNode*> hidden;
  std::vector<EventBinding> event_bindings;
  // The nodes an expansion of it copies, and those it makes once for all expansions (of
  // templates alike in every copy) (expansion.cpp); -1 until they are first needed.
  long long expansion_size = -1;
  long long made_once = 0;
  // The instances waiting in what an expansion copies, each once.
  std::vector<SFNode*> waiting_inside;
};

// One argument value of a PROTO instance.
struct nodeVariable {
  const char* name;
  fieldType* value;
  // An argument given as "IS name" inside a PROTO body: passed on to the argument `name`
  // of the PROTO being declared, so fields bound to it become IS bindings of the copy.
  const char* passed_to = nullptr;
};

// Instances that cannot be made (of an EXTERNPROTO none of whose urls could be read) are
// read into a node of this type, which is left out wherever it would be placed.
extern const char left_out_type[];
inline bool is_left_out(const fieldType* v) {
  return v && v->type == SFNODE && static_cast<const SFNode*>(v)->type_name == left_out_type;
}
// A node value as it is stored: null for a node that is left out.
inline fieldType* kept_node(fieldType* v) { return is_left_out(v) ? nullptr : v; }

struct ProtoLibrary;
struct InlineFiles;
struct Expansions;

// The kinds of things -k leaves out, each counted on its own.
enum class LeftOut { field, node, statement, use, inline_file, kinds };

class ParserObject;
using ParseFunction = fieldType* (*)(ParserObject*);

// The whole state of reading.
class ParserObject {
public:
  ParserObject();
  ~ParserObject();
  ParserObject(const ParserObject&) = delete;
  ParserObject& operator=(const ParserObject&) = delete;

  int parse(const char* file_name);
  // What was read, for the writer.
  Scene scene() const;
  void push_buffer(const char* name, bool quiet = false);
  void pop_buffer();
  void enter_proto_scope(protoStatement* proto);
  void leave_proto_scope();
  // The PROTO (or EXTERNPROTO) a node type name stands for: the table in force first,
  // then each enclosing table outward; null when there is none.
  protoStatement* find_proto(const char* name);
  // The DEF table entry of a name in the table in force; null when there is none.
  nodeStatement* find_def(const char* name);
  // Reads a value of type code t whose first word is current into `out`: null for an SFNode
  // NULL and for a node that is left out. False, reported, when it cannot be read.
  bool read_value(int t, fieldType*& out);

  ReadFileObject* reader = nullptr;
  DLList<ReadFileObject> readers;
  ParseFunction parse_functions[N_TYPES];
  const char* const* type_names = type_name_table;
  int verbose = 0;
  ProtoTable protos;
  ProtoTable* current_protos = &protos;
  DLList<ProtoTable> proto_scopes;
  DLList<DLList<interfaceDeclaration>> interface_stack;
  DLList<SFNode> nodes;
  DLList<SFNode>* current_nodes = &nodes;
  DLList<DLList<SFNode>> node_lists;
  DefTable defs;
  DefTable* current_defs = &defs;
  DLList<DefTable> def_tables;
  int proto_depth = 0;
  int in_interface = 0;

  // Nesting depth of the node statement being read.
  int depth = 0;
  // While a PROTO is expanded: the file that declared it.
  const char* expansion_file = nullptr;
  // Identity of every file opened for reading, so the output never overwrites one.
  std::vector<FileId> files_read;
  // Files read for EXTERNPROTO declarations, each read once; the one being read now.
  std::vector<ProtoLibrary*> libraries;
  ProtoLibrary* reading_library = nullptr;

  // -k: what VRML97 does not define is left out with a warning instead of refused.
  bool keep_going = false;
  long left_out[static_cast<int>(LeftOut::kinds)] = {};
  std::set<std::string> warned; // each warning once per file: the file, a line end, the text
  // The reading stopped at an unknown field or node type, which -k would leave out.
  bool refused_unknown = false;

  // The ROUTEs of the scene, between nodes of the finished tree.
  std::vector<Route> routes;
  // Where each DEF'd node was first USEd, and the file named last there.
  std::unordered_map<const SFNode*, UseSite> first_use;
  const char* use_file = nullptr;
  // The PROTOs whose bodies are being read, innermost last.
  std::vector<protoStatement*> reading_protos;
  // While an instance is made: each template node with its copies.
  std::unordered_map<const SFNode*, std::vector<SFNode*>>* copies = nullptr;
  // The events of instances that stand for events of nodes in their bodies.
  struct InstanceEvent {
    const char* interface_event;
    SFNode* node;
    const char* event;
  };
  std::unordered_map<const SFNode*, std::vector<InstanceEvent>> instance_events;

  // X3D's EXPORTs: those of the Inline's file being read, and those of each Inline read.
  std::vector<nodeStatement>* reading_exports = nullptr;
  std::unordered_map<const SFNode*, std::vector<nodeStatement>> inline_exports;
  // The Inline files read so far that later Inlines of them place again, and the readings
  // of Inline files under way (inlined.cpp).
  InlineFiles* inline_files = nullptr;
  // How often a reading of an Inline file was found to look outside it.
  long outside_lookups = 0;
  // The expansions that equal instances share, and the count of the nodes expansions
  // made (expansion.cpp).
  Expansions* expansions = nullptr;
  // While an instance is made: the copy of each template that may be reached more than
  // once, made once.
  std::unordered_map<const SFNode*, SFNode*>* copy_memo = nullptr;
  // Expansions in the scene under way, one inside another.
  int expanding_in_scene = 0;
};

// Reads the file of the current reader: 0 when it was read, 1 after a reported error.
// An Inline's file (`inline_file`) that is not VRML 2.0 gives 2 under -k, with a warning.
int parse_file(ParserObject* parser, bool inline_file = false);
// ROUTE statements (routes.cpp). The word ROUTE is current: reads the statement and keeps
// the route, or leaves it out with a located warning when it names an unknown node or
// event or joins events of different types; false after a reported syntax error.
bool read_route(ParserObject* parser);
// An event of `node` (a template of the body being read) bound by IS to the interface's.
void note_event_binding(ParserObject* parser, SFNode* node, const char* event,
                        const char* interface_event);
// While an instance is made, each template node copied and its copy.
inline void note_copy(ParserObject* parser, const SFNode* tmpl, SFNode* copy) {
  if (parser->copies) (*parser->copies)[tmpl].push_back(copy);
}
// After the instance `node` of `proto` is made from the body's first node: the body's
// other nodes that ROUTEs reach are copied too, and its ROUTEs and event bindings are
// carried over to the copies. `finished`: the instance is part of the scene, not of a
// body being read. False after a reported error.
bool instantiate_routes(ParserObject* parser, protoStatement* proto, SFNode* node,
                        DLList<nodeVariable>* arguments, bool finished);

// Value parsers.
fieldType* parse_SFBool(ParserObject*);
fieldType* parse_SFColor(ParserObject*);
fieldType* parse_MFColor(ParserObject*);
fieldType* parse_SFFloat(ParserObject*);
fieldType* parse_MFFloat(ParserObject*);
fieldType* parse_SFInt32(ParserObject*);
fieldType* parse_SFImage(ParserObject*);
fieldType* parse_MFInt32(ParserObject*);
fieldType* parse_SFRotation(ParserObject*);
fieldType* parse_MFRotation(ParserObject*);
fieldType* parse_SFString(ParserObject*);
fieldType* parse_MFString(ParserObject*);
fieldType* parse_SFTime(ParserObject*);
fieldType* parse_MFTime(ParserObject*);
fieldType* parse_SFVec2f(ParserObject*);
fieldType* parse_MFVec2f(ParserObject*);
fieldType* parse_SFVec3f(ParserObject*);
fieldType* parse_MFVec3f(ParserObject*);
// A value of one of the types X3D adds (`code`).
fieldType* parse_x3d_value(ParserObject*, int8_t code);
template <int8_t Code> fieldType* parse_x3d(ParserObject* p) { return parse_x3d_value(p, Code); }

// The field NAME of an event named set_NAME or NAME_changed (the events an exposedField
// has besides its name), as a view of `event`; empty for any other name.
std::string_view implied_field(std::string_view event);
// The exposedField of `interface` whose implied event `event` is, or null.
interfaceDeclaration* exposed_field_of_event(DLList<interfaceDeclaration>& interface,
                                             const char* event);

// Number words: decimal, and for an integer also hexadecimal ("0x1F"). False for a word
// that is not a number of the kind or whose value does not fit.
bool read_float_word(const char* word, double& value);
bool read_float_word(const char* word, size_t length, double& value); // of a word's length
bool read_int_word(const char* word, int& value);

// Node statements.
SFNode* parse_SFNode(ParserObject* parser);
fieldType* parse_SFNode_value(ParserObject* parser);
fieldType* parse_MFNode(ParserObject* parser);
// The instance whose PROTO's name is current; `named` when it has a DEF name of its own.
SFNode* create_node_from_PROTO(ParserObject* parser, SFNode* node, bool named);
SFNode* create_node_from_internal_PROTO_def(ParserObject* parser, SFNode* node, bool finished,
                                            protoStatement* proto, DLList<nodeVariable>* arguments);
SFNode* traverse_node(ParserObject* parser, SFNode* destination, SFNode* template_node,
                      DLList<nodeVariable>* arguments, bool finished);
// A new copy of `template_node`, made by traverse_node; null after the message "Internal
// error in WHAT".
SFNode* copy_node(ParserObject* parser, SFNode* template_node, DLList<nodeVariable>* arguments,
                  bool finished, const char* what);
int load_inline(ParserObject* parser, SFNode* node);

// Inline files read once (inlined.cpp). A reading of an Inline's file stands for later
// Inlines of the same file (in the same directory) when it depended on nothing outside
// the files it read.
// The children of such an earlier reading of the file at `path`, with the names it
// entered entered again and its -k counts counted again; null when there is none.
MFNode* inline_read_before(ParserObject* parser, const std::string& path);
// A reading of an Inline's file begins; it ends with the file it read and the nodes it
// gave, kept for later Inlines when `keep` (read to its end, with no EXPORTs).
void begin_inline_reading(ParserObject* parser);
void end_inline_reading(ParserObject* parser, const std::string& path, FileId file,
                        MFNode* children, bool keep);
// The readings under way use the name entered at `serial` (0: a name that was not found).
void note_name_used(ParserObject* parser, uint64_t serial);
// The readings under way depend on something outside them.
void note_outside_dependence(ParserObject* parser);
// Notes on a completed node with urls (ImageTexture, MovieTexture, Inline, Background) the
// file that holds it (node->holder).
void note_holder(ParserObject* parser, SFNode* node);
// Whether the file the current reader opened is also open further up the reader stack.
bool already_being_read(ParserObject* parser);
// Levels of nodes from a completed node down to its deepest descendant.
int node_height(const SFNode* node);

// PROTO declarations.
protoStatement* parse_PROTO(ParserObject* parser);
// The head of a PROTO or EXTERNPROTO declaration, its name and the "[" that opens its
// interface: the new statement, or nullptr after the located error. `verbose_prefix`
// stands before the name in the -v line.
protoStatement* parse_declaration_head(ParserObject* parser, const char* verbose_prefix);
// The parts of an interface declaration after its keyword, as PROTO and EXTERNPROTO
// share them: "TYPE name" of an event, "TYPE name" of a field (without its value).
interfaceDeclaration* parse_event_declaration(ReadFileObject* reader);
interfaceDeclaration* parse_field_type_and_name(ReadFileObject* reader);
// An interface from the word after "[" to "]": PROTO's declarations carry default values,
// EXTERNPROTO's (`with_values` false) none.
bool parse_interface(ParserObject* parser, protoStatement* proto, bool with_values);

// What -k leaves out. Each reads from the current word and leaves the last word it used
// current (a word read one too far is read again next); false after a located error.
// A field whose name is current, of the node or PROTO named `of`:
bool leave_out_field(ParserObject* parser, const char* of);
// The same with the first word of its value current, the name `id` having begun at `at`.
struct Place {
  int line, column;
};
Place word_place(const ReadFileObject* r);
bool leave_out_field_value(ParserObject* parser, const char* id, const char* of, Place at);
// A node whose unknown type name is current, with its body.
bool leave_out_node(ParserObject* parser);
// EXPORT, IMPORT, COMPONENT, META, UNIT and PROFILE, with their words.
bool is_x3d_statement(const char* word);
bool leave_out_statement(ParserObject* parser);
// Counts one thing left out, and warns "WHAT left out" and `why` after it, once per file.
void warn_left_out(ParserObject* parser, LeftOut kind, Place at, const std::string& what,
                   const char* why = "");
// A DEF name that stands for a node left out: a USE of it is left out too.
void note_left_out_def(ParserObject* parser, const char* name);
// The last warning line of -k, counting what it left out; empty when nothing was.
std::string left_out_summary(const ParserObject* parser);

// X3D's statements (x3dstatements.cpp), in X3D files. The keyword is current: PROFILE,
// COMPONENT, UNIT and META only in the file's head (`in_head`), before its other
// statements; IMPORT and EXPORT at the top level. False after a located error.
bool is_x3d_head_statement(const char* word);
bool read_x3d_statement(ParserObject* parser, bool in_head);
// Multiplies the numbers the file gave a length or angle field by its UNIT's factor.
void scale_by_units(const ReadFileObject* r, const char* node, const char* field, fieldType* v);
// X3D's accessType words in an X3D file: VRML97's word for the same declaration (field,
// eventIn, eventOut, exposedField); any other word as it is.
const char* vrml97_access_word(const char* word);

// EXTERNPROTO declarations, resolved when they are read.
protoStatement* parse_EXTERNPROTO(ParserObject* parser);
// Called by parse_file for each PROTO declared at the top level of the file it reads.
void note_top_level_proto(ParserObject* parser, protoStatement* proto);

// Expansions shared and bounded (expansion.cpp).
// The expansion of an earlier instance of `proto` that an instance with `arguments` made
// in the same place (the scene when `finished`, or the body being read) stands for, or
// null. An instance with a DEF name neither shares one nor is shared.
SFNode* shared_expansion(ParserObject* parser, protoStatement* proto,
                         DLList<nodeVariable>* arguments, bool finished);
void keep_expansion(ParserObject* parser, protoStatement* proto, DLList<nodeVariable>* arguments,
                    bool finished, SFNode* node);
// Whether an expansion of an instance of `proto` with `arguments` (at `at` in `file`)
// stays within the bound on the nodes expansions make, the instances waiting in it
// counted too when it is the outermost expansion in the scene; false after the error.
bool expansion_fits(ParserObject* parser, protoStatement* proto, DLList<nodeVariable>* arguments,
                    const char* file, Place at, bool finished);
// An instance of `proto` (at `at` in `file`) inside a body being read, whose copy would
// be large and whose arguments hold no nodes, waits instead (unless it is `named` and its
// PROTO binds events by IS): `node` becomes its stand-in in the body (of the type of the
// PROTO's first node, without fields), expanded with its ROUTEs when the body's instance
// is made. False when it is to be copied now.
bool wait_instance(ParserObject* parser, SFNode* node, protoStatement* proto,
                   DLList<nodeVariable>* arguments, const char* file, Place at, bool named);
// The instance `waiting` stands for, with its arguments passed on by IS resolved against
// `arguments` (those of an instance of the body that holds it: its values when
// `finished`, else what they are passed on to in turn).
struct WaitingInstance {
  protoStatement* proto;
  const char* file;
  Place at;
  bool named;
};
bool waiting_instance(ParserObject* parser, const SFNode* waiting, DLList<nodeVariable>* arguments,
                      bool finished, DLList<nodeVariable>& resolved, WaitingInstance& instance);
// Each node an expansion makes is counted.
void count_expanded_node(ParserObject* parser);
// Whether copies of template `t` are alike for every instance of its PROTO: nothing in it
// is bound to an argument by IS (nor holds a node an argument gave), and no ROUTE of the
// PROTO's body reaches it. Such a template stands for itself in a copy made inside
// another body, and all instances share one finished copy of it.
bool alike_in_copies(ParserObject* parser, SFNode* t);
// The finished copy made once of such a template, with the catalogue in force; null for
// none yet.
SFNode* finished_copy_made(ParserObject* parser, const SFNode* t);
void keep_finished_copy(ParserObject* parser, const SFNode* t, SFNode* copy);
// The bound: 100,000,000 nodes, or fewer when the memory the process may use holds fewer.
long long expansion_bound();
