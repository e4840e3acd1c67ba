// The POV-Ray writer: the output stream, matrices, viewpoints and the writer's state.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fieldtyp.h"

struct Scene;

// The POV-Ray file: one large buffer written out in big blocks. Write errors are kept
// and reported when the file is closed. Without a file it collects the text in memory.
class PovStream {
public:
  PovStream() = default;
  ~PovStream() { close(); }
  PovStream(const PovStream&) = delete;
  PovStream& operator=(const PovStream&) = delete;

  bool open(const char* path); // truncates or creates; false when it cannot
  void open_memory();          // collects the text in `text()`
  bool close();                // false when anything could not be written
  bool is_open() const { return fd >= 0 || memory; }
  int error() const { return error_code; } // errno of the failed open or write
  const std::string& text() const { return buffer; }

  PovStream& operator<<(std::string_view s) {
    buffer.append(s);
    if (buffer.size() >= FLUSH_SIZE && held == 0 && !pinned) flush();
    return *this;
  }
  PovStream& operator<<(const char* s) { return *this << std::string_view(s); }
  PovStream& operator<<(char c) {
    buffer.push_back(c);
    return *this;
  }
  PovStream& operator<<(int v) {
    char b[16];
    auto r = std::to_chars(b, b + sizeof b, v);
    return *this << std::string_view(b, r.ptr - b);
  }
  // Numbers in the %g form with six significant digits.
  PovStream& operator<<(double v) {
    char b[32];
    return *this << std::string_view(b, format_number(b, v));
  }
  // Holding: nothing is written to the file until keep(), so that what was written since
  // hold() can still be taken back with drop() or added to with insert(). Holds nest:
  // each hold() ends with one keep() or drop().
  size_t hold() {
    ++held;
    return buffer.size();
  }
  void keep() { --held; }
  void drop(size_t mark);
  // Text known only when the file is done: later(slot) marks the place where the text of
  // `slot` goes, fill(slot, text) gives that text, and close() puts it in every place
  // marked. A plain file is written as usual and opened up at the end; other outputs keep
  // everything from the first mark in memory.
  static constexpr int SLOTS = 2;
  void later(int slot);
  void fill(int slot, std::string_view text) { fills[slot] = text; }
  // The text not written out yet, in which hold()'s marks count; insert() puts more text
  // at one of its places.
  const std::string& held_text() const { return buffer; }
  void insert(size_t at, std::string_view text);
  // The three numbers of a vector or colour, separated by commas.
  PovStream& triple(const double* v) { return *this << v[0] << ',' << v[1] << ',' << v[2]; }
  // `count` blanks: the indentation prefix.
  PovStream& blanks(int count) {
    if (count > 0) buffer.append(static_cast<size_t>(count), ' ');
    return *this;
  }

private:
  static constexpr size_t FLUSH_SIZE = 1 << 20;
  struct Mark {
    uint64_t at; // the place in the whole text
    int slot;
  };
  void flush();
  void fill_buffer();
  void fill_file();
  std::string buffer;
  uint64_t flushed = 0; // the text written out before `buffer`
  std::vector<Mark> marks;
  std::string fills[SLOTS];
  int fd = -1;
  bool memory = false;
  bool regular = false; // a plain file, which can be opened up for the slots' text
  bool failed = false;
  int error_code = 0;
  int held = 0;
  bool pinned = false; // nothing is written out until close()
};

// A 4 x 4 matrix, row-major, for column vectors; a new one is the identity.
struct Matrix {
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double& at(int r, int c) { return m[4 * r + c]; }
  double at(int r, int c) const { return m[4 * r + c]; }
};

// The product a * b, each element summed from 0 in the order k = 0..3.
Matrix multiply(const Matrix& a, const Matrix& b);

// m applied to the point p, or to the direction d (without the translation).
inline void transform_point(const Matrix& m, const double* p, double* r) {
  for (int i = 0; i < 3; ++i)
    r[i] = m.at(i, 0) * p[0] + m.at(i, 1) * p[1] + m.at(i, 2) * p[2] + m.at(i, 3);
}
inline void transform_direction(const Matrix& m, const double* d, double* r) {
  for (int i = 0; i < 3; ++i) r[i] = m.at(i, 0) * d[0] + m.at(i, 1) * d[1] + m.at(i, 2) * d[2];
}

