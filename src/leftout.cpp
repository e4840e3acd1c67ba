// What -k leaves out: fields and nodes of types VRML97 does not define, with whatever
// value or body they hold, and X3D's statements. They are read word by word as every
// value is, strings and nested braces and brackets kept apart, and thrown away.
#include <string>
#include <vector>

#include "parser.h"

namespace {

// Reads a further word, or reports `expected` at the end of the input.
bool next_word(ReadFileObject* r, const char* expected) {
  if (r->get_next_word()) return true;
  r->parse_error(expected, nullptr);
  return false;
}

bool is_number_start(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

bool is_structure(const char* w) { return w[1] == 0 && std::strchr("{}[]\"", w[0]) != nullptr; }

std::string at_place(const std::string& what, Place at) {
  return what + " of line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

// The rest of a quoted string whose opening quote is the current word.
bool skip_string(ReadFileObject* r) {
  Place open = word_place(r);
  for (;;) {
    char c = r->get_char();
    if (c == '\\')
      c = r->get_char();
    else if (c == '"')
      return true;
    if (c == 0) {
      r->parse_error(at_place("\" closing the string", open).c_str(), "EOF");
      return false;
    }
  }
}

// The openers of a left-out body that wait for their closers.
struct Opener {
  char kind;
  Place at;
};

char closer_of(const Opener& o) { return o.kind == '{' ? '}' : ']'; }

// "] closing the [ of line L column C"
std::string closing(const Opener& o) {
  return at_place(std::string(1, closer_of(o)) + " closing the " + o.kind, o.at);
}

bool close_opener(ReadFileObject* r, std::vector<Opener>& open) {
  if (r->word[0] != closer_of(open.back())) {
    r->parse_error(closing(open.back()).c_str(), r->word);
    return false;
  }
  open.pop_back();
  return true;
}

// A DEF inside a left-out body, whose name (when one follows) is left out with it.
void skip_def(ParserObject* p) {
  ReadFileObject* r = p->reader;
  if (!r->get_next_word()) return; // the end of the input is reported by the caller
  if (is_identifier_start(r->word[0]))
    note_left_out_def(p, r->word);
  else
    r->unget_word();
}

// From the current "{" or "[" to the word that closes it. Each "{" opens a node one level
// deeper than `level`, the level of the node that holds the body; the nesting limit of
// nodes holds here too, and for lists inside lists twice that.
bool skip_balanced(ParserObject* p, int level) {
  ReadFileObject* r = p->reader;
  static std::vector<Opener> open;
  open.clear();
  int braces = 0;
  do {
    const char* w = r->word;
    if (is(w, "{") || is(w, "[")) {
      braces += w[0] == '{';
      if (level + braces > MAX_NODE_DEPTH || open.size() >= 2 * MAX_NODE_DEPTH) {
        r->parse_error(depth_label, w);
        return false;
      }
      open.push_back({w[0], word_place(r)});
    } else if (is(w, "}") || is(w, "]")) {
      if (!close_opener(r, open)) return false;
      braces -= w[0] == '}';
    } else if (is(w, "\"")) {
      if (!skip_string(r)) return false;
    } else if (is(w, "DEF")) {
      skip_def(p);
    }
    if (open.empty()) return true;
  } while (r->get_next_word());
  if (!r->word_too_long) r->parse_error(closing(open.back()).c_str(), "EOF");
  return false;
}

// A run of number words; the word after it is read again.
bool skip_numbers(ReadFileObject* r) {
  while (r->get_next_word())
    if (!is_number_start(r->word[0])) {
      r->unget_word();
      return true;
    }
  return !r->word_too_long;
}

// A name after IS or USE.
bool skip_name(ReadFileObject* r, const char* label) {
  if (!next_word(r, label)) return false;
  if (!is_structure(r->word)) return true;
  r->parse_error(label, r->word);
  return false;
}

// A node: "DEF name Type { ... }" or "Type { ... }", held by a node at `level`.
bool skip_node(ParserObject* p, int level) {
  ReadFileObject* r = p->reader;
  if (is(r->word, "DEF")) {
    if (!next_word(r, "nodeNameId")) return false;
    if (!is_identifier_start(r->word[0])) {
      r->parse_error("valid nodeNameId", r->word);
      return false;
    }
    note_left_out_def(p, r->word);
    if (!next_word(r, "nodeTypeId")) return false;
  }
  if (!is_identifier_start(r->word[0])) {
    r->parse_error("fieldValue", r->word);
    return false;
  }
  if (!next_word(r, "{")) return false;
  if (!is(r->word, "{")) {
    r->parse_error("{", r->word);
    return false;
  }
  return skip_balanced(p, level);
}

// A value of any form, its first word current, of a field of a node at `level`.
bool skip_value(ParserObject* p, int level) {
  ReadFileObject* r = p->reader;
  const char* w = r->word;
  if (is(w, "[")) return skip_balanced(p, level);
  if (is(w, "\"")) return skip_string(r);
  if (is(w, "TRUE") || is(w, "FALSE") || is(w, "NULL")) return true;
  if (is(w, "IS")) return skip_name(r, "PROTO argument name");
  if (is(w, "USE")) return skip_name(r, "nodeNameId");
  if (is_number_start(w[0])) return skip_numbers(r);
  return skip_node(p, level);
}

const char* const kind_names[][2] = {{"unknown field", "unknown fields"},
                                     {"unknown node", "unknown nodes"},
                                     {"X3D statement", "X3D statements"},
                                     {"USE of a left-out node", "USEs of left-out nodes"},
                                     {"Inline file", "Inline files"}};
static_assert(std::size(kind_names) == static_cast<size_t>(LeftOut::kinds));

} // namespace

Place word_place(const ReadFileObject* r) { return {r->line, r->column - r->word_len + 1}; }

void warn_left_out(ParserObject* p, LeftOut kind, Place at, const std::string& what,
                   const char* why) {
  ++p->left_out[static_cast<int>(kind)];
  const std::string& file = p->reader->file_name;
  if (!p->warned.insert(file + "\n" + what).second) return;
  err("Warning: ", file, " line ", at.line, " column ", at.column, ": ", what, " left out", why,
      "\n");
}

void note_left_out_def(ParserObject* p, const char* name) {
  auto* def = arena().make<nodeStatement>();
  def->name = arena().copy(name);
  def->node = nullptr;
  p->current_defs->add(def);
}

bool leave_out_field_value(ParserObject* p, const char* id, const char* of, Place at) {
  warn_left_out(p, LeftOut::field, at, std::string("unknown field ") + id + " of " + of);
  if (skip_value(p, p->depth)) return true;
  err("Error in left-out field ", id, " of ", of, "\n");
  return false;
}

bool leave_out_field(ParserObject* p, const char* of) {
  ReadFileObject* r = p->reader;
  Place at = word_place(r);
  std::string id = r->word;
  if (!next_word(r, "fieldValue or IS")) return false;
  return leave_out_field_value(p, id.c_str(), of, at);
}

bool leave_out_node(ParserObject* p) {
  ReadFileObject* r = p->reader;
  std::string type = r->word;
  warn_left_out(p, LeftOut::node, word_place(r), "unknown node type " + type);
  bool ok = next_word(r, "{");
  if (ok && !is(r->word, "{")) {
    r->parse_error("{", r->word);
    ok = false;
  }
  // The node itself stands at the current depth: its body's nodes one below.
  if (ok) ok = skip_balanced(p, p->depth - 1);
  if (!ok) err("Error in left-out node ", type, "\n");
  return ok;
}

bool is_x3d_statement(const char* w) {
  for (const char* s : {"EXPORT", "IMPORT", "COMPONENT", "META", "UNIT", "PROFILE"})
    if (is(w, s)) return true;
  return false;
}

namespace {

bool skip_quoted(ReadFileObject* r, const char* label) {
  if (!next_word(r, label)) return false;
  if (is(r->word, "\"")) return skip_string(r);
  r->parse_error(label, r->word);
  return false;
}

// "COMPONENT name:level", with blanks around the colon or not.
bool skip_component(ReadFileObject* r) {
  if (!skip_name(r, "component name")) return false;
  const char* colon = std::strchr(r->word, ':');
  if (colon) return colon[1] || skip_name(r, "component level");
  if (!skip_name(r, ": and component level")) return false;
  if (r->word[0] != ':') {
    r->parse_error(": and component level", r->word);
    return false;
  }
  return r->word[1] || skip_name(r, "component level");
}

// "IMPORT inline.exported [AS name]" or "EXPORT name [AS exported]". The name an IMPORT
// would define stands for a node left out.
bool skip_import_export(ParserObject* p, bool import) {
  ReadFileObject* r = p->reader;
  if (!skip_name(r, import ? "inlineNodeNameId.exportedNodeNameId" : "nodeNameId")) return false;
  const char* dot = std::strrchr(r->word, '.');
  std::string name = dot && import ? dot + 1 : r->word;
  bool more = r->get_next_word();
  if (more && !is(r->word, "AS")) r->unget_word();
  if (more && is(r->word, "AS")) {
    if (!skip_name(r, "nodeNameId")) return false;
    name = r->word;
  }
  if (import) note_left_out_def(p, name.c_str());
  return more || !r->word_too_long;
}

bool skip_statement(ParserObject* p, const std::string& name) {
  ReadFileObject* r = p->reader;
  if (name == "PROFILE") return skip_name(r, "profile name");
  if (name == "UNIT")
    return skip_name(r, "unit category") && skip_name(r, "unit name") &&
           skip_name(r, "conversion factor");
  if (name == "META")
    return skip_quoted(r, "META name string") && skip_quoted(r, "META content string");
  if (name == "COMPONENT") return skip_component(r);
  return skip_import_export(p, name == "IMPORT");
}

} // namespace

bool leave_out_statement(ParserObject* p) {
  ReadFileObject* r = p->reader;
  std::string name = r->word;
  warn_left_out(p, LeftOut::statement, word_place(r), "X3D statement " + name);
  if (skip_statement(p, name)) return true;
  err("Error in X3D statement ", name, "\n");
  return false;
}

std::string left_out_summary(const ParserObject* p) {
  std::vector<std::string> parts;
  for (int k = 0; k < static_cast<int>(LeftOut::kinds); ++k)
    if (long n = p->left_out[k]) parts.push_back(std::to_string(n) + " " + kind_names[k][n != 1]);
  if (parts.empty()) return {};
  std::string line = "Warning: -k left out ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += i + 1 == parts.size() ? " and " : ", ";
    line += parts[i];
  }
  return line + "\n";
}
