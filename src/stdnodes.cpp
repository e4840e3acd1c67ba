// The standard node catalogue: the 54 VRML97 node types with their fields, events and
// defaults, completion with defaults, and field lookup by name.
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parser.h"

// The two functions of the node type that find_standard_node() found last: one fills in its
// default fields, the other gives the type of a field or event by name. Each lookup replaces both,
// so call them before looking up another type. Before the first lookup and after a failed one they
// point at the error functions below.
int (*finish_function)(SFNode*) = finish_error;
int (*type_function)(const char*) = type_error;

// Returns 0, where the real finish functions return 1.
int finish_error(SFNode*) {
  err("Internal error: finish_error called\n");
  return 0;
}

// Its 0 is also what a real type function returns for an unknown name, so only the message tells
// the two apart.
int type_error(const char*) {
  err("Internal error: type_error called\n");
  return 0;
}

namespace {

// Default values. They are shared by every node completed with them and never change;
// a field added by completion is a shared record as well.
fieldType* null_default() { return nullptr; }

// The second parameter has the type of R's own value member, so an int or double from the caller
// is converted at the call. The record is allocated once for a table and stays there for the life
// of the program.
template <typename R> fieldType* scalar_default(int8_t code, decltype(R::value) v) {
  auto* r = new R{};
  r->type = code;
  r->value = v;
  return r;
}
fieldType* bool_default(int v) { return scalar_default<SFBool>(SFBOOL, v); }
fieldType* int_default(int v) { return scalar_default<SFInt32>(SFINT32, v); }
fieldType* float_default(double v) { return scalar_default<SFFloat>(SFFLOAT, v); }
fieldType* time_default(double v) { return scalar_default<SFTime>(SFTIME, v); }

// Copies the numbers without checking how many there are: the list must not be longer than R's
// value array. The wrappers below pass two, three or four numbers to match their types.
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

fieldType* vec2_default(double x, double y) { return vector_default<SFVec2f>(SFVEC2F, {x, y}); }

// Keeps the pointer and copies nothing, so the text must last as long as the program, as literals
// and the X3D catalogue's texts do. The cast drops const because the member is a plain char*; the
// characters must still not be written to.
fieldType* string_default(const char* text = "") {
  auto* r = new SFString{};
  r->type = SFSTRING;
  r->value = const_cast<char*>(text);
  return r;
}

// Sets the type alone; the other members keep what the braces initialize them to.
fieldType* image_default() {
  auto* r = new SFImage{};
  r->type = SFIMAGE;
  return r;
}

// A multi-valued default: empty, or the elements of a constant table.
template <typename R> fieldType* multi_default(const double* values = nullptr, int count = 0) {
  auto* r = new R{};
  r->type = R::code;
  // Counts elements, not numbers: cross_section_table has 10 numbers and is passed with count 5,
  // since an MFVec2f element takes two.
  r->count = count;
  // Only lists stored as doubles can point at a constant table. For node, string and integer lists
  // the assignment would not compile, so it is left out and those types must be called without
  // arguments.
  if constexpr (std::is_same_v<decltype(R::values), double*>)
    r->values = const_cast<double*>(values);
  return r;
}

// Allocates the array of pointers but not the strings: the texts must be literals or live equally
// long.
fieldType* strings_default(std::initializer_list<const char*> texts) {
  auto* r = new MFString{};
  r->type = MFSTRING;
  r->count = static_cast<int>(texts.size());
  r->values = new char*[texts.size()];
  int i = 0;
  for (const char* t : texts) r->values[i++] = const_cast<char*>(t);
  return r;
}

// One row of a node table. Nodes are given the address of `field` itself, so a row must not move
// once a node has been completed with it, and no table may grow after it is built.
struct FieldSpec {
  nodeField field; // the name and the default value
  // Kept beside the value because an SFNODE default is a null pointer and has no record that could
  // tell its type.
  int8_t code;
};

FieldSpec F(const char* name, int8_t code, fieldType* def) { return {{name, def}, code}; }

// The four non-empty defaults of Extrusion share these tables.
const double cross_section_table[10] = {1, 1, 1, -1, -1, -1, -1, 1, 1, 1};
const double orientation_table[4] = {0, 0, 1, 0};
const double scale_table[2] = {1, 1};
const double spine_table[6] = {0, 0, 0, 0, 1, 0};
// Three separate MFFLOAT elements for NavigationInfo's avatarSize, so its count is 3.
const double avatar_size_table[3] = {0.25, 1.6, 0.75};
// The same amount of numbers as avatar_size_table, but a single colour for Background's skyColor,
// so its count is 1.
const double black_table[3] = {0, 0, 0};

// The table of one node type. The order of `fields` is the order in which completion appends what
// a node lacks. complete_node() tracks fields in a 32-bit mask, so a table used with it can have
// at most 32; the longest here, IndexedFaceSet, has 14.
struct NodeDesc {
  std::vector<FieldSpec> fields;
  // Names without types. The set_ and _changed names that VRML97 derives from an exposed field are
  // not listed: Transform has no set_translation here, and its type function returns 0 for that
  // name.
  std::vector<const char*> events;
};

// Each table is a heap object behind a reference, so nothing destroys it at exit and nodes may
// point into it until the end. The name must be the node's name followed by _desc, because the
// macros further down build it from the node list. The tables must also stay above vrml97_nodes,
// which takes their addresses during the same start-up, from top to bottom.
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

// The grouping nodes' bounding box hint, shared by their tables.
FieldSpec bbox_center() { return F("bboxCenter", SFVEC3F, vec3_default(0, 0, 0)); }
// Three times -1 is VRML97's way of saying that no box was given, so it must not be taken for a
// real size. Each call makes a new record, so tables share the value but not the address.
FieldSpec bbox_size() { return F("bboxSize", SFVEC3F, vec3_default(-1, -1, -1)); }

// The interpolators differ only in the type of their keyValue.
NodeDesc* interpolator_desc(int8_t code, fieldType* key_value) {
  // The table keeps the key_value record it is passed, so each call needs a record of its own. The
  // two events are the same for every interpolator.
  return new NodeDesc{{F("key", MFFLOAT, multi_default<MFFloat>()), F("keyValue", code, key_value)},
                      {"set_fraction", "value_changed"}};
}

NodeDesc& Anchor_desc = *new NodeDesc{
    {F("children", MFNODE, multi_default<MFNode>()), F("description", SFSTRING, string_default()),
     F("parameter", MFSTRING, multi_default<MFString>()),
     F("url", MFSTRING, multi_default<MFString>()), bbox_center(), bbox_size()},
    {"addChildren", "removeChildren"}};
NodeDesc& AudioClip_desc = *new NodeDesc{
    {F("description", SFSTRING, string_default()), F("loop", SFBOOL, bool_default(0)),
     F("pitch", SFFLOAT, float_default(1)), F("startTime", SFTIME, time_default(0)),
     F("stopTime", SFTIME, time_default(0)), F("url", MFSTRING, multi_default<MFString>())},
    {"duration_changed", "isActive"}};
NodeDesc& Background_desc =
    *new NodeDesc{{F("groundAngle", MFFLOAT, multi_default<MFFloat>()),
                   F("groundColor", MFCOLOR, multi_default<MFColor>()),
                   F("backUrl", MFSTRING, multi_default<MFString>()),
                   F("bottomUrl", MFSTRING, multi_default<MFString>()),
                   F("frontUrl", MFSTRING, multi_default<MFString>()),
                   F("leftUrl", MFSTRING, multi_default<MFString>()),
                   F("rightUrl", MFSTRING, multi_default<MFString>()),
                   F("topUrl", MFSTRING, multi_default<MFString>()),
                   F("skyAngle", MFFLOAT, multi_default<MFFloat>()),
                   F("skyColor", MFCOLOR, multi_default<MFColor>(black_table, 1))},
                  {"set_bind", "isBound"}};
NodeDesc& Billboard_desc =
    *new NodeDesc{{F("axisOfRotation", SFVEC3F, vec3_default(0, 1, 0)),
                   F("children", MFNODE, multi_default<MFNode>()), bbox_center(), bbox_size()},
                  {"addChildren", "removeChildren"}};
NodeDesc& ColorInterpolator_desc = *interpolator_desc(MFCOLOR, multi_default<MFColor>());
// Has the same table contents as PositionInterpolator. That one sends a single vector and this one
// a list of them, a difference the table cannot show because events carry no type.
NodeDesc& CoordinateInterpolator_desc = *interpolator_desc(MFVEC3F, multi_default<MFVec3f>());
// maxAngle starts below minAngle, which VRML97 reads as no limit on the rotation. PlaneSensor's
// maxPosition of -1 -1 below its minPosition of 0 0 follows the same convention, so neither pair
// may be sorted or clamped.
NodeDesc& CylinderSensor_desc = *new NodeDesc{
    {F("autoOffset", SFBOOL, bool_default(1)), F("diskAngle", SFFLOAT, float_default(0.262)),
     F("enabled", SFBOOL, bool_default(1)), F("maxAngle", SFFLOAT, float_default(-1)),
     F("minAngle", SFFLOAT, float_default(0)), F("offset", SFFLOAT, float_default(0))},
    {"isActive", "rotation_changed", "trackPoint_changed"}};
NodeDesc& DirectionalLight_desc = *new NodeDesc{
    {F("ambientIntensity", SFFLOAT, float_default(0)), F("color", SFCOLOR, color_default(1, 1, 1)),
     F("direction", SFVEC3F, vec3_default(0, 0, -1)), F("intensity", SFFLOAT, float_default(1)),
     F("on", SFBOOL, bool_default(1))},
    {}};
NodeDesc& ElevationGrid_desc = *new NodeDesc{
    {F("color", SFNODE, null_default()), F("normal", SFNODE, null_default()),
     F("texCoord", SFNODE, null_default()), F("height", MFFLOAT, multi_default<MFFloat>()),
     F("ccw", SFBOOL, bool_default(1)), F("colorPerVertex", SFBOOL, bool_default(1)),
     F("creaseAngle", SFFLOAT, float_default(0)), F("normalPerVertex", SFBOOL, bool_default(1)),
     F("solid", SFBOOL, bool_default(1)), F("xDimension", SFINT32, int_default(0)),
     F("xSpacing", SFFLOAT, float_default(1)), F("zDimension", SFINT32, int_default(0)),
     F("zSpacing", SFFLOAT, float_default(1))},
    {"set_height"}};
NodeDesc& Fog_desc = *new NodeDesc{{F("color", SFCOLOR, color_default(1, 1, 1)),
                                    F("fogType", SFSTRING, string_default("LINEAR")),
                                    F("visibilityRange", SFFLOAT, float_default(0))},
                                   {"set_bind", "isBound"}};
NodeDesc& FontStyle_desc = *new NodeDesc{
    {F("family", MFSTRING, strings_default({"SERIF"})), F("horizontal", SFBOOL, bool_default(1)),
     F("justify", MFSTRING, strings_default({"BEGIN"})), F("language", SFSTRING, string_default()),
     F("leftToRight", SFBOOL, bool_default(1)), F("size", SFFLOAT, float_default(1)),
     F("spacing", SFFLOAT, float_default(1)), F("style", SFSTRING, string_default("PLAIN")),
     F("topToBottom", SFBOOL, bool_default(1))},
    {}};
NodeDesc& ImageTexture_desc =
    *new NodeDesc{{F("url", MFSTRING, multi_default<MFString>()),
                   F("repeatS", SFBOOL, bool_default(1)), F("repeatT", SFBOOL, bool_default(1))},
                  {}};
NodeDesc& LOD_desc = *new NodeDesc{{F("level", MFNODE, multi_default<MFNode>()),
                                    F("center", SFVEC3F, vec3_default(0, 0, 0)),
                                    F("range", MFFLOAT, multi_default<MFFloat>())},
                                   {}};
NodeDesc& MovieTexture_desc =
    *new NodeDesc{{F("loop", SFBOOL, bool_default(0)), F("speed", SFFLOAT, float_default(1)),
                   F("startTime", SFTIME, time_default(0)), F("stopTime", SFTIME, time_default(0)),
                   F("url", MFSTRING, multi_default<MFString>()),
                   F("repeatS", SFBOOL, bool_default(1)), F("repeatT", SFBOOL, bool_default(1))},
                  {"duration_changed", "isActive"}};
NodeDesc& NavigationInfo_desc =
    *new NodeDesc{{F("avatarSize", MFFLOAT, multi_default<MFFloat>(avatar_size_table, 3)),
                   F("headlight", SFBOOL, bool_default(1)), F("speed", SFFLOAT, float_default(1)),
                   F("type", MFSTRING, strings_default({"WALK", "ANY"})),
                   F("visibilityLimit", SFFLOAT, float_default(0))},
                  {"set_bind", "isBound"}};
NodeDesc& NormalInterpolator_desc = *interpolator_desc(MFVEC3F, multi_default<MFVec3f>());
NodeDesc& OrientationInterpolator_desc =
    *interpolator_desc(MFROTATION, multi_default<MFRotation>());
NodeDesc& PixelTexture_desc =
    *new NodeDesc{{F("image", SFIMAGE, image_default()), F("repeatS", SFBOOL, bool_default(1)),
                   F("repeatT", SFBOOL, bool_default(1))},
                  {}};
NodeDesc& PlaneSensor_desc = *new NodeDesc{
    {F("autoOffset", SFBOOL, bool_default(1)), F("enabled", SFBOOL, bool_default(1)),
     F("maxPosition", SFVEC2F, vec2_default(-1, -1)), F("minPosition", SFVEC2F, vec2_default(0, 0)),
     F("offset", SFVEC3F, vec3_default(0, 0, 0))},
    {"isActive", "trackPoint_changed", "translation_changed"}};
NodeDesc& PointLight_desc = *new NodeDesc{
    {F("ambientIntensity", SFFLOAT, float_default(0)),
     F("attenuation", SFVEC3F, vec3_default(1, 0, 0)), F("color", SFCOLOR, color_default(1, 1, 1)),
     F("intensity", SFFLOAT, float_default(1)), F("location", SFVEC3F, vec3_default(0, 0, 0)),
     F("on", SFBOOL, bool_default(1)), F("radius", SFFLOAT, float_default(100))},
    {}};
NodeDesc& PositionInterpolator_desc = *interpolator_desc(MFVEC3F, multi_default<MFVec3f>());
NodeDesc& ProximitySensor_desc = *new NodeDesc{
    {F("center", SFVEC3F, vec3_default(0, 0, 0)), F("size", SFVEC3F, vec3_default(0, 0, 0)),
     F("enabled", SFBOOL, bool_default(1))},
    {"isActive", "position_changed", "orientation_changed", "enterTime", "exitTime"}};
NodeDesc& ScalarInterpolator_desc = *interpolator_desc(MFFLOAT, multi_default<MFFloat>());
// Holds just the built-in fields. For a field or event that a script declares itself, the type
// function made from this table returns 0.
NodeDesc& Script_desc = *new NodeDesc{{F("url", MFSTRING, multi_default<MFString>()),
                                       F("directOutput", SFBOOL, bool_default(0)),
                                       F("mustEvaluate", SFBOOL, bool_default(0))},
                                      {}};
NodeDesc& Sound_desc = *new NodeDesc{
    {F("direction", SFVEC3F, vec3_default(0, 0, 1)), F("intensity", SFFLOAT, float_default(1)),
     F("location", SFVEC3F, vec3_default(0, 0, 0)), F("maxBack", SFFLOAT, float_default(10)),
     F("maxFront", SFFLOAT, float_default(10)), F("minBack", SFFLOAT, float_default(1)),
     F("minFront", SFFLOAT, float_default(1)), F("priority", SFFLOAT, float_default(0)),
     F("source", SFNODE, null_default()), F("spatialize", SFBOOL, bool_default(1))},
    {}};
NodeDesc& SphereSensor_desc =
    *new NodeDesc{{F("autoOffset", SFBOOL, bool_default(1)), F("enabled", SFBOOL, bool_default(1)),
                   F("offset", SFROTATION, rotation_default(0, 1, 0, 0))},
                  {"isActive", "rotation_changed", "trackPoint_changed"}};
NodeDesc& SpotLight_desc = *new NodeDesc{
    {F("ambientIntensity", SFFLOAT, float_default(0)),
     F("attenuation", SFVEC3F, vec3_default(1, 0, 0)),
     F("beamWidth", SFFLOAT, float_default(1.570796)), F("color", SFCOLOR, color_default(1, 1, 1)),
     F("cutOffAngle", SFFLOAT, float_default(0.785398)),
     F("direction", SFVEC3F, vec3_default(0, 0, -1)), F("intensity", SFFLOAT, float_default(1)),
     F("location", SFVEC3F, vec3_default(0, 0, 0)), F("on", SFBOOL, bool_default(1)),
     F("radius", SFFLOAT, float_default(100))},
    {}};
// A whichChoice of -1 selects no child. The children are called `choice`, the name a Switch read
// from an X3D file keeps as well.
NodeDesc& Switch_desc = *new NodeDesc{
    {F("choice", MFNODE, multi_default<MFNode>()), F("whichChoice", SFINT32, int_default(-1))}, {}};
NodeDesc& Text_desc = *new NodeDesc{
    {F("string", MFSTRING, multi_default<MFString>()), F("fontStyle", SFNODE, null_default()),
     F("length", MFFLOAT, multi_default<MFFloat>()), F("maxExtent", SFFLOAT, float_default(0))},
    {}};
NodeDesc& TextureCoordinate_desc =
    *new NodeDesc{{F("point", MFVEC2F, multi_default<MFVec2f>())}, {}};
NodeDesc& TextureTransform_desc = *new NodeDesc{
    {F("center", SFVEC2F, vec2_default(0, 0)), F("rotation", SFFLOAT, float_default(0)),
     F("scale", SFVEC2F, vec2_default(1, 1)), F("translation", SFVEC2F, vec2_default(0, 0))},
    {}};
NodeDesc& TimeSensor_desc =
    *new NodeDesc{{F("cycleInterval", SFTIME, time_default(1)),
                   F("enabled", SFBOOL, bool_default(1)), F("loop", SFBOOL, bool_default(0)),
                   F("startTime", SFTIME, time_default(0)), F("stopTime", SFTIME, time_default(0))},
                  {"cycleTime", "fraction_changed", "isActive", "time"}};
NodeDesc& TouchSensor_desc =
    *new NodeDesc{{F("enabled", SFBOOL, bool_default(1))},
                  {"hitNormal_changed", "hitPoint_changed", "hitTexCoord_changed", "isActive",
                   "isOver", "touchTime"}};
NodeDesc& VisibilitySensor_desc = *new NodeDesc{{F("center", SFVEC3F, vec3_default(0, 0, 0)),
                                                 F("enabled", SFBOOL, bool_default(1)),
                                                 F("size", SFVEC3F, vec3_default(0, 0, 0))},
                                                {"enterTime", "exitTime", "isActive"}};

// The catalogue's text of the field found last by a type function.
const char* found_field = nullptr;

// The code of a field or event of one node type: the field's type, -1 for an event, 0
// for a name the type does not have.
int field_type_in(const NodeDesc& d, const char* name) {
  // Fields are tried before events, and an unknown name falls through both loops to 0.
  for (const FieldSpec& f : d.fields)
    if (is(f.field.name, name)) {
      // Remembers the table's text instead of the caller's, for standard_field_name(). A field
      // stored under this pointer is matched by address in complete_node(), without comparing
      // characters.
      found_field = f.field.name;
      return f.code;
    }
  // An event leaves found_field as it was, so standard_field_name() means something only after a
  // field code was returned.
  for (const char* e : d.events)
    if (is(e, name)) return EVENT_CODE;
  return 0;
}

// Appends a default field for every field of the table that the node does not have, in
// table order. The fields the node has keep their places. A field read by the reader
// keeps the table's own text as its name, found by its address first.
int complete_node(SFNode* node, NodeDesc& d) {
  // Bit k is set when the node already has field k of the table. A Cone with height and side gets
  // bits 1 and 2, so present is 6; bottomRadius and bottom are then appended, and the final order
  // is height, side, bottomRadius, bottom.
  uint32_t present = 0;
  DLList<nodeField>& fields = node->fields;
  const size_t n = d.fields.size();
  for (int32_t i = 0; i < fields.n_items(); ++i) {
    const char* name = fields.at(i)->name;
    // First pass by address, which settles names that came from the table with plain pointer
    // comparisons.
    size_t k = 0;
    while (k < n && d.fields[k].field.name != name) ++k;
    // Second pass by text, for a name that is equal but stored elsewhere.
    if (k == n)
      for (k = 0; k < n && !is(d.fields[k].field.name, name);) ++k;
    // A name outside the table, such as a field a Script declares, leaves k at n and sets no bit.
    // The field stays in the node untouched.
    if (k < n) present |= 1u << k;
  }
  // Appends the address of the table's own record, not a copy. Every node completed this way
  // shares it, so writing through such a field would change the default of all of them, and it
  // must not be freed with the node.
  for (size_t k = 0; k < d.fields.size(); ++k)
    if (!(present & (1u << k))) fields.add(&d.fields[k].field);
  return 1;
}

} // namespace