// The matrix statement: "matrix <" twelve numbers ">" (the first three rows, column by
// column).
PovStream& operator<<(PovStream& s, const Matrix* m);

// One Viewpoint met in the walk: where it stands, its angle in degrees, its description.
// Under -a, a Viewpoint that moves has its placement declared as the transform `moving`,
// and a driven fieldOfView is the value `field_of_view` (both empty when they do not).
struct View_transform {
  Matrix placement;
  double angle;
  std::string description;
  std::string moving;
  std::string field_of_view;
};

// The rotation of an SFRotation (axis, angle), or of its inverse.
Matrix rotation_matrix(const double* rotation, bool inverse = false);

// A node's field values, by field name.
namespace field {
inline double number(SFNode* n, const char* name) {
  return static_cast<SFFloat*>(find_field(n, name)->value)->value;
}
inline bool flag(SFNode* n, const char* name) {
  return static_cast<SFBool*>(find_field(n, name)->value)->value != 0;
}
// An SFVec3f or SFColor (both keep their three components in the same place).
inline const double* triple(SFNode* n, const char* name) {
  return static_cast<SFVec3f*>(find_field(n, name)->value)->value;
}
template <typename L> const L* list(SFNode* n, const char* name) {
  return static_cast<const L*>(find_field(n, name)->value);
}
inline SFNode* node(SFNode* n, const char* name) {
  return static_cast<SFNode*>(find_field(n, name)->value);
}
// The field, or null when the node has none of that name (no message: X3D's fields and
// an Inline's children may be missing).
inline nodeField* present(SFNode* n, const char* name) {
  DLList<nodeField>& fields = n->fields;
  for (int32_t i = 0; i < fields.n_items(); ++i)
    if (is(fields.at(i)->name, name)) return fields.at(i);
  return nullptr;
}
} // namespace field

// The children of a grouping node; null for an Inline that was never loaded.
inline MFNode* children_of(SFNode* node) {
  nodeField* f = field::present(node, "children");
  return f ? static_cast<MFNode*>(f->value) : nullptr;
}

// The camera of the written view, in world coordinates: where it stands and its up
// direction. A `distant` camera is too far away to tell its place: `position` is the
// direction towards it.
struct Viewer {
  double position[3];
  double up[3];
  bool distant = false;
};

// Asks for the first bytes of a node that a walk down a list of nodes comes to soon, so
// that the walk does not wait on each node in turn where the nodes lie scattered (USEs).
inline void prefetch_node(const SFNode* node) {
  const char* p = reinterpret_cast<const char*>(node);
  __builtin_prefetch(p);
  __builtin_prefetch(p + 64);
  __builtin_prefetch(p + 128);
}
// How many nodes ahead of the one being written that is asked for.
constexpr int prefetch_ahead = 4;

// The writer's state.
extern int verbose;
extern PovStream out;
// The Viewpoints met in the walk, in its order.
extern std::vector<View_transform> view_transform_stack;
extern double headlight;
extern bool headlight_given; // -h was given: it decides the headlight, not NavigationInfo
// -l and -p: the radii of lines and points; without them each is worked out from the
// camera so that lines are about 1.5 pixels wide and points 3 pixels across.
extern double line_radius;
extern double point_radius;
extern bool line_radius_given;
extern bool point_radius_given;
// -s: every light is written shadowless.
extern bool shadowless_lights;
extern int do_backface_culling;
// -M: meshes are written as `mesh { triangle ... }`, not as mesh2.
extern bool triangle_meshes;
// The camera and the file's form: -f frames the objects when the file has no Viewpoint;
// -c N takes the camera from Viewpoint N (from 1; 0 when -c was not given); -d NAME
// declares the objects as NAME for including in other scenes (empty without -d).
extern bool frame_objects;
extern int camera_option;
extern std::string declared_name;
extern const double* culling_viewpoint;
extern DLList<Matrix> transformation_Stack;
extern int indent;
extern const int ii;
extern int use_transparency;
extern Matrix* current_transformation;
// The transformation the objects write: current_transformation, or below a Transform that
// -a moves, the part of it below that Transform, which `moving_frame` follows
// (" transform { Quarzel_frameN }"; empty where nothing moves). current_transformation
// stays the placement at time 0, which extents, Billboards and culling take.
extern Matrix* written_transformation;
extern std::string moving_frame;
// An object's placement as written: the matrix statement, then the frame it moves in;
// in a frame, the identity is left out. The placement of a declared frame or view
// (`frame`) leaves out the identity everywhere and ends in a blank when not empty.
// Every object of the union ends with its placement, which `objects_written` counts.
extern uint64_t objects_written;
struct Placed {
  const Matrix* m;
  bool frame = false;
};
PovStream& operator<<(PovStream& s, Placed p);
extern double transparency;
// The material text of objects in the Shape's own colour (material.h); empty outside a
// Shape.
extern std::string finish;
// The colour of lines and points that have no Color node: the Material's emissiveColor,
// white in a Shape without Material, null outside a Shape.
extern SFColor* emissiveColor;

