// Writers of Transforms, Viewpoints, primitive shapes, grouping nodes and Shapes.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "animation.h"
#include "extent.h"
#include "lights.h"
#include "material.h"
#include "parts.h"
#include "pov.h"

namespace {

// Grouping nodes around the node being written whose visible is FALSE.
int hiding_groups = 0;

// X3D's visible field of a Shape or grouping node; a node without it (VRML97's) is visible.
bool visible(SFNode* node) {
  const nodeField* f = field::present(node, "visible");
  return !(f && f->value && f->value->type == SFBOOL) ||
         static_cast<const SFBool*>(f->value)->value != 0;
}

// Turns parsed VRML nodes into POV-Ray scene text and collects the viewpoints met on the way.
// do_Shape sets up the material and then passes the geometry to do_node; the primitive writers
// record their extent and print either a plain object or its textured form. Grouping nodes recurse
// through write_children, and a Transform points the shared current_transformation at a new
// product while its children are written. The closing code prints that matrix and the shared
// finish. Viewpoints gather on view_transform_stack during this walk, so write_viewpoint_camera
// has to run after it.
double float_field(SFNode* n, const char* name) {
  return static_cast<SFFloat*>(find_field(n, name)->value)->value;
}
bool bool_field(SFNode* n, const char* name) {
  return static_cast<SFBool*>(find_field(n, name)->value)->value != 0;
}
// The pointer leads into the node's own field, so it is good for as long as the node is, and the
// caller must read no more components than the field's type has.
const double* vector_field(SFNode* n, const char* name) {
  // SFVec3f, SFColor and SFRotation keep their components in the same place.
  return static_cast<SFRotation*>(find_field(n, name)->value)->value;
}
SFNode* node_field(SFNode* n, const char* name) {
  return static_cast<SFNode*>(find_field(n, name)->value);
}

// The children of a grouping node, with the DirectionalLights among them lighting them.
void write_children(SFNode* n) {
  const HiddenBelow hidden(n);
  auto* children = static_cast<MFNode*>(find_field(n, "children")->value);
  open_light_scope(children->values, children->count);
  for (int i = 0; i < children->count; ++i) {
    if (i + prefetch_ahead < children->count) prefetch_node(children->values[i + prefetch_ahead]);
    do_node(children->values[i]);
  }
  close_light_scope();
}

// A union of several objects: `members` writes each at the grown indentation.
template <typename F> void write_block(const char* opening, F members) {
  out.blanks(indent) << opening;
  indent += ii;
  members();
  out.blanks(indent) << Placed{written_transformation} << "\n";
  if (!finish.empty()) out.blanks(indent) << finish << "\n";
  indent -= ii;
  out.blanks(indent) << "}\n";
}

// Relies on a new Matrix being the identity, so setting the last column is enough.
Matrix translation_matrix(double x, double y, double z) {
  Matrix m;
  m.at(0, 3) = x;
  m.at(1, 3) = y;
  m.at(2, 3) = z;
  return m;
}

// Text copied into a "//" comment stays on its line.
std::string line_comment_safe(std::string_view text) {
  // A line break in the text would end the comment and leave the rest to be read as scene code.
  // Each break becomes one blank.
  std::string s = comment_safe(text);
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// The affine inverse of a placement, term by term in a fixed order: the order decides
// the sign of zero results.
Matrix viewing_matrix(const Matrix& p) {
  auto a = [&p](int r, int c) { return p.at(r, c); };
  // The determinant of the upper left 3x3 part. It is 0 when, for example, an enclosing Transform
  // scales one axis by 0.
  double D = -a(1, 1) * a(0, 2) * a(2, 0) + a(1, 2) * a(0, 1) * a(2, 0) +
             a(1, 0) * a(0, 2) * a(2, 1) - a(1, 2) * a(0, 0) * a(2, 1) -
             a(1, 0) * a(0, 1) * a(2, 2) + a(0, 0) * a(1, 1) * a(2, 2);
  Matrix v;
  // The isfinite test also catches NaN and overflow, which would otherwise spread into each term
  // through the division.
  if (D == 0 || !std::isfinite(D)) {
    // No inverse: the view keeps the scene's axes and moves the camera to the placement's
    // origin.
    v.at(0, 3) = -a(0, 3);
    v.at(1, 3) = -a(1, 3);
    v.at(2, 3) = -a(2, 3);
    return v;
  }
  // The 3x3 part is the adjugate divided by D, and the last column is minus that inverse applied
  // to the translation. An unrotated placement at (0,0,10) gives D = 1 and a last column of
  // (0,0,-10), which brings the camera to the origin. The bottom row keeps its identity values.
  v.at(0, 0) = (-(a(1, 2) * a(2, 1)) + a(1, 1) * a(2, 2)) / D;
  v.at(0, 1) = (a(2, 1) * a(0, 2) - a(2, 2) * a(0, 1)) / D;
  v.at(0, 2) = (-(a(1, 1) * a(0, 2)) + a(1, 2) * a(0, 1)) / D;
  v.at(0, 3) =
      (a(2, 1) * a(0, 3) * a(1, 2) - a(1, 3) * a(0, 2) * a(2, 1) - a(2, 2) * a(0, 3) * a(1, 1) +
       a(1, 3) * a(0, 1) * a(2, 2) + a(1, 1) * a(0, 2) * a(2, 3) - a(1, 2) * a(0, 1) * a(2, 3)) /
      D;
  v.at(1, 0) = (a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2)) / D;
  v.at(1, 1) = (-(a(0, 2) * a(2, 0)) + a(2, 2) * a(0, 0)) / D;
  v.at(1, 2) = (a(1, 0) * a(0, 2) - a(1, 2) * a(0, 0)) / D;
  v.at(1, 3) =
      (-a(0, 3) * a(1, 2) * a(2, 0) + a(1, 3) * a(0, 2) * a(2, 0) + a(2, 2) * a(0, 3) * a(1, 0) -
       a(1, 3) * a(0, 0) * a(2, 2) - a(1, 0) * a(0, 2) * a(2, 3) + a(0, 0) * a(1, 2) * a(2, 3)) /
      D;
  v.at(2, 0) = (-(a(1, 1) * a(2, 0)) + a(1, 0) * a(2, 1)) / D;
  v.at(2, 1) = (a(0, 1) * a(2, 0) - a(2, 1) * a(0, 0)) / D;
  v.at(2, 2) = (-(a(1, 0) * a(0, 1)) + a(1, 1) * a(0, 0)) / D;
  v.at(2, 3) =
      (a(0, 3) * a(1, 1) * a(2, 0) - a(1, 3) * a(0, 1) * a(2, 0) - a(0, 3) * a(1, 0) * a(2, 1) +
       a(1, 3) * a(0, 0) * a(2, 1) + a(1, 0) * a(0, 1) * a(2, 3) - a(0, 0) * a(1, 1) * a(2, 3)) /
      D;
  return v;
}

// A geometry whose box holds a PointLight or SpotLight does not block it: its object
// casts no shadows. (Lines and points never do.)
void write_around_lights(SFNode* geometry) {
  size_t mark = out.hold();
  Extent before = begin_part();
  do_node(geometry);
  Extent part = end_part(before);
  const std::string& text = out.held_text();
  size_t last = text.rfind('}');
  if (last != std::string::npos && last >= mark && !part.empty() && holds_light(part.lo, part.hi))
    out.insert(last, "no_shadow ");
  out.keep();
}

// The geometry nodes and their writers: surfaces have texture coordinates, Text, lines
// and points none.
constexpr GeometryKind geometry_kinds[] = {
    {"Arc2D", false, true, do_Geometry2D},
    {"ArcClose2D", true, false, do_Geometry2D},
    {"Box", true, false, do_Box},
    {"Circle2D", false, true, do_Geometry2D},
    {"Cone", true, false, do_Cone},
    {"Cylinder", true, false, do_Cylinder},
    {"Disk2D", true, true, do_Geometry2D}, // a circle where innerRadius is outerRadius
    {"ElevationGrid", true, false, do_ElevationGrid},
    {"Extrusion", true, false, do_Extrusion},
    {"IndexedFaceSet", true, false, do_IndexedFaceSet},
    {"IndexedLineSet", false, true, do_IndexedLineSet},
    {"IndexedQuadSet", true, false, do_X3dFaceSet},
    {"IndexedTriangleFanSet", true, false, do_X3dFaceSet},
    {"IndexedTriangleSet", true, false, do_X3dFaceSet},
    {"IndexedTriangleStripSet", true, false, do_X3dFaceSet},
    {"LineSet", false, true, do_LineSet},
    {"PointSet", false, true, do_PointSet},
    {"Polyline2D", false, true, do_Geometry2D},
    {"Polypoint2D", false, true, do_Geometry2D},
    {"QuadSet", true, false, do_X3dFaceSet},
    {"Rectangle2D", true, false, do_Geometry2D},
    {"Sphere", true, false, do_Sphere},
    {"Text", false, false, do_Text},
    {"TriangleFanSet", true, false, do_X3dFaceSet},
    {"TriangleSet", true, false, do_X3dFaceSet},
    {"TriangleSet2D", true, false, do_Geometry2D},
    {"TriangleStripSet", true, false, do_X3dFaceSet},
};

} // namespace

