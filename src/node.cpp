// Node statements: DEF, USE, standard nodes with their fields, skipped nodes, the
// loading of Inline files and the expansion of PROTO instances.
#include <string>
#include <sys/stat.h>

#include "parser.h"

namespace {

// Reads a further word, or reports `expected` at the end of the input.
bool next_word(ReadFileObject* r, const char* expected) {
  if (r->get_next_word()) return true;
  r->parse_error(expected, nullptr);
  return false;
}

// A node whose tree, placed at the current depth, would reach deeper than the limit.
bool too_deep(ParserObject* p, const SFNode* node) {
  if (p->depth - 1 + node->height <= MAX_NODE_DEPTH) return false;
  p->reader->parse_error(depth_label, p->reader->word);
  return true;
}

// A search from the list's cursor, wrapping around; the cursor stays on the item found.
template <typename T> T* search(DLList<T>& list, const char* name) {
  for (int32_t k = 0, n = list.n_items(); k < n; ++k) {
    T* item = list.current();
    if (std::strcmp(item->name, name) == 0) return item;
    list.next();
  }
  return nullptr;
}

// The node read in place of one that is left out.
SFNode* left_out_node() {
  auto* node = arena().make<SFNode>();
  node->type_name = left_out_type;
  return node;
}

SFNode* parse_USE(ParserObject* p) {
  ReadFileObject* r = p->reader;
  Place at = word_place(r);
  if (!r->get_next_word()) return static_cast<SFNode*>(r->parse_error("nodeTypeId", nullptr));
  nodeStatement* def = p->find_def(r->word);
  if (def && !def->node) { // the DEF was left out by -k
    std::string name = r->word;
    warn_left_out(p, LeftOut::use, at, "USE " + name, ": its DEF was left out");
    return left_out_node();
  }
  if (!def) {
    r->parse_error("nodeNameId", r->word);
    err("Node ", r->word, " not defined in this context.\n");
    return nullptr;
  }
  if (def->imported) {
    r->parse_error("nodeNameId", r->word);
    err("Node ", r->word, " is IMPORTed: an imported node may be ROUTEd to, not USEd.\n");
    return nullptr;
  }
  if (def->node->open) {
    r->parse_error("nodeNameId", r->word);
    err("Node ", r->word, " is USEd inside its own definition.\n");
    return nullptr;
  }
  if (too_deep(p, def->node)) return nullptr;
  if (p->verbose) out_msg("USEd ", def->name, "\n");
  if (auto [site, first] = p->first_use.try_emplace(def->node); first) {
    if (!p->use_file || !is(p->use_file, r->file_name.c_str()))
      p->use_file = arena().copy(r->file_name);
    site->second = UseSite{p->use_file, at.line, at.column, def->name};
  }
  def->node->reused = true;
  return def->node;
}

// In the XML encoding the child elements of one field may stand apart, with other
// fields' children or statements between them: the field read again gains the nodes.
bool join_node_lists(SFNode* node, const nodeField* more) {
  for (int32_t i = 0; i < node->fields.n_items(); ++i) {
    nodeField* f = node->fields.at(i);
    if (!is(f->name, more->name) || !f->value || f->value->type != MFNODE) continue;
    auto* a = static_cast<MFNode*>(f->value);
    auto* b = static_cast<MFNode*>(more->value);
    if (!b || b->count == 0) return true;
    SFNode** values = arena().array<SFNode*>(a->count + b->count);
    std::copy(a->values, a->values + a->count, values);
    std::copy(b->values, b->values + b->count, values + a->count);
    a->values = values;
    a->count += b->count;
    return true;
  }
  return false;
}

// Reads the value of field `id` (type code t) whose first word is current, and appends
// it to the node; the field keeps `known` as its name, the catalogue's text, when given.
// An event given a value drops the word.
bool parse_field_value(ParserObject* p, SFNode* node, const char* id, int t,
                       const char* known = nullptr) {
  if (t == EVENT_CODE) return true;
  auto* f = arena().make<nodeField>();
  f->name = known ? known : arena().copy(id);
  if (!p->read_value(t, f->value)) return false;
  if (x3d_catalogue_in_force()) scale_by_units(p->reader, node->type_name, id, f->value);
  if (t == MFNODE && p->reader->is_xml() && join_node_lists(node, f)) return true;
  node->fields.add(f);
  return true;
}

} // namespace

std::string_view implied_field(std::string_view event) {
  if (event.size() > 4 && event.starts_with("set_")) return event.substr(4);
  if (event.size() > 8 && event.ends_with("_changed")) return event.substr(0, event.size() - 8);
  return {};
}

interfaceDeclaration* exposed_field_of_event(DLList<interfaceDeclaration>& interface,
                                             const char* event) {
  std::string field(implied_field(event));
  interfaceDeclaration* d = field.empty() ? nullptr : search(interface, field.c_str());
  return d && d->exposed ? d : nullptr;
}

