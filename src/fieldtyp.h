// Field type codes, value records, node fields and the node record.
#pragma once

#include <cstdint>

#include "dllist.h"
#include "x3d_catalogue.inc"

// Type codes; -1 marks an event (eventIn or eventOut) rather than a field.
enum FieldCode : int8_t {
  EVENT_CODE = -1,
  NO_TYPE = 0,
  SFBOOL = 1,
  SFCOLOR = 2,
  MFCOLOR = 3,
  SFFLOAT = 4,
  MFFLOAT = 5,
  SFINT32 = 6,
  SFIMAGE = 7,
  MFINT32 = 8,
  SFNODE = 9,
  MFNODE = 10,
  SFROTATION = 11,
  MFROTATION = 12,
  SFSTRING = 13,
  MFSTRING = 14,
  SFTIME = 15,
  MFTIME = 16,
  SFVEC2F = 17,
  MFVEC2F = 18,
  SFVEC3F = 19,
  MFVEC3F = 20,
// The types X3D adds, known in X3D files only.
#define QUARZEL_X3D_CODE(name, code, tuple, array) code,
  QUARZEL_X3D_TYPES(QUARZEL_X3D_CODE)
#undef QUARZEL_X3D_CODE
      END_OF_TYPES
};
constexpr int N_VRML97_TYPES = 21;
constexpr int N_TYPES = END_OF_TYPES;
inline bool is_x3d_type(int code) { return code >= N_VRML97_TYPES && code < N_TYPES; }

// The type names indexed by code; index 0 is "(no type!)".
extern const char* const type_name_table[N_TYPES];

// The code of a type name, 0 for a name that is none of the twenty of VRML97 (nor, in an
// X3D file, of X3D's).
int get_type(const char* name);

// An X3D type's shape: numbers per element, whether it is a list, and whether its
// numbers are truth values (MFBool) or integers (MFImage) rather than reals.
struct X3dTypeShape {
  int tuple;
  bool array;
  bool integers;
};
X3dTypeShape x3d_type_shape(int code);

// The common head of every value record.
struct fieldType {
  int8_t type;
};

// The pixel type of SFImage: one int holds all components of a pixel.
using SFIMAGE_INT_TYPE = int32_t;

// Single values. Vectors, colours and rotations hold their components in order.
struct SFBool : fieldType {
  int value;
};
struct SFInt32 : fieldType {
  int value;
};
struct SFFloat : fieldType {
  double value;
};
struct SFTime : fieldType {
  double value;
};
struct SFColor : fieldType {
  double value[3];
};
struct SFVec2f : fieldType {
  double value[2];
};
struct SFVec3f : fieldType {
  double value[3];
};
struct SFRotation : fieldType {
  double value[4];
};
struct SFString : fieldType {
  char* value;
};
struct SFImage : fieldType {
  int width;
  int height;
  int components;
  SFIMAGE_INT_TYPE* pixels;
};

// Multi-valued records: a contiguous array of count elements (null when count is 0).
// The numeric ones hold their elements' components flat: element i of an MFVec3f is
// values[3 * i] to values[3 * i + 2].
template <int8_t Code, typename E, int K> struct MFRecord : fieldType {
  static constexpr int8_t code = Code;
  static constexpr int width = K; // components per element
  E* values;
  int count;
};
using MFColor = MFRecord<MFCOLOR, double, 3>;
using MFFloat = MFRecord<MFFLOAT, double, 1>;
using MFInt32 = MFRecord<MFINT32, int, 1>;
using MFRotation = MFRecord<MFROTATION, double, 4>;
using MFTime = MFRecord<MFTIME, double, 1>;
using MFVec2f = MFRecord<MFVEC2F, double, 2>;
using MFVec3f = MFRecord<MFVEC3F, double, 3>;
using MFString = MFRecord<MFSTRING, char*, 1>;
struct SFNode;
using MFNode = MFRecord<MFNODE, SFNode*, 1>;

// The values of X3D's types: a single one holds its reals in `value` (an SFDouble, an
// SFVec3d, an SFMatrix4f ...); a list holds its elements' numbers flat, reals in
// `values`, or for MFBool and MFImage integers in `ints`.
struct X3dSingle : fieldType {
  double value[16];
};
struct X3dList : fieldType {
  double* values;
  int* ints;
  int count; // elements
};

// One field of a node: its name and its value (null for an SFNode field set to NULL).
struct nodeField {
  const char* name;
  fieldType* value;
};

// An IS binding of a node inside a PROTO body.
struct isBinding {
  const char* field_name;
  const char* argument_name; // null once resolved to `value`, in a copy made inside a body
  fieldType* value = nullptr;
};

