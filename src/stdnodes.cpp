// The standard node catalogue: the 54 node type names, the fields and defaults of the 20
// converted ones, completion with defaults, and field lookup by name.
#include <string_view>
#include <unordered_map>

#include "parser.h"

int (*finish_function)(SFNode*) = finish_error;
int (*type_function)(const char*) = type_error;

int finish_error(SFNode*) {
  err("Internal error: finish_error called\n");
  return 0;
}

int type_error(const char*) {
  err("Internal error: type_error called\n");
  return 0;
}

namespace {

// Default values. They are shared by every node completed with them and never change;
// a field added by completion is a shared record as well.
fieldType* null_default() { return nullptr; }

fieldType* bool_default(int v) {
  auto* r = new SFBool{};
  r->type = SFBOOL;
  r->value = v;
  return r;
}

fieldType* float_default(double v) {
  auto* r = new SFFloat{};
  r->type = SFFLOAT;
  r->value = v;
  return r;
}

template <typename R> fieldType* vector_default(int8_t code, std::initializer_list<double> v) {
  auto* r = new R{};
  r->type = code;
  int i = 0;
  for (double d : v) r->value[i++] = d;
  return r;
}
fieldType* vec3_default(double x, double y, double z) {
  return vector_default<SFVec3f>(SFVEC3F, {x, y, z});
}
fieldType* color_default(double r, double g, double b) {
  return vector_default<SFColor>(SFCOLOR, {r, g, b});
}
fieldType* rotation_default(double x, double y, double z, double a) {
  return vector_default<SFRotation>(SFROTATION, {x, y, z, a});
}

fieldType* string_default() {
  auto* r = new SFString{};
  r->type = SFSTRING;
  static char empty_text[1] = {0};
  r->value = empty_text;
  return r;
}

// A multi-valued default: empty, or the elements of a constant table.
template <typename R> fieldType* multi_default(const double* values = nullptr, int count = 0) {
  auto* r = new R{};
  r->type = R::code;
  r->count = count;
  if constexpr (std::is_same_v<decltype(R::values), double*>)
    r->values = const_cast<double*>(values);
  return r;
}

struct FieldSpec {
  nodeField field; // the name and the default value
  int8_t code;
};

FieldSpec F(const char* name, int8_t code, fieldType* def) { return {{name, def}, code}; }

// The four non-empty defaults of Extrusion share these tables.
const double cross_section_table[10] = {1, 1, 1, -1, -1, -1, -1, 1, 1, 1};
const double orientation_table[4] = {0, 0, 1, 0};
const double scale_table[2] = {1, 1};
const double spine_table[6] = {0, 0, 0, 0, 1, 0};

struct NodeDesc {
  std::vector<FieldSpec> fields;
  std::vector<const char*> events;
};

NodeDesc& Appearance_desc =
    *new NodeDesc{{F("material", SFNODE, null_default()), F("texture", SFNODE, null_default()),
                   F("textureTransform", SFNODE, null_default())},
                  {}};
NodeDesc& Box_desc = *new NodeDesc{{F("size", SFVEC3F, vec3_default(2, 2, 2))}, {}};
NodeDesc& Collision_desc = *new NodeDesc{
    {F("children", MFNODE, multi_default<MFNode>()), F("collide", SFBOOL, bool_default(1)),
     F("bboxCenter", SFVEC3F, vec3_default(0, 0, 0)),
     F("bboxSize", SFVEC3F, vec3_default(-1, -1, -1)), F("proxy", SFNODE, null_default())},
    {"addChildren", "removeChildren", "collideTime"}};
NodeDesc& Color_desc = *new NodeDesc{{F("color", MFCOLOR, multi_default<MFColor>())}, {}};
NodeDesc& Cone_desc = *new NodeDesc{
    {F("bottomRadius", SFFLOAT, float_default(1)), F("height", SFFLOAT, float_default(2)),
     F("side", SFBOOL, bool_default(1)), F("bottom", SFBOOL, bool_default(1))},
    {}};
NodeDesc& Coordinate_desc = *new NodeDesc{{F("point", MFVEC3F, multi_default<MFVec3f>())}, {}};
NodeDesc& Cylinder_desc =
    *new NodeDesc{{F("bottom", SFBOOL, bool_default(1)), F("height", SFFLOAT, float_default(2)),
                   F("radius", SFFLOAT, float_default(1)), F("side", SFBOOL, bool_default(1)),
                   F("top", SFBOOL, bool_default(1))},
                  {}};
NodeDesc& Extrusion_desc = *new NodeDesc{
    {F("beginCap", SFBOOL, bool_default(1)), F("ccw", SFBOOL, bool_default(1)),
     F("convex", SFBOOL, bool_default(1)), F("creaseAngle", SFFLOAT, float_default(0)),
     F("crossSection", MFVEC2F, multi_default<MFVec2f>(cross_section_table, 5)),
     F("endCap", SFBOOL, bool_default(1)),
     F("orientation", MFROTATION, multi_default<MFRotation>(orientation_table, 1)),
     F("scale", MFVEC2F, multi_default<MFVec2f>(scale_table, 1)),
     F("solid", SFBOOL, bool_default(1)),
     F("spine", MFVEC3F, multi_default<MFVec3f>(spine_table, 2))},
    {"set_crossSection", "set_orientation", "set_scale", "set_spine"}};
NodeDesc& Group_desc = *new NodeDesc{{F("children", MFNODE, multi_default<MFNode>()),
                                      F("bboxCenter", SFVEC3F, vec3_default(0, 0, 0)),
                                      F("bboxSize", SFVEC3F, vec3_default(-1, -1, -1))},
                                     {"addChildren", "removeChildren"}};
NodeDesc& IndexedFaceSet_desc = *new NodeDesc{
    {F("color", SFNODE, null_default()), F("coord", SFNODE, null_default()),
     F("normal", SFNODE, null_default()), F("texCoord", SFNODE, null_default()),
     F("ccw", SFBOOL, bool_default(1)), F("colorIndex", MFINT32, multi_default<MFInt32>()),
     F("colorPerVertex", SFBOOL, bool_default(1)), F("convex", SFBOOL, bool_default(1)),
     F("coordIndex", MFINT32, multi_default<MFInt32>()),
     F("creaseAngle", SFFLOAT, float_default(0)),
     F("normalIndex", MFINT32, multi_default<MFInt32>()),
     F("normalPerVertex", SFBOOL, bool_default(1)), F("solid", SFBOOL, bool_default(1)),
     F("texCoordIndex", MFINT32, multi_default<MFInt32>())},
    {"set_colorIndex", "set_coordIndex", "set_normalIndex", "set_texCoordIndex"}};
NodeDesc& IndexedLineSet_desc =
    *new NodeDesc{{F("color", SFNODE, null_default()), F("coord", SFNODE, null_default()),
                   F("colorIndex", MFINT32, multi_default<MFInt32>()),
                   F("colorPerVertex", SFBOOL, bool_default(1)),
                   F("coordIndex", MFINT32, multi_default<MFInt32>())},
                  {"set_colorIndex", "set_coordIndex"}};
NodeDesc& Inline_desc = *new NodeDesc{{F("url", MFSTRING, multi_default<MFString>()),
                                       F("bboxCenter", SFVEC3F, vec3_default(0, 0, 0)),
                                       F("bboxSize", SFVEC3F, vec3_default(-1, -1, -1))},
                                      {}};
NodeDesc& Material_desc = *new NodeDesc{{F("ambientIntensity", SFFLOAT, float_default(0.2)),
                                         F("diffuseColor", SFCOLOR, color_default(0.8, 0.8, 0.8)),
                                         F("emissiveColor", SFCOLOR, color_default(0, 0, 0)),
                                         F("shininess", SFFLOAT, float_default(0.2)),
                                         F("specularColor", SFCOLOR, color_default(0, 0, 0)),
                                         F("transparency", SFFLOAT, float_default(0))},
                                        {}};
NodeDesc& Normal_desc = *new NodeDesc{{F("vector", MFVEC3F, multi_default<MFVec3f>())}, {}};
NodeDesc& PointSet_desc =
    *new NodeDesc{{F("color", SFNODE, null_default()), F("coord", SFNODE, null_default())}, {}};
NodeDesc& Shape_desc = *new NodeDesc{
    {F("appearance", SFNODE, null_default()), F("geometry", SFNODE, null_default())}, {}};
NodeDesc& Sphere_desc = *new NodeDesc{{F("radius", SFFLOAT, float_default(1))}, {}};
NodeDesc& Transform_desc = *new NodeDesc{
    {F("center", SFVEC3F, vec3_default(0, 0, 0)), F("children", MFNODE, multi_default<MFNode>()),
     F("rotation", SFROTATION, rotation_default(0, 0, 1, 0)),
     F("scale", SFVEC3F, vec3_default(1, 1, 1)),
     F("scaleOrientation", SFROTATION, rotation_default(0, 0, 1, 0)),
     F("translation", SFVEC3F, vec3_default(0, 0, 0)),
     F("bboxCenter", SFVEC3F, vec3_default(0, 0, 0)),
     F("bboxSize", SFVEC3F, vec3_default(-1, -1, -1))},
    {"addChildren", "removeChildren"}};
NodeDesc& Viewpoint_desc = *new NodeDesc{
    {F("fieldOfView", SFFLOAT, float_default(0.785398)), F("jump", SFBOOL, bool_default(1)),
     F("orientation", SFROTATION, rotation_default(0, 0, 1, 0)),
     F("position", SFVEC3F, vec3_default(0, 0, 10)), F("description", SFSTRING, string_default())},
    {"set_bind", "bindTime", "isBound"}};
NodeDesc& WorldInfo_desc = *new NodeDesc{
    {F("info", MFSTRING, multi_default<MFString>()), F("title", SFSTRING, string_default())}, {}};

// The code of a field or event of one node type: the field's type, -1 for an event, 0
// for a name the type does not have.
int field_type_in(const NodeDesc& d, const char* name) {
  for (const FieldSpec& f : d.fields)
    if (std::strcmp(f.field.name, name) == 0) return f.code;
  for (const char* e : d.events)
    if (std::strcmp(e, name) == 0) return EVENT_CODE;
  return 0;
}

// Appends a default field for every field of the table that the node does not have, in
// table order. The fields the node has keep their places.
int complete_node(SFNode* node, NodeDesc& d) {
  uint32_t present = 0;
  DLList<nodeField>& fields = node->fields;
  for (int32_t i = 0; i < fields.n_items(); ++i) {
    const char* name = fields.at(i)->name;
    for (size_t k = 0; k < d.fields.size(); ++k)
      if (std::strcmp(d.fields[k].field.name, name) == 0) present |= 1u << k;
  }
  for (size_t k = 0; k < d.fields.size(); ++k)
    if (!(present & (1u << k))) fields.add(&d.fields[k].field);
  return 1;
}

} // namespace