namespace {

// The word "IS" is current: reads the argument name that follows and checks it against
// the interface of the PROTO whose body is being read, for field or argument `id` of
// type code t. Returns the argument's declaration; the argument name stays current. A
// field that may be exposed (`exposed`) may also be bound to an event of its type, as
// VRML lets an exposedField stand for its events; nothing passes at conversion then.
interfaceDeclaration* is_argument(ParserObject* p, const char* id, int t, bool exposed = false) {
  ReadFileObject* r = p->reader;
  if (p->proto_depth == 0) {
    r->parse_error("fieldValue", "IS outside PROTO");
    return nullptr;
  }
  // A default value of a PROTO's interface is a value, even inside another PROTO's body.
  if (p->in_interface) {
    r->parse_error("fieldValue", "IS in a PROTO interface");
    return nullptr;
  }
  if (!next_word(r, "fieldValue")) return nullptr;
  DLList<interfaceDeclaration>* interface = p->interface_stack.current();
  interfaceDeclaration* decl = interface ? search(*interface, r->word) : nullptr;
  if (!decl) {
    r->parse_error("PROTO argument name", r->word);
    err("argument ", r->word, " is not one of this PROTO's arguments!\n");
    return nullptr;
  }
  decl->used = 1;
  decl->bound_in_body = true;
  // An SFNode argument declared NULL fits any node-valued field, and only those.
  bool fits = decl->type == t ||
              (t == MFNODE && decl->type == SFNODE && decl->default_value == nullptr) ||
              (exposed && t > 0 && decl->type == EVENT_CODE && decl->event_type &&
               is(decl->event_type, p->type_names[t]));
  if (!fits) {
    r->parse_error(t == EVENT_CODE ? "eventId" : p->type_names[t], r->word);
    err("type mismatch: cannot assign ", r->word, " to ", id, "\n");
    return nullptr;
  }
  return decl;
}

// "IS name" inside a PROTO body: binds field `id` (type code t) to an argument; the
// binding keeps `known` as the field's name, the catalogue's text, when given.
bool parse_IS(ParserObject* p, SFNode* node, const char* id, int t, const char* known = nullptr) {
  ReadFileObject* r = p->reader;
  // The catalogue does not tell a standard node's exposedFields from its fields.
  interfaceDeclaration* decl = is_argument(p, id, t, true);
  if (!decl) return false;
  if (t == EVENT_CODE || decl->type == EVENT_CODE) {
    note_event_binding(p, node, id, decl->name);
    return true;
  }
  // An exposedField of the PROTO bound to a field stands for the field's events too.
  if (decl->exposed) note_event_binding(p, node, id, decl->name);
  auto* b = arena().make<isBinding>();
  b->field_name = known ? known : arena().copy(id);
  b->argument_name = arena().copy(r->word);
  if (!node->bindings) node->bindings = arena().make<DLList<isBinding>>();
  node->bindings->add(b);
  return true;
}

bool is_script_declaration(const char* word) {
  const char* w = vrml97_access_word(word);
  return is(w, "field") || is(w, "eventIn") || is(w, "eventOut") || is(w, "exposedField");
}

// One interface declaration of a Script: "field TYPE name value", "eventIn TYPE name" or
// "eventOut TYPE name", each of them possibly bound by IS inside a PROTO body. A field
// keeps its value as a field of the node; events are read and dropped. Leaves the word
// after the declaration current.
bool parse_script_declaration(ParserObject* p, SFNode* node) {
  ReadFileObject* r = p->reader;
  const char* access = vrml97_access_word(r->word);
  bool is_field = is(access, "field") || is(access, "exposedField");
  if (!next_word(r, "fieldType")) return false;
  int t = get_type(r->word);
  if (t == NO_TYPE) {
    r->parse_error("fieldType", r->word);
    return false;
  }
  if (!next_word(r, is_field ? "fieldId" : "eventId")) return false;
  static char id[BUFFERSIZE];
  std::memcpy(id, r->word, r->word_len + 1);
  if (!is_field) {
    if (!next_word(r, "nodeBodyElement or }")) return false;
    if (!is(r->word, "IS")) return true;
    t = EVENT_CODE;
  } else if (!next_word(r, "fieldValue or IS")) {
    return false;
  }
  bool ok = is(r->word, "IS") ? parse_IS(p, node, id, t) : parse_field_value(p, node, id, t);
  return ok && next_word(r, "nodeBodyElement or }");
}

bool in_body(const ParserObject* p) { return p->proto_depth != 0 && p->in_interface == 0; }

bool unknown_field(ParserObject* p, SFNode* node, const char* id) {
  ReadFileObject* r = p->reader;
  p->refused_unknown = is_identifier_start(id[0]);
  r->parse_error("fieldId", id);
  err("Field \"", id, "\" is not a known field of ", node->type_name, "\n");
  return false;
}

// Whether `id` is set_NAME or NAME_changed for a field NAME of the node's standard type.
bool implied_event_of_standard(SFNode* node, const char* id) {
  std::string field(implied_field(id));
  bool known =
      !field.empty() && find_standard_node(node->type_name) && type_function(field.c_str()) > 0;
  find_standard_node(node->type_name);
  return known;
}

// One field of a standard node, its name current: its value, "IS name" in a PROTO body,
// or under -k a field VRML97 does not define, left out.
bool parse_field(ParserObject* p, SFNode* node) {
  ReadFileObject* r = p->reader;
  static char id[BUFFERSIZE];
  std::memcpy(id, r->word, r->word_len + 1);
  Place at = word_place(r);
  // Nested nodes have changed the type function since this node's type was looked up.
  int t = find_standard_node(node->type_name) ? type_function(id) : 0;
  const char* known = t > 0 ? standard_field_name() : nullptr;
  // In a PROTO body an implied event of a field, set_NAME or NAME_changed, may be
  // bound to an event of the PROTO.
  bool event = t == 0 && in_body(p) && implied_event_of_standard(node, id);
  // Only a name can be a field VRML97 does not define.
  if (t == 0 && !event)
    return p->keep_going && is_identifier_start(id[0]) ? leave_out_field(p, node->type_name)
                                                       : unknown_field(p, node, id);
  if (!next_word(r, "fieldValue or IS")) return false;
  if (event && !is(r->word, "IS"))
    return p->keep_going ? leave_out_field_value(p, id, node->type_name, at)
                         : unknown_field(p, node, id);
  if (event) t = EVENT_CODE;
  // A field X3D renamed keeps VRML97's name.
  if (x3d_catalogue_in_force()) {
    const char* kept = kept_field_name(node->type_name, id);
    if (kept != id) std::strcpy(id, kept);
  }
  return is(r->word, "IS") ? parse_IS(p, node, id, t, known)
                           : parse_field_value(p, node, id, t, known);
}

// The body of a standard node, from the word after its "{" to its "}".
bool parse_node_body(ParserObject* p, SFNode* node) {
  ReadFileObject* r = p->reader;
  for (;;) {
    const char* w = r->word;
    if (is(w, "}")) return true;
    if (is(w, "PROTO")) {
      if (p->verbose) out_msg("Parsing PROTO ");
      protoStatement* proto = parse_PROTO(p);
      if (!proto) {
        err("Error in PROTO statement\n");
        return false;
      }
      p->current_protos->add(proto);
    } else if (is(w, "EXTERNPROTO")) {
      protoStatement* proto = parse_EXTERNPROTO(p);
      if (!proto) {
        err("Error in EXTERNPROTO statement\n");
        return false;
      }
      p->current_protos->add(proto);
    } else if (is(w, "ROUTE")) {
      if (!read_route(p)) {
        err("Error in ROUTE statement\n");
        return false;
      }
    } else if (is(node->type_name, "Script") && is_script_declaration(w)) {
      if (!parse_script_declaration(p, node)) return false;
      continue;
    } else if (!parse_field(p, node)) {
      return false;
    }
    if (!next_word(r, "nodeBodyStatement or }")) return false;
  }
}

// Completion at the closing brace; templates in a PROTO body stay as written.
bool complete_parsed_node(ParserObject* p, SFNode* node) {
  if (p->proto_depth != 0 && p->in_interface == 0) {
    node->height = node_height(node);
    return true;
  }
  int k = find_standard_node(node->type_name);
  if (!(k == 1 && finish_function(node))) {
    err("Internal error finishing node ", node->type_name, "\n");
    return false;
  }
  if (is(node->type_name, "Inline") && !load_inline(p, node)) return false;
  note_holder(p, node);
  node->height = node_height(node);
  return !too_deep(p, node);
}

SFNode* parse_node_statement(ParserObject* p, SFNode* node) {
  ReadFileObject* r = p->reader;
  if (is(r->word, "USE")) return parse_USE(p);
  nodeStatement* def = nullptr;
  if (is(r->word, "DEF")) {
    if (!next_word(r, "nodeNameId")) return nullptr;
    if (!is_identifier_start(r->word[0]))
      return static_cast<SFNode*>(r->parse_error("valid nodeNameId", r->word));
    def = arena().make<nodeStatement>();
    def->name = arena().copy(r->word);
    def->node = node;
    p->current_defs->add(def);
    if (p->verbose) out_msg("DEF'ed ", def->name, "\n");
    if (!next_word(r, "nodeTypeId")) return nullptr;
  }
  const char* w = r->word;
  int k = find_standard_node(w);
  if (k == 0 && p->keep_going && is_identifier_start(w[0]) && !p->find_proto(w)) {
    if (def) def->node = nullptr; // a DEF on a node left out defines no name
    return leave_out_node(p) ? left_out_node() : nullptr;
  }
  if (k == 0) {
    if (p->verbose) out_msg(w, " (PROTO-based) node found\n");
    SFNode* n = create_node_from_PROTO(p, node, def != nullptr);
    if (n && too_deep(p, n)) return nullptr;
    return n;
  }
  node->type_name = standard_node_name();
  node->fields.reserve(standard_field_count());
  if (is(w, "Script"))
    out_msg("Warning: file ", r->file_name, " line ", r->line, " column ", r->column - 5,
            ":\n  No scripting languages implemented; skipping Script { }\n");
  else if (p->verbose)
    out_msg(w, " (standard) node found\n");
  if (!r->get_next_word()) return static_cast<SFNode*>(r->parse_error("{", nullptr));
  if (!is(r->word, "{")) return static_cast<SFNode*>(r->parse_error("{", r->word));
  if (!next_word(r, "nodeBodyElement or }")) return nullptr;
  if (!parse_node_body(p, node)) return nullptr;
  return complete_parsed_node(p, node) ? node : nullptr;
}

} // namespace