// A plain function pointer cannot carry a table with it, so each node type gets a pair of small
// functions bound to its own table. They stand outside the unnamed namespace and can be linked
// from other files, unlike the tables.
#define QUARZEL_DEFINE_NODE(N)                                                                     \
  int finish_##N(SFNode* node) { return complete_node(node, N##_desc); }                           \
  int N##_types(const char* field_name) { return field_type_in(N##_desc, field_name); }
QUARZEL_NODE_LIST(QUARZEL_DEFINE_NODE)
#undef QUARZEL_DEFINE_NODE

namespace {

// Names found by their text: open addressing on a hash of it. A name that is the index's
// own text (as the type names of nodes the reader made are, standard_node_name()) is
// found again by its address first, in a small cache that holds nothing else.
template <typename V> class NameIndex {
public:
  // Picks a power of two of at least twice `count`, so that a mask can replace the remainder and
  // some slot always stays empty to end a search. For 54 names it goes 16, 32, 64, 128 and stops,
  // as 128 is not below 108. The table does not grow later, so `count` must cover everything that
  // will be added.
  explicit NameIndex(size_t count) {
    size_t n = 16;
    while (n < 2 * count) n *= 2;
    slots.assign(n, Slot{0, nullptr, V{}});
  }
  // Keeps the pointer, so the name must outlive the index. Names must differ: a second entry with
  // the same text would land in a later slot, where find() never gets to it.
  void add(const char* name, V value) {
    uint64_t h = hash(name);
    // Linear probing: start at the slot the hash points to and step on, wrapping at the end, until
    // one is free.
    size_t i = h & (slots.size() - 1);
    while (slots[i].name) i = (i + 1) & (slots.size() - 1);
    slots[i] = {h, name, value};
  }
  // The value of `name`; V{} for a name the index does not hold.
  V find(const char* name) const {
    // Tries the address before hashing. A hit needs the very same pointer, so it costs one
    // comparison and reads no characters.
    Cached& c = cache[cache_slot(name)];
    if (c.name == name) return c.value;
    uint64_t h = hash(name);
    // Follows the same path as add(). The first empty slot proves that the name is absent, and the
    // constructor's sizing guarantees there is one.
    for (size_t i = h & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1)) {
      const Slot& s = slots[i];
      if (!s.name) return V{};
      // Comparing the hashes first avoids a text comparison for entries that merely share the
      // probe path; the text still decides.
      if (s.hash != h || !is(s.name, name)) continue;
      // Only the index's own text may enter the cache. A caller's buffer could later hold another
      // name at the same address, and the address check above would then return the wrong value.
      if (s.name == name) c = {name, s.value};
      return s.value;
    }
  }

private:
  // A null name marks an empty slot.
  struct Slot {
    uint64_t hash;
    const char* name;
    V value;
  };
  struct Cached {
    const char* name = nullptr;
    V value{};
  };
  static uint64_t hash(const char* s) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // give another hash.
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
    return h;
  }
  static size_t cache_slot(const char* name) {
    // The constant makes the product 64 bits wide, and the shift by 58 leaves its top 6 bits, an
    // index from 0 to 63. The shift and the size of the cache below must change together.
    return (reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15u) >> 58;
  }
  std::vector<Slot> slots;
  // find() is const but writes here, so one index must not be searched by several threads at once
  // without a lock.
  mutable Cached cache[64];
};

