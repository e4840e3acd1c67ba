// The statements X3D's classic encoding adds to VRML97's: PROFILE, COMPONENT, META and
// UNIT in a file's head; IMPORT and EXPORT between a file and the files it inlines; and
// the scaling of the values a UNIT statement gives in other units.
#include <string>

#include "parser.h"

namespace {

// Reads one word into r->word. When there is none, the error names only what was expected. The
// readers below just return false after it, since the error is already reported.
bool next_word(ReadFileObject* r, const char* expected) {
  if (r->get_next_word()) return true;
  r->parse_error(expected, nullptr);
  return false;
}

// A name word: not one of the words that stand alone.
bool name_word(ReadFileObject* r, const char* expected) {
  // A missing word and a word of the wrong kind get different errors: the first from next_word,
  // the second below with the word quoted. Only the first character is tested, so a quote or a
  // brace is refused, but what follows an identifier start is not looked at here.
  if (!next_word(r, expected)) return false;
  if (is_identifier_start(r->word[0])) return true;
  r->parse_error(expected, r->word);
  return false;
}

// Only the opening quote is read as a word. The rest is read character by character, so that
// blanks and line ends inside the string are kept as they stand.
bool quoted_string(ReadFileObject* r, const char* expected, std::string& text) {
  if (!next_word(r, expected)) return false;
  if (!is(r->word, "\"")) {
    r->parse_error(expected, r->word);
    return false;
  }
  text.clear();
  for (;;) {
    char c = r->get_char();
    if (c == '"') return true;
    if (c == '\\') c = r->get_char();
    // This test comes after the escape has been read, so input that ends right after a backslash
    // is caught too.
    if (c == 0) {
      r->parse_error("complete SFString", "EOF");
      return false;
    }
    text.push_back(c);
  }
}

// "COMPONENT name:level", with blanks around the colon or not.
bool read_component(ReadFileObject* r, std::string& name, std::string& level) {
  if (!name_word(r, "component name")) return false;
  std::string text = r->word;
  // Joins words until there is a colon with something after it. "Layout:2" needs no further word,
  // "Layout: 2" needs one and "Layout : 2" needs two.
  while (text.find(':') == std::string::npos || text.back() == ':') {
    if (!next_word(r, text.find(':') == std::string::npos ? ": and component level"
                                                          : "component level"))
      return false;
    // While there is no colon yet, the next word has to bring it. Without this test "Layout 2"
    // would go on swallowing the words of later statements until one held a colon.
    if (text.find(':') == std::string::npos && r->word[0] != ':') {
      r->parse_error(": and component level", r->word);
      return false;
    }
    text += r->word;
  }
  // The split is at the first colon, so in "a:b:2" the level is "b:2", which the test below
  // refuses.
  size_t colon = text.find(':');
  name = text.substr(0, colon);
  level = text.substr(colon + 1);
  int n;
  // Writing the number out again and comparing accepts only its plain spelling: "02" and "+2"
  // differ from "2" and are refused. `n` is looked at only once the read has succeeded.
  if (read_int_word(level.c_str(), n) && n >= 1 && std::to_string(n) == level) return true;
  r->parse_error("component level (a whole number from 1)", level.c_str());
  return false;
}

// "UNIT category name factor": the length and angle factors scale the file's values.
bool read_unit(ReadFileObject* r, bool verbose) {
  if (!next_word(r, "unit category")) return false;
  std::string category = r->word;
  if (category != "angle" && category != "force" && category != "length" && category != "mass") {
    r->parse_error("unit category (angle, force, length or mass)", r->word);
    return false;
  }
  if (!name_word(r, "unit name")) return false;
  std::string name = r->word;
  if (!next_word(r, "conversion factor")) return false;
  double factor;
  // Written as !(factor > 0) rather than factor <= 0, so that a NaN is refused as well.
  if (!read_float_word(r->word, factor) || !(factor > 0)) {
    r->parse_error("conversion factor greater than 0", r->word);
    return false;
  }
  // The factor is kept in the reader, where scale_by_units finds it. A second UNIT of the same
  // category replaces the first factor and does not multiply it. Force and mass factors are
  // checked and printed but scale nothing.
  if (category == "length") r->unit_length = factor;
  if (category == "angle") r->unit_angle = factor;
  if (verbose) out_msg("Unit ", category, " ", name, ": ", factor, "\n");
  return true;
}

// The node an IMPORT names: an export of the Inline `inline_name` of this file.
SFNode* exported_node(ParserObject* p, const std::string& inline_name, const std::string& name,
                      std::string& why) {
  // A name that is not defined, one without a node and one whose node is of another type all give
  // the same reason. `why` is set only when the result is null.
  nodeStatement* def = p->find_def(inline_name.c_str());
  if (!def || !def->node || !is(def->node->type_name, "Inline")) {
    why = "no Inline is named " + inline_name;
    return nullptr;
  }
  // Exports are looked up by the Inline's node, not by its name. An Inline with no entry here ends
  // with the same reason as one whose entry lacks the name.
  auto found = p->inline_exports.find(def->node);
  if (found != p->inline_exports.end())
    for (const nodeStatement& e : found->second)
      if (name == e.name) return e.node;
  why = inline_name + " exports no " + name;
  return nullptr;
}

// A statement left out is no error: true, after the warning at its place.
bool leave_out(ParserObject* p, Place at, const std::string& what, const std::string& why) {
  // Callers pass the place they took before reading the statement's words, so the warning points
  // at its start and not at the word read last.
  err("Warning: ", p->reader->file_name, " line ", at.line, " column ", at.column, ": ", what,
      " left out: ", why, "\n");
  return true;
}

// The words of "IMPORT inline.exported [AS name]" or "EXPORT name [AS exported]".
struct Naming {
  std::string written; // the first word, as written
  std::string inline_name, name, as;
};

// For "IMPORT house.Lamp AS L" the result is written "house.Lamp", inline_name "house", name
// "Lamp" and as "L"; without AS, `as` is "Lamp" too. For an EXPORT inline_name stays empty.
bool read_naming(ReadFileObject* r, bool import, Naming& n) {
  const char* expected = import ? "inlineNodeNameId.exportedNodeNameId" : "nodeNameId";
  if (!name_word(r, expected)) return false;
  n.written = n.name = r->word;
  if (import) {
    // The first dot divides the word, so "house.a.b" asks for "a.b" of "house". Both sides must
    // have at least one character.
    size_t dot = n.written.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == n.written.size()) {
      r->parse_error(expected, r->word);
      return false;
    }
    n.inline_name = n.written.substr(0, dot);
    n.name = n.written.substr(dot + 1);
  }
  n.as = n.name;
  // AS is optional, so a file that ends after the name is complete; only a word that was too long
  // makes this a failure.
  if (!r->get_next_word()) return !r->word_too_long;
  if (!is(r->word, "AS")) {
    // The word read ahead belongs to whatever follows the statement, so it is given back for the
    // next read.
    r->unget_word();
    return true;
  }
  if (!name_word(r, "nodeNameId")) return false;
  n.as = r->word;
  return true;
}