namespace {

int height_of_value(const fieldType* v) {
  if (v && v->type == SFNODE) return static_cast<const SFNode*>(v)->height;
  int below = 0;
  if (v && v->type == MFNODE) {
    auto* m = static_cast<const MFNode*>(v);
    for (int j = 0; j < m->count; ++j) below = std::max(below, m->values[j]->height);
  }
  return below;
}

} // namespace

// The node values of a copy made inside a PROTO body may wait in its bindings.
int node_height(const SFNode* node) {
  int below = 0;
  const DLList<nodeField>& fields = node->fields;
  for (int32_t i = 0; i < fields.n_items(); ++i)
    below = std::max(below, height_of_value(fields.at(i)->value));
  if (node->bindings)
    for (int32_t i = 0; i < node->bindings->n_items(); ++i)
      below = std::max(below, height_of_value(node->bindings->at(i)->value));
  return below + 1;
}

SFNode* parse_SFNode(ParserObject* p) {
  if (p->depth >= MAX_NODE_DEPTH)
    return static_cast<SFNode*>(p->reader->parse_error(depth_label, p->reader->word));
  SFNode* node = arena().make<SFNode>();
  node->open = true;
  ++p->depth;
  SFNode* result = parse_node_statement(p, node);
  --p->depth;
  node->open = false;
  return result;
}

