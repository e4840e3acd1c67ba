// ROUTE statements: read, checked and kept, between the nodes of the finished tree.
//
// A ROUTE names DEF names of its scope: in a file (and the files it inlines), the nodes
// of the scene; in a PROTO body, the body's nodes, which are templates. The routes of a
// body are kept with its PROTO and carried over to the copies each instance makes of
// them; the body's nodes besides its first, which an instance does not draw, are copied
// too when a route reaches them. An event of a body's node bound by IS to an event of
// the PROTO stands for that event of the instance: a route to or from the instance's
// event reaches the node's.
#include <string>
#include <string_view>

#include "parser.h"

namespace {

// The events of the standard nodes that are not fields, with their types; eventIns
// first. (value_changed has the type of its interpolator's keyValue.)
struct EventSpec {
  const char* name;
  int type;
  bool in;
};
constexpr EventSpec pure_events[] = {
    {"addChildren", MFNODE, true},
    {"removeChildren", MFNODE, true},
    {"set_bind", SFBOOL, true},
    {"set_fraction", SFFLOAT, true},
    {"set_colorIndex", MFINT32, true},
    {"set_coordIndex", MFINT32, true},
    {"set_normalIndex", MFINT32, true},
    {"set_texCoordIndex", MFINT32, true},
    {"set_crossSection", MFVEC2F, true},
    {"set_spine", MFVEC3F, true},
    {"set_scale", MFVEC2F, true},
    {"set_orientation", MFROTATION, true},
    {"set_height", MFFLOAT, true},
    {"bindTime", SFTIME, false},
    {"isBound", SFBOOL, false},
    {"isActive", SFBOOL, false},
    {"cycleTime", SFTIME, false},
    {"time", SFTIME, false},
    {"fraction_changed", SFFLOAT, false},
    {"enterTime", SFTIME, false},
    {"exitTime", SFTIME, false},
    {"collideTime", SFTIME, false},
    {"duration_changed", SFTIME, false},
    {"touchTime", SFTIME, false},
    {"isOver", SFBOOL, false},
    {"hitPoint_changed", SFVEC3F, false},
    {"hitNormal_changed", SFVEC3F, false},
    {"hitTexCoord_changed", SFVEC2F, false},
    {"trackPoint_changed", SFVEC3F, false},
    {"translation_changed", SFVEC3F, false},
    {"rotation_changed", SFROTATION, false},
    {"position_changed", SFVEC3F, false},
    {"orientation_changed", SFROTATION, false},
    {"value_changed", NO_TYPE, false},
};

// The type an interpolator's value_changed sends: one value of its keyValue's type, or
// the whole list for the Coordinate and Normal interpolators.
int interpolator_value_type(const char* type_name) {
  if (is(type_name, "ColorInterpolator")) return SFCOLOR;
  if (is(type_name, "OrientationInterpolator")) return SFROTATION;
  if (is(type_name, "PositionInterpolator")) return SFVEC3F;
  if (is(type_name, "ScalarInterpolator")) return SFFLOAT;
  return MFVEC3F;
}

enum class Found { no, yes };

// Whether `node` has the event `name` as an eventIn (`in`) or an eventOut, and the type it
// carries: NO_TYPE for the events of a Script, which are not kept, and so fit any.
Found event_of(SFNode* node, const char* name, bool in, int& type) {
  type = NO_TYPE;
  if (is(node->type_name, "Script")) return Found::yes;
  if (!find_standard_node(node->type_name)) return Found::no;
  int code = type_function(name);
  if (code > 0) { // an exposedField stands for both its events
    type = code;
    return Found::yes;
  }
  if (code == EVENT_CODE && x3d_catalogue_in_force()) {
    type = x3d_event_type(name, in);
    return type > 0 ? Found::yes : Found::no;
  }
  if (code == EVENT_CODE) {
    for (const EventSpec& e : pure_events)
      if (is(e.name, name)) {
        type = e.type != NO_TYPE ? e.type : interpolator_value_type(node->type_name);
        return e.in == in ? Found::yes : Found::no;
      }
    return Found::no;
  }
  std::string field(implied_field(name));
  if (field.empty() || std::string_view(name).starts_with("set_") != in) return Found::no;
  code = type_function(field.c_str());
  if (code <= 0) return Found::no;
  type = code;
  return Found::yes;
}

// One end of a ROUTE as written: "node.event", in one word or several.
struct End {
  std::string node, event;
};

// Reads one end; false with the message when the input ends or something else stands
// there.
bool read_end(ReadFileObject* r, End& end, const char* expected) {
  std::string text;
  for (;;) {
    if (!r->get_next_word()) {
      err("incomplete ROUTE\n");
      return false;
    }
    const char* w = r->word;
    if (is(w, "{") || is(w, "}") || is(w, "[") || is(w, "]") || is(w, "TO")) {
      r->parse_error(expected, w);
      return false;
    }
    text += w;
    size_t dot = text.find('.');
    if (dot != std::string::npos && dot + 1 < text.size()) {
      end.node = text.substr(0, dot);
      end.event = text.substr(dot + 1);
      return true;
    }
  }
}

// The places an end reaches: the node and its event, or, for an instance's event bound
// to events of its body's nodes, those.
struct Target {
  SFNode* node;
  const char* event;
};

// The warning for a ROUTE left out, at the place of its word ROUTE.
void leave_out(ParserObject* p, Place at, const End& from, const End& to, const std::string& why) {
  err("Warning: ", p->reader->file_name, " line ", at.line, " column ", at.column, ": ROUTE ",
      from.node, ".", from.event, " TO ", to.node, ".", to.event, " left out: ", why, "\n");
}

// The targets of one end; empty with `why` when it names no node or event there.
std::vector<Target> targets(ParserObject* p, const End& end, std::string& why) {
  std::vector<Target> found;
  nodeStatement* def = p->find_def(end.node.c_str());
  if (!def) {
    why = "no node is named " + end.node;
    return found;
  }
  if (!def->node) {
    why = end.node + " was left out";
    return found;
  }
  auto bound = p->instance_events.find(def->node);
  if (bound != p->instance_events.end())
    for (const ParserObject::InstanceEvent& e : bound->second)
      if (end.event == e.interface_event || implied_field(end.event) == e.interface_event)
        found.push_back({e.node, e.event});
  if (found.empty()) found.push_back({def->node, arena().copy(end.event.c_str())});
  return found;
}

// The type of every target's event, the same for all; false with `why` when one has no
// such event.
bool event_type(const std::vector<Target>& ends, const End& end, bool in, int& type,
                std::string& why) {
  for (const Target& t : ends) {
    int here;
    if (event_of(t.node, t.event, in, here) == Found::no) {
      why = std::string(t.node->type_name) + " " + end.node + " has no " +
            (in ? "eventIn " : "eventOut ") + end.event;
      return false;
    }
    if (here != NO_TYPE) type = here;
  }
  return true;
}

// The list the routes of the statement being read go to: the body's being read, or the
// scene's. A library's own nodes are never drawn: its top-level routes go nowhere.
std::vector<Route>* route_list(ParserObject* p) {
  if (p->proto_depth != 0 && p->in_interface == 0 && !p->reading_protos.empty())
    return &p->reading_protos.back()->routes;
  return p->reading_library ? nullptr : &p->routes;
}

} // namespace