// One row per node type, joining its name to the pair of functions and to the table they work on.
// The table is there as well so that the lookup can report the number of fields.
struct NodeFunctions {
  const char* name;
  int (*finish)(SFNode*);
  int (*types)(const char*);
  const NodeDesc* desc;
};

// Every standard node name with its functions, in the order of NodeType.
const NodeFunctions vrml97_nodes[] = {
#define QUARZEL_CATALOGUE_ENTRY(N) {#N, finish_##N, N##_types, &N##_desc},
    QUARZEL_NODE_LIST(QUARZEL_CATALOGUE_ENTRY)
#undef QUARZEL_CATALOGUE_ENTRY
};
// node_type() turns a row's position into a NodeType, so both lists need the same length and
// order. This checks the length; the order has to be kept by hand.
static_assert(std::size(vrml97_nodes) == size_t(NodeType::other));

// Built on the first call. The values are addresses of rows in vrml97_nodes, so a search yields
// the row itself, or null for an unknown name.
const NameIndex<const NodeFunctions*>& catalogue() {
  static const NameIndex<const NodeFunctions*> index = [] {
    NameIndex<const NodeFunctions*> t(std::size(vrml97_nodes));
    for (const NodeFunctions& n : vrml97_nodes) t.add(n.name, &n);
    return t;
  }();
  return index;
}

} // namespace

