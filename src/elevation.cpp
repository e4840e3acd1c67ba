// ElevationGrid to triangle mesh.
//
// The point P[i,j] of the grid lies at (xSpacing * i, height[i + j * xDimension],
// zSpacing * j). Quadrilateral (i,j) has the corners
//   A = P[i,j],  B = P[i,j+1],  C = P[i+1,j+1],  D = P[i+1,j],
// counterclockwise seen from +Y, and is cut along its shorter diagonal, as a VRML browser
// cuts it: A-C gives the triangles (A,B,C) and (A,C,D), B-D (when it is shorter) gives
// (B,C,D) and (B,D,A). The squares of the diagonals' lengths are compared in single
// precision, as VRML's numbers are: diagonals whose lengths differ by less than that
// precision count as equal, and the cut is then A-C, as in a flat grid. These are the fans an
// IndexedFaceSet makes of the faces [A B C D] and [B C D A], so with ccw TRUE the front faces look
// up. The quadrilaterals are taken row by row (j outer, i inner), two triangles each: triangle 2 *
// (i + j * (xDimension - 1)) + k, numbered as colorIndex numbers the faces of an IndexedFaceSet.
//
// Every check comes first: a node that fails writes nothing. The triangles then go to the
// mesh builder while they are made. Smoothing by crease angle takes, for a corner at
// P[i,j], the triangles of the four quadrilaterals around P[i,j] that have a corner there,
// in the order they were made: the sums, and so the normals, are those an IndexedFaceSet
// of the same triangles gets. A corner normal needs the face normals of the quadrilateral
// rows on both sides of its own, so only three rows of face normals are kept: memory
// grows with xDimension, not with the grid.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "material.h"
#include "meshbuild.h"
#include "pov.h"
#include "vertexlists.h"

namespace {

// The corners of a quadrilateral, by their number: A, B, C, D; a corner's offsets from
// P[i,j].
constexpr int corner_di[4] = {0, 0, 1, 1};
constexpr int corner_dj[4] = {0, 1, 1, 0};
// The corners of its two triangles, for the diagonal A-C (0) and B-D (1).
constexpr int8_t triangle_corners[2][2][3] = {{{0, 1, 2}, {0, 2, 3}}, {{1, 2, 3}, {1, 3, 0}}};

// A number in single precision; beyond its range, an infinity.
float single(double v) {
  return std::fabs(v) <= FLT_MAX ? static_cast<float>(v) : v > 0 ? HUGE_VALF : -HUGE_VALF;
}

bool has_corner(int diagonal, int k, int corner) {
  const int8_t* c = triangle_corners[diagonal][k];
  return c[0] == corner || c[1] == corner || c[2] == corner;
}

// The list of a Color or Normal node, or null when the node is absent or of another type.
template <typename L> const L* list_of(SFNode* n, const char* type, const char* name) {
  return n && std::strcmp(n->type_name, type) == 0 ? field::list<L>(n, name) : nullptr;
}

class ElevationWriter {
public:
  explicit ElevationWriter(SFNode* node);
  // The checks and warnings; false when nothing is to be written (after the message, if
  // any).
  bool prepare();
  // The rows of face normals; false (after the message) when memory ran out.
  bool reserve();
  void write();

private:
  bool fail(const char* message) const {
    err("Yikes! Problem with ElevationGrid: ", message, "\n");
    return false;
  }
  double height(int i, int j) const { return h[i + int64_t(j) * nx]; }
  void point(int i, int j, double* p) const {
    p[0] = dx * i;
    p[1] = height(i, j);
    p[2] = dz * j;
  }
  // 1 when quadrilateral (i,j) is cut along B-D, 0 along A-C.
  int diagonal(int i, int j) const {
    const float ac = single(height(i, j)) - single(height(i + 1, j + 1));
    const float bd = single(height(i + 1, j)) - single(height(i, j + 1));
    return flat_length + bd * bd < flat_length + ac * ac ? 1 : 0;
  }
  std::vector<FaceNormal>& row(int j) { return rows[j % 3]; }
  void row_normals(int j);
  void corner_normal(int i, int j, int own, const double* F, double* N);
  void add_triangle(MeshWriter& writer, const Culling& culling, int i, int j, int k);
  void colour_corners(MeshTriangle& tri, int i, int j, const int8_t* c) const;
  void map_corners(MeshTriangle& tri, int i, int j, const int8_t* c) const;
  void normal_corners(MeshTriangle& tri, int i, int j, const int8_t* c, const double* F);

  // The node's fields.
  SFNode* node;
  const MFFloat* heights;
  VertexList colors; // a Color's, or an X3D ColorRGBA's with its alpha
  const MFVec3f* normals;
  const double* h = nullptr;
  int nx, nz;
  double dx, dz;
  const double* C = nullptr; // the colours, or null
  const double* N = nullptr; // the given normals, or null
  bool textured;             // texture coordinates: given (TC) or by default (0..1 across)
  const double* TC = nullptr;
  bool ccw, color_per_vertex, normal_per_vertex, by_crease;
  double cos_crease;
  float flat_length; // xSpacing^2 + zSpacing^2: a diagonal's square but for its height