// An IMPORT defines its name for the node the Inline's file exports, which ROUTEs may
// reach; an EXPORT offers a node of an Inline's file to the file that inlines it.
bool read_import_export(ParserObject* p, bool import) {
  // Taken before read_naming moves the reader on, while its word is still the statement's keyword.
  Place at = word_place(p->reader);
  Naming n;
  if (!read_naming(p->reader, import, n)) return false;
  std::string what = (import ? "IMPORT " : "EXPORT ") + n.written;
  // The nodeStatement made below is used after this call returns, while `n` and its strings are
  // gone by then, so the name is copied into the arena.
  const char* as = arena().copy(n.as.c_str());
  if (import) {
    std::string why;
    SFNode* node = exported_node(p, n.inline_name, n.name, why);
    if (!node) return leave_out(p, at, what, why);
    p->current_defs->add(arena().make<nodeStatement>(nodeStatement{as, node, true}));
    return true;
  }
  nodeStatement* def = p->find_def(n.name.c_str());
  if (!def || !def->node) return leave_out(p, at, what, "no node is named " + n.name);
  // The list is there only when exports are being collected. Without it an EXPORT is still read
  // and its node looked up, but nothing is recorded.
  if (p->reading_exports) p->reading_exports->push_back(nodeStatement{as, def->node, false});
  return true;
}

} // namespace