const GeometryKind* geometry_kind(const char* type) {
  for (const GeometryKind& g : geometry_kinds)
    if (is(type, g.type)) return &g;
  return nullptr;
}

HiddenBelow::HiddenBelow(SFNode* group) : hides(!visible(group)) { hiding_groups += hides; }
HiddenBelow::~HiddenBelow() { hiding_groups -= hides; }
bool HiddenBelow::here() { return hiding_groups > 0; }

void close_single() {
  out << ' ' << Placed{written_transformation};
  if (!finish.empty()) out << ' ' << finish;
  out << " }\n";
}

Matrix rotation_matrix(const double* rotation, bool inverse) {
  double x = rotation[0], y = rotation[1], z = rotation[2];
  double angle = inverse ? -rotation[3] : rotation[3];
  Matrix m;
  double len = std::sqrt(x * x + y * y + z * z);
  // An axis of length 0 is no rotation.
  if (!(len > 0) || !std::isfinite(len)) return m;
  x /= len;
  y /= len;
  z /= len;
  // cos and sin of a zero angle (either zero) are 1 and the angle itself, at no cost.
  double c = angle == 0 ? 1 : std::cos(angle), s = angle == 0 ? angle : std::sin(angle);
  double t = 1 - c;
  m.at(0, 0) = t * x * x + c;
  m.at(0, 1) = t * x * y - s * z;
  m.at(0, 2) = t * x * z + s * y;
  m.at(1, 0) = t * x * y + s * z;
  m.at(1, 1) = t * y * y + c;
  m.at(1, 2) = t * y * z - s * x;
  m.at(2, 0) = t * x * z - s * y;
  m.at(2, 1) = t * y * z + s * x;
  m.at(2, 2) = t * z * z + c;
  return m;
}

