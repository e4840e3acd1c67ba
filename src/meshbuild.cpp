// The mesh builder: the writer of the triangle list, and the steps that fill it.
#include "meshbuild.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "material.h"
#include "pov.h"

namespace {

// The text "<x,y,z>" (or "<u,v>") of recently written vectors, found again by their bits:
// a corner that several triangles share is formatted once while it stays in the table.
template <int N> class VectorTexts {
public:
  std::string_view text(const double* v) {
    uint64_t bits[3] = {0, 0, 0};
    std::memcpy(bits, v, N * sizeof(double));
    uint64_t h = bits[0] * 0x9e3779b97f4a7c15u ^ bits[1] * 0xc2b2ae3d27d4eb4fu ^
                 bits[2] * 0x165667b19e3779f9u;
    h ^= h >> 31;
    Entry& e = table[(h * 0x94d049bb133111ebu) >> (64 - size_bits)];
    if (e.length == 0 || std::memcmp(e.key, bits, sizeof bits) != 0) {
      std::memcpy(e.key, bits, sizeof bits);
      char b[3 * 32 + 4];
      size_t k = 0;
      b[k++] = '<';
      for (int r = 0; r < N; ++r) {
        if (r) b[k++] = ',';
        k += format_number(b + k, v[r]);
      }
      b[k++] = '>';
      std::memcpy(e.text, b, k);
      e.length = static_cast<uint8_t>(k);
    }
    return std::string_view(e.text, e.length);
  }

private:
  struct Entry {
    uint64_t key[3];
    uint8_t length = 0; // 0: empty
    char text[47];      // three numbers of at most 13 characters, brackets and commas
  };
  static constexpr int size_bits = 12;
  Entry table[size_t(1) << size_bits];
};

VectorTexts<3> position_texts, normal_texts;
VectorTexts<2> uv_texts;

} // namespace

// ---------------------------------------------------------------------------------------
// The writer.

MeshTriangle MeshWriter::list[MeshWriter::list_size];

MeshWriter::MeshWriter(MeshLayout layout, MeshColours colours, bool textured, bool clear)
    : layout(layout), colours(colours), textured(textured), clear(clear), base(indent),
      triangles(triangle_meshes) {}

bool MeshWriter::next_pass() {
  write_list();
  if (!triangles) return next_mesh2_pass();
  switch (pass) {
  case Pass::before:
    // Until a triangle that POV-Ray keeps is written, everything can still be taken back.
    mark = out.hold();
    if (colours != MeshColours::none) {
      pass = Pass::declarations;
      return true;
    }
    begin_mesh();
    return true;
  case Pass::declarations: begin_mesh(); return true;
  case Pass::mesh:
    end_mesh();
    pass = Pass::done;
    return false;
  case Pass::corners:
  case Pass::done: break;
  }
  return false;
}

namespace {

// POV-Ray shades a triangle whose three normals are equal as a flat one, by its own
// normal: where VRML gives a face one normal that differs from the face's own (a normal
// per face, or one normal index for all its corners), the first corner's normal is turned
// by 1e-4 towards the face's, which keeps the triangle smooth and its shading as given.
void keep_given_normal(MeshTriangle& t) {
  MeshCorner* c = t.corner;
  if (std::memcmp(c[0].normal, c[1].normal, sizeof c[0].normal) != 0 ||
      std::memcmp(c[0].normal, c[2].normal, sizeof c[0].normal) != 0)
    return;
  double u[3], v[3], g[3];
  for (int q = 0; q < 3; ++q) u[q] = c[1].position[q] - c[0].position[q];
  for (int q = 0; q < 3; ++q) v[q] = c[2].position[q] - c[0].position[q];
  g[0] = u[1] * v[2] - u[2] * v[1], g[1] = u[2] * v[0] - u[0] * v[2],
  g[2] = u[0] * v[1] - u[1] * v[0];
  double* n = c[0].normal;
  double gg = g[0] * g[0] + g[1] * g[1] + g[2] * g[2], nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  double gn = g[0] * n[0] + g[1] * n[1] + g[2] * n[2];
  if (!(gg > 0 && nn > 0) || !std::isfinite(gg * nn)) return;
  if (gn * gn >= (1 - 1e-6) * gg * nn) return; // the face's own normal, or its opposite
  double step = 1e-4 * std::sqrt(nn / gg) * (gn < 0 ? -1 : 1);
  for (int q = 0; q < 3; ++q) n[q] += step * g[q];
}

} // namespace

void MeshWriter::write_list() {
  for (int k = 0; k < count; ++k) {
    if (list[k].smooth && geometry()) keep_given_normal(list[k]);
    switch (pass) {
    case Pass::declarations: write_declaration(list[k]); break;
    case Pass::mesh: write_triangle(list[k]); break;
    case Pass::corners: share_corners(list[k]); break;
    case Pass::before:
    case Pass::done: break;
    }
  }
  count = 0;
}