// Gives the VRML97 access word for an X3D one, so that callers need to compare with one set of
// words only. Other words, and all words while the X3D catalogue is not in force, come back as the
// same pointer.
const char* vrml97_access_word(const char* w) {
  if (!x3d_catalogue_in_force()) return w;
  if (is(w, "initializeOnly")) return "field";
  if (is(w, "inputOnly")) return "eventIn";
  if (is(w, "outputOnly")) return "eventOut";
  if (is(w, "inputOutput")) return "exposedField";
  return w;
}

bool is_x3d_head_statement(const char* w) {
  return is(w, "PROFILE") || is(w, "COMPONENT") || is(w, "META") || is(w, "UNIT");
}

// Expects the statement's keyword to be in r->word already. IMPORT and EXPORT are handled before
// the `in_head` test because they may also stand after the head.
bool read_x3d_statement(ParserObject* p, bool in_head) {
  ReadFileObject* r = p->reader;
  std::string keyword = r->word;
  if (keyword == "IMPORT" || keyword == "EXPORT") return read_import_export(p, keyword == "IMPORT");
  if (!in_head) {
    r->parse_error("a node or statement (PROFILE, COMPONENT, UNIT and META come first)", r->word);
    return false;
  }
  if (keyword == "UNIT") return read_unit(r, p->verbose);
  if (keyword == "PROFILE") {
    if (!name_word(r, "profile name")) return false;
    if (p->verbose) out_msg("Profile ", r->word, "\n");
    return true;
  }
  if (keyword == "COMPONENT") {
    std::string name, level;
    if (!read_component(r, name, level)) return false;
    if (p->verbose) out_msg("Component ", name, " level ", level, "\n");
    return true;
  }
  // No test for the keyword is made here: any word not matched above is read as META, so the
  // caller has to pass known statements only.
  std::string key, value; // META
  if (!quoted_string(r, "META name string", key) || !quoted_string(r, "META content string", value))
    return false;
  if (p->verbose) out_msg("Meta ", key, ": ", value, "\n");
  return true;
}

// ---------------------------------------------------------------------------------------
// UNIT: which fields hold lengths and angles. A factor multiplies each number the file
// gives such a field (not the defaults, which are in metres and radians).