// A point passes through the factors from right to left. With center (1,0,0), scale 2 on x and no
// rotation or translation, the point (3,0,0) moves to 2, is scaled to 4 and moves back to 5 on x.
Matrix transform_matrix(SFNode* node) {
  const double* tr = vector_field(node, "translation");
  const double* ce = vector_field(node, "center");
  const double* sc = vector_field(node, "scale");
  const double* so = vector_field(node, "scaleOrientation");
  Matrix T = translation_matrix(tr[0], tr[1], tr[2]);
  Matrix C = translation_matrix(ce[0], ce[1], ce[2]);
  Matrix R = rotation_matrix(vector_field(node, "rotation"));
  Matrix SR = rotation_matrix(so);
  Matrix S;
  S.at(0, 0) = sc[0];
  S.at(1, 1) = sc[1];
  S.at(2, 2) = sc[2];
  Matrix nSR = rotation_matrix(so, true);
  Matrix nC = translation_matrix(-ce[0], -ce[1], -ce[2]);
  // T * C * R * SR * S * SR^-1 * C^-1, built from the right.
  return multiply(T, multiply(C, multiply(R, multiply(SR, multiply(S, multiply(nSR, nC))))));
}

void write_children_transformed(SFNode* node, const Matrix& local) {
  Matrix product = multiply(*current_transformation, local);
  Matrix written = multiply(*written_transformation, local);
  Matrix* outer = written_transformation;
  transformation_Stack.add(current_transformation);
  current_transformation = &product;
  written_transformation = &written;
  write_children(node);
  current_transformation = transformation_Stack.current();
  transformation_Stack.remove();
  written_transformation = outer;
}

