// X3D's XML encoding as the classic encoding's text. Elements are nodes and statements,
// attributes fields; a child element goes into its containerField. Each element's text
// starts on the line of its start tag, at its column or after, so the reader's errors
// fall on the element they are about.
#include "x3dxml.h"

// expat declares its limits on entity expansion for a library built with DTD support,
// as the distributions build it.
#define XML_DTD
#include <algorithm>
#include <expat.h>
#include <map>
#include <vector>

#include "parser.h"

namespace {

enum class Kind {
  top,
  x3d,
  head,
  scene,
  node,
  statement,
  proto,
  interface,
  body,
  external,
  instance,
  value,
  is // prototypes and their parts
};

struct Frame {
  Frame(Kind k, std::string t = {}, std::string f = {}, bool l = false, bool u = false,
        bool d = false, int c = 0)
      : kind(k), type(std::move(t)), open_field(std::move(f)), open_list(l), use(u), done(d),
        code(c) {}
  Kind kind;
  std::string type;       // a node's type
  std::string open_field; // the field its last child element went into (a Script field's
                          // name, for its element)
  bool open_list = false; // that field is an MFNode whose "[" is open
  bool use = false;       // a USE, which has no children
  // A prototype's interface has been written; a node-valued field has its node.
  bool done = false;
  int code = 0; // a node-valued field's type code
  // A Script's declarations of fields that hold no nodes, written at its end, once the
  // IS elements that bind them to a prototype's fields have been read.
  struct Declaration {
    XmlPlace at;
    std::string name;
    std::string words; // "accessType type name", and the value if one is given
    std::string is;    // the prototype's field it IS
  };
  std::vector<Declaration> declarations;
};

} // namespace

struct XmlSource::State {
  explicit State(bool rereadable) : values(rereadable) {}
  XML_Parser xml = nullptr;
  std::string file;
  std::string* out = nullptr;
  long out_line = 1; // where the classic text ends
  long out_column = 0;
  std::vector<Frame> frames{{Kind::top, {}, {}, false, false}};
  bool failed = false;
  LongValues values;
  std::string fed; // what expat reads of the block
  // expat reads a token again from its start at each call that does not complete it: so
  // that a long one is read again a few times only, the next call waits for as many
  // bytes as expat holds of it (`held`), kept in `backlog`.
  std::string backlog;
  long long given = 0; // the bytes expat has read
  long long held = 0;
  std::vector<LongValue>* marked = nullptr;
  // The type codes of each prototype's fields, for its instances' fieldValue elements.
  std::map<std::string, std::map<std::string, int>> proto_fields;
};

namespace {

using State = XmlSource::State;

// The place in the document of what expat is reading.
XmlPlace here(State& s) {
  return s.values.place(
      {long(XML_GetCurrentLineNumber(s.xml)), long(XML_GetCurrentColumnNumber(s.xml))});
}

// Stops the reading with a located error about the element being read.
void fail(State& s, const std::string& expected, const std::string& got = {}) {
  if (s.failed) return;
  s.failed = true;
  XmlPlace at = here(s);
  err("\n", s.file, ": Error at line ", int(at.line), ", column ", int(at.column) + 1,
      ": \nExpected ", expected);
  if (!got.empty()) err(", but got ", got);
  err("\n");
  XML_StopParser(s.xml, XML_FALSE);
}

void put(State& s, std::string_view text) {
  size_t last = text.rfind('\n');
  if (last == std::string_view::npos) {
    s.out_column += static_cast<long>(text.size());
  } else {
    s.out_line += std::count(text.begin(), text.end(), '\n');
    s.out_column = static_cast<long>(text.size() - last - 1);
  }
  *s.out += text;
  *s.out += ' ';
  ++s.out_column;
}

// Moves the classic text on to place `at`. Where the text has gone past it already (its
// words are longer than the XML's), a mark sets the reader's place back to it.
void at_place(State& s, XmlPlace at) {
  if (s.out_line > at.line || (s.out_line == at.line && s.out_column > at.column)) {
    LongValue place;
    place.from = place.to = at;
    *s.out += long_value_mark;
    s.marked->push_back(std::move(place));
    s.out_line = at.line;
    s.out_column = at.column;
    return;
  }
  for (; s.out_line < at.line; ++s.out_line) *s.out += '\n', s.out_column = 0;
  for (; s.out_column < at.column; ++s.out_column) *s.out += ' ';
}

// Moves the classic text to the line and column of the element being read.
void at_element(State& s) { at_place(s, here(s)); }

const char* attribute(const char** atts, const char* name) {
  for (; *atts; atts += 2)
    if (is(atts[0], name)) return atts[1];
  return nullptr;
}

// A name the classic text can carry as one word.
bool plain_word(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w)
    if (static_cast<unsigned char>(c) <= ' ' || std::strchr("{}[]\"#,\\", c)) return false;
  return true;
}

