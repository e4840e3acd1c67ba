// EXTERNPROTO declarations: the interface and the urls, and the PROTO they stand for,
// found when the declaration is read: in a file of PROTOs, read once per run in a scope
// of its own, or a standard node named by its urn.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>

#include "parser.h"

const char left_out_type[] = "(left out)";

// A file read for its PROTOs.
struct ProtoLibrary {
  std::string path; // as first named
  dev_t device = 0;
  ino_t inode = 0;
  ReadFileObject* reader = nullptr; // while it is read
  ProtoTable protos;
  DefTable defs;
  DLList<SFNode> nodes;            // read and not written
  protoStatement* first = nullptr; // the first PROTO statement of the file itself
};

void note_top_level_proto(ParserObject* p, protoStatement* proto) {
  ProtoLibrary* library = p->reading_library;
  if (library && library->reader == p->reader && !library->first) library->first = proto;
}

namespace {

// ---------------------------------------------------------------------------------------
// The interface check.

// What a url found, and its name in messages: "PROTO Chair in lib.wrl", "standard node
// Sphere".
struct Found {
  protoStatement* proto;
  std::string what;
};

const char* kind(const interfaceDeclaration* d) {
  return d->type == EVENT_CODE ? "event" : "field";
}

// Whether an implied event is the eventIn (set_NAME) of its field, not its eventOut.
bool implied_event_in(std::string_view name) { return name.starts_with("set_"); }

bool same_direction(const protoStatement* ext, const interfaceDeclaration* mine, bool theirs_in,
                    const std::string& what) {
  if (mine->event_in == theirs_in) return true;
  err("EXTERNPROTO ", ext->name, ": ", mine->name, " of ", what, " is an ",
      theirs_in ? "eventIn, not an eventOut\n" : "eventOut, not an eventIn\n");
  return false;
}

// Whether declaration `mine` of EXTERNPROTO `ext` agrees with `theirs` (null: absent) of
// what a url found; a disagreement is reported.
bool agrees(ParserObject* p, const protoStatement* ext, const interfaceDeclaration* mine,
            const interfaceDeclaration* theirs, const std::string& what) {
  if (!theirs) {
    err("EXTERNPROTO ", ext->name, ": ", what, " has no ", kind(mine), " ", mine->name, "\n");
    return false;
  }
  bool my_event = mine->type == EVENT_CODE;
  if (my_event != (theirs->type == EVENT_CODE)) {
    err("EXTERNPROTO ", ext->name, ": ", mine->name, " of ", what, " is ",
        my_event ? "a field, not an event\n" : "an event, not a field\n");
    return false;
  }
  const char* my_type = my_event ? mine->event_type : p->type_names[mine->type];
  const char* their_type = my_event ? theirs->event_type : p->type_names[theirs->type];
  // A standard node's events are known by name only, but for the implied ones.
  if (my_event && their_type && !same_direction(ext, mine, theirs->event_in, what)) return false;
  if (their_type && std::strcmp(their_type, my_type) != 0) {
    err("EXTERNPROTO ", ext->name, ": ", kind(mine), " ", mine->name, " of ", what, " is ",
        their_type, ", not ", my_type, "\n");
    return false;
  }
  return true;
}

interfaceDeclaration* declaration(DLList<interfaceDeclaration>& interface, const char* name) {
  for (int32_t i = 0; i < interface.n_items(); ++i)
    if (is(interface.at(i)->name, name)) return interface.at(i);
  return nullptr;
}

// An event of the EXTERNPROTO that is an implied event of an exposedField of what was
// found: of the field's type, and set_NAME an eventIn, NAME_changed an eventOut.
bool agrees_with_exposed(ParserObject* p, const protoStatement* ext,
                         const interfaceDeclaration* mine, const interfaceDeclaration* field,
                         const std::string& what) {
  if (!same_direction(ext, mine, implied_event_in(mine->name), what)) return false;
  const char* their_type = p->type_names[field->type];
  if (std::strcmp(mine->event_type, their_type) == 0) return true;
  err("EXTERNPROTO ", ext->name, ": event ", mine->name, " of ", what, " is ", their_type, ", not ",
      mine->event_type, "\n");
  return false;
}

// Every entry of the EXTERNPROTO's interface must be in what was found, with its type;
// then the EXTERNPROTO takes its defaults and its body from there.
bool check_interface(ParserObject* p, protoStatement* ext, const Found& found) {
  DLList<interfaceDeclaration>& mine = ext->interface;
  bool ok = true;
  for (int32_t i = 0; i < mine.n_items(); ++i) {
    interfaceDeclaration* d = mine.at(i);
    interfaceDeclaration* theirs = declaration(found.proto->interface, d->name);
    interfaceDeclaration* field = !theirs && d->type == EVENT_CODE
                                      ? exposed_field_of_event(found.proto->interface, d->name)
                                      : nullptr;
    ok = (field ? agrees_with_exposed(p, ext, d, field, found.what)
                : agrees(p, ext, d, theirs, found.what)) &&
         ok;
  }
  if (!ok) return false;
  for (int32_t i = 0; i < mine.n_items(); ++i)
    if (interfaceDeclaration* theirs = declaration(found.proto->interface, mine.at(i)->name))
      mine.at(i)->default_value = theirs->default_value; // an implied event keeps its record
  ext->target = found.proto->target;
  return true;
}

// ---------------------------------------------------------------------------------------
// Standard nodes named by urn.

// The node type of "urn:web3d:vrml97:node:TYPE" or "urn:web3d:x3d:node:TYPE", or null.
const char* urn_node_type(const char* url) {
  for (const char* prefix : {"urn:web3d:vrml97:node:", "urn:web3d:x3d:node:"}) {
    size_t n = std::strlen(prefix);
    if (strncasecmp(url, prefix, n) == 0) return url + n;
  }
  return nullptr;
}

// A PROTO whose body is one node of standard type `type` with each field of the
// EXTERNPROTO's interface that the node has passed through, its defaults those of the
// node type; null when the type is not a standard one.
protoStatement* standard_node_proto(const protoStatement* ext, const char* type) {
  if (!find_standard_node(type)) return nullptr;
  auto* defaults = arena().make<SFNode>();
  defaults->type_name = arena().copy(type);
  finish_function(defaults);
  auto* proto = arena().make<protoStatement>();
  proto->name = ext->name;
  proto->file = ext->file;
  proto->kind = ext->kind;
  proto->target = proto;
  auto* body = arena().make<SFNode>();
  body->type_name = defaults->type_name;
  body->bindings = arena().make<DLList<isBinding>>();
  find_standard_node(type);
  const DLList<interfaceDeclaration>& mine = ext->interface;
  for (int32_t i = 0; i < mine.n_items(); ++i) {
    const char* name = mine.at(i)->name;
    int t = type_function(name);
    // The catalogue does not tell exposedFields from fields: set_NAME and NAME_changed
    // are taken for events of any field NAME.
    const char* implied_type = nullptr;
    if (t == NO_TYPE && mine.at(i)->type == EVENT_CODE) {
      std::string field(implied_field(name));
      int ft = field.empty() ? NO_TYPE : type_function(field.c_str());
      if (ft > 0) t = EVENT_CODE, implied_type = type_name_table[ft];
    }
    if (t == NO_TYPE) continue; // absent: the check reports it
    auto* d = arena().make<interfaceDeclaration>();
    *d = {name, nullptr, 0, static_cast<int8_t>(t), implied_type};
    d->event_in = implied_event_in(name);
    if (t == EVENT_CODE) {
      d->default_value = mine.at(i)->default_value; // the event record
    } else {
      for (int32_t k = 0; k < defaults->fields.n_items(); ++k)
        if (is(defaults->fields.at(k)->name, name))
          d->default_value = defaults->fields.at(k)->value;
      body->bindings->add(arena().make<isBinding>(isBinding{name, name}));
      d->bound_in_body = true;
    }
    proto->interface.add(d);
  }
  proto->body.add(body);
  return proto;
}

// ---------------------------------------------------------------------------------------
// Files of PROTOs.

// Reads the file of the current reader as a library, in a scope of its own: its PROTOs
// go to a table of their own, its nodes nowhere, its DEF names stay inside. False when
// the file holds an error.
bool read_library(ParserObject* p, ProtoLibrary* library) {
  ProtoTable* saved_protos = p->current_protos;
  DefTable* saved_defs = p->current_defs;
  DLList<SFNode>* saved_nodes = p->current_nodes;
  int saved_depth = p->proto_depth, saved_interface = p->in_interface;
  const char* saved_expansion = p->expansion_file;
  ProtoLibrary* saved_library = p->reading_library;
  p->proto_scopes.add(saved_protos);
  p->proto_scopes.add(nullptr); // the enclosing tables are not searched from here
  p->current_protos = &library->protos;
  p->current_defs = &library->defs;
  p->current_nodes = &library->nodes;
  p->proto_depth = p->in_interface = 0;
  p->expansion_file = nullptr;
  p->reading_library = library;
  if (parse_file(p) != 0) return false; // the run ends; nothing reads the state
  p->proto_scopes.remove();
  p->proto_scopes.remove();
  p->current_protos = saved_protos;
  p->current_defs = saved_defs;
  p->current_nodes = saved_nodes;
  p->proto_depth = saved_depth;
  p->in_interface = saved_interface;
  p->expansion_file = saved_expansion;
  p->reading_library = saved_library;
  return true;
}

// The library at `path`, read now unless it was read before; null with `why` set when it
// cannot be read, or with `failed` set when it holds an error.
ProtoLibrary* library_at(ParserObject* p, const std::string& path, std::string& why, bool& failed) {
  for (ProtoLibrary* library : p->libraries)
    if (library->path == path) return library;
  p->push_buffer(path.c_str(), true);
  ReadFileObject* r = p->reader;
  if (r->file_name.empty()) {
    why = std::string("could not read file ") + path + ": " + std::strerror(r->open_error);
    p->pop_buffer();
    return nullptr;
  }
  for (ProtoLibrary* library : p->libraries)
    if (library->device == r->device && library->inode == r->inode) {
      p->pop_buffer();
      return library;
    }
  if (already_being_read(p)) {
    err("EXTERNPROTO file ", path, " is already being read; not reading it again\n");
    why = "the file is already being read";
    p->pop_buffer();
    return nullptr;
  }
  auto* library = arena().make<ProtoLibrary>();
  library->path = path;
  library->device = r->device;
  library->inode = r->inode;
  library->reader = r;
  if (p->verbose) out_msg("Reading EXTERNPROTO file ", path, ":\n");
  if (!read_library(p, library)) {
    err("Error in EXTERNPROTO file ", path, "\n");
    failed = true;
    return nullptr;
  }
  library->reader = nullptr;
  p->pop_buffer();
  p->libraries.push_back(library);
  return library;
}

// A url with a scheme ("http:", "urn:", ...): letters, digits, "+", "-" and "." after a
// first letter, then ":".
size_t scheme_length(const char* url) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(url[0])) return 0;
  size_t i = 1;
  while (letter(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' || url[i] == '-' ||
         url[i] == '.')
    ++i;
  return url[i] == ':' && i > 1 ? i : 0;
}