namespace {

// A Transform with a driven field (-a) declares its frame as a POV-Ray transform of
// clock, its own transformation followed by the placement it stands in, and the objects
// below it are written in that frame. False when nothing of it is driven.
bool write_moving_transform(SFNode* node) {
  static const char* const fields[] = {"translation", "center", "rotation", "scaleOrientation",
                                       "scale"};
  bool moves = false;
  for (const char* f : fields) moves = moves || driven_value(node, f);
  if (!moves) return false;
  std::string name = "Quarzel_frame" + std::to_string(next_frame_number());
  out.blanks(indent) << "#declare " << name << " = transform { ";
  write_moving_transformation(node);
  out << Placed{written_transformation, true} << "}\n";
  Matrix product = multiply(*current_transformation, transform_matrix(node)), written;
  Matrix* outer[2] = {current_transformation, written_transformation};
  std::string outer_frame = std::move(moving_frame);
  current_transformation = &product;
  written_transformation = &written;
  moving_frame = " transform { " + name + " }";
  write_children(node);
  current_transformation = outer[0];
  written_transformation = outer[1];
  moving_frame = std::move(outer_frame);
  return true;
}

} // namespace

void do_Transform(SFNode* node) {
  if (animated() && write_moving_transform(node)) return;
  write_children_transformed(node, transform_matrix(node));
}

// The camera angle in degrees for a fieldOfView, which VRML holds within 0 to pi: one
// outside is reported with -v and the default used in its place (pi's neighbourhood for
// one from pi up). POV-Ray refuses 180 degrees, which the six digits of an angle just
// below pi round to, so the angle stops short of it.
double view_angle(double fov) {
  constexpr double DEFAULT_FOV = 0.785398, LARGEST_ANGLE = 179.99;
  const double pi = std::numbers::pi;
  // The negated test sends NaN here too, and the fov >= pi test below is then false, so NaN gets
  // the default. A value of 3.2 gets 179.99 degrees, and 0 or -1 gets about 45.
  if (!(fov > 0 && fov < pi)) {
    double used = fov >= pi ? LARGEST_ANGLE / 57.29577951308232 : DEFAULT_FOV;
    if (verbose)
      err("Warning: Viewpoint fieldOfView ", fov, " is outside 0 to ", pi, "; ", used,
          " is used\n");
    fov = used;
  }
  // The cap also works on values inside the range: 3.1415 would give about 179.995 degrees and
  // comes out as 179.99.
  return std::min(57.29577951308232 * fov, LARGEST_ANGLE);
}

void do_Viewpoint(SFNode* node) {
  const double* p = vector_field(node, "position");
  Matrix pos = translation_matrix(p[0], p[1], p[2]);
  Matrix orient = rotation_matrix(vector_field(node, "orientation"));
  View_transform& v = view_transform_stack.emplace_back();
  v.placement = multiply(*current_transformation, multiply(pos, orient));
  v.angle = view_angle(float_field(node, "fieldOfView"));
  v.description =
      line_comment_safe(static_cast<SFString*>(find_field(node, "description")->value)->value);
  if (!animated()) return;
  // A Viewpoint that moves, or stands in a frame that does (-a), declares its placement.
  if (const char* fov = driven_value(node, "fieldOfView")) v.field_of_view = fov;
  if (moving_frame.empty() && !driven_value(node, "position") && !driven_value(node, "orientation"))
    return;
  v.moving = "Quarzel_view" + std::to_string(next_frame_number());
  out.blanks(indent) << "#declare " << v.moving << " = transform { ";
  write_animated_turn(node, "orientation");
  out << "translate ";
  write_animated_value(node, "position");
  out << ' ' << Placed{written_transformation, true} << "}\n";
}