bool name_attribute(State& s, const char** atts, const char* name, const char* element,
                    std::string& into) {
  const char* v = attribute(atts, name);
  if (v && plain_word(v)) {
    into = v;
    return true;
  }
  fail(s, std::string("a name as ") + element + "'s " + name,
       v ? std::string("\"") + v + "\"" : std::string());
  return false;
}

std::string quoted(std::string_view text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + '"';
}

// The XML encoding's MFString: quoted strings, blanks or commas between them.
bool quoted_strings(std::string_view v) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == ' ' || v[i] == ',' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r') continue;
    if (v[i] != '"') return false;
    for (++i; i < v.size() && v[i] != '"'; ++i)
      if (v[i] == '\\') ++i;
    if (i >= v.size()) return false;
  }
  return true;
}

// The words of a value of numbers in a list: the value as it is, but that a value that
// could not be one word-list of numbers or names is passed on quoted, for the value
// reader to refuse.
std::string list_words(std::string_view v) {
  if (v.find_first_of("{}[]\"#\\") != std::string_view::npos) return quoted(v);
  std::string words(v);
  for (char& c : words)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return words;
}

// A field value of type code t as the classic encoding writes it: XML's true and false
// become TRUE and FALSE.
std::string classic_value(int t, std::string_view v) {
  bool list = t > 0 && type_name_table[t][0] == 'M';
  if (t == SFSTRING) return quoted(v);
  if (t == MFSTRING) return "[ " + (quoted_strings(v) ? std::string(v) : quoted(v)) + " ]";
  std::string words = list_words(v);
  if (words[0] != '"' && (t == SFBOOL || t == MFBOOL)) {
    std::string b;
    size_t i = 0;
    while (i < words.size()) {
      size_t end = words.find_first_of(" ,", i);
      if (end == std::string::npos) end = words.size();
      std::string_view w = std::string_view(words).substr(i, end - i);
      b += w == "true" ? "TRUE" : w == "false" ? "FALSE" : std::string(w);
      if (end < words.size()) b += ' ';
      i = end + 1;
    }
    words = b;
  }
  return list ? "[ " + words + " ]" : words;
}

// A long value, which the reader reads from the document at the mark: then the words
// that expat read of it (the end of a value that is not numbers only), and the end of
// its list. The text goes on from the value's end.
void long_value(State& s, const LongValue& v, std::string_view rest) {
  put(s, "[");
  *s.out += long_value_mark;
  s.marked->push_back(v);
  s.out_line = v.to.line;
  s.out_column = v.to.column;
  put(s, list_words(rest) + " ]");
}

// Attributes of the XML encoding that are not fields.
bool xml_only_attribute(const char* type, const char* name) {
  if (is(name, "DEF") || is(name, "USE") || is(name, "containerField") || is(name, "class") ||
      is(name, "id"))
    return true;
  return is(name, "style") && x3d_field_code(type, name) == 0;
}

// The field of `parent` that a child element of type `name` goes into: its
// containerField, or for a type X3D does not have the field open or the parent's first
// node field, where the reader refuses it as the unknown node it is.
std::string container_of(const Frame& parent, const char* name, const char** atts) {
  if (const char* given = attribute(atts, "containerField")) return given;
  const char* type = parent.type.c_str();
  if (x3d_has_node(name) || !x3d_has_node(type)) return x3d_container_field(name);
  int t = x3d_field_code(type, "children");
  if (t == MFNODE || parent.open_field.empty()) {
    const char* first = x3d_first_node_field(type);
    return t == MFNODE || !first ? "children" : first;
  }
  return parent.open_field;
}

// Ends the field the last child element of `parent` went into, before a statement
// among the children; the next child opens its field again.
void close_field(State& s, Frame& parent) {
  if (parent.kind != Kind::node) return;
  if (parent.open_list) put(s, "]");
  parent.open_field.clear();
  parent.open_list = false;
}