void MeshWriter::begin_mesh() {
  pass = Pass::mesh;
  out.blanks(base) << "mesh {\n";
}

void MeshWriter::end_mesh() {
  const int inner = base + ii;
  out.blanks(inner) << Placed{written_transformation} << "\n";
  // With colours the material's finish is inside every texture already.
  if (colours == MeshColours::none && !finish.empty()) out.blanks(inner) << finish << "\n";
  out.blanks(base) << "}\n";
  if (!kept_one)
    out.drop(mark);
  else
    extent.add_to_scene();
}

void MeshWriter::face_colour(const MeshTriangle& t, double* rgb) const {
  const MeshCorner* c = t.corner;
  for (int q = 0; q < 3 + clear; ++q)
    rgb[q] = colours == MeshColours::per_face
                 ? c[0].colour[q]
                 : (c[0].colour[q] + c[1].colour[q] + c[2].colour[q]) / 3;
}

void MeshWriter::write_declaration(const MeshTriangle& t) {
  double rgb[4];
  face_colour(t, rgb);
  out << "#declare t_" << int(t.number) << " = "
      << coloured_texture(rgb, nullptr, clear ? rgb[3] : -1) << "\n";
}

void MeshWriter::write_triangle(const MeshTriangle& t) {
  const MeshCorner* c = t.corner;
  for (int q = 0; q < 3; ++q) extent.add(c[q].position);
  if (!kept_one && povray_keeps_triangle(c[0].position, c[1].position, c[2].position)) {
    kept_one = true;
    out.keep();
  }
  // A table entry's text is written before the next vector is looked up, which may take
  // its place.
  const int inner = base + ii, deep = base + 2 * ii;
  const bool framed = layout == MeshLayout::framed;
  if (t.smooth) {
    out.blanks(inner) << "smooth_triangle {\n";
    for (int q = 0; q < 3; ++q) {
      out.blanks(deep) << position_texts.text(c[q].position);
      out << ", " << normal_texts.text(c[q].normal);
      out << (framed && q < 2 ? ",\n" : "\n");
    }
    if (textured) write_uv(t, deep), out << "\n";
  } else {
    if (framed)
      out.blanks(inner) << "triangle {\n", out.blanks(deep);
    else
      out.blanks(inner) << "triangle { ";
    out << position_texts.text(c[0].position);
    out << ", " << position_texts.text(c[1].position);
    out << ", " << position_texts.text(c[2].position);
    if (textured) framed ? (out << "\n", write_uv(t, deep)) : write_uv(t, -1);
    out << (framed ? "\n" : " }\n");
    if (!framed) return;
  }
  if (framed && colours != MeshColours::none)
    out.blanks(deep) << "texture { t_" << int(t.number) << " }\n";
  out.blanks(inner) << "}\n";
}

// "uv_vectors <s,t>, <s,t>, <s,t>" on a line of its own at `column`, or after a blank on the
// current line (column -1).
void MeshWriter::write_uv(const MeshTriangle& t, int column) {
  if (column < 0)
    out << ' ';
  else
    out.blanks(column);
  for (int q = 0; q < 3; ++q)
    out << (q == 0 ? "uv_vectors " : ", ") << uv_texts.text(t.corner[q].uv);
}

// ---------------------------------------------------------------------------------------
// Face normals.