const View_transform* written_viewpoint() {
  const std::vector<View_transform>& views = view_transform_stack;
  size_t k = camera_option > 0 ? static_cast<size_t>(camera_option - 1) : 0;
  if (views.empty()) return nullptr;
  return &views[k < views.size() ? k : 0];
}

bool write_viewpoint_camera() {
  const View_transform* chosen = written_viewpoint();
  if (!chosen) return false;
  Matrix V = viewing_matrix(chosen->placement);
  out << "\n// This matrix is for viewing only; remove it to leave\n"
      << "// objects at their world coordinates as specified in the VRML file\n";
  if (chosen->moving.empty())
    out.blanks(indent) << &V;
  else
    out.blanks(indent) << "transform { " << chosen->moving << " inverse }";
  out << "\n\n}\n\n"
      << "// Note that the camera used here defines a right-handed universe\n"
      << "// (to change view, substitute above matrix, and camera angle)\n\n";
  for (const View_transform& v : view_transform_stack) {
    Matrix other = viewing_matrix(v.placement);
    out << "// for Viewpoint \"" << v.description << "\"\n"
        << "// to view = " << &other << "\n"
        << "// angle = ";
    write_camera_angle(v.angle);
    out << "\n\n";
  }
  out << "camera {              // for " << chosen->description << "\n"
      << "  location <0,0,0>\n"
      << "  look_at <0,0,-1>\n"
      << "  sky <0,1,0>\n"
      << "  up <0,1,0>\n"
      << "  " << camera_right << "\n"
      << "  angle ";
  if (chosen->field_of_view.empty()) {
    write_camera_angle(chosen->angle);
  } else {
    // fieldOfView as view_angle() takes it: the default outside 0 to pi.
    const std::string& f = chosen->field_of_view;
    write_camera_angle("(" + f + " > 0 & " + f + " < pi ? min(degrees(" + f + "), 179.99) : 45)");
  }
  out << "\n}\n\n";
  return true;
}

void do_Box(SFNode* node) {
  const double* s = vector_field(node, "size");
  // VRML gives full edge lengths and the corners need halves: size 2 4 6 gives <1,2,3> and
  // <-1,-2,-3>.
  double x = s[0] / 2, y = s[1] / 2, z = s[2] / 2;
  const double lo[3] = {-x, -y, -z}, hi[3] = {x, y, z};
  // The extent is recorded before the textured branch returns, so both forms of the box count.
  extent_box(lo, hi);
  if (shape_textured()) return write_textured_box(s);
  out.blanks(indent) << "box { <" << x << ',' << y << ',' << z << ">, <" << -x << ',' << -y << ','
                     << -z << '>';
  close_single();
}

void do_Sphere(SFNode* node) {
  const double centre[3] = {0, 0, 0};
  extent_sphere(centre, float_field(node, "radius"));
  if (shape_textured()) return write_textured_sphere(float_field(node, "radius"));
  out.blanks(indent) << "sphere { <0,0,0>, " << float_field(node, "radius");
  close_single();
}