extern Viewer viewer;

// The value of a node's field as the record its catalogue gives it.
template <typename T> T* field_value(SFNode* node, const char* name) {
  return static_cast<T*>(find_field(node, name)->value);
}

// The banner, as -v prints it and the header comment repeats it.
extern const char* const banner;

// Writes the whole POV-Ray file; 0 on success, 1 when it could not be written.
int do_POV_output(const Scene& scene, const char* vrml_name, const char* pov_name);
// Whether the path names one of the files that were read.
bool is_input_file(const Scene& scene, const char* path);
void do_node(SFNode* node);

// Before the walk (survey.cpp), after plan_parts(), in one pass over the tree: the camera
// of the written view, found where the walk will meet it (the Viewpoint numbered `camera` from 0 in
// the walk's order, or VRML's default camera at 0 0 10 when there is no such Viewpoint), with the
// number of Viewpoints the walk will meet; whether a Text string the walk will write holds
// a character beyond ASCII; whether it will meet lines or points (geometry_kind); and where
// the PointLights and SpotLights that are on stand, in the scene's coordinates (a
// Billboard's turn counts as none).
struct Survey {
  Viewer view;
  int viewpoints = 0;
  bool utf8_text = false;
  bool lines_or_points = false;
  std::vector<std::array<double, 3>> light_places;
};
Survey survey_scene(const std::vector<SFNode*>& nodes, int camera);

// The node writers.
void do_Appearance(SFNode* node);
void do_Background(SFNode* node);
void do_Billboard(SFNode* node);
void do_Box(SFNode* node);
void do_Collision(SFNode* node);
void do_Cone(SFNode* node);
void do_Cylinder(SFNode* node);
void do_DirectionalLight(SFNode* node);
void do_ElevationGrid(SFNode* node);
void do_Extrusion(SFNode* node);
void do_Fog(SFNode* node);
void do_Group(SFNode* node);
void do_IndexedFaceSet(SFNode* node);
void do_IndexedLineSet(SFNode* node);
void do_Inline(SFNode* node);
void do_LOD(SFNode* node);
void do_Material(SFNode* node);
void do_NavigationInfo(SFNode* node);
void do_PointLight(SFNode* node);
void do_PointSet(SFNode* node);
void do_Shape(SFNode* node);
void do_Sphere(SFNode* node);
void do_SpotLight(SFNode* node);
void do_Switch(SFNode* node);
void do_Text(SFNode* node);
void do_Transform(SFNode* node);
void do_Viewpoint(SFNode* node);
// X3D's geometry: the triangle and quadrilateral sets (trisets.cpp), LineSet, and the
// Geometry2D nodes (geometry2d.cpp).
void do_X3dFaceSet(SFNode* node);
void do_LineSet(SFNode* node);
void do_Geometry2D(SFNode* node);

// The geometry node types a Shape writes: whether an Appearance's texture is mapped onto
// the node (it has texture coordinates), and whether it may draw lines or points, whose
// radii are worked out from the extent of the scene; null for any other type.
struct GeometryKind {
  const char* type;
  bool mapped;
  bool lines_or_points;
  void (*write)(SFNode*);
};
const GeometryKind* geometry_kind(const char* type);

