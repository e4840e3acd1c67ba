// PROTO declarations: the interface with its default values, and the body, whose nodes
// are kept as templates for the instances.
#include "parser.h"

namespace {

// Tests the ASCII ranges directly, so the locale plays no part. Event and field names must start
// with such a letter; the name of a PROTO is tested with is_identifier_start instead.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The record every event declaration points at: it holds only the event code.
fieldType* event_record() {
  // One object shared by the event declarations: a write through the default_value of one would
  // show in the others.
  static fieldType event = {EVENT_CODE};
  return &event;
}

} // namespace

// Entered with eventIn or eventOut as the current word, so the next two words are the type and the
// name. Which of the two keywords it was is not recorded here: parse_interface sets event_in
// afterwards.
interfaceDeclaration* parse_event_declaration(ReadFileObject* r) {
  if (!r->get_next_word())
    return static_cast<interfaceDeclaration*>(r->parse_error("event[In,Out] declaration", nullptr));
  // Copied before the next read, after which r->word holds the name. The type is kept as text and
  // not looked up with get_type, unlike a field's.
  const char* type_word = arena().copy(r->word);
  if (!r->get_next_word())
    return static_cast<interfaceDeclaration*>(r->parse_error("event[In,Out] declaration", nullptr));
  if (!is_letter(r->word[0]))
    return static_cast<interfaceDeclaration*>(r->parse_error("event[In,Out]Id", r->word));
  auto* d = arena().make<interfaceDeclaration>();
  d->name = arena().copy(r->word);
  d->default_value = event_record();
  d->used = 0;
  d->type = EVENT_CODE;
  d->event_type = type_word;
  return d;
}

// Reads the type and the name but no value, so default_value is null until parse_field_declaration
// has it filled in; exposed is left to parse_interface.
interfaceDeclaration* parse_field_type_and_name(ReadFileObject* r) {
  if (!r->get_next_word())
    return static_cast<interfaceDeclaration*>(r->parse_error("fieldType", nullptr));
  int t = get_type(r->word);
  if (t == 0) return static_cast<interfaceDeclaration*>(r->parse_error("fieldType", r->word));
  if (!r->get_next_word())
    return static_cast<interfaceDeclaration*>(r->parse_error("fieldId", nullptr));
  if (!is_letter(r->word[0]))
    return static_cast<interfaceDeclaration*>(r->parse_error("valid fieldId", r->word));
  auto* d = arena().make<interfaceDeclaration>();
  d->name = arena().copy(r->word);
  d->default_value = nullptr;
  d->used = 0;
  d->type = static_cast<int8_t>(t);
  d->event_type = nullptr;
  return d;
}

namespace {

// One "field"/"exposedField" declaration with its default value.
interfaceDeclaration* parse_field_declaration(ParserObject* p) {
  ReadFileObject* r = p->reader;
  interfaceDeclaration* d = parse_field_type_and_name(r);
  if (!d) return nullptr;
  int t = d->type;
  // read_value starts from a word already read, so the first word of the value is fetched here. If
  // there is none, the error names the type that was expected.
  if (!r->get_next_word())
    return static_cast<interfaceDeclaration*>(r->parse_error(p->type_names[t], nullptr));
  return p->read_value(t, d->default_value) ? d : nullptr;
}

} // namespace

// Entered with "[" as the current word and left, on success, with "]" as the current word, not
// stepped past. When with_values is false, fields are added with a null default.
bool parse_interface(ParserObject* p, protoStatement* proto, bool with_values) {
  ReadFileObject* r = p->reader;
  if (!r->get_next_word()) {
    r->parse_error("interface declarations", nullptr);
    return false;
  }
  for (;;) {
    const char* w = vrml97_access_word(r->word);
    if (is(w, "]")) return true;
    interfaceDeclaration* d;
    if (is(w, "eventIn") || is(w, "eventOut")) {
      // Decided before the parse moves the reader on, since w may point at the reader's own word.
      bool in = is(w, "eventIn");
      d = parse_event_declaration(r);
      if (d) d->event_in = in;
    } else if (is(w, "field") || is(w, "exposedField")) {
      bool exposed = is(w, "exposedField");
      d = with_values ? parse_field_declaration(p) : parse_field_type_and_name(r);
      if (d) d->exposed = exposed;
    } else {
      r->parse_error("[ eventIn | field | exposedField | eventOut ]", w);
      return false;
    }
    if (!d) return false;
    proto->interface.add(d);
    if (!r->get_next_word()) {
      r->parse_error("interface declarations or ]", nullptr);
      return false;
    }
  }
}

