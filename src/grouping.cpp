// Writers of the grouping nodes that choose or turn their children: Switch writes its
// chosen child, LOD its first level, Billboard its children turned towards the camera.
// (Anchor writes its children as Group does.)
#include <cmath>

#include "lights.h"
#include "pov.h"

namespace {

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const double* a, const double* b, double* c) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

// Scales v to length 1; false (v unchanged) when it has no direction to speak of compared
// with `reference`, the length of the vectors it was made from.
bool normalize(double* v, double reference) {
  double len = std::sqrt(dot(v, v));
  if (!(len > 1e-12 * reference) || !std::isfinite(len)) return false;
  for (int i = 0; i < 3; ++i) v[i] /= len;
  return true;
}

// The world vector w in the coordinates of the frame's linear part (columns c0, c1, c2):
// row i of the inverse is c(i+1) x c(i+2) over the determinant. False for a flat frame.
bool to_local(const Matrix& frame, const double* w, double* local) {
  double c[3][3];
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < 3; ++r) c[k][r] = frame.at(r, k);
  double rows[3][3];
  for (int k = 0; k < 3; ++k) cross(c[(k + 1) % 3], c[(k + 2) % 3], rows[k]);
  double det = dot(c[0], rows[0]);
  if (det == 0 || !std::isfinite(det)) return false;
  for (int k = 0; k < 3; ++k) local[k] = dot(rows[k], w) / det;
  return true;
}

// The rotation about `axis` (length 1) that takes the part of local +Z across the axis
// onto the part of `to_viewer` across it; the identity when either part vanishes.
Matrix turn_about_axis(const double* axis, const double* to_viewer) {
  const double z[3] = {0, 0, 1};
  double a = dot(to_viewer, axis), b = axis[2];
  double w[3], zp[3];
  for (int i = 0; i < 3; ++i) {
    w[i] = to_viewer[i] - a * axis[i];
    zp[i] = z[i] - b * axis[i];
  }
  if (!normalize(w, std::sqrt(dot(to_viewer, to_viewer))) || !normalize(zp, 1)) return Matrix();
  double n[3];
  cross(zp, w, n);
  double rotation[4] = {axis[0], axis[1], axis[2], std::atan2(dot(axis, n), dot(zp, w))};
  return rotation_matrix(rotation);
}

// The rotation whose +Z points along `to_viewer` and whose +Y lies along the viewer's up
// as far as it is across that line; the identity when the two are parallel.
Matrix face_viewer(const double* to_viewer, const double* up) {
  double z[3] = {to_viewer[0], to_viewer[1], to_viewer[2]};
  if (!normalize(z, 1)) return Matrix();
  double u = dot(up, z), y[3];
  for (int i = 0; i < 3; ++i) y[i] = up[i] - u * z[i];
  double x[3];
  if (!normalize(y, std::sqrt(dot(up, up)))) return Matrix();
  cross(y, z, x);
  Matrix m;
  for (int r = 0; r < 3; ++r) {
    m.at(r, 0) = x[r];
    m.at(r, 1) = y[r];
    m.at(r, 2) = z[r];
  }
  return m;
}

} // namespace

SFNode* switch_choice(SFNode* node) {
  auto* choice = field_value<MFNode>(node, "choice");
  int which = field_value<SFInt32>(node, "whichChoice")->value;
  return which >= 0 && which < choice->count ? choice->values[which] : nullptr;
}

SFNode* lod_level(SFNode* node) {
  auto* level = field_value<MFNode>(node, "level");
  return level->count > 0 ? level->values[0] : nullptr;
}

Matrix billboard_rotation(SFNode* node, const Matrix& frame, const Viewer& view) {
  // Everything is worked out in the Billboard's own coordinates, where its axis is given.
  double eye[3], to_viewer[3], up[3];
  for (int i = 0; i < 3; ++i) eye[i] = view.position[i] - (view.distant ? 0 : frame.at(i, 3));
  if (!to_local(frame, eye, to_viewer) || !to_local(frame, view.up, up)) return Matrix();
  double axis[3];
  const double* given = field_value<SFVec3f>(node, "axisOfRotation")->value;
  for (int i = 0; i < 3; ++i) axis[i] = given[i];
  if (given[0] == 0 && given[1] == 0 && given[2] == 0) return face_viewer(to_viewer, up);
  if (!normalize(axis, 0)) return Matrix();
  return turn_about_axis(axis, to_viewer);
}

namespace {

// The one child drawn of a Switch or LOD is the only one a DirectionalLight among its
// siblings could light.
void write_only_child(SFNode* child) {
  if (!child) return;
  open_light_scope(&child, 1);
  do_node(child);
  close_light_scope();
}

} // namespace

void do_Switch(SFNode* node) {
  const HiddenBelow hidden(node);
  write_only_child(switch_choice(node));
}

void do_LOD(SFNode* node) {
  const HiddenBelow hidden(node);
  write_only_child(lod_level(node));
}

void do_Billboard(SFNode* node) {
  write_children_transformed(node, billboard_rotation(node, *current_transformation, viewer));
}
