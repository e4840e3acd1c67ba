// Extrusion to triangle mesh.
//
// The cross-section is placed in the spine-aligned cross-section plane (SCP) of every
// spine point; neighbouring sections are joined by two triangles per cross-section
// segment, and the ends are closed by fans (with convex FALSE, by the crossSection's ears,
// ear clipping). Every check comes first: a node that fails
// writes nothing. The triangles then go to the mesh builder while they are made, one strip
// after the other. A corner normal needs only the face normals of the strips on both sides
// of its section (and of a cap at the ends), so only three sections and three strips are
// kept at a time: memory grows with the cross-section, not with the spine. The point at
// the centre of a cap's fan is shared by every triangle of the cap; the face normals
// around each point of a cap that very many triangles share are summed once for all of
// them (LargeFan).
//
// Triangle order, for n spine points and ncs cross-section points: strip i (between
// sections i and i + 1) holds for each segment j the triangles
//   A = ((i, j), (i, j+1), (i+1, j))  and  B = ((i, j+1), (i+1, j+1), (i+1, j)),
// each corner a pair (section, cross-section point); then the begin cap's triangles
// ((0, a), (0, c), (0, b)) and the end cap's ((n-1, a), (n-1, b), (n-1, c)), for the cap's
// k-th triangle (a, b, c): (0, k+1, k+2) in the fan, an ear in the crossSection's order.
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "earclip.h"
#include "material.h"
#include "meshbuild.h"
#include "pov.h"