// ---------------------------------------------------------------------------------------
// X3D's catalogue, for X3D files: every node of X3D's model with its fields and defaults,
// made by tools/x3d_catalogue.py. The VRML97 nodes keep the names VRML97 gives their
// fields where X3D renamed them (a Switch's children are its choice).

namespace {

// The first two kinds are treated as fields and get a default. The last two are events, which have
// a name and a type but no stored value.
enum class X3dAccess : int8_t { initialize_only, input_output, input_only, output_only };
// Carries two names because files are read by X3D's name while the node is stored under the other.
// For a Switch, `name` is children and `kept` is choice; where nothing was renamed the lookup
// gives back the same text.
struct X3dFieldEntry {
  const char* name; // as X3D names it
  const char* kept; // as the node keeps it
  int8_t code;
  X3dAccess access;
  const char* default_text; // null: the type's empty value
};
struct X3dNodeEntry {
  const char* name;
  const char* component;
  int level;
  // The node's fields are the n_fields entries of x3d_fields that begin here; all node types share
  // that one array.
  int first_field;
  int n_fields;
  const char* container; // the containerField of a child element of this type
};

#define QUARZEL_X3D_CATALOGUE
#include "x3d_catalogue.inc"
#undef QUARZEL_X3D_CATALOGUE

// The numbers of a default's text, blanks and commas between them.
std::vector<double> default_numbers(const char* text) {
  // Collects characters into a word until a separator or the end of the text. For "1, 2" the comma
  // stores 1, the blank finds an empty word and stores nothing, and the end of the text stores 2.
  std::vector<double> v;
  std::string word;
  for (const char* p = text;; ++p) {
    if (*p && *p != ' ' && *p != ',' && *p != '\t' && *p != '\n') {
      word.push_back(*p);
      continue;
    }
    double d = 0;
    // A word that read_float_word() does not accept is skipped without leaving a gap, so later
    // numbers move up.
    if (!word.empty() && read_float_word(word.c_str(), d)) v.push_back(d);
    word.clear();
    // Tested after the word is handled, so that the last number is not lost when the text ends
    // right behind it.
    if (!*p) return v;
  }
}

// The quoted strings of an MFString default ("a" "b").
fieldType* strings_from_text(const char* text) {
  // Each round starts with p on an opening quote and looks for the next quote as the closing one.
  // Backslashes have no special meaning here, so a default's strings cannot contain quotes.
  std::vector<const char*> texts;
  for (const char* p = std::strchr(text, '"'); p; p = std::strchr(p, '"')) {
    const char* end = std::strchr(p + 1, '"');
    // An opening quote without a closing one ends the list, and the text behind it is left out.
    if (!end) break;
    // Kept as long as the catalogue, beyond the run's arena.
    char* copy = new char[end - p];
    // The text between the quotes is end - p - 1 characters long, and the array has one more for
    // the final zero. For "a" in quotes the distance is 2: one character and the terminator.
    std::memcpy(copy, p + 1, end - p - 1);
    copy[end - p - 1] = 0;
    texts.push_back(copy);
    // Moves past the closing quote; otherwise the next search would take it for an opening one.
    p = end + 1;
  }
  auto* r = new MFString{};
  r->type = MFSTRING;
  r->count = static_cast<int>(texts.size());
  r->values = new char*[texts.size() + 1];
  for (size_t i = 0; i < texts.size(); ++i) r->values[i] = const_cast<char*>(texts[i]);
  return r;
}

// Builds a list from parsed numbers. They are stored flat, while count is in elements of R::width
// numbers: 6 numbers at width 3 make a count of 2. The numbers must form whole elements.
template <typename R> fieldType* multi_from(const std::vector<double>& v) {
  auto* r = new R{};
  r->type = R::code;
  r->count = static_cast<int>(v.size() / R::width);
  using E = std::remove_pointer_t<decltype(R::values)>;
  r->values = r->count ? new E[v.size()] : nullptr;
  // For an integer list the cast cuts off any fraction.
  for (size_t i = 0; i < v.size(); ++i) r->values[i] = static_cast<E>(v[i]);
  return r;
}

// Covers the field types that default_from_text() has no case for. x3d_type_shape() says whether
// the type is a list, how many numbers make one element and whether they are integers.
fieldType* x3d_default_value(int8_t code, const std::vector<double>& v) {
  X3dTypeShape shape = x3d_type_shape(code);
  if (!shape.array) {
    auto* r = new X3dSingle{};
    r->type = code;
    // Takes at most 16 numbers. Values the text does not give keep what the braces initialized
    // them to.
    for (size_t i = 0; i < v.size() && i < 16; ++i) r->value[i] = v[i];
    return r;
  }
  auto* r = new X3dList{};
  r->type = code;
  // In elements again: 8 numbers with a tuple of 4 give 2.
  r->count = static_cast<int>(v.size()) / shape.tuple;
  // One of the two arrays is allocated, chosen by shape.integers, and the loop below writes to the
  // one chosen by the same test. An empty default allocates neither.
  if (!v.empty() && shape.integers) r->ints = new int[v.size()];
  if (!v.empty() && !shape.integers) r->values = new double[v.size()];
  for (size_t i = 0; i < v.size(); ++i)
    shape.integers ? void(r->ints[i] = static_cast<int>(v[i])) : void(r->values[i] = v[i]);
  return r;
}

// A field's default, from the model's text; null for an SFNode. Like VRML97's defaults it
// lives as long as the program, in no run's arena.
fieldType* default_from_text(int8_t code, const char* text) {
  // A null text is treated as an empty one, which gives zeros, false, an empty string or an empty
  // list, depending on the type.
  const char* t = text ? text : "";
  std::vector<double> v = default_numbers(t);
  // Numbers missing from the text read as 0, so a short or empty default never reads past the end
  // of v.
  auto at = [&v](size_t i) { return i < v.size() ? v[i] : 0.0; };
  switch (code) {
  case SFNODE: return nullptr;
  // The text is ignored: a list of nodes always starts empty.
  case MFNODE: return multi_default<MFNode>();
  // Nothing but the exact word "true" counts as true.
  case SFBOOL: return bool_default(std::strcmp(t, "true") == 0);
  case SFSTRING: return string_default(t); // the model's text, a constant
  case MFSTRING: return strings_from_text(t);
  case SFINT32: return int_default(static_cast<int>(at(0)));
  case SFFLOAT: return float_default(at(0));
  case SFTIME: return time_default(at(0));
  case SFCOLOR: return color_default(at(0), at(1), at(2));
  case SFVEC2F: return vec2_default(at(0), at(1));
  case SFVEC3F: return vec3_default(at(0), at(1), at(2));
  case SFROTATION: return rotation_default(at(0), at(1), at(2), at(3));
  case SFIMAGE: return image_default();
  case MFCOLOR: return multi_from<MFColor>(v);
  case MFFLOAT: return multi_from<MFFloat>(v);
  case MFINT32: return multi_from<MFInt32>(v);
  case MFROTATION: return multi_from<MFRotation>(v);
  case MFTIME: return multi_from<MFTime>(v);
  case MFVEC2F: return multi_from<MFVec2f>(v);
  case MFVEC3F: return multi_from<MFVec3f>(v);
  // The MFBool loop stops at each t or f and checks that a whole truth word starts there. "true
  // false" adds 1 and then 0 to v; the other letters of the two words contain no t or f that could
  // match again. Every code without a case above ends in x3d_default_value().
  default: {
    // MFBool's defaults are truth words, in order.
    if (code == MFBOOL)
      for (const char* p = t; (p = std::strpbrk(p, "tf")); ++p)
        if (std::strncmp(p, "true", 4) == 0 || std::strncmp(p, "false", 5) == 0)
          v.push_back(*p == 't');
    return x3d_default_value(code, v);
  }
  }
}

// One node of X3D's catalogue: its fields with defaults, its events, and the names X3D
// gives fields the node keeps under VRML97's.
struct X3dDesc {
  // Leads back to the generated entry, which has X3D's own names. In the two lists below, fields
  // appear under the kept name and events under X3D's name.
  const X3dNodeEntry* entry;
  std::vector<FieldSpec> fields;
  std::vector<const char*> events;
};

// VRML97's table of a node type, or null for a type VRML97 does not have.
const NodeDesc* vrml97_desc(std::string_view name) {
  // Built from the same node list as vrml97_nodes. The keys are literals, so the views stay valid.
  static const std::unordered_map<std::string_view, const NodeDesc*> table = {
#define QUARZEL_VRML97_DESC(N) {#N, &N##_desc},
      QUARZEL_NODE_LIST(QUARZEL_VRML97_DESC)
#undef QUARZEL_VRML97_DESC
  };
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

// A field's default: VRML97's for a field VRML97's node has, which keeps its meaning (X3D
// 4.0 changed SpotLight's beamWidth and cutOffAngle, and the model rounds pi/4), the
// model's for the others.
fieldType* x3d_default(const NodeDesc* vrml97, const X3dFieldEntry& f) {
  // Both the type and the kept name must match, so a field that X3D gave another type takes the
  // model's default. A match returns VRML97's own shared record, or null where that default is
  // null.
  if (vrml97)
    for (const FieldSpec& v : vrml97->fields)
      if (v.code == f.code && std::strcmp(v.field.name, f.kept) == 0) return v.field.value;
  return default_from_text(f.code, f.default_text);
}

// Built on the first X3D file; like VRML97's tables it lives as long as the program.
const std::unordered_map<std::string_view, X3dDesc>& x3d_catalogue() {
  // The map is allocated and never freed, so nodes that point at its default records stay valid
  // until the program ends.
  static const auto& table = *[] {
    auto* t = new std::unordered_map<std::string_view, X3dDesc>;
    for (const X3dNodeEntry& n : x3d_nodes) {
      X3dDesc d{&n, {}, {}};
      const NodeDesc* vrml97 = vrml97_desc(n.name);
      for (int i = n.first_field; i < n.first_field + n.n_fields; ++i) {
        const X3dFieldEntry& f = x3d_fields[i];
        // Splits the entries as x3d_types() does. An event goes in under X3D's name, a field under
        // the name the node keeps.
        if (f.access == X3dAccess::input_only || f.access == X3dAccess::output_only)
          d.events.push_back(f.name);
        else
          d.fields.push_back(F(f.kept, f.code, x3d_default(vrml97, f)));
      }
      // Moving the description hands over the vectors' storage, and the map's elements stay in
      // place. The map must not be changed once built, since x3d_index() stores addresses of its
      // values and nodes hold addresses of their fields.
      t->emplace(n.name, std::move(d));
    }
    return t;
  }();
  return table;
}

// Set by a successful find_standard_node() while X3D's catalogue is in force. x3d_field(),
// x3d_types() and finish_x3d() use it without a null check, so such a lookup must come first.
const X3dDesc* x3d_found = nullptr; // the node type the last lookup found

// A second way into x3d_catalogue(), used by find_standard_node(). It gains from the address cache
// when it is asked for a name that standard_node_name() gave out earlier.
const NameIndex<const X3dDesc*>& x3d_index() {
  static const NameIndex<const X3dDesc*>& index = *[] {
    const auto& table = x3d_catalogue();
    auto* t = new NameIndex<const X3dDesc*>(table.size());
    // Adds the entry's own zero-terminated text, not the map's key, because a string_view does not
    // promise a terminator. It is also the pointer find_standard_node() hands out, which the cache
    // needs.
    for (const auto& [name, desc] : table) t->add(desc.entry->name, &desc);
    return t;
  }();
  return index;
}

// The field of the X3D node type found last that X3D names `name`.
const X3dFieldEntry* x3d_field(const char* name) {
  // Reads x3d_found, so the answer belongs to whichever type was looked up last.
  const X3dNodeEntry& n = *x3d_found->entry;
  for (int i = n.first_field; i < n.first_field + n.n_fields; ++i)
    if (is(x3d_fields[i].name, name)) return &x3d_fields[i];
  return nullptr;
}

// X3D's counterpart of field_type_in(), with the same results: a code, EVENT_CODE or 0. It expects
// X3D's name but records the kept one: asked for a Switch's children, it leaves choice for
// standard_field_name().
int x3d_types(const char* name) {
  const X3dFieldEntry* f = x3d_field(name);
  if (!f) return 0;
  bool event = f->access == X3dAccess::input_only || f->access == X3dAccess::output_only;
  if (!event) found_field = f->kept;
  return event ? int(EVENT_CODE) : int(f->code);
}

// Completion as VRML97's, for nodes of any number of fields.
int finish_x3d(SFNode* node) {
  // The fields come from the type found last, not from the node's own type name. The last
  // successful lookup must therefore have been for this node's type, even if other nodes were read
  // in between.
  const std::vector<FieldSpec>& specs = x3d_found->fields;
  std::vector<bool> present(specs.size());
  DLList<nodeField>& fields = node->fields;
  // Compares with the kept names, so the node's fields must already be stored under those. A
  // Switch field still called children would not count as choice, and an empty choice would be
  // added beside it.
  for (int32_t i = 0; i < fields.n_items(); ++i)
    for (size_t k = 0; k < specs.size(); ++k)
      if (is(specs[k].field.name, fields.at(i)->name)) present[k] = true;
  // Appends the shared records themselves, as complete_node() does. The cast is there because the
  // list holds non-const pointers; the records must still not be changed.
  for (size_t k = 0; k < specs.size(); ++k)
    if (!present[k]) fields.add(const_cast<nodeField*>(&specs[k].field));
  return 1;
}

// Decides which catalogue find_standard_node() searches and whether kept_field_name() translates.
// VRML97 applies until use_catalogue() says otherwise.
bool x3d_in_force = false;

} // namespace

// Gives the real type of an event of the type found last, which x3d_types() hides behind
// EVENT_CODE. `in` asks for an input_only event, otherwise for an output_only one. The wrong
// direction, a field or an unknown name gives 0.
int x3d_event_type(const char* name, bool in) {
  const X3dFieldEntry* f = x3d_found ? x3d_field(name) : nullptr;
  if (!f) return 0;
  return f->access == (in ? X3dAccess::input_only : X3dAccess::output_only) ? f->code : 0;
}

// Takes the type by name and leaves the state of the last lookup alone, so it can be called
// between find_standard_node() and the use of its results. It works whichever catalogue is in
// force. An unknown type and an unknown field both give 0.
int x3d_field_code(const char* type, const char* field) {
  const auto& t = x3d_catalogue();
  auto it = t.find(std::string_view(type));
  if (it == t.end()) return 0;
  const X3dNodeEntry& n = *it->second.entry;
  for (int i = n.first_field; i < n.first_field + n.n_fields; ++i) {
    const X3dFieldEntry& f = x3d_fields[i];
    if (std::strcmp(f.name, field) != 0) continue;
    bool event = f.access == X3dAccess::input_only || f.access == X3dAccess::output_only;
    return event ? int(EVENT_CODE) : int(f.code);
  }
  return 0;
}

// The first field in catalogue order that holds one node or a list of nodes, under X3D's name.
// Events are passed over even if they carry nodes. Null means the type is unknown or has no such
// field.
const char* x3d_first_node_field(const char* type) {
  const auto& t = x3d_catalogue();
  auto it = t.find(std::string_view(type));
  if (it == t.end()) return nullptr;
  const X3dNodeEntry& n = *it->second.entry;
  for (int i = n.first_field; i < n.first_field + n.n_fields; ++i) {
    const X3dFieldEntry& f = x3d_fields[i];
    bool event = f.access == X3dAccess::input_only || f.access == X3dAccess::output_only;
    if (!event && (f.code == SFNODE || f.code == MFNODE)) return f.name;
  }
  return nullptr;
}

// Asks X3D's catalogue even while VRML97's is in force, and builds it if this is the first use.
bool x3d_has_node(const char* type) { return x3d_catalogue().count(std::string_view(type)) != 0; }

// A type the catalogue does not have falls back to "children".
const char* x3d_container_field(const char* type) {
  const auto& t = x3d_catalogue();
  auto it = t.find(std::string_view(type));
  return it == t.end() ? "children" : it->second.entry->container;
}

// Affects later lookups only. What was found before, including the two function pointers, stays
// until the next find_standard_node(). Every kind other than x3d_classic selects VRML97.
void use_catalogue(InputKind kind) { x3d_in_force = kind == InputKind::x3d_classic; }
bool x3d_catalogue_in_force() { return x3d_in_force; }

// Translates a field name from X3D's to the one the node keeps, such as children to choice for a
// Switch. An unknown type or field gives the name back unchanged. With X3D in force it performs a
// lookup, which replaces the type found last and both function pointers.
const char* kept_field_name(const char* type_name, const char* name) {
  if (!x3d_in_force || !find_standard_node(type_name)) return name;
  // Relies on the lookup in the condition above, which has just set x3d_found to this type.
  const X3dFieldEntry* f = x3d_field(name);
  return f ? f->kept : name;
}

namespace {
const char* found_name = nullptr; // the catalogue's text of the type found last
size_t found_fields = 0;          // and the number of its fields
} // namespace

// Looks a type up in the catalogue in force and makes it the current one for the function pointers
// and the standard_ functions below. Returns 1 if it was found, otherwise 0.
int find_standard_node(const char* name) {
  // Reset before searching, so that a failed lookup cannot leave the previous type's functions to
  // be applied to a node of another type. The found name and field count are not reset and still
  // describe the last success.
  finish_function = finish_error;
  type_function = type_error;
  if (x3d_in_force) {
    // With X3D in force there is no second try in VRML97's catalogue.
    const X3dDesc* d = x3d_index().find(name);
    if (!d) return 0;
    x3d_found = d;
    found_name = d->entry->name;
    found_fields = d->fields.size();
    finish_function = finish_x3d;
    type_function = x3d_types;
    return 1;
  }
  const NodeFunctions* n = catalogue().find(name);
  if (!n) return 0;
  found_name = n->name;
  found_fields = n->desc->fields.size();
  finish_function = n->finish;
  type_function = n->types;
  return 1;
}

// Null until a lookup succeeds. The text lasts as long as the program, so a node can keep the
// pointer, and later searches by that pointer can be answered from the address cache.
const char* standard_node_name() { return found_name; }
// The stored name of the last field a type function recognized, or null if there was none yet.
// Events and unknown names do not change it.
const char* standard_field_name() { return found_field; }
// Counts fields without events: 4 for a Cone, 3 for a Group.
int standard_field_count() { return static_cast<int>(found_fields); }

// Looks the type up once and keeps the result in the node; a negative type_code means it has not
// been looked up yet. Code that changes a node's type_name afterwards must make type_code negative
// again.
NodeType node_type(const SFNode* node) {
  if (node->type_code < 0) {
    const NodeFunctions* n = node->type_name ? catalogue().find(node->type_name) : nullptr;
    // The distance from the start of vrml97_nodes is the NodeType value. This uses VRML97's
    // catalogue even for X3D files, so a type that only X3D has becomes `other`, as does a node
    // without a type name.
    node->type_code = static_cast<int8_t>(n ? n - vrml97_nodes : int(NodeType::other));
  }
  return static_cast<NodeType>(node->type_code);
}

// Returns a field that must be there, so the node has to be completed first; callers never get
// null back. The search begins at the list's cursor, where the last one ended, which makes
// repeated or in-order requests short.
nodeField* find_field(SFNode* node, const char* name) {
  DLList<nodeField>& fields = node->fields;
  int32_t n = fields.n_items();
  int32_t i = fields.cursor_index();
  for (int32_t k = 0; k < n; ++k) {
    nodeField* f = fields.at(i);
    if (is(f->name, name)) {
      fields.set_cursor(i);
      return f;
    }
    // Wraps around, so each field is tried once wherever the cursor stood: with 4 fields and the
    // cursor at 2 the order is 2, 3, 0, 1.
    i = i + 1 == n ? 0 : i + 1;
  }
  // Reached when every field was tried, or at once for an empty list. The program ends here, and
  // since no return follows, quit() must not come back.
  err("Internal error: ", node->type_name, " missing field ", name, "\n");
  quit(1);
}