// Places a child element of node `parent` into its containerField. The field's name
// ends the parent's text so far: the child's own text starts where its element does.
bool open_container(State& s, Frame& parent, const char* name, const char** atts) {
  std::string field = container_of(parent, name, atts);
  int t = x3d_has_node(parent.type.c_str()) ? x3d_field_code(parent.type.c_str(), field.c_str())
                                            : MFNODE;
  if (t == 0) {
    // A field the parent does not have: the reader refuses it, or -k leaves it out with
    // the child, as it does an unknown field, at the child's element.
    if (parent.open_list) put(s, "]");
    at_element(s);
    put(s, field);
    parent.open_field.clear();
    parent.open_list = false;
    return true;
  }
  if (t != SFNODE && t != MFNODE) {
    fail(s, "a node field of " + parent.type + " as the containerField of " + name,
         "\"" + field + "\"");
    return false;
  }
  if (parent.open_field == field && t == MFNODE) return true;
  if (parent.open_list) put(s, "]");
  put(s, field);
  if (t == MFNODE) put(s, "[");
  parent.open_field = field;
  parent.open_list = t == MFNODE;
  return true;
}

void node_element(State& s, const char* name, const char** atts) {
  Frame& parent = s.frames.back();
  if (parent.kind == Kind::node && !open_container(s, parent, name, atts)) return;
  if (parent.kind == Kind::value) parent.done = true;
  at_element(s);
  std::string def;
  if (attribute(atts, "USE")) {
    if (!name_attribute(s, atts, "USE", name, def)) return;
    put(s, "USE " + def);
    s.frames.push_back({Kind::node, name, {}, false, true});
    return;
  }
  if (attribute(atts, "DEF")) {
    if (!name_attribute(s, atts, "DEF", name, def)) return;
    put(s, "DEF " + def);
  }
  put(s, std::string(name) + "{"); // the fields start where the attributes do
  long long tag = XML_GetCurrentByteIndex(s.xml);
  LongValue v;
  XmlPlace at;
  for (const char** a = atts; *a; a += 2) {
    bool placed = s.values.attribute_place(tag, at);
    if (xml_only_attribute(name, a[0])) continue;
    if (placed) at_place(s, at); // the field starts where its attribute does
    int t = x3d_field_code(name, a[0]);
    put(s, a[0]);
    if (s.values.take(tag, a[0], v))
      long_value(s, v, a[1]);
    else
      put(s, t > 0 ? classic_value(t, a[1]) : quoted(a[1]));
  }
  s.frames.push_back({Kind::node, name, {}, false, false});
}

// A node-valued field of a prototype's interface, of an instance or of a
// Script: its node
// elements follow.
void node_value(State& s, int t) {
  if (t == MFNODE) put(s, "[");
  s.frames.push_back({Kind::value, {}, {}, false, false, false, t});
}

// A Script's field element: its interface declaration.
void script_field(State& s, const char** atts) {
  std::string access, type, name;
  if (!name_attribute(s, atts, "accessType", "field", access) ||
      !name_attribute(s, atts, "type", "field", type) ||
      !name_attribute(s, atts, "name", "field", name))
    return;
  Frame& script = s.frames.back();
  close_field(s, script);
  std::string words = access + " " + type + " " + name;
  const char* value = attribute(atts, "value");
  int t = get_type(type.c_str());
  const char* w = vrml97_access_word(access.c_str());
  bool field = is(w, "field") || is(w, "exposedField");
  if (field && (t == SFNODE || t == MFNODE)) {
    at_element(s);
    put(s, words);
    return node_value(s, t);
  }
  if (value && t > 0) words += " " + classic_value(t, value);
  script.declarations.push_back({here(s), name, std::move(words), {}});
  s.frames.push_back({Kind::statement, "field", name, false, false});
}

// The declarations of a Script's fields, at their places, each with its IS binding.
void write_declarations(State& s, Frame& script) {
  for (const Frame::Declaration& d : script.declarations) {
    at_place(s, d.at);
    put(s, d.words);
    if (!d.is.empty()) put(s, "IS " + d.is);
  }
}