namespace {

// The body, from "{" to "}"; the parser is inside the PROTO's scope.
bool parse_body(ParserObject* p, protoStatement* proto) {
  ReadFileObject* r = p->reader;
  if (!r->get_next_word()) {
    r->parse_error("{", nullptr);
    return false;
  }
  if (!is(r->word, "{")) {
    r->parse_error("{", r->word);
    return false;
  }
  if (!r->get_next_word()) {
    r->parse_error("protoBody statement or }", nullptr);
    return false;
  }
  // The branches share the read at the foot of the loop, so each must leave the reader on the last
  // word of its statement.
  for (;;) {
    const char* w = r->word;
    if (is(w, "}")) return true;
    if (is(w, "EXTERNPROTO")) {
      protoStatement* nested = parse_EXTERNPROTO(p);
      if (!nested) {
        err("Error in nested EXTERNPROTO statement\n");
        return false;
      }
      proto->nested_protos.add(nested);
    } else if (is(w, "ROUTE")) {
      if (!read_route(p)) {
        err("Error in ROUTE statement\n");
        return false;
      }
    } else if (p->keep_going && is_x3d_statement(w)) {
      // Tested ahead of the node branch, which would take the keyword for the start of a node.
      // Without keep_going the statement does go to parse_SFNode.
      if (!leave_out_statement(p)) return false;
    } else if (is(w, "PROTO")) {
      if (p->verbose) out_msg("Parsing nested PROTO\n");
      protoStatement* nested = parse_PROTO(p);
      if (!nested) {
        err("Error in nested PROTO statement\n");
        return false;
      }
      proto->nested_protos.add(nested);
    } else {
      SFNode* n = parse_SFNode(p);
      if (!n) {
        err("Error in PROTO body node statement\n");
        return false;
      }
      // The order counts: under VRML97 the first node of the body gives the instances their node
      // type.
      proto->body.add(n);
    }
    if (!r->get_next_word()) {
      r->parse_error("protoBody statement or }", nullptr);
      return false;
    }
  }
}

} // namespace

// Leaves the reader on "[", which is where parse_interface takes over. The caller gets a
// declaration with its name, file and kind set, and no interface or body yet.
protoStatement* parse_declaration_head(ParserObject* p, const char* verbose_prefix) {
  ReadFileObject* r = p->reader;
  if (!r->get_next_word())
    return static_cast<protoStatement*>(r->parse_error("nodeTypeId", nullptr));
  if (!is_identifier_start(r->word[0]))
    return static_cast<protoStatement*>(r->parse_error("valid nodeTypeId", r->word));
  auto* proto = arena().make<protoStatement>();
  proto->name = arena().copy(r->word);
  proto->file = p->expansion_file ? p->expansion_file : arena().copy(r->file_name);
  proto->kind = x3d_catalogue_in_force() ? InputKind::x3d_classic : InputKind::vrml97;
  if (p->verbose) out_msg(verbose_prefix, proto->name, "\n");
  if (!r->get_next_word()) return static_cast<protoStatement*>(r->parse_error("[", nullptr));
  if (!is(r->word, "[")) return static_cast<protoStatement*>(r->parse_error("[", r->word));
  return proto;
}

protoStatement* parse_PROTO(ParserObject* p) {
  protoStatement* proto = parse_declaration_head(p, "");
  if (!proto) return nullptr;
  proto->target = proto;
  // A PROTO may stand inside a node of another PROTO's interface: that stays an interface.
  const int outer_interface = p->in_interface;
  // Default values can hold nodes, so the flag is up while they are read. It goes down for the
  // body even if this PROTO itself stands in an interface, and the outer value comes back at the
  // end.
  p->in_interface = 1;
  if (!parse_interface(p, proto, true)) return nullptr;
  p->in_interface = 0;
  // Entered after the interface, so the default values are read in the surrounding scope and the
  // body in the PROTO's own.
  p->enter_proto_scope(proto);
  p->reading_protos.push_back(proto);
  bool read = parse_body(p, proto);
  // Popped before the result is tested, which keeps the stack balanced when the body fails too.
  p->reading_protos.pop_back();
  if (!read) return nullptr;
  p->leave_proto_scope();
  p->in_interface = outer_interface;
  DLList<interfaceDeclaration>& interface = proto->interface;
  // This has to follow the body, the place where the arguments are used.
  for (int32_t k = 0; k < interface.n_items(); ++k) {
    interfaceDeclaration* d = interface.at(k);
    if (p->verbose && !d->used)
      out_msg("Warning: unused argument ", d->name, " in PROTO ", proto->name, "\n");
  }
  return proto;
}