  // The face normals of three rows of quadrilaterals, two per quadrilateral, at row j % 3.
  static std::vector<FaceNormal> rows[3];
};

std::vector<FaceNormal> ElevationWriter::rows[3];

ElevationWriter::ElevationWriter(SFNode* node) : node(node) {
  heights = field::list<MFFloat>(node, "height");
  colors = colour_values(field::node(node, "color"));
  normals = list_of<MFVec3f>(field::node(node, "normal"), "Normal", "vector");
  nx = field_value<SFInt32>(node, "xDimension")->value;
  nz = field_value<SFInt32>(node, "zDimension")->value;
  dx = field::number(node, "xSpacing");
  dz = field::number(node, "zSpacing");
  flat_length = single(dx) * single(dx) + single(dz) * single(dz);
  textured = shape_textured();
  ccw = field::flag(node, "ccw");
  color_per_vertex = field::flag(node, "colorPerVertex");
  normal_per_vertex = field::flag(node, "normalPerVertex");
  const double crease = field::number(node, "creaseAngle");
  by_crease = !normals && crease > 0.00001;
  cos_crease = std::cos(crease);
}

bool ElevationWriter::prepare() {
  // Fewer than two points along x or z make no quadrilateral.
  if (nx < 2 || nz < 2) {
    if (verbose) err("ElevationGrid has fewer than 2 points along x or z; nothing written\n");
    return false;
  }
  const int64_t points = int64_t(nx) * nz, quads = int64_t(nx - 1) * (nz - 1);
  if (heights->count < points) return fail("not enough heights for the grid");
  if (2 * quads > INT32_MAX) return fail("too many quadrilaterals");
  h = heights->values;
  if (colors.given) {
    if (colors.count < (color_per_vertex ? points : quads))
      return fail(color_per_vertex ? "not enough colors for each vertex"
                                   : "not enough colors for each quadrilateral");
    C = colors.values;
  }
  if (normals) {
    if (normals->count < (normal_per_vertex ? points : quads))
      return fail(normal_per_vertex ? "not enough normals for each vertex"
                                    : "not enough normals for each quadrilateral");
    N = normals->values;
  }
  // A colour image's colours take the place of the Color node's; a grey one multiplies them.
  if (textured && !texture_keeps_colours()) C = nullptr;
  const MFVec2f* tex =
      list_of<MFVec2f>(field::node(node, "texCoord"), "TextureCoordinate", "point");
  if (textured && tex) {
    if (tex->count < points) return fail("not enough texture coordinates for each vertex");
    TC = tex->values;
  }
  if (verbose) {
    // Only the triangle form (-M) averages them; a mesh2 blends them.
    if (C && color_per_vertex && triangle_meshes)
      err("Warning: POV doesn't support coloring polygons by vertex,\n",
          "  so polygon color will be assigned average vertex color.\n");
    if (field::flag(node, "solid") && !do_backface_culling)
      err("Warning: all polygons being used despite ElevationGrid being solid.\n");
  }
  return true;
}

bool ElevationWriter::reserve() {
  if (!by_crease) return true;
  try {
    for (auto& r : rows) r.resize(2 * size_t(nx - 1));
  } catch (const std::bad_alloc&) {
    err("Ran out of memory\n");
    return false;
  }
  return true;
}

// The face normals of quadrilateral row j.
void ElevationWriter::row_normals(int j) {
  FaceNormal* f = row(j).data();
  for (int i = 0; i + 1 < nx; ++i) {
    const int d = diagonal(i, j);
    for (int k = 0; k < 2; ++k) {
      double p[3][3];
      for (int q = 0; q < 3; ++q) {
        const int c = triangle_corners[d][k][q];
        point(i + corner_di[c], j + corner_dj[c], p[q]);
      }
      FaceNormal& e = f[2 * i + k];
      e.ok = face_normal(p[0], p[1], p[2], ccw, e.F);
    }
  }
}

// The normal at P[i,j] of triangle `own` (its number), whose face normal is F: F and the
// face normals of the other triangles with a corner at P[i,j] within the crease angle, in
// the order the triangles were made. Quadrilateral (qi,qj) has P[i,j] as its corner
// number `c`.
void ElevationWriter::corner_normal(int i, int j, int own, const double* F, double* N) {
  CreaseMean mean(F, cos_crease);
  static constexpr int around_di[4] = {-1, 0, -1, 0}, around_dj[4] = {-1, -1, 0, 0};
  static constexpr int around_corner[4] = {2, 1, 3, 0};
  for (int a = 0; a < 4; ++a) {
    const int qi = i + around_di[a], qj = j + around_dj[a];
    if (qi < 0 || qj < 0 || qi + 1 >= nx || qj + 1 >= nz) continue;
    const int d = diagonal(qi, qj);
    const int first = 2 * (qi + qj * (nx - 1));
    const FaceNormal* f = row(qj).data() + 2 * qi;
    for (int k = 0; k < 2; ++k)
      if (first + k != own && f[k].ok && has_corner(d, k, around_corner[a])) mean.take(f[k].F);
  }
  mean.result(N);
}

void ElevationWriter::colour_corners(MeshTriangle& tri, int i, int j, const int8_t* c) const {
  for (int q = 0; q < 3; ++q) {
    const int w = colors.width;
    const double* rgb = color_per_vertex
                            ? C + w * (i + corner_di[c[q]] + int64_t(j + corner_dj[c[q]]) * nx)
                            : C + w * (i + int64_t(j) * (nx - 1));
    for (int r = 0; r < 3; ++r) tri.corner[q].colour[r] = rgb[r];
    if (w == 4) tri.corner[q].colour[3] = transparency_of_alpha(rgb[3]);
  }
}

void ElevationWriter::map_corners(MeshTriangle& tri, int i, int j, const int8_t* c) const {
  for (int q = 0; q < 3; ++q) {
    const int vi = i + corner_di[c[q]], vj = j + corner_dj[c[q]];
    double* uv = tri.corner[q].uv;
    if (TC) {
      uv[0] = TC[2 * (vi + int64_t(vj) * nx)];
      uv[1] = TC[2 * (vi + int64_t(vj) * nx) + 1];
    } else {
      uv[0] = double(vi) / (nx - 1);
      uv[1] = double(vj) / (nz - 1);
    }
  }
}

void ElevationWriter::normal_corners(MeshTriangle& tri, int i, int j, const int8_t* c,
                                     const double* F) {
  for (int q = 0; q < 3; ++q) {
    const int vi = i + corner_di[c[q]], vj = j + corner_dj[c[q]];
    double* n = tri.corner[q].normal;
    if (N) {
      const double* g =
          normal_per_vertex ? N + 3 * (vi + int64_t(vj) * nx) : N + 3 * (i + int64_t(j) * (nx - 1));
      for (int r = 0; r < 3; ++r) n[r] = g[r];
    } else {
      corner_normal(vi, vj, tri.number, F, n);
    }
  }
}

// Triangle k of quadrilateral (i,j).
void ElevationWriter::add_triangle(MeshWriter& writer, const Culling& culling, int i, int j,
                                   int k) {
  const int d = diagonal(i, j);
  const int8_t* c = triangle_corners[d][k];
  const int32_t number = 2 * (i + j * (nx - 1)) + k;
  double p[3][3];
  const double* F = nullptr; // the face normal, when there is one
  double own[3];
  if (writer.geometry()) {
    for (int q = 0; q < 3; ++q) point(i + corner_di[c[q]], j + corner_dj[c[q]], p[q]);
    if (by_crease) {
      const FaceNormal& e = row(j)[2 * i + k];
      if (e.ok) F = std::copy(e.F, e.F + 3, own) - 3;
    } else if (culling.on() && face_normal(p[0], p[1], p[2], ccw, own)) {
      F = own;
    }
    // A triangle without a face normal is never culled.
    if (culling.on() && F && culling.faces_away(p[0], F)) return;
  }
  MeshTriangle& tri = writer.add();
  tri.number = number;
  if (C) colour_corners(tri, i, j, c);
  if (!writer.geometry()) return;
  // A triangle whose corners are collinear has no normal to smooth with: it is written
  // flat.
  tri.smooth = N || (by_crease && F);
  for (int q = 0; q < 3; ++q) std::copy(p[q], p[q] + 3, tri.corner[q].position);
  if (tri.smooth) normal_corners(tri, i, j, c, F);
  if (textured) map_corners(tri, i, j, c);
}

void ElevationWriter::write() {
  const MeshColours colours = !C                 ? MeshColours::none
                              : color_per_vertex ? MeshColours::per_vertex
                                                 : MeshColours::per_face;
  MeshWriter writer(MeshLayout::framed, colours, textured, C && colors.width == 4);
  const Culling culling;
  while (writer.next_pass()) {
    const bool normals_needed = by_crease && writer.geometry();
    if (normals_needed) row_normals(0);
    for (int j = 0; j + 1 < nz; ++j) {
      // Row j's corners lie on rows j - 1 to j + 1 of quadrilaterals.
      if (normals_needed && j + 2 < nz) row_normals(j + 1);
      for (int i = 0; i + 1 < nx; ++i)
        for (int k = 0; k < 2; ++k) add_triangle(writer, culling, i, j, k);
    }
  }
  if (!writer.kept() && verbose)
    err("ElevationGrid has no triangle with an area left; nothing written\n");
}

} // namespace

void do_ElevationGrid(SFNode* node) {
  ElevationWriter writer(node);
  if (writer.prepare() && writer.reserve()) writer.write();
}