void route_element(State& s, const char* name, const char** atts) {
  std::string a, b, c, d;
  std::string text;
  if (is(name, "ROUTE")) {
    if (!name_attribute(s, atts, "fromNode", name, a) ||
        !name_attribute(s, atts, "fromField", name, b) ||
        !name_attribute(s, atts, "toNode", name, c) || !name_attribute(s, atts, "toField", name, d))
      return;
    text = "ROUTE " + a + "." + b + " TO " + c + "." + d;
  } else if (is(name, "IMPORT")) {
    if (!name_attribute(s, atts, "inlineDEF", name, a) ||
        !name_attribute(s, atts, "importedDEF", name, b))
      return;
    text = "IMPORT " + a + "." + b;
  } else {
    if (!name_attribute(s, atts, "localDEF", name, a)) return;
    text = "EXPORT " + a;
  }
  if (attribute(atts, "AS")) {
    if (!name_attribute(s, atts, "AS", name, c)) return;
    text += " AS " + c;
  }
  close_field(s, s.frames.back());
  at_element(s);
  put(s, text);
  s.frames.push_back({Kind::statement, name, {}, false, false});
}

void head_element(State& s, const char* name, const char** atts) {
  std::string a, b, c;
  std::string text;
  if (is(name, "meta")) {
    const char* key = attribute(atts, "name");
    const char* content = attribute(atts, "content");
    text = "META " + quoted(key ? key : "") + " " + quoted(content ? content : "");
  } else if (is(name, "component")) {
    if (!name_attribute(s, atts, "name", name, a) || !name_attribute(s, atts, "level", name, b))
      return;
    text = "COMPONENT " + a + ":" + b;
  } else if (is(name, "unit")) {
    if (!name_attribute(s, atts, "category", name, a) ||
        !name_attribute(s, atts, "name", name, b) ||
        !name_attribute(s, atts, "conversionFactor", name, c))
      return;
    text = "UNIT " + a + " " + b + " " + c;
  } else {
    return fail(s, "component, unit or meta", name);
  }
  at_element(s);
  put(s, text);
  s.frames.push_back({Kind::statement, name, {}, false, false});
}

// A field element of a ProtoInterface (`with_value`) or of an ExternProtoDeclare.
void proto_field(State& s, const char** atts, bool with_value) {
  std::string access, type, name;
  if (!name_attribute(s, atts, "accessType", "field", access) ||
      !name_attribute(s, atts, "type", "field", type) ||
      !name_attribute(s, atts, "name", "field", name))
    return;
  int t = get_type(type.c_str());
  if (t <= 0) return fail(s, "a field type", quoted(type));
  s.proto_fields[s.frames.back().type][name] = t;
  at_element(s);
  put(s, access + " " + type + " " + name);
  const char* w = vrml97_access_word(access.c_str());
  if (with_value && !is(w, "eventIn") && !is(w, "eventOut")) {
    if (t == SFNODE || t == MFNODE) return node_value(s, t);
    const char* value = attribute(atts, "value");
    if (!value) return fail(s, "a value of field " + name);
    put(s, classic_value(t, value));
  }
  s.frames.push_back({Kind::statement, "field", {}, false, false});
}

// A fieldValue of an instance of prototype `proto`.
void field_value(State& s, const std::string& proto, const char** atts) {
  std::string name;
  if (!name_attribute(s, atts, "name", "fieldValue", name)) return;
  auto p = s.proto_fields.find(proto);
  int t = 0;
  if (p != s.proto_fields.end() && p->second.count(name)) t = p->second[name];
  at_element(s);
  put(s, name);
  const char* value = attribute(atts, "value");
  // A field the prototype is not known to have, without a value, holds nodes if any: the
  // reader refuses it, or -k leaves it out with them.
  if (t == SFNODE || t == MFNODE || (t == 0 && !value)) return node_value(s, t ? t : MFNODE);
  if (!value) return fail(s, "a value of field " + name);
  put(s, t > 0 ? classic_value(t, value) : quoted(value));
  s.frames.push_back({Kind::statement, "fieldValue", {}, false, false});
}

void instance_element(State& s, const char** atts) {
  std::string type, def;
  if (!name_attribute(s, atts, "name", "ProtoInstance", type)) return;
  Frame& parent = s.frames.back();
  if (parent.kind == Kind::node && !open_container(s, parent, type.c_str(), atts)) return;
  if (parent.kind == Kind::value) parent.done = true;
  at_element(s);
  if (attribute(atts, "USE")) {
    if (!name_attribute(s, atts, "USE", "ProtoInstance", def)) return;
    put(s, "USE " + def);
    s.frames.push_back({Kind::node, type, {}, false, true});
    return;
  }
  if (attribute(atts, "DEF")) {
    if (!name_attribute(s, atts, "DEF", "ProtoInstance", def)) return;
    put(s, "DEF " + def);
  }
  put(s, type + "{");
  s.frames.push_back({Kind::instance, type, {}, false, false});
}