bool face_normal(const double* a, const double* b, const double* c, bool ccw, double* F) {
  const double* from_u = ccw ? c : a;
  const double* from_v = ccw ? a : c;
  double U[3] = {from_u[0] - b[0], from_u[1] - b[1], from_u[2] - b[2]};
  double V[3] = {from_v[0] - b[0], from_v[1] - b[1], from_v[2] - b[2]};
  for (int attempt = 0; attempt < 2; ++attempt) {
    double x = U[1] * V[2] - U[2] * V[1];
    double y = U[2] * V[0] - U[0] * V[2];
    double z = U[0] * V[1] - U[1] * V[0];
    double l2 = x * x + y * y + z * z;
    if (l2 >= DBL_MIN && l2 <= DBL_MAX) {
      if (collinear_edges(l2, U, V)) return false;
      double len = std::sqrt(l2);
      F[0] = x / len;
      F[1] = y / len;
      F[2] = z / len;
      return true;
    }
    // Too small or too large to square: each edge is scaled by a power of two of its own,
    // which keeps the direction of their product exact, and they are measured once more.
    for (double* E : {U, V}) {
      double big = std::fmax(std::fabs(E[0]), std::fmax(std::fabs(E[1]), std::fabs(E[2])));
      if (!(big > 0) || !std::isfinite(big)) return false;
      int e;
      std::frexp(big, &e);
      for (int k = 0; k < 3; ++k) E[k] = std::ldexp(E[k], -e);
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Large fans.

namespace {

// A box is taken or skipped whole only when every normal in it passes or fails the crease
// test by this much; the rounding of one test is below 1e-15.
constexpr double box_margin = 1e-9;
constexpr int32_t leaf_normals = 8;

} // namespace

// A box of more than leaf_normals normals is split into halves of at least half as many:
// the leaves are at most count / (leaf_normals / 2), the boxes fewer than twice that.
void LargeFan::reserve(size_t count) {
  normal.reserve(count);
  boxes.reserve(count / (leaf_normals / 2) * 2 + 1);
}

void LargeFan::build(const double* G, size_t count) {
  reserve(count);
  normal.resize(count);
  for (size_t k = 0; k < count; ++k) normal[k] = {G[3 * k], G[3 * k + 1], G[3 * k + 2]};
  boxes.clear();
  boxes.emplace_back();
  split(0, 0, static_cast<int32_t>(count));
}

// Box b holds normal[first .. last): it is split at the median of its widest side into two
// new boxes, recursively, then measured.
void LargeFan::split(int32_t b, int32_t first, int32_t last) {
  double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (int32_t k = first; k < last; ++k)
    for (int r = 0; r < 3; ++r) {
      lo[r] = std::min(lo[r], normal[k][r]);
      hi[r] = std::max(hi[r], normal[k][r]);
    }
  if (last - first > leaf_normals) {
    int axis = 0;
    for (int r = 1; r < 3; ++r)
      if (hi[r] - lo[r] > hi[axis] - lo[axis]) axis = r;
    const int32_t mid = first + (last - first) / 2;
    std::nth_element(normal.begin() + first, normal.begin() + mid, normal.begin() + last,
                     [axis](const auto& p, const auto& q) { return p[axis] < q[axis]; });
    const int32_t left = static_cast<int32_t>(boxes.size());
    boxes.emplace_back();
    boxes.emplace_back();
    boxes[b].left = left;
    split(left, first, mid);
    split(left + 1, mid, last);
  }
  Box& box = boxes[b];
  box.first = first;
  box.last = last;
  double radius2 = 0;
  for (int r = 0; r < 3; ++r) box.centre[r] = (lo[r] + hi[r]) / 2;
  for (int r = 0; r < 3; ++r) box.sum[r] = 0;
  for (int32_t k = first; k < last; ++k) {
    double d2 = 0;
    for (int r = 0; r < 3; ++r) {
      double d = normal[k][r] - box.centre[r];
      d2 += d * d;
      box.sum[r] += normal[k][r];
    }
    radius2 = std::max(radius2, d2);
  }
  // Widened by a little more than the rounding of the distances.
  box.radius = std::sqrt(radius2) * (1 + 1e-12) + 1e-15;
}

void LargeFan::mean(const double* F, double cos_crease, double* N) const {
  double sum[3] = {0, 0, 0};
  int64_t count = 0;
  auto add = [&](const double* s, int64_t k) {
    sum[0] += s[0];
    sum[1] += s[1];
    sum[2] += s[2];
    count += k;
  };
  int32_t stack[64];
  int depth = 0;
  stack[depth++] = 0;
  while (depth > 0) {
    const Box& b = boxes[stack[--depth]];
    double d = F[0] * b.centre[0] + F[1] * b.centre[1] + F[2] * b.centre[2];
    if (d - b.radius > cos_crease + box_margin) {
      add(b.sum, b.last - b.first);
    } else if (d + b.radius < cos_crease - box_margin) {
      continue;
    } else if (b.left < 0) {
      for (int32_t k = b.first; k < b.last; ++k) {
        const double* G = normal[k].data();
        if (F[0] * G[0] + F[1] * G[1] + F[2] * G[2] > cos_crease) add(G, 1);
      }
    } else {
      stack[depth++] = b.left + 1;
      stack[depth++] = b.left;
    }
  }
  // The triangle's own normal always counts; the boxes have counted it when it passes its
  // own test, as a unit vector does for any crease angle but the smallest.
  if (!(F[0] * F[0] + F[1] * F[1] + F[2] * F[2] > cos_crease)) add(F, 1);
  for (int r = 0; r < 3; ++r) N[r] = sum[r] / count;
}

// ---------------------------------------------------------------------------------------
// Smoothing of triangles that share points by index.

namespace {

// The table of computed face normals holds a power of two of them, enough for every
// triangle of a small mesh; in a large one the triangles around a point mostly lie within
// a few rows of each other, which this many slots cover.
constexpr size_t most_face_normals = size_t(1) << 16;

} // namespace

// The triangles around each point as compressed rows, with offsets of type O: counted in
// one pass, placed in a second, so each point's triangles keep their creation order.
template <typename O> void PointSmoothing::place_around(std::vector<O>& first) {
  const int32_t T = corner.count;
  first.assign(n + 1, 0);
  around.resize(3 * size_t(T));
  for (int32_t t = 0; t < T; ++t)
    for (int q = 0; q < 3; ++q) ++first[corner.of(t)[q] + 1];
  for (int64_t p = 0; p < n; ++p) first[p + 1] += first[p];
  // `first[p]` serves as the fill position of point p, then is moved back.
  for (int32_t t = 0; t < T; ++t)
    for (int q = 0; q < 3; ++q) around[first[corner.of(t)[q]]++] = t;
  for (int64_t p = n; p > 0; --p) first[p] = first[p - 1];
  first[0] = 0;
}

void PointSmoothing::prepare(const TriangleCorners& corners, int64_t points,
                             const double* positions, bool ccw_, double crease_angle) {
  clear();
  corner = corners;
  n = points;
  P = positions;
  ccw = ccw_;
  cos_crease = std::cos(crease_angle);
  if (3 * uint64_t(corners.count) <= UINT32_MAX)
    place_around(first_of);
  else
    place_around(first_wide);
  size_t slots = 1;
  while (slots < size_t(corners.count) && slots < most_face_normals) slots *= 2;
  computed.assign(slots, Slot{-1, {false, {0, 0, 0}}});
  // The large fans are made here, so that writing the mesh needs no memory of its own.
  for (int64_t p = 0; p < n; ++p)
    if (row_start(p + 1) - row_start(p) > LargeFan::from) make_fan(static_cast<int32_t>(p));
}

void PointSmoothing::clear() {
  first_of.clear();
  first_wide.clear();
  around.clear();
  computed.clear();
  fans.clear();
  gathered.clear();
}

const FaceNormal& PointSmoothing::face_normal(int32_t t) {
  Slot& e = computed[size_t(t) & (computed.size() - 1)];
  if (e.t != t) {
    const int32_t* c = corner.of(t);
    e.t = t;
    e.f.ok = ::face_normal(P + 3 * int64_t(c[0]), P + 3 * int64_t(c[1]), P + 3 * int64_t(c[2]), ccw,
                           e.f.F);
  }
  return e.f;
}

void PointSmoothing::make_fan(int32_t p) {
  gathered.clear();
  for (int64_t s = row_start(p), e = row_start(p + 1); s < e; ++s) {
    const FaceNormal& g = face_normal(around[s]);
    if (g.ok) gathered.insert(gathered.end(), g.F, g.F + 3);
  }
  fans[p].build(gathered.data(), gathered.size() / 3);
}

void PointSmoothing::corner_normal(int32_t t, int q, const double* F, double* N) {
  const int32_t p = corner.of(t)[q];
  int64_t s = row_start(p), e = row_start(p + 1);
  if (e - s > LargeFan::from) {
    fans.find(p)->second.mean(F, cos_crease, N);
    return;
  }
  CreaseMean mean(F, cos_crease);
  for (; s < e; ++s) {
    int32_t S = around[s];
    if (S == t) continue;
    const FaceNormal& g = face_normal(S);
    if (g.ok) mean.take(g.F);
  }
  mean.result(N);
}

// ---------------------------------------------------------------------------------------
// Culling.

Culling::Culling() {
  if (!do_backface_culling || !culling_viewpoint) return;
  const Matrix& M = *current_transformation;
  auto a = [&M](int r, int c) { return M.at(r, c); };
  double det = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
               a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
               a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
  if (det == 0 || !std::isfinite(det)) return;
  Matrix m;
  m.at(0, 0) = (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) / det;
  m.at(0, 1) = (a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2)) / det;
  m.at(0, 2) = (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) / det;
  m.at(1, 0) = (a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2)) / det;
  m.at(1, 1) = (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) / det;
  m.at(1, 2) = (a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2)) / det;
  m.at(2, 0) = (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)) / det;
  m.at(2, 1) = (a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1)) / det;
  m.at(2, 2) = (a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)) / det;
  for (int r = 0; r < 3; ++r)
    m.at(r, 3) = -(m.at(r, 0) * a(0, 3) + m.at(r, 1) * a(1, 3) + m.at(r, 2) * a(2, 3));
  const double* x = culling_viewpoint;
  for (int r = 0; r < 3; ++r)
    vp[r] = m.at(r, 0) * x[0] + m.at(r, 1) * x[1] + m.at(r, 2) * x[2] + m.at(r, 3);
  active = true;
}