namespace {

struct Vec {
  double x, y, z;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator-(Vec a) { return {-a.x, -a.y, -a.z}; }
Vec cross(Vec u, Vec v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// An axis is undefined when its squared length is below 1e-12.
bool undefined(Vec a) { return dot(a, a) < 1e-12; }
Vec normalised(Vec a) {
  double l = std::sqrt(dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
// The rotation by angle a about the unit axis u, right-handed, for column vectors.
struct Rotation {
  double m[3][3];
};
Rotation rotation(Vec u, double a) {
  double ux = u.x, uy = u.y, uz = u.z;
  double c = std::cos(a), s = std::sin(a), t = 1 - c;
  return {{{ux * ux * t + c, ux * uy * t - uz * s, ux * uz * t + uy * s},
           {ux * uy * t + uz * s, uy * uy * t + c, uy * uz * t - ux * s},
           {ux * uz * t - uy * s, uy * uz * t + ux * s, uz * uz * t + c}}};
}
Vec apply(const Rotation& R, Vec p) {
  const auto& m = R.m;
  return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z,
          m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
          m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
}

// A face normal; (0,0,0) for a triangle whose corners are collinear, which has none.
using Normal = std::array<double, 3>;
bool none(const Normal& f) { return f[0] == 0 && f[1] == 0 && f[2] == 0; }

class ExtrusionWriter {
public:
  explicit ExtrusionWriter(SFNode* node);
  // The checks, warnings and the frame set-up; false after an error message.
  bool prepare();
  // The scratch storage; false (after the message) when memory ran out.
  bool reserve();
  void write();

private:
  Vec spine_point(int i) const { return {S[3 * i], S[3 * i + 1], S[3 * i + 2]}; }
  bool fail(const char* message) const {
    err("Yikes! Problem with Extrusion: ", message, "\n");
    return false;
  }
  Vec y_difference(int i) const;
  Vec z_axis(int i) const;
  Vec interior_z(int i) const;
  void next_frame(int i, Vec& X, Vec& Y, Vec& Z);
  void place(int i, const Vec& X, const Vec& Y, const Vec& Z);

  // The caps' face normals, and the fans around the cap's busy points.
  struct Cap {
    std::vector<Normal> normals;
    std::vector<LargeFan> fans; // around busy_points[k]
    bool large = false;         // the fans are built
  };
  void cut_caps();
  template <typename F> void strip_normals_around(int s, int j, F take);
  std::vector<Vec>& section(int i) { return i == 0 ? first_section : sections[i % 3]; }
  std::vector<Normal>& strip(int i) { return i == 0 ? first_strip : strips[i % 3]; }
  Cap* cap_at(int s) {
    return s == 0 && begin_cap ? &caps[0] : s == n - 1 && end_cap ? &caps[1] : nullptr;
  }
  Normal face(const Vec& P0, const Vec& P1, const Vec& P2) const;
  void strip_normals(int i);
  void cap_normals(int s);
  void centre_fan(int s);
  void corner_normal(const Normal* F, int s, int j, double* N);
  void make_triangles(MeshWriter& writer);
  void add_triangle(MeshWriter& writer, const Normal* F, int s0, int j0, int s1, int j1, int s2,
                    int j2, bool on_cap = false);
  void map_corner(int s, int j, bool on_cap, double* uv) const;
  void prepare_mapping();
  void add_strip(MeshWriter& writer, int i);
  void add_cap(MeshWriter& writer, int s);

  // The node's fields.
  const double* cs;
  int ncs;
  const double* orientation;
  int no;
  const double* scale;
  int nsc;
  const double* S;
  int n;
  bool ccw, begin_cap, end_cap, convex, solid, smooth;
  double crease_cos;

  bool textured = false;
  // The caps' texture square: its low corner and its side.
  double cap_low[2] = {0, 0}, cap_side = 0;

  bool closed_cs = false, closed_spine = false;
  int per_cap = 0; // triangles in each cap that is on
  // The points that more than LargeFan::from of a cap's triangles share, and for each
  // point its number among them (-1 for the others).
  static std::vector<int32_t> busy_points, busy_index;
  bool straight = false;
  Vec straight_x{}, straight_y{}, straight_z{};
  Vec first_z{};                 // Z of spine point 0 after filling
  Vec filled_z{}, corrected_z{}; // Z of the previous spine point, before and after turning

  // The placed cross-sections and the strips' face normals (two per segment, A then B).
  static std::vector<Vec> sections[3], first_section;
  static std::vector<Normal> strips[3], first_strip;
  static Cap caps[2]; // begin, end
  static std::vector<double> gathered;
  // The caps' triangles as crossSection points, three each; and for each point p the caps'
  // triangles at it, in triangle order: cap_at_point[cap_first[p] .. cap_first[p + 1]).
  static std::vector<int32_t> cap_corners, cap_first, cap_at_point;
  static std::vector<double> plane_points;
  static std::vector<int> plane_index;
};

std::vector<Vec> ExtrusionWriter::sections[3], ExtrusionWriter::first_section;
std::vector<Normal> ExtrusionWriter::strips[3], ExtrusionWriter::first_strip;
ExtrusionWriter::Cap ExtrusionWriter::caps[2];
std::vector<double> ExtrusionWriter::gathered;
std::vector<int32_t> ExtrusionWriter::cap_corners, ExtrusionWriter::cap_first,
    ExtrusionWriter::cap_at_point;
std::vector<double> ExtrusionWriter::plane_points;
std::vector<int32_t> ExtrusionWriter::busy_points, ExtrusionWriter::busy_index;
std::vector<int> ExtrusionWriter::plane_index;

template <typename T> T* field(SFNode* node, const char* name) {
  return static_cast<T*>(find_field(node, name)->value);
}

ExtrusionWriter::ExtrusionWriter(SFNode* node) {
  auto* c = field<MFVec2f>(node, "crossSection");
  auto* o = field<MFRotation>(node, "orientation");
  auto* sc = field<MFVec2f>(node, "scale");
  auto* sp = field<MFVec3f>(node, "spine");
  cs = c->values;
  ncs = c->count;
  orientation = o->values;
  no = o->count;
  scale = sc->values;
  nsc = sc->count;
  S = sp->values;
  n = sp->count;
  ccw = field<SFBool>(node, "ccw")->value != 0;
  begin_cap = field<SFBool>(node, "beginCap")->value != 0;
  end_cap = field<SFBool>(node, "endCap")->value != 0;
  convex = field<SFBool>(node, "convex")->value != 0;
  solid = field<SFBool>(node, "solid")->value != 0;
  double crease = field<SFFloat>(node, "creaseAngle")->value;
  smooth = crease > 0;
  crease_cos = std::cos(crease);
}

// The difference whose direction is the Y axis of the SCP at spine point i.
Vec ExtrusionWriter::y_difference(int i) const {
  if (i >= 1 && i <= n - 2) return spine_point(i + 1) - spine_point(i - 1);
  if (closed_spine) return spine_point(1) - spine_point(n - 2);
  if (i == 0) return spine_point(1) - spine_point(0);
  return spine_point(n - 1) - spine_point(n - 2);
}

// The normal of the spine's bend at interior point i; unit length when defined.
Vec ExtrusionWriter::interior_z(int i) const {
  Vec p = spine_point(i);
  Vec z = cross(spine_point(i + 1) - p, spine_point(i - 1) - p);
  return undefined(z) ? z : normalised(z);
}

// The Z axis of spine point i before undefined axes are filled in.
Vec ExtrusionWriter::z_axis(int i) const {
  if (i >= 1 && i <= n - 2) return interior_z(i);
  if (closed_spine) {
    Vec p = spine_point(0);
    Vec z = cross(spine_point(1) - p, spine_point(n - 2) - p);
    return undefined(z) ? z : normalised(z);
  }
  // An open end takes the axis of its neighbour; a spine of two points has none.
  if (n == 2) return {0, 0, 0};
  return interior_z(i == 0 ? 1 : n - 2);
}

bool ExtrusionWriter::prepare() {
  if (ncs > 0) {
    const double* last = cs + 2 * (ncs - 1);
    closed_cs = std::fabs(cs[0] - last[0]) < 0.000001 && std::fabs(cs[1] - last[1]) < 0.000001;
  }
  if (n < 2) return fail("need at least 2 spine points");
  const double* end = S + 3 * (n - 1);
  closed_spine = std::fabs(S[0] - end[0]) < 0.000001 && std::fabs(S[1] - end[1]) < 0.000001 &&
                 std::fabs(S[2] - end[2]) < 0.000001;
  // One value serves every spine point; otherwise there must be one for each.
  if (nsc == 0 || (nsc > 1 && nsc < n)) return fail("not enough scale vectors");
  if (no == 0 || (no > 1 && no < n)) return fail("not enough orientation vectors");
  if (ncs == 0) return fail("need at least 1 cross-section point");

  if (verbose && solid) err("Warning: all polygons being used despite Extrusion being solid.\n");

  for (int i = 1; i <= n - 2; ++i)
    if (undefined(y_difference(i))) return fail("spine points i+1 and i-1 can't be the same point");
  if (closed_spine) {
    if (undefined(y_difference(0))) return fail("spine points 1 and n-2 can't be the same point");
  } else {
    if (undefined(y_difference(0))) return fail("spine points 1 and 0 can't be the same point");
    if (undefined(y_difference(n - 1)))
      return fail("spine points n-1 and n-2 can't be the same point");
  }

  // An undefined Z axis at the first point takes the first defined one; the others
  // later take the one before them. With none defined the spine is straight.
  straight = true;
  for (int i = 0; i < n && straight; ++i) {
    Vec z = z_axis(i);
    if (!undefined(z)) {
      first_z = z;
      straight = false;
    }
  }
  if (straight) {
    // One frame for every point: the Y axis turned onto the spine's direction.
    Vec d = spine_point(n - 1) - spine_point(0);
    Vec w{d.z, 0, -d.x};
    if (undefined(w)) {
      bool down = d.y < 0;
      straight_x = {down ? -1.0 : 1.0, 0, 0};
      straight_y = {0, down ? -1.0 : 1.0, 0};
      straight_z = {0, 0, 1};
    } else {
      d = normalised(d);
      double cy = d.y > 1 ? 1 : d.y < -1 ? -1 : d.y;
      Rotation R = rotation(normalised(w), std::acos(cy));
      straight_x = {R.m[0][0], R.m[1][0], R.m[2][0]};
      straight_y = {R.m[0][1], R.m[1][1], R.m[2][1]};
      straight_z = {R.m[0][2], R.m[1][2], R.m[2][2]};
    }
  }
  per_cap = (closed_cs ? ncs - 3 : ncs - 2);
  if (per_cap < 0) per_cap = 0;
  textured = shape_textured();
  return true;
}

void ExtrusionWriter::prepare_mapping() {
  double low[2] = {cs[0], cs[1]}, high[2] = {cs[0], cs[1]};
  for (int j = 1; j < ncs; ++j)
    for (int r = 0; r < 2; ++r) {
      low[r] = std::min(low[r], cs[2 * j + r]);
      high[r] = std::max(high[r], cs[2 * j + r]);
    }
  cap_low[0] = low[0];
  cap_low[1] = low[1];
  cap_side = std::max(high[0] - low[0], high[1] - low[1]);
}

// S runs from 0 at the first crossSection point to 1 at the last, T from 0 at the first
// spine point to 1 at the last, in equal steps from point to point (as VRML browsers take
// them, whatever the lengths between the points). A cap takes its texture from the
// crossSection's bounding square: S along x, T along z.
void ExtrusionWriter::map_corner(int s, int j, bool on_cap, double* uv) const {
  if (on_cap) {
    const bool flat = !(cap_side > 0) || !std::isfinite(cap_side);
    uv[0] = flat ? 0 : (cs[2 * j] - cap_low[0]) / cap_side;
    uv[1] = flat ? 0 : (cs[2 * j + 1] - cap_low[1]) / cap_side;
  } else {
    uv[0] = ncs > 1 ? double(j) / (ncs - 1) : 0;
    uv[1] = double(s) / (n - 1);
  }
}

// The caps' triangles: the fan around point 0, or with convex FALSE the crossSection cut
// into ears (a crossSection that crosses itself or has no area keeps the fan, with a -v
// note); then the triangles at each point.
void ExtrusionWriter::cut_caps() {
  const int m = per_cap + 2; // the points of a cap: a closed crossSection's last is its first
  cap_corners.clear();
  bool cut = false;
  if (!convex && m > 3) {
    plane_points.resize(3 * size_t(m));
    plane_index.resize(size_t(m));
    for (int j = 0; j < m; ++j) {
      plane_points[3 * size_t(j)] = cs[2 * j];
      plane_points[3 * size_t(j) + 1] = 0;
      plane_points[3 * size_t(j) + 2] = cs[2 * j + 1];
      plane_index[size_t(j)] = j;
    }
    cut = ear_clip(plane_points.data(), plane_index.data(), m, cap_corners);
    if (!cut && verbose)
      err("Note: Extrusion crossSection crosses itself or has no area; its caps are fans\n");
  }
  if (!cut)
    for (int k = 0; k < per_cap; ++k) cap_corners.insert(cap_corners.end(), {0, k + 1, k + 2});
  cap_first.assign(size_t(m) + 1, 0);
  for (int32_t c : cap_corners) ++cap_first[size_t(c) + 1];
  for (int j = 0; j < m; ++j) cap_first[size_t(j) + 1] += cap_first[size_t(j)];
  cap_at_point.resize(cap_corners.size());
  std::vector<int32_t> next(cap_first.begin(), cap_first.end() - 1);
  for (size_t i = 0; i < cap_corners.size(); ++i)
    cap_at_point[size_t(next[size_t(cap_corners[i])]++)] = int32_t(i / 3);
  busy_points.clear();
  busy_index.assign(size_t(m), -1);
  for (int j = 0; j < m; ++j)
    if (cap_first[size_t(j) + 1] - cap_first[size_t(j)] > LargeFan::from) {
      busy_index[size_t(j)] = int32_t(busy_points.size());
      busy_points.push_back(j);
    }
}

bool ExtrusionWriter::reserve() {
  try {
    if (textured) prepare_mapping();
    busy_points.clear(); // from another node's caps
    busy_index.clear();
    if ((begin_cap || end_cap) && per_cap > 0) cut_caps();
    size_t points = static_cast<size_t>(ncs);
    for (auto* s : {&sections[0], &sections[1], &sections[2], &first_section}) s->resize(points);
    if (smooth) {
      size_t per_strip = 2 * (points - 1);
      for (auto* v : {&strips[0], &strips[1], &strips[2], &first_strip}) v->resize(per_strip);
      caps[0].normals.resize(begin_cap ? per_cap : 0);
      caps[1].normals.resize(end_cap ? per_cap : 0);
      // A busy point's fan holds the cap's triangles at it and three of the strip beside it.
      for (Cap& cap : caps) cap.fans.resize(busy_points.size());
      for (size_t k = 0; k < busy_points.size(); ++k) {
        const size_t j = size_t(busy_points[k]);
        const size_t around = size_t(cap_first[j + 1] - cap_first[j]) + 3;
        if (gathered.capacity() < 3 * around) gathered.reserve(3 * around);
        for (Cap& cap : caps) cap.fans[k].reserve(around);
      }
    }
  } catch (const std::bad_alloc&) {
    err("Ran out of memory\n");
    return false;
  } catch (const std::length_error&) {
    err("Ran out of memory\n");
    return false;
  }
  return true;
}

// The SCP axes of spine point i; called for i = 0, 1, ... in order.
void ExtrusionWriter::next_frame(int i, Vec& X, Vec& Y, Vec& Z) {
  if (straight) {
    X = straight_x;
    Y = straight_y;
    Z = straight_z;
    return;
  }
  Y = normalised(y_difference(i));
  if (i == 0) {
    filled_z = corrected_z = first_z;
  } else {
    Vec z = z_axis(i);
    if (!undefined(z)) filled_z = z;
    // Neighbouring Z axes point to the same side.
    corrected_z = dot(filled_z, corrected_z) < 0 ? -filled_z : filled_z;
  }
  Z = corrected_z;
  X = cross(Y, Z);
}

// The cross-section scaled, turned by its orientation about an axis read in the SCP,
// and moved to spine point i.
void ExtrusionWriter::place(int i, const Vec& X, const Vec& Y, const Vec& Z) {
  const double* sc = scale + 2 * (nsc > 1 ? i : 0);
  const double* o = orientation + 4 * (no > 1 ? i : 0);
  Vec w{o[0] * X.x + o[1] * Y.x + o[2] * Z.x, o[0] * X.y + o[1] * Y.y + o[2] * Z.y,
        o[0] * X.z + o[1] * Y.z + o[2] * Z.z};
  double l = std::sqrt(dot(w, w));
  // An axis of length 0 is no rotation.
  bool turn = l > 0 && std::isfinite(l);
  Rotation R{};
  if (turn) R = rotation({w.x / l, w.y / l, w.z / l}, o[3]);
  Vec s = spine_point(i);
  std::vector<Vec>& sec = section(i);
  for (int j = 0; j < ncs; ++j) {
    double x = cs[2 * j], z = cs[2 * j + 1];
    Vec p{X.x * x * sc[0] + Z.x * z * sc[1], X.y * x * sc[0] + Z.y * z * sc[1],
          X.z * x * sc[0] + Z.z * z * sc[1]};
    if (turn) p = apply(R, p);
    sec[j] = {p.x + s.x, p.y + s.y, p.z + s.z};
  }
}

Normal ExtrusionWriter::face(const Vec& P0, const Vec& P1, const Vec& P2) const {
  const double a[3] = {P0.x, P0.y, P0.z}, b[3] = {P1.x, P1.y, P1.z}, c[3] = {P2.x, P2.y, P2.z};
  Normal f;
  if (!face_normal(a, b, c, ccw, f.data())) f = {0, 0, 0};
  return f;
}

void ExtrusionWriter::strip_normals(int i) {
  const std::vector<Vec>& a = section(i);
  const std::vector<Vec>& b = section(i + 1);
  Normal* F = strip(i).data();
  for (int j = 0; j + 1 < ncs; ++j) {
    F[2 * j] = face(a[j], a[j + 1], b[j]);
    F[2 * j + 1] = face(a[j + 1], b[j + 1], b[j]);
  }
}

void ExtrusionWriter::cap_normals(int s) {
  const std::vector<Vec>& p = section(s);
  std::vector<Normal>& normals = cap_at(s)->normals;
  for (int k = 0; k < per_cap; ++k) {
    const int32_t* t = &cap_corners[3 * size_t(k)];
    normals[k] = s == 0 ? face(p[t[0]], p[t[2]], p[t[1]]) : face(p[t[0]], p[t[1]], p[t[2]]);
  }
}

// The face normals of the strips at point (s, j), in triangle order, to `take`: strip
// s - 1: B of segment j - 1, A and B of segment j; strip s: A and B of segment j - 1, A of
// segment j.
template <typename F> void ExtrusionWriter::strip_normals_around(int s, int j, F take) {
  if (s >= 1) {
    const Normal* st = strip(s - 1).data();
    if (j >= 1) take(st + 2 * (j - 1) + 1);
    if (j <= ncs - 2) {
      take(st + 2 * j);
      take(st + 2 * j + 1);
    }
  }
  if (s <= n - 2) {
    const Normal* st = strip(s).data();
    if (j >= 1) {
      take(st + 2 * (j - 1));
      take(st + 2 * (j - 1) + 1);
    }
    if (j <= ncs - 2) take(st + 2 * j);
  }
}

// The fans of the busy points of the cap at section s: the face normals around each, in
// triangle order: those of the strip next to it, then the cap's. Once the strip's normals
// are known.
void ExtrusionWriter::centre_fan(int s) {
  Cap& cap = *cap_at(s);
  cap.large = !busy_points.empty();
  auto take = [](const Normal* G) {
    if (!none(*G)) gathered.insert(gathered.end(), G->begin(), G->end());
  };
  for (size_t k = 0; k < busy_points.size(); ++k) {
    const int j = busy_points[k];
    gathered.clear();
    strip_normals_around(s, j, take);
    for (int32_t i = cap_first[size_t(j)]; i < cap_first[size_t(j) + 1]; ++i)
      take(&cap.normals[size_t(cap_at_point[size_t(i)])]);
    cap.fans[k].build(gathered.data(), gathered.size() / 3);
  }
}

// The normal at corner (s, j) of the triangle whose face normal is F, by the crease angle:
// the face normals around (s, j) are taken in triangle order.
void ExtrusionWriter::corner_normal(const Normal* F, int s, int j, double* N) {
  Cap* cap = cap_at(s);
  if (cap && cap->large && size_t(j) < busy_index.size() && busy_index[size_t(j)] >= 0) {
    cap->fans[size_t(busy_index[size_t(j)])].mean(F->data(), crease_cos, N);
    return;
  }
  CreaseMean mean(F->data(), crease_cos);
  auto take = [&](const Normal* G) {
    if (G != F && !none(*G)) mean.take(G->data());
  };
  strip_normals_around(s, j, take);
  if (cap && per_cap > 0 && j < per_cap + 2) { // the cap's triangles at point j
    const Normal* c = cap->normals.data();
    for (int32_t i = cap_first[size_t(j)]; i < cap_first[size_t(j) + 1]; ++i)
      take(c + cap_at_point[size_t(i)]);
  }
  mean.result(N);
}

void ExtrusionWriter::add_triangle(MeshWriter& writer, const Normal* F, int s0, int j0, int s1,
                                   int j1, int s2, int j2, bool on_cap) {
  MeshTriangle& t = writer.add();
  t.number = 0;
  t.smooth = smooth && !none(*F);
  const int s[3] = {s0, s1, s2}, j[3] = {j0, j1, j2};
  for (int q = 0; q < 3; ++q) {
    const Vec& p = section(s[q])[j[q]];
    MeshCorner& c = t.corner[q];
    c.position[0] = p.x, c.position[1] = p.y, c.position[2] = p.z;
    if (t.smooth) corner_normal(F, s[q], j[q], c.normal);
    if (textured) map_corner(s[q], j[q], on_cap, c.uv);
  }
}

void ExtrusionWriter::add_strip(MeshWriter& writer, int i) {
  static const Normal flat{0, 0, 0};
  const Normal* F = smooth ? strip(i).data() : nullptr;
  for (int j = 0; j + 1 < ncs; ++j) {
    add_triangle(writer, F ? F + 2 * j : &flat, i, j, i, j + 1, i + 1, j);
    add_triangle(writer, F ? F + 2 * j + 1 : &flat, i, j + 1, i + 1, j + 1, i + 1, j);
  }
}

void ExtrusionWriter::add_cap(MeshWriter& writer, int s) {
  static const Normal flat{0, 0, 0};
  const Normal* F = smooth ? cap_at(s)->normals.data() : nullptr;
  for (int k = 0; k < per_cap; ++k) {
    const Normal* f = F ? F + k : &flat;
    const int32_t* t = &cap_corners[3 * size_t(k)];
    if (s == 0)
      add_triangle(writer, f, s, t[0], s, t[2], s, t[1], true);
    else
      add_triangle(writer, f, s, t[0], s, t[1], s, t[2], true);
  }
}

// Places the sections one after the other; a strip is handed over once the strips on both
// sides of it have their face normals.
void ExtrusionWriter::make_triangles(MeshWriter& writer) {
  Vec X, Y, Z;
  next_frame(0, X, Y, Z);
  place(0, X, Y, Z);
  if (smooth && begin_cap) cap_normals(0);
  for (int i = 1; i < n; ++i) {
    next_frame(i, X, Y, Z);
    place(i, X, Y, Z);
    if (smooth) {
      strip_normals(i - 1);
      if (i == 1 && begin_cap) centre_fan(0);
      if (i == n - 1 && end_cap) {
        cap_normals(n - 1);
        centre_fan(n - 1);
      }
      if (i >= 2) add_strip(writer, i - 2);
    } else {
      add_strip(writer, i - 1);
    }
  }
  if (smooth) add_strip(writer, n - 2);
  if (begin_cap) add_cap(writer, 0);
  if (end_cap) add_cap(writer, n - 1);
}

void ExtrusionWriter::write() {
  MeshWriter writer(MeshLayout::compact, MeshColours::none, textured);
  while (writer.next_pass()) make_triangles(writer);
  if (!writer.kept() && verbose) err("Extrusion has no triangle with an area; nothing written\n");
}

} // namespace

void do_Extrusion(SFNode* node) {
  ExtrusionWriter writer(node);
  if (writer.prepare() && writer.reserve()) writer.write();
}