void declaration_element(State& s, const char* name, const char** atts) {
  std::string proto;
  if (!name_attribute(s, atts, "name", name, proto)) return;
  at_element(s);
  if (is(name, "ProtoDeclare")) {
    put(s, "PROTO " + proto);
    s.frames.push_back({Kind::proto, proto, {}, false, false});
    return;
  }
  const char* url = attribute(atts, "url");
  put(s, "EXTERNPROTO " + proto + " [");
  s.frames.push_back(
      {Kind::external, proto, classic_value(MFSTRING, url ? url : ""), false, false});
}

// A part of a ProtoDeclare: its ProtoInterface and its ProtoBody.
void proto_part(State& s, const char* name) {
  Frame& proto = s.frames.back();
  std::string type = proto.type;
  at_element(s);
  if (is(name, "ProtoInterface") && !proto.done) {
    proto.done = true;
    put(s, "[");
    s.frames.push_back({Kind::interface, type, {}, false, false});
  } else if (is(name, "ProtoBody")) {
    if (!proto.done) put(s, "[ ]");
    proto.done = true;
    put(s, "{");
    s.frames.push_back({Kind::body, type, {}, false, false});
  } else {
    fail(s, "ProtoInterface or ProtoBody", name);
  }
}

// A connect of an IS element: a field of the node bound to the prototype's.
void connect_element(State& s, const char* name, const char** atts) {
  if (!is(name, "connect")) return fail(s, "connect", name);
  std::string field, proto_field;
  if (!name_attribute(s, atts, "nodeField", name, field) ||
      !name_attribute(s, atts, "protoField", name, proto_field))
    return;
  // A connect of a Script's field, in the field's element or the Script's IS, binds its
  // declaration.
  Frame& holder = s.frames[s.frames.size() - 2];
  bool in_field = holder.kind == Kind::statement && holder.type == "field";
  Frame& node = s.frames[s.frames.size() - (in_field ? 3 : 2)];
  if (in_field && field != holder.open_field)
    return fail(s, "a connect of field " + holder.open_field, quoted(field));
  for (Frame::Declaration& d : node.declarations)
    if (d.name == field) {
      d.is = proto_field;
      return s.frames.push_back({Kind::statement, name, {}, false, false});
    }
  at_element(s);
  put(s, field + " IS " + proto_field);
  s.frames.push_back({Kind::statement, name, {}, false, false});
}

bool is_prototype_part(const char* name) {
  for (const char* p : {"ProtoInterface", "ProtoBody", "IS", "connect", "fieldValue", "field"})
    if (is(name, p)) return true;
  return false;
}

void scene_element(State& s, const char* name, const char** atts) {
  Frame& parent = s.frames.back();
  if (is(name, "ROUTE") || is(name, "IMPORT") || is(name, "EXPORT"))
    return route_element(s, name, atts);
  if (is(name, "field") && parent.kind == Kind::node && parent.type == "Script")
    return script_field(s, atts);
  if (is(name, "ProtoDeclare") || is(name, "ExternProtoDeclare"))
    return declaration_element(s, name, atts);
  if (is(name, "ProtoInstance")) return instance_element(s, atts);
  if (is(name, "IS") && parent.kind == Kind::node) {
    close_field(s, parent);
    return s.frames.push_back({Kind::is, {}, {}, false, false});
  }
  if (is_prototype_part(name)) return fail(s, "a node", name);
  node_element(s, name, atts);
}