bool read_route(ParserObject* p) {
  ReadFileObject* r = p->reader;
  Place at = word_place(r);
  End from, to;
  if (!read_end(r, from, "nodeNameId.eventOutId")) return false;
  if (!r->get_next_word()) {
    err("incomplete ROUTE\n");
    return false;
  }
  if (!is(r->word, "TO")) {
    r->parse_error("TO", r->word);
    return false;
  }
  if (!read_end(r, to, "nodeNameId.eventInId")) return false;
  std::string why;
  std::vector<Target> sources = targets(p, from, why);
  std::vector<Target> sinks = sources.empty() ? sources : targets(p, to, why);
  int out_type = NO_TYPE, in_type = NO_TYPE;
  if (!sources.empty() && !sinks.empty() && event_type(sources, from, false, out_type, why) &&
      event_type(sinks, to, true, in_type, why) && out_type != NO_TYPE && in_type != NO_TYPE &&
      out_type != in_type)
    why = from.event + " is " + p->type_names[out_type] + ", " + to.event + " " +
          p->type_names[in_type];
  if (!why.empty()) {
    leave_out(p, at, from, to, why);
    return true;
  }
  if (std::vector<Route>* list = route_list(p))
    for (const Target& s : sources)
      for (const Target& t : sinks) list->push_back({s.node, s.event, t.node, t.event});
  return true;
}

void note_event_binding(ParserObject* p, SFNode* node, const char* event,
                        const char* interface_event) {
  if (p->reading_protos.empty()) return;
  p->reading_protos.back()->event_bindings.push_back(
      {node, arena().copy(event), arena().copy(interface_event)});
}

bool instantiate_routes(ParserObject* p, protoStatement* proto, SFNode* node,
                        DLList<nodeVariable>* arguments, bool finished) {
  auto& copies = *p->copies;
  // The body's other nodes, which nothing draws, are copied for the routes that reach them.
  std::vector<SFNode*> others(proto->hidden);
  for (int32_t i = 1; i < proto->body.n_items(); ++i) others.push_back(proto->body.at(i));
  std::vector<SFNode*> made;
  for (SFNode* tmpl : others) {
    if (is_left_out(tmpl)) continue;
    SFNode* copy = copy_node(p, tmpl, arguments, finished, "node instantiation");
    if (!copy) return false;
    made.push_back(copy);
  }
  // Inside a body being read, the copies are templates of that body.
  protoStatement* outer =
      !finished && !p->reading_protos.empty() ? p->reading_protos.back() : nullptr;
  if (outer) outer->hidden.insert(outer->hidden.end(), made.begin(), made.end());
  std::vector<Route>* list = outer ? &outer->routes : p->reading_library ? nullptr : &p->routes;
  auto copies_of = [&copies](const SFNode* tmpl) {
    auto found = copies.find(tmpl);
    return found == copies.end() ? std::vector<SFNode*>() : found->second;
  };
  for (const Route& route : proto->routes)
    for (SFNode* from : copies_of(route.from))
      for (SFNode* to : copies_of(route.to))
        if (list) list->push_back({from, route.event_out, to, route.event_in});
  for (const EventBinding& b : proto->event_bindings)
    for (SFNode* copy : copies_of(b.node))
      p->instance_events[node].push_back({b.interface_event, copy, b.event});
  return true;
}