fieldType* parse_SFNode_value(ParserObject* p) { return parse_SFNode(p); }

fieldType* parse_MFNode(ParserObject* p) {
  ReadFileObject* r = p->reader;
  auto* m = arena().make<MFNode>();
  m->type = MFNODE;
  if (!is(r->word, "[")) {
    // The list of one node lies beside its record, where a walk reads both together.
    SFNode** one = arena().array<SFNode*>(1);
    SFNode* n = parse_SFNode(p);
    if (!n) {
      err("Error in node statement\n");
      return nullptr;
    }
    m->count = is_left_out(n) ? 0 : 1;
    m->values = m->count ? one : nullptr;
    if (m->count) m->values[0] = n;
    return m;
  }
  static std::vector<SFNode*> collected; // shared by nested lists, each using its own tail
  size_t base = collected.size();
  for (;;) {
    if (!r->get_next_word()) {
      r->parse_error(collected.size() == base ? "nodeTypeId" : "nodeTypeId or ]", nullptr);
      collected.resize(base);
      return nullptr;
    }
    if (is(r->word, "]")) break;
    SFNode* n = parse_SFNode(p);
    if (!n) {
      err("Error in node statement\n");
      collected.resize(base);
      return nullptr;
    }
    if (!is_left_out(n)) collected.push_back(n);
  }
  m->count = static_cast<int>(collected.size() - base);
  m->values = arena().array<SFNode*>(m->count);
  for (int i = 0; i < m->count; ++i) m->values[i] = collected[base + i];
  collected.resize(base);
  return m;
}

// ---------------------------------------------------------------------------------------
// Inline files.

// A relative url names a file beside the file that holds the Inline node.
std::string resolve_url(const char* url, const std::string& holder) {
  if (url[0] == '/' || url[0] == 0) return url;
  size_t slash = holder.rfind('/');
  if (slash == std::string::npos) return url;
  return holder.substr(0, slash + 1) + url;
}

namespace {

bool has_urls(const SFNode* node) {
  return is(node->type_name, "ImageTexture") || is(node->type_name, "MovieTexture") ||
         is(node->type_name, "Inline") || is(node->type_name, "Background");
}

} // namespace

void note_holder(ParserObject* p, SFNode* node) {
  if (has_urls(node) && !node->holder)
    node->holder = p->expansion_file ? p->expansion_file : arena().copy(p->reader->file_name);
}

bool already_being_read(ParserObject* p) {
  ReadFileObject* r = p->reader;
  for (int32_t i = 0; i < p->readers.n_items(); ++i) {
    ReadFileObject* s = p->readers.at(i);
    if (s && !s->file_name.empty() && s->device == r->device && s->inode == r->inode) return true;
  }
  return false;
}

namespace {

// The urls an Inline reads: none for an X3D Inline whose load is FALSE; null after the
// message when the node has no url list.
MFString* inline_urls(SFNode* node) {
  nodeField* url_field = nullptr;
  for (int32_t k = 0; k < node->fields.n_items() && !url_field; ++k)
    if (is(node->fields.at(k)->name, "url")) url_field = node->fields.at(k);
  if (!url_field || !url_field->value || url_field->value->type != MFSTRING) {
    err("Internal error: url field of Inline not found!\n");
    return nullptr;
  }
  for (int32_t k = 0; k < node->fields.n_items(); ++k) {
    const nodeField* f = node->fields.at(k);
    if (is(f->name, "load") && f->value && f->value->type == SFBOOL &&
        !static_cast<const SFBool*>(f->value)->value)
      return arena().make<MFString>();
  }
  return static_cast<MFString*>(url_field->value);
}

MFNode* node_list(DLList<SFNode>& nodes) {
  auto* list = arena().make<MFNode>();
  list->type = MFNODE;
  list->count = nodes.n_items();
  list->values = arena().array<SFNode*>(list->count);
  for (int i = 0; i < list->count; ++i) list->values[i] = nodes.at(i);
  return list;
}

// Reads the Inline's file at `path` into `children`: 1 when it was read, 0 when it could
// not be read or was left out (the next url is tried), -1 after a reported error.
int read_inline_file(ParserObject* p, SFNode* node, const std::string& path, MFNode*& children) {
  if (p->verbose) out_msg("Reading inline file ", path, ":\n");
  p->push_buffer(path.c_str());
  DLList<SFNode> collected;
  p->node_lists.add(p->current_nodes);
  p->current_nodes = &collected;
  bool opened = !p->reader->file_name.empty();
  if (opened && already_being_read(p)) {
    err("Inline file ", path, " is already being read; not reading it again\n");
    note_outside_dependence(p);
    opened = false;
  }
  std::vector<nodeStatement> exports;
  std::vector<nodeStatement>* outer_exports = p->reading_exports;
  p->reading_exports = &exports;
  if (opened) begin_inline_reading(p);
  int read = opened ? parse_file(p, true) : 0;
  p->reading_exports = outer_exports;
  if (read == 1) {
    err("Error in inline file ", path, "\n");
    return -1;
  }
  if (read == 0 && !exports.empty()) p->inline_exports[node] = exports;
  if (read == 0 && opened) children = node_list(collected);
  FileId file{p->reader->device, p->reader->inode};
  if (opened) end_inline_reading(p, path, file, children, exports.empty());
  p->pop_buffer();
  p->current_nodes = p->node_lists.current();
  p->node_lists.remove();
  return read == 0 && opened ? 1 : 0; // read 2: not VRML 2.0, left out by -k
}

} // namespace