// The local file a "file:" url names ("file:name", "file:///path",
// "file://localhost/path"), or false for a file on another host.
bool file_url_path(const char* rest, std::string& path) {
  if (std::strncmp(rest, "//", 2) != 0) {
    path = rest;
    return true;
  }
  rest += 2;
  if (strncasecmp(rest, "localhost/", 10) == 0) rest += 9;
  if (rest[0] != '/') return false;
  path = rest;
  return true;
}

// What one url names. Null with `why` set when it names nothing usable, with `failed` set
// after an error that ends the run.
std::optional<Found> look_up(ParserObject* p, const protoStatement* ext, const char* url,
                             std::string& why, bool& failed) {
  if (const char* type = urn_node_type(url)) {
    protoStatement* proto = standard_node_proto(ext, type);
    if (!proto) {
      why = std::string(type) + " is not a standard node type";
      return std::nullopt;
    }
    return Found{proto, std::string("standard node ") + type};
  }
  if (!url[0]) {
    why = "an empty url";
    return std::nullopt;
  }
  std::string name = url;
  size_t scheme = scheme_length(url);
  if (scheme &&
      !(scheme == 4 && strncasecmp(url, "file", 4) == 0 && file_url_path(url + 5, name))) {
    why = "not a file on this computer";
    return std::nullopt;
  }
  std::string fragment;
  size_t hash = name.rfind('#');
  if (hash != std::string::npos) {
    fragment = name.substr(hash + 1);
    name.resize(hash);
  }
  std::string holder = p->expansion_file ? p->expansion_file : p->reader->file_name;
  protoStatement* proto = nullptr;
  std::string path;
  if (name.empty()) {
    // "#Name" alone is a PROTO of the file that holds the declaration, declared before it.
    path = holder;
    proto = fragment.empty() ? nullptr : p->find_proto(fragment.c_str());
    // An Inline's file shares the PROTO table of the file that inlines it.
    if (proto && !(proto->file && holder == proto->file)) proto = nullptr;
    if (!proto) {
      why = "no PROTO " + fragment + " is declared before it in " + path;
      return std::nullopt;
    }
  } else {
    path = resolve_url(name.c_str(), holder);
    ProtoLibrary* library = library_at(p, path, why, failed);
    if (!library) return std::nullopt;
    proto = fragment.empty() ? library->first : library->protos.find(fragment.c_str());
    if (!proto) {
      why = path + " declares no PROTO" + (fragment.empty() ? "" : " " + fragment);
      return std::nullopt;
    }
  }
  if (!proto->target) {
    why = std::string("EXTERNPROTO ") + proto->name + " in " + path + " found nothing";
    return std::nullopt;
  }
  return Found{proto, std::string("PROTO ") + proto->name + " in " + path};
}