namespace {

// A rotation_angle is the fourth number of each rotation; the three before it are the axis, which
// has no unit.
enum class Quantity : int8_t { length, angle, rotation_angle };

struct ScaledField {
  const char* node; // null: a field of that name in any node
  const char* field;
  Quantity quantity;
};

// Fields are listed with their node because one name can hold different quantities: keyValue is a
// length in PositionInterpolator but rotations in OrientationInterpolator. The first matching
// entry decides, and a field not listed is left unscaled.
constexpr ScaledField scaled_fields[] = {
    {nullptr, "bboxCenter", Quantity::length},
    {nullptr, "bboxSize", Quantity::length},
    {"Box", "size", Quantity::length},
    {"Cone", "bottomRadius", Quantity::length},
    {"Cone", "height", Quantity::length},
    {"Coordinate", "point", Quantity::length},
    {"CoordinateDouble", "point", Quantity::length},
    {"CoordinateInterpolator", "keyValue", Quantity::length},
    {"Cylinder", "height", Quantity::length},
    {"Cylinder", "radius", Quantity::length},
    {"ElevationGrid", "height", Quantity::length},
    {"ElevationGrid", "xSpacing", Quantity::length},
    {"ElevationGrid", "zSpacing", Quantity::length},
    {"Extrusion", "crossSection", Quantity::length},
    {"Extrusion", "spine", Quantity::length},
    {"Fog", "visibilityRange", Quantity::length},
    {"FontStyle", "size", Quantity::length},
    {"LOD", "center", Quantity::length},
    {"LOD", "range", Quantity::length},
    {"NavigationInfo", "avatarSize", Quantity::length},
    {"NavigationInfo", "speed", Quantity::length},
    {"NavigationInfo", "visibilityLimit", Quantity::length},
    {"PointLight", "location", Quantity::length},
    {"PointLight", "radius", Quantity::length},
    {"PositionInterpolator", "keyValue", Quantity::length},
    {"ProximitySensor", "center", Quantity::length},
    {"ProximitySensor", "size", Quantity::length},
    {"Sphere", "radius", Quantity::length},
    {"SpotLight", "location", Quantity::length},
    {"SpotLight", "radius", Quantity::length},
    {"Text", "length", Quantity::length},
    {"Text", "maxExtent", Quantity::length},
    {"Transform", "center", Quantity::length},
    {"Transform", "translation", Quantity::length},
    {"Viewpoint", "centerOfRotation", Quantity::length},
    {"Viewpoint", "position", Quantity::length},
    {"VisibilitySensor", "center", Quantity::length},
    {"VisibilitySensor", "size", Quantity::length},
    {"Background", "groundAngle", Quantity::angle},
    {"Background", "skyAngle", Quantity::angle},
    {"CylinderSensor", "diskAngle", Quantity::angle},
    {"CylinderSensor", "maxAngle", Quantity::angle},
    {"CylinderSensor", "minAngle", Quantity::angle},
    {"CylinderSensor", "offset", Quantity::angle},
    {"ElevationGrid", "creaseAngle", Quantity::angle},
    {"Extrusion", "creaseAngle", Quantity::angle},
    {"IndexedFaceSet", "creaseAngle", Quantity::angle},
    {"SpotLight", "beamWidth", Quantity::angle},
    {"SpotLight", "cutOffAngle", Quantity::angle},
    {"TextureTransform", "rotation", Quantity::angle},
    {"Viewpoint", "fieldOfView", Quantity::angle},
    {"Extrusion", "orientation", Quantity::rotation_angle},
    {"OrientationInterpolator", "keyValue", Quantity::rotation_angle},
    {"SphereSensor", "offset", Quantity::rotation_angle},
    {"Transform", "rotation", Quantity::rotation_angle},
    {"Transform", "scaleOrientation", Quantity::rotation_angle},
    {"Viewpoint", "orientation", Quantity::rotation_angle},
};

// The numbers of a value: where they start and how many; none for a value of no numbers.
struct Numbers {
  // Points into the value itself, so writing through it changes the value.
  double* first = nullptr;
  size_t count = 0;
};

Numbers numbers_of(fieldType* v) {
  auto single = [](double* first, size_t n) { return Numbers{first, n}; };
  // Counts single numbers, not tuples: 5 points of width 3 give 15. The cast comes first so that
  // the product is computed as size_t.
  auto list = [](auto* m) { return Numbers{m->values, static_cast<size_t>(m->count) * m->width}; };
  switch (v->type) {
  case SFFLOAT: return single(&static_cast<SFFloat*>(v)->value, 1);
  case SFVEC2F: return single(static_cast<SFVec2f*>(v)->value, 2);
  case SFVEC3F: return single(static_cast<SFVec3f*>(v)->value, 3);
  case SFROTATION: return single(static_cast<SFRotation*>(v)->value, 4);
  case MFFLOAT: return list(static_cast<MFFloat*>(v));
  case MFVEC2F: return list(static_cast<MFVec2f*>(v));
  case MFVEC3F: return list(static_cast<MFVec3f*>(v));
  case MFROTATION: return list(static_cast<MFRotation*>(v));
  default:
    // Of the types X3D adds, only arrays that do not hold integers have numbers to scale. The rest
    // fall through to an empty result, over which the caller's loop does nothing.
    if (is_x3d_type(v->type) && x3d_type_shape(v->type).array &&
        !x3d_type_shape(v->type).integers) {
      auto* m = static_cast<X3dList*>(v);
      return {m->values, static_cast<size_t>(m->count) * x3d_type_shape(v->type).tuple};
    }
    return {};
  }
}

} // namespace

// Multiplies in place, so it must run once for each value read: a second call would apply the
// factor again. With a length factor of 0.001, a Sphere radius of 1500 becomes 1.5.
void scale_by_units(const ReadFileObject* r, const char* node, const char* field, fieldType* v) {
  if (!v || (r->unit_length == 1 && r->unit_angle == 1)) return;
  for (const ScaledField& s : scaled_fields) {
    if ((s.node && !is(s.node, node)) || !is(s.field, field)) continue;
    Numbers n = numbers_of(v);
    double factor = s.quantity == Quantity::length ? r->unit_length : r->unit_angle;
    if (factor == 1) return;
    // For rotations the loop visits indices 3, 7, 11 and so on. With an angle factor of 0.0174533,
    // "0 1 0 90" becomes about "0 1 0 1.5708", its axis unchanged. Other fields start at 0 and
    // have each number scaled.
    size_t first = s.quantity == Quantity::rotation_angle ? 3 : 0;
    size_t step = s.quantity == Quantity::rotation_angle ? 4 : 1;
    for (size_t i = first; i < n.count; i += step) n.first[i] *= factor;
    return;
  }
}