int load_inline(ParserObject* p, SFNode* node) {
  MFString* urls = inline_urls(node);
  if (!urls) return 0;
  note_holder(p, node);
  const std::string holder = node->holder;
  // The file is read as a file of its own, not as part of a PROTO body.
  int saved_depth = p->proto_depth, saved_interface = p->in_interface;
  int saved_expanding = p->expanding_in_scene;
  const char* saved_expansion = p->expansion_file;
  p->proto_depth = p->in_interface = p->expanding_in_scene = 0;
  p->expansion_file = nullptr;
  MFNode* children = nullptr;
  int read = 0;
  for (int i = 0; i < urls->count && urls->values[i] && read == 0; ++i) {
    std::string path = resolve_url(urls->values[i], holder);
    children = inline_read_before(p, path);
    if (children && p->verbose) out_msg("Inline file ", path, " read already: placed again\n");
    read = children ? 1 : read_inline_file(p, node, path, children);
  }
  p->proto_depth = saved_depth;
  p->in_interface = saved_interface;
  p->expanding_in_scene = saved_expanding;
  p->expansion_file = saved_expansion;
  if (read < 0) return 0;
  auto* f = arena().make<nodeField>();
  f->name = "children";
  if (!children) {
    DLList<SFNode> none;
    children = node_list(none);
  }
  f->value = children;
  node->fields.add(f);
  return 1;
}

// ---------------------------------------------------------------------------------------
// PROTO instances.

namespace {

int32_t index_of(DLList<interfaceDeclaration>& interface, const char* name) {
  for (int32_t i = 0; i < interface.n_items(); ++i)
    if (is(interface.at(i)->name, name)) return i;
  return -1;
}

// The value of one argument of an instance, whose first word is current, into `v`; for
// "IS name" inside a PROTO body, the argument of that PROTO it is passed on to.
bool read_argument(ParserObject* p, interfaceDeclaration* decl, nodeVariable* v) {
  ReadFileObject* r = p->reader;
  int t = decl->type;
  v->value = nullptr;
  v->passed_to = nullptr;
  if (is(r->word, "IS")) {
    interfaceDeclaration* outer = is_argument(p, decl->name, t, decl->exposed);
    if (!outer) return false;
    if (outer->type == EVENT_CODE && t != EVENT_CODE)
      v->value = decl->default_value; // an exposedField bound to an event keeps its default
    else
      v->passed_to = outer->name;
    return true;
  }
  return t == EVENT_CODE || p->read_value(t, v->value);
}

// The argument list of an instance of `proto`, from the word after "{" to "}": one
// variable per declaration, in declaration order, holding the value written last or the
// declared default. Null after a reported error.
nodeVariable* read_arguments(ParserObject* p, protoStatement* proto) {
  ReadFileObject* r = p->reader;
  DLList<interfaceDeclaration>& interface = proto->interface;
  int32_t n = interface.n_items();
  auto* slots = arena().array<nodeVariable>(n > 0 ? n : 1);
  for (int32_t i = 0; i < n; ++i) {
    interfaceDeclaration* decl = interface.at(i);
    decl->used = 0;
    new (&slots[i]) nodeVariable{decl->name, decl->default_value, nullptr};
  }
  while (!is(r->word, "}")) {
    int32_t i = index_of(interface, r->word);
    if (i < 0 && in_body(p) && exposed_field_of_event(interface, r->word)) {
      // set_NAME or NAME_changed of an exposedField NAME, bound to an event of the body's
      // PROTO: events pass nothing at conversion.
      static char id[BUFFERSIZE];
      std::memcpy(id, r->word, r->word_len + 1);
      if (!next_word(r, "IS")) return nullptr;
      if (!is(r->word, "IS")) {
        r->parse_error("IS", r->word);
        return nullptr;
      }
      if (!is_argument(p, id, EVENT_CODE) || !next_word(r, "fieldId or }")) return nullptr;
      continue;
    }
    if (i < 0 && p->keep_going && is_identifier_start(r->word[0])) {
      if (!leave_out_field(p, proto->name) || !next_word(r, "fieldId or }")) return nullptr;
      continue;
    }
    if (i < 0) {
      p->refused_unknown = is_identifier_start(r->word[0]);
      r->parse_error("argument", r->word);
      err("field ", r->word, " is not an argument for ", proto->name, "!\n");
      return nullptr;
    }
    interfaceDeclaration* decl = interface.at(i);
    int t = decl->type;
    if (t == NO_TYPE) {
      err("Ack! Internal error! Somehow picked up an invalid type.\n");
      quit(1);
    }
    decl->used = 1;
    if (!next_word(r, t == EVENT_CODE ? "eventId" : p->type_names[t])) return nullptr;
    if (!read_argument(p, decl, &slots[i])) return nullptr;
    if (!next_word(r, "fieldId or }")) return nullptr;
  }
  return slots;
}

// The arguments of the PROTO an instance expands: those of the instance's own interface,
// and for an EXTERNPROTO the defaults of the declarations it leaves out.
void collect_arguments(protoStatement* proto, nodeVariable* slots,
                       DLList<nodeVariable>& arguments) {
  DLList<interfaceDeclaration>& own = proto->interface;
  for (int32_t i = 0; i < own.n_items(); ++i) arguments.add(&slots[i]);
  if (proto->target == proto) return;
  DLList<interfaceDeclaration>& full = proto->target->interface;
  for (int32_t i = 0; i < full.n_items(); ++i) {
    interfaceDeclaration* decl = full.at(i);
    if (index_of(own, decl->name) >= 0) continue;
    auto* v = arena().make<nodeVariable>();
    *v = {decl->name, decl->default_value, nullptr};
    arguments.add(v);
  }
}

} // namespace