void XMLCALL start_element(void* data, const char* name, const char** atts) {
  State& s = *static_cast<State*>(data);
  if (s.failed) return;
  Frame& parent = s.frames.back();
  switch (parent.kind) {
  case Kind::top:
    if (!is(name, "X3D")) return fail(s, "X3D", name);
    if (const char* profile = attribute(atts, "profile")) {
      if (!plain_word(profile)) return fail(s, "a profile name", quoted(profile));
      at_element(s);
      put(s, std::string("PROFILE ") + profile);
    }
    s.frames.push_back({Kind::x3d, {}, {}, false, false});
    return;
  case Kind::x3d:
    if (is(name, "head")) return s.frames.push_back({Kind::head, {}, {}, false, false});
    if (is(name, "Scene")) return s.frames.push_back({Kind::scene, {}, {}, false, false});
    return fail(s, "head or Scene", name);
  case Kind::head: return head_element(s, name, atts);
  case Kind::statement:
    // A Script's field element may hold the IS that binds it.
    if (is(name, "IS") && parent.type == "field" && !parent.open_field.empty())
      return s.frames.push_back({Kind::is, {}, {}, false, false});
    return fail(s, "the end of " + parent.type, name);
  case Kind::node:
    if (parent.use) return fail(s, "the end of USE " + parent.type, name);
    [[fallthrough]];
  case Kind::scene:
  case Kind::body:
  case Kind::value: return scene_element(s, name, atts);
  case Kind::proto: return proto_part(s, name);
  case Kind::interface:
  case Kind::external:
    if (!is(name, "field")) return fail(s, "field", name);
    return proto_field(s, atts, parent.kind == Kind::interface);
  case Kind::instance:
    if (is(name, "IS")) return s.frames.push_back({Kind::is, {}, {}, false, false});
    if (!is(name, "fieldValue")) return fail(s, "fieldValue or IS", name);
    return field_value(s, parent.type, atts);
  case Kind::is: return connect_element(s, name, atts);
  }
}

void XMLCALL end_element(void* data, const char*) {
  State& s = *static_cast<State*>(data);
  if (s.failed) return;
  Frame& f = s.frames.back();
  if (f.kind == Kind::node && !f.use) {
    if (f.open_list) put(s, "]");
    write_declarations(s, f);
    put(s, "}");
  }
  if (f.kind == Kind::interface) put(s, "]");
  if (f.kind == Kind::body || f.kind == Kind::instance) put(s, "}");
  if (f.kind == Kind::external) put(s, "] " + f.open_field);
  if (f.kind == Kind::value && f.code == MFNODE) put(s, "]");
  if (f.kind == Kind::value && f.code == SFNODE && !f.done) put(s, "NULL");
  s.frames.pop_back();
}

} // namespace

namespace {

std::string reason(XML_Error code) {
  if (code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
    return "Entities that expand the document beyond twice its size";
  return std::string("XML that is not well-formed: ") + XML_ErrorString(code);
}

} // namespace

XmlSource::XmlSource(const char* file_name, bool rereadable) : state(new State(rereadable)) {
  state->file = file_name;
  state->out = &text;
  state->marked = &marked;
  // The document's own encoding; no DTD is read and no external entity, and entities
  // may not make the document more than twice its size once it passes a megabyte.
  XML_Parser xml = XML_ParserCreate(nullptr);
  if (!xml) {
    err("Ran out of memory\n");
    quit(1);
  }
  state->xml = xml;
  XML_SetUserData(xml, state);
  XML_SetElementHandler(xml, start_element, end_element);
  XML_SetParamEntityParsing(xml, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(xml, 2.0f);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(xml, 1 << 20);
}

LongValue XmlSource::take_marked() {
  LongValue v = std::move(marked[next++]);
  if (next == marked.size()) marked.clear(), next = 0;
  return v;
}

XmlSource::~XmlSource() {
  XML_ParserFree(state->xml);
  delete state;
}

bool XmlSource::feed(const char* data, size_t size, bool last) {
  if (state->failed) return false;
  if (taken == text.size()) {
    text.clear();
    taken = 0;
  }
  XML_Parser xml = state->xml;
  std::string& fed = state->fed;
  state->values.pass(data, size, fed);
  std::string& backlog = state->backlog;
  if (!last && static_cast<long long>(backlog.size() + fed.size()) < state->held) {
    backlog += fed;
    return true;
  }
  if (!backlog.empty()) {
    backlog += fed;
    fed.swap(backlog);
    backlog.clear();
  }
  state->given += static_cast<long long>(fed.size());
  if (XML_Parse(xml, fed.data(), static_cast<int>(fed.size()), last) != XML_STATUS_ERROR) {
    long long at = XML_GetCurrentByteIndex(xml);
    state->held = at < 0 ? 0 : state->given - at;
    return true;
  }
  if (!state->failed) {
    XmlPlace at = here(*state);
    err("\n", state->file, ": Error at line ", int(at.line), ", column ", int(at.column) + 1,
        ": \n", reason(XML_GetErrorCode(xml)), "\n");
  }
  state->failed = true;
  return false;
}