// Tries the urls in order; false after an error that ends the run.
bool resolve(ParserObject* p, protoStatement* ext, const MFString* urls) {
  for (int i = 0; i < urls->count; ++i) {
    const char* url = urls->values[i];
    std::string why;
    bool failed = false;
    std::optional<Found> found = look_up(p, ext, url, why, failed);
    if (failed) return false;
    if (found && check_interface(p, ext, *found)) {
      if (p->verbose) out_msg("EXTERNPROTO ", ext->name, ": using ", url, "\n");
      return true;
    }
    if (p->verbose)
      out_msg("EXTERNPROTO ", ext->name, ": url ", url,
              " passed over: ", found ? "its interface differs" : why.c_str(), "\n");
  }
  err("Warning: EXTERNPROTO ", ext->name,
      ": none of its urls could be read; its instances are left out\n");
  return true;
}

} // namespace

protoStatement* parse_EXTERNPROTO(ParserObject* p) {
  ReadFileObject* r = p->reader;
  protoStatement* proto = parse_declaration_head(p, "Parsing EXTERNPROTO ");
  if (!proto) return nullptr;
  if (!parse_interface(p, proto, false)) return nullptr;
  if (!r->get_next_word()) return static_cast<protoStatement*>(r->parse_error("MFString", nullptr));
  fieldType* urls = parse_MFString(p);
  if (!urls) {
    err("Error parsing type MFString\n");
    return nullptr;
  }
  return resolve(p, proto, static_cast<MFString*>(urls)) ? proto : nullptr;
}