namespace {

// The expansion of an instance of `proto` (the PROTO `target` stands for) with
// `arguments`: an earlier equal instance's, or a new one, within the bound.
SFNode* expand_instance(ParserObject* p, SFNode* node, protoStatement* proto,
                        DLList<nodeVariable>* arguments, bool named, const char* file, Place at,
                        bool finished) {
  protoStatement* target = proto->target;
  if (SFNode* same = named ? nullptr : shared_expansion(p, proto, arguments, finished)) {
    if (p->verbose) out_msg("Instance of PROTO ", proto->name, " like an earlier one: shared\n");
    same->reused = true;
    return same;
  }
  if (!finished && wait_instance(p, node, proto, arguments, file, at, named)) {
    if (!named) keep_expansion(p, proto, arguments, finished, node);
    return node;
  }
  if (!expansion_fits(p, proto, arguments, file, at, finished)) return nullptr;
  long outside = p->outside_lookups;
  p->expanding_in_scene += finished;
  SFNode* result = create_node_from_internal_PROTO_def(p, node, finished, target, arguments);
  p->expanding_in_scene -= finished;
  if (!result) err("Internal error creating node!\n");
  // An expansion that read an Inline file looking outside it may differ next time.
  if (result && !named && p->outside_lookups == outside)
    keep_expansion(p, proto, arguments, finished, result);
  return result;
}

} // namespace

SFNode* create_node_from_PROTO(ParserObject* p, SFNode* node, bool named) {
  ReadFileObject* r = p->reader;
  Place at = word_place(r);
  protoStatement* proto = p->find_proto(r->word);
  if (!proto) {
    p->refused_unknown = is_identifier_start(r->word[0]);
    r->parse_error("PROTO name", r->word);
    err("PROTO ", r->word, " undefined in current context!\n");
    return nullptr;
  }
  if (!r->get_next_word()) return static_cast<SFNode*>(r->parse_error("{", nullptr));
  if (!is(r->word, "{")) return static_cast<SFNode*>(r->parse_error("{", r->word));
  if (!next_word(r, "fieldId or }")) return nullptr;
  nodeVariable* slots = read_arguments(p, proto);
  if (!slots) return nullptr;
  protoStatement* target = proto->target;
  // An instance of an EXTERNPROTO that found nothing, or of a PROTO whose first node is
  // such an instance, is left out.
  if (!target || (target->body.n_items() > 0 && is_left_out(target->body.at(0)))) {
    node->type_name = left_out_type;
    return node;
  }
  if (target->body.n_items() == 0) {
    r->parse_error("PROTO with a node in its body", target->name);
    err("PROTO ", target->name, " has no node to instantiate!\n");
    return nullptr;
  }
  DLList<nodeVariable> arguments;
  collect_arguments(proto, slots, arguments);
  return expand_instance(p, node, proto, &arguments, named, r->file_name.c_str(), at, !in_body(p));
}