#define QUARZEL_DEFINE_NODE(N)                                                                     \
  int finish_##N(SFNode* node) { return complete_node(node, N##_desc); }                           \
  int N##_types(const char* field_name) { return field_type_in(N##_desc, field_name); }
QUARZEL_NODE_LIST(QUARZEL_DEFINE_NODE)
#undef QUARZEL_DEFINE_NODE

namespace {

struct Supported {
  int (*finish)(SFNode*);
  int (*types)(const char*);
};

// Every standard node name; the converted ones carry their functions.
const std::unordered_map<std::string_view, Supported>& catalogue() {
  static const std::unordered_map<std::string_view, Supported> table = [] {
    std::unordered_map<std::string_view, Supported> t;
    for (const char* dropped : {"Anchor",
                                "AudioClip",
                                "Background",
                                "Billboard",
                                "ColorInterpolator",
                                "CoordinateInterpolator",
                                "CylinderSensor",
                                "DirectionalLight",
                                "ElevationGrid",
                                "Fog",
                                "FontStyle",
                                "ImageTexture",
                                "LOD",
                                "MovieTexture",
                                "NavigationInfo",
                                "NormalInterpolator",
                                "OrientationInterpolator",
                                "PixelTexture",
                                "PlaneSensor",
                                "PointLight",
                                "PositionInterpolator",
                                "ProximitySensor",
                                "ScalarInterpolator",
                                "Script",
                                "Sound",
                                "SphereSensor",
                                "SpotLight",
                                "Switch",
                                "Text",
                                "TextureCoordinate",
                                "TextureTransform",
                                "TimeSensor",
                                "TouchSensor",
                                "VisibilitySensor"})
      t.emplace(dropped, Supported{nullptr, nullptr});
#define QUARZEL_CATALOGUE_ENTRY(N) t.emplace(#N, Supported{finish_##N, N##_types});
    QUARZEL_NODE_LIST(QUARZEL_CATALOGUE_ENTRY)
#undef QUARZEL_CATALOGUE_ENTRY
    return t;
  }();
  return table;
}

} // namespace

int find_standard_node(const char* name) {
  finish_function = finish_error;
  type_function = type_error;
  const auto& t = catalogue();
  auto it = t.find(std::string_view(name));
  if (it == t.end()) return 0;
  if (!it->second.finish) return -2;
  finish_function = it->second.finish;
  type_function = it->second.types;
  return 1;
}

nodeField* find_field(SFNode* node, const char* name) {
  DLList<nodeField>& fields = node->fields;
  int32_t n = fields.n_items();
  int32_t i = fields.cursor_index();
  for (int32_t k = 0; k < n; ++k) {
    nodeField* f = fields.at(i);
    if (std::strcmp(f->name, name) == 0) {
      fields.set_cursor(i);
      return f;
    }
    i = i + 1 == n ? 0 : i + 1;
  }
  err("Internal error: ", node->type_name, " missing field ", name, "\n");
  quit(1);
}