void do_Cone(SFNode* node) {
  // The height is halved because the cone is centred on the origin: height 2 runs from the apex at
  // y = 1 to the base at y = -1.
  double H = float_field(node, "height") / 2, R = float_field(node, "bottomRadius");
  // A cone of height 0 is flat: POV-Ray refuses a cone whose two ends meet, and its
  // side has no area anyway.
  bool side = bool_field(node, "side") && H != 0, bottom = bool_field(node, "bottom");
  const double apex[3] = {0, H, 0}, base[3] = {0, -H, 0}, axis[3] = {0, 1, 0};
  // Without a side the apex is not drawn, so it must not enlarge the extent.
  if (side) extent_point(apex);
  if (side || bottom) extent_disc(base, axis, R);
  if (shape_textured()) return write_textured_cone(H, R, side, bottom);
  if (side) {
    out.blanks(indent) << "cone { <0," << H << ",0>, 0, <0," << -H << ",0>, " << R;
    if (!bottom) out << " open";
  } else if (bottom) {
    out.blanks(indent) << "disc { <0," << -H << ",0>, <0,1,0>, " << R;
  } else {
    return;
  }
  close_single();
}

void do_Cylinder(SFNode* node) {
  double H = float_field(node, "height") / 2, R = float_field(node, "radius");
  // A cylinder of height 0 is flat: only its caps are written (POV-Ray refuses a
  // cylinder whose two ends meet).
  bool side = bool_field(node, "side") && H != 0, top = bool_field(node, "top");
  bool bottom = bool_field(node, "bottom");
  const double top_centre[3] = {0, H, 0}, bottom_centre[3] = {0, -H, 0}, axis[3] = {0, 1, 0};
  if (side || top) extent_disc(top_centre, axis, R);
  if (side || bottom) extent_disc(bottom_centre, axis, R);
  if (shape_textured()) return write_textured_cylinder(H, R, side, top, bottom);
  // These three leave their object open, because a member of a union needs a plain brace while a
  // lone object is finished by close_single.
  auto mantle = [&] {
    out.blanks(indent) << "cylinder { <0," << H << ",0>, <0," << -H << ",0>, " << R;
  };
  auto top_cap = [&] { out.blanks(indent) << "disc { <0," << H << ",0>, <0,1,0>, " << R; };
  auto bottom_cap = [&] { out.blanks(indent) << "disc { <0," << -H << ",0>, <0,-1,0>, " << R; };
  // POV-Ray's "open" removes both caps at once, so a side with exactly one cap needs an open
  // cylinder joined with a disc. A side with both caps or neither is a single cylinder further
  // down.
  if (side && (top != bottom)) {
    write_block("union {\n", [&] {
      mantle();
      out << " open }\n";
      top ? top_cap() : bottom_cap();
      out << " }\n";
    });
  } else if (!side && top && bottom) {
    write_block("union {\n", [&] {
      top_cap();
      out << " }\n";
      bottom_cap();
      out << " }\n";
    });
  } else if (side) {
    mantle();
    if (!top) out << " open";
    close_single();
  } else if (top) {
    top_cap();
    close_single();
  } else if (bottom) {
    bottom_cap();
    close_single();
  }
}

void do_Group(SFNode* node) { write_children(node); }
void do_Collision(SFNode* node) { write_children(node); }

void do_Inline(SFNode* node) {
  // An Inline that was never loaded has no children to write.
  if (MFNode* children = children_of(node); children && !place_inline(children))
    write_children(node);
}

void do_Shape(SFNode* node) {
  if (hiding_groups > 0 || !visible(node)) return;
  reset_material();
  SFNode* appearance = node_field(node, "appearance");
  if (appearance && node_type(appearance) != NodeType::Appearance) {
    err("Internal error: somehow got a non-Appearance node in the\n",
        "appearance field of Shape\n");
    return;
  }
  if (!appearance && verbose) err("Warning: NULL appearance in Shape node\n");
  SFNode* geometry = node_field(node, "geometry");
  if (!geometry) {
    if (verbose) err("Warning: NULL geometry in Shape node\n");
    return;
  }
  const GeometryKind* kind = geometry_kind(geometry->type_name);
  if (!kind) {
    if (verbose)
      err(geometry->type_name, " is either not a Shape geometry, or not yet implemented...\n");
    return;
  }
  const bool mapped = kind->mapped;
  shape_material(appearance, mapped);
  if (mapped && has_light_locations() && !declaring_part())
    write_around_lights(geometry);
  else
    do_node(geometry);
  reset_material();
}