namespace {

// An instance whose body's first node is a waiting instance: `node` is that instance,
// expanded now in the scene, waiting again inside a body being read.
SFNode* expand_waiting_into(ParserObject* p, SFNode* node, const SFNode* waiting,
                            DLList<nodeVariable>* arguments, bool finished) {
  DLList<nodeVariable> resolved;
  WaitingInstance w;
  if (!waiting_instance(p, waiting, arguments, finished, resolved, w)) return nullptr;
  if (!finished && wait_instance(p, node, w.proto, &resolved, w.file, w.at, true)) return node;
  if (!expansion_fits(p, w.proto, &resolved, w.file, w.at, finished)) return nullptr;
  return create_node_from_internal_PROTO_def(p, node, finished, w.proto->target, &resolved);
}

// The copy of a waiting instance for an instance of the body that holds it.
SFNode* copy_waiting(ParserObject* p, SFNode* waiting, DLList<nodeVariable>* arguments,
                     bool finished) {
  DLList<nodeVariable> resolved;
  WaitingInstance w;
  if (!waiting_instance(p, waiting, arguments, finished, resolved, w)) return nullptr;
  SFNode* node = arena().make<SFNode>();
  SFNode* made = expand_instance(p, node, w.proto, &resolved, w.named, w.file, w.at, finished);
  if (made) note_copy(p, waiting, made);
  return made;
}

} // namespace

// Copies made while a PROTO body is being read (not `finished`) are templates
// themselves: they are completed, and their Inline nodes loaded, when the outer PROTO is
// expanded.
SFNode* create_node_from_internal_PROTO_def(ParserObject* p, SFNode* node, bool finished,
                                            protoStatement* proto,
                                            DLList<nodeVariable>* arguments) {
  if (proto->body.at(0)->waiting)
    return expand_waiting_into(p, node, proto->body.at(0), arguments, finished);
  const char* saved_expansion = p->expansion_file;
  p->enter_proto_scope(proto);
  p->expansion_file = proto->file;
  bool outer_x3d = x3d_catalogue_in_force();
  use_catalogue(proto->kind);
  SFNode* first = proto->body.at(0);
  node->type_name = first->type_name;
  if (p->verbose)
    out_msg("Instantiating ", first->type_name, " node based on PROTO ", proto->name, "\n");
  SFNode* result = node;
  // ROUTEs and event bindings of the body are carried over to the copies of its nodes.
  std::unordered_map<const SFNode*, std::vector<SFNode*>> copies;
  auto* saved_copies = p->copies;
  bool routed = !proto->routes.empty() || !proto->event_bindings.empty();
  p->copies = routed ? &copies : nullptr;
  note_copy(p, first, node);
  // Each template that may be reached more than once is copied once.
  std::unordered_map<const SFNode*, SFNode*> memo;
  auto* saved_memo = p->copy_memo;
  p->copy_memo = &memo;
  if (first->reused) memo[first] = node;
  count_expanded_node(p);
  if (!traverse_node(p, node, first, arguments, finished)) {
    err("Internal error in node instantiation\n");
    result = nullptr;
  } else if (routed && !instantiate_routes(p, proto, node, arguments, finished)) {
    result = nullptr;
  }
  p->copies = saved_copies;
  p->copy_memo = saved_memo;
  p->expansion_file = saved_expansion;
  use_catalogue(outer_x3d ? InputKind::x3d_classic : InputKind::vrml97);
  p->leave_proto_scope();
  return result;
}

namespace {

// An SFNode argument bound to an MFNode field becomes a list of that one node (or of
// none, for NULL).
fieldType* node_list_if_needed(SFNode* dest, const char* field_name, fieldType* value) {
  if (value && value->type != SFNODE) return value;
  if (!find_standard_node(dest->type_name) || type_function(field_name) != MFNODE) return value;
  auto* m = arena().make<MFNode>();
  m->type = MFNODE;
  m->count = value ? 1 : 0;
  m->values = arena().array<SFNode*>(m->count);
  if (value) m->values[0] = static_cast<SFNode*>(value);
  return m;
}

bool has_field(SFNode* node, const char* name) {
  for (int32_t i = 0; i < node->fields.n_items(); ++i)
    if (is(node->fields.at(i)->name, name)) return true;
  return false;
}

} // namespace