// The node record; itself a value record with code 9.
struct SFNode : fieldType {
  SFNode() { type = SFNODE; }
  // Its fields' list lies in the arena: a node made there has nothing to destroy.
  static constexpr bool in_arena_only = true;
  DLList<nodeField> fields{in_arena};
  DLList<isBinding>* bindings = nullptr;
  const char* type_name = nullptr;
  // Levels of nodes from this one down to its deepest descendant (1 for a leaf).
  int height = 1;
  // Set while the node's own statement is being read: a USE of it then would make the
  // tree cyclic.
  bool open = false;
  // The type in the catalogue's order (NodeType), found from the type name on the first
  // call of node_type() (-1: not yet).
  mutable int8_t type_code = -1;
  // The node may be reached more than once: it is USEd, the same expansion of a PROTO
  // instance stands for several equal instances, or the same Inline file's node is
  // placed by several Inlines. A copy of a PROTO body then copies it once.
  bool reused = false;
  // A template of a PROTO body whose copies are alike for every instance: nothing in it
  // is bound to the PROTO's arguments, nor reached by its ROUTEs (-1: not known yet).
  int8_t alike_in_copies = -1;
  // An instance inside a PROTO body whose expansion waits until the instance of that body
  // is made: its PROTO and arguments are kept beside it (expansion.cpp).
  bool waiting = false;
  // An ImageTexture's, MovieTexture's or Inline's file: the one that holds the node's
  // statement (or its PROTO's), to which its relative urls are resolved. A copy made
  // while a PROTO body is read keeps the file of the PROTO it was copied from.
  const char* holder = nullptr;
};

// Value copies.
fieldType* field_copy(const fieldType* value);

// The standard node catalogue.
extern int (*finish_function)(SFNode*);
extern int (*type_function)(const char*);
int find_standard_node(const char* name);
int finish_error(SFNode*);
int type_error(const char*);
nodeField* find_field(SFNode* node, const char* name);
// The name under which a node of the type keeps the field `name`: VRML97's for a field
// X3D renamed, read in an X3D file; `name` itself otherwise.
const char* kept_field_name(const char* type_name, const char* name);
// In an X3D file, the type of the event `name` of the node type found last: an inputOnly
// field's (`in`) or an outputOnly field's; 0 when the type has no such event.
int x3d_event_type(const char* name, bool in);

#define QUARZEL_NODE_LIST(X)                                                                       \
  X(Anchor)                                                                                        \
  X(Appearance)                                                                                    \
  X(AudioClip)                                                                                     \
  X(Background)                                                                                    \
  X(Billboard)                                                                                     \
  X(Box)                                                                                           \
  X(Collision)                                                                                     \
  X(Color)                                                                                         \
  X(ColorInterpolator)                                                                             \
  X(Cone)                                                                                          \
  X(Coordinate)                                                                                    \
  X(CoordinateInterpolator)                                                                        \
  X(Cylinder)                                                                                      \
  X(CylinderSensor)                                                                                \
  X(DirectionalLight)                                                                              \
  X(ElevationGrid)                                                                                 \
  X(Extrusion)                                                                                     \
  X(Fog)                                                                                           \
  X(FontStyle)                                                                                     \
  X(Group)                                                                                         \
  X(ImageTexture)                                                                                  \
  X(IndexedFaceSet)                                                                                \
  X(IndexedLineSet)                                                                                \
  X(Inline)                                                                                        \
  X(LOD)                                                                                           \
  X(Material)                                                                                      \
  X(MovieTexture)                                                                                  \
  X(NavigationInfo)                                                                                \
  X(Normal)                                                                                        \
  X(NormalInterpolator)                                                                            \
  X(OrientationInterpolator)                                                                       \
  X(PixelTexture)                                                                                  \
  X(PlaneSensor)                                                                                   \
  X(PointLight)                                                                                    \
  X(PointSet)                                                                                      \
  X(PositionInterpolator)                                                                          \
  X(ProximitySensor)                                                                               \
  X(ScalarInterpolator)                                                                            \
  X(Script)                                                                                        \
  X(Shape)                                                                                         \
  X(Sound)                                                                                         \
  X(Sphere)                                                                                        \
  X(SphereSensor)                                                                                  \
  X(SpotLight)                                                                                     \
  X(Switch)                                                                                        \
  X(Text)                                                                                          \
  X(TextureCoordinate)                                                                             \
  X(TextureTransform)                                                                              \
  X(TimeSensor)                                                                                    \
  X(TouchSensor)                                                                                   \
  X(Transform)                                                                                     \
  X(Viewpoint)                                                                                     \
  X(VisibilitySensor)                                                                              \
  X(WorldInfo)

#define QUARZEL_DECLARE_NODE(N)                                                                    \
  int finish_##N(SFNode* node);                                                                    \
  int N##_types(const char* field_name);
QUARZEL_NODE_LIST(QUARZEL_DECLARE_NODE)
#undef QUARZEL_DECLARE_NODE

// The node types of the catalogue, so that the writer tells nodes apart without comparing
// names; `other` for every other type name (X3D's own, a node left out).
enum class NodeType : int8_t {
#define QUARZEL_NODE_TYPE(N) N,
  QUARZEL_NODE_LIST(QUARZEL_NODE_TYPE)
#undef QUARZEL_NODE_TYPE
      other
};
// The type the node's type name names, kept in the node from the first call on.
NodeType node_type(const SFNode* node);
// The catalogue's own text of the type name that find_standard_node() found last, which
// lives as long as the program: nodes keep it as their type name.
const char* standard_node_name();
// The number of fields the catalogue gives that type: a completed node's at the least.
int standard_field_count();
// The catalogue's own text of the field that type_function() found last (the name the
// node keeps, for a field X3D renamed), valid when it gave a field's type: nodes keep it
// as the field's name.
const char* standard_field_name();