// Primitives with a texture (primmesh.cpp): Box, Cylinder and Cone as meshes with VRML's
// texture coordinates, the Sphere as POV-Ray's sphere turned so that its uv mapping is
// VRML's. Sizes as do_Box, do_Cylinder and do_Cone take them: half height, radius.
void write_textured_box(const double* size);
void write_textured_cylinder(double h, double r, bool side, bool top, bool bottom);
void write_textured_cone(double h, double r, bool side, bool bottom);
void write_textured_sphere(double radius);

// X3D's visible FALSE on a grouping node (or a Shape): the Shapes within are not drawn,
// while its lights, Viewpoints and the rest take effect as ever. The grouping writers
// hold a HiddenBelow of the node while they write its children.
class HiddenBelow {
public:
  explicit HiddenBelow(SFNode* group);
  ~HiddenBelow();
  HiddenBelow(const HiddenBelow&) = delete;
  HiddenBelow& operator=(const HiddenBelow&) = delete;

  // Whether a grouping node around the node being written hides it.
  static bool here();

private:
  bool hides;
};

// The end of an object that stands alone: one blank, the matrix statement, the material
// text when there is one, and " }\n".
void close_single();

// A Transform's own matrix, and the writing of a grouping node's children under the
// current transformation times `local`.
Matrix transform_matrix(SFNode* node);
void write_children_transformed(SFNode* node, const Matrix& local);

// The one node that a Switch (its choice at whichChoice) or an LOD (its first level)
// writes; null when there is none.
SFNode* switch_choice(SFNode* node);
SFNode* lod_level(SFNode* node);

// The turn of a Billboard's children in its frame (the transformation above it) so that
// its local +Z points at the viewer.
Matrix billboard_rotation(SFNode* node, const Matrix& frame, const Viewer& view);

// The Viewpoint met in the walk whose camera the file takes (-c, or the first); null when
// the walk met none.
const View_transform* written_viewpoint();
// The closing of the union, the comments and the camera after a walk that met a
// Viewpoint; false when no Viewpoint was met.
bool write_viewpoint_camera();
// The closing of the union and the framing camera (-f) after a walk that wrote something
// of finite extent, with the point it looks at as written ("<x,y,z>") and where it stands
// for a square picture; false when there is nothing to frame.
bool write_framing_camera(std::string& look_at, double* location);
// The radii of lines and points that -l and -p do not give, for the camera at `camera`
// with a field of view of `degrees` across the smaller side of the picture, once
// everything is written.
void fill_line_point_radii(const double* camera, double degrees);
// Whether the cross product of the edges u and v (of squared length l2) is only rounding
// noise: the edges are parallel to within 1e-12 of a radian, so the triangle has no
// direction to speak of.
inline bool collinear_edges(double l2, const double* u, const double* v) {
  double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
  double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  double bound = 1e-24 * uu * vv;
  return std::isfinite(bound) && l2 <= bound;
}

// POV-Ray leaves out a triangle whose corners, as written in the file, are collinear,
// and refuses a mesh with no triangle left. The corners are given as written ("<x,y,z>")
// or as numbers, which are taken as they will be written.
bool povray_keeps_triangle(std::string_view a, std::string_view b, std::string_view c);
bool povray_keeps_triangle(const double* a, const double* b, const double* c);
// The same for corners given as POV-Ray reads them from the file.
bool povray_keeps_read_triangle(const double* a, const double* b, const double* c);

// The camera's right vector and angle for a VRML field of view of `degrees`: VRML's
// field of view spans the smaller side of the picture, POV-Ray's angle the width, so
// the angle is worked out by POV-Ray for the picture size it renders.
extern const char* const camera_right;
void write_camera_angle(double degrees);
void write_camera_angle(std::string_view degrees);

// A field's value held to the range lo..hi that the standard gives it; with -v, a value
// outside is reported as "Warning: NODE FIELD VALUE is outside lo to hi; C is used" (or
// "is below lo" when the range has no upper end).
double in_range(double value, double lo, double hi, const char* node, const char* field);

// A colour held to 0..1 (the reader has reported one outside); a part that is not a
// number is 0.
void clamp_colour(const double* in, double* c);

// Text copied into a comment: "/*" and "*/" are split by a blank so the comment stays whole.
std::string comment_safe(std::string_view text);