namespace {

// A copy of the value `v` of a template's field into `out`: nodes copied in depth (and
// completed when `finished`), other values copied as they are.
bool copy_value(ParserObject* p, const fieldType* v, DLList<nodeVariable>* arguments, bool finished,
                fieldType*& out) {
  out = nullptr;
  if (v && v->type == SFNODE) {
    auto* child = static_cast<SFNode*>(const_cast<fieldType*>(v));
    SFNode* copy = copy_node(p, child, arguments, finished, "SFNode instantiation");
    if (!copy) return false;
    out = copy;
  } else if (v && v->type == MFNODE) {
    auto* src_list = static_cast<const MFNode*>(v);
    auto* m = arena().make<MFNode>();
    m->type = MFNODE;
    m->count = src_list->count;
    m->values = arena().array<SFNode*>(m->count);
    for (int j = 0; j < m->count; ++j) {
      m->values[j] =
          copy_node(p, src_list->values[j], arguments, finished, "MFNode subnode instantiation");
      if (!m->values[j]) return false;
    }
    out = m;
  } else if (v) {
    out = field_copy(v);
  }
  return true;
}

// An argument's nodes are not copied: wherever it is bound, the same nodes stand.
void note_shared_value(fieldType* v) {
  if (v && v->type == SFNODE) static_cast<SFNode*>(v)->reused = true;
  if (v && v->type == MFNODE)
    for (int j = 0; j < static_cast<MFNode*>(v)->count; ++j)
      static_cast<MFNode*>(v)->values[j]->reused = true;
}

void keep_binding(SFNode* dest, isBinding* b) {
  if (!dest->bindings) dest->bindings = arena().make<DLList<isBinding>>();
  dest->bindings->add(b);
}

// The IS bindings of a template, in the order they were written, as fields of `dest`. In a
// copy made while a PROTO body is read (not `finished`), each stays a binding in its
// place: to the outer PROTO's argument it is passed on to, or resolved to its value.
bool bind_arguments(ParserObject* p, SFNode* dest, SFNode* tmpl, DLList<nodeVariable>* arguments,
                    bool finished) {
  DLList<isBinding>& bindings = *tmpl->bindings;
  for (int32_t k = 0; k < bindings.n_items(); ++k) {
    isBinding* b = bindings.at(k);
    nodeVariable* v = b->argument_name ? search(*arguments, b->argument_name) : nullptr;
    if (b->argument_name && !v) {
      err("Internal error: argument ", b->field_name, " not found in passed argument list!\n");
      return false;
    }
    if (v) note_shared_value(v->value);
    if (!finished && (!v || !v->passed_to)) { // kept in its place, resolved to its value
      auto* kept = arena().make<isBinding>();
      *kept = {b->field_name, nullptr, v ? v->value : nullptr};
      // A value resolved in an earlier copy is a template of this body: its own IS
      // bindings name this PROTO's arguments.
      if (!v && !copy_value(p, b->value, arguments, false, kept->value)) return false;
      keep_binding(dest, kept);
      continue;
    }
    if (v && v->passed_to) {
      auto* passed = arena().make<isBinding>();
      *passed = {b->field_name, v->passed_to};
      keep_binding(dest, passed);
      continue;
    }
    auto* f = arena().make<nodeField>();
    f->name = b->field_name;
    if (v)
      f->value = v->value; // an argument of a finished instance, shared
    else if (!copy_value(p, b->value, arguments, finished, f->value)) // a value of a body
      return false;
    f->value = node_list_if_needed(dest, b->field_name, f->value);
    dest->fields.add(f);
  }
  return true;
}

} // namespace

namespace {

// The copy of a template whose copies are alike for every instance: in a body being
// read, the template itself; in the scene, one finished copy made once.
SFNode* copy_alike(ParserObject* p, SFNode* tmpl, DLList<nodeVariable>* arguments, bool finished,
                   const char* what) {
  tmpl->reused = true;
  if (!finished) return tmpl;
  if (SFNode* made = finished_copy_made(p, tmpl)) return made;
  SFNode* copy = arena().make<SFNode>();
  copy->type_name = tmpl->type_name;
  copy->reused = true;
  count_expanded_node(p);
  // A copy that read an Inline file looking outside it may differ next time.
  long outside = p->outside_lookups;
  if (!traverse_node(p, copy, tmpl, arguments, finished)) {
    err("Internal error in ", what, "\n");
    return nullptr;
  }
  if (p->outside_lookups == outside) keep_finished_copy(p, tmpl, copy);
  return copy;
}

} // namespace

SFNode* copy_node(ParserObject* p, SFNode* tmpl, DLList<nodeVariable>* arguments, bool finished,
                  const char* what) {
  if (tmpl->waiting) return copy_waiting(p, tmpl, arguments, finished);
  if (alike_in_copies(p, tmpl)) return copy_alike(p, tmpl, arguments, finished, what);
  if (tmpl->reused && p->copy_memo) {
    auto made = p->copy_memo->find(tmpl);
    if (made != p->copy_memo->end()) return made->second;
  }
  SFNode* copy = arena().make<SFNode>();
  copy->type_name = tmpl->type_name;
  count_expanded_node(p);
  note_copy(p, tmpl, copy);
  if (tmpl->reused && p->copy_memo) {
    copy->reused = true;
    (*p->copy_memo)[tmpl] = copy;
  }
  if (traverse_node(p, copy, tmpl, arguments, finished)) return copy;
  err("Internal error in ", what, "\n");
  return nullptr;
}

SFNode* traverse_node(ParserObject* p, SFNode* dest, SFNode* tmpl, DLList<nodeVariable>* arguments,
                      bool finished) {
  if (tmpl->bindings && !bind_arguments(p, dest, tmpl, arguments, finished)) return nullptr;
  DLList<nodeField>& fields = tmpl->fields;
  for (int32_t i = 0; i < fields.n_items(); ++i) {
    nodeField* src = fields.at(i);
    auto* f = arena().make<nodeField>();
    f->name = src->name;
    if (!copy_value(p, src->value, arguments, finished, f->value)) return nullptr;
    dest->fields.add(f);
  }
  // A node's relative urls name files beside the PROTO it was copied from.
  if (has_urls(dest)) dest->holder = tmpl->holder;
  // A copy made while a PROTO body is read is a template of that body: it is completed
  // when the copies of the body are made.
  if (!finished) {
    note_holder(p, dest);
    dest->height = node_height(dest);
    return dest;
  }
  int k = find_standard_node(dest->type_name);
  if (!(k == 1 && finish_function(dest))) {
    err("Internal error finishing node ", dest->type_name, "\n");
    return nullptr;
  }
  // A copy of an Inline that was loaded already (a default value) keeps its children.
  if (is(dest->type_name, "Inline") && !has_field(dest, "children") && !load_inline(p, dest))
    return nullptr;
  note_holder(p, dest);
  dest->height = node_height(dest);
  return dest;
}
