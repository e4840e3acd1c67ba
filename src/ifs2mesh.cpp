// IndexedFaceSet to triangle mesh.
//
// Every polygon becomes a fan of triangles around its first vertex. The writer works in
// three stages: the triangles are made and every index is checked (nothing is written
// while a check may still fail); the per-point triangle lists are built when the mesh is
// smoothed by crease angle; then the texture declarations and the mesh are written.
// Corner normals and culling are decided triangle by triangle while the mesh is written,
// so that no per-corner storage is needed. Face normals are not stored either: each is
// computed from its triangle's corners when it is needed and kept in a small table by
// triangle number, where the neighbours of the triangles being written are found again.
//
// All working storage is kept in function-static flat arrays that are cleared, not freed,
// between nodes: a mesh of a million triangles costs a few arrays, no allocation per
// triangle.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "material.h"
#include "pov.h"

namespace {

bool bool_field(SFNode* n, const char* name) {
  return static_cast<SFBool*>(find_field(n, name)->value)->value != 0;
}
double float_field(SFNode* n, const char* name) {
  return static_cast<SFFloat*>(find_field(n, name)->value)->value;
}
SFNode* node_field(SFNode* n, const char* name) {
  return static_cast<SFNode*>(find_field(n, name)->value);
}
MFInt32* index_field(SFNode* n, const char* name) {
  return static_cast<MFInt32*>(find_field(n, name)->value);
}
// The list of vectors (or colours) of a Coordinate, Color or Normal node; null when the
// node is absent, or is a node of another type.
template <typename L> L* list_of(SFNode* n, const char* type, const char* name) {
  return n && std::strcmp(n->type_name, type) == 0 ? static_cast<L*>(find_field(n, name)->value)
                                                   : nullptr;
}

// A face normal as unit_normal gives it, kept for the triangle numbered `t` (-1: none).
struct FaceNormal {
  int32_t t;
  bool ok; // false for a triangle whose corners are collinear: F is not set
  double F[3];
};

// The working storage of one node.
struct Mesh {
  std::vector<int32_t> corner;      // three point indexes per triangle
  std::vector<int32_t> normal_ref;  // three normal indexes per triangle (given normals)
  std::vector<int32_t> color_ref;   // colour indexes: one per face, or three per triangle
  std::vector<uint32_t> first_of;   // per point: where its triangles begin in `around`
  std::vector<int64_t> first_wide;  // the same, for a mesh of 2^32 corners or more
  std::vector<int32_t> around;      // the triangles of each point, in creation order
  std::vector<FaceNormal> computed; // recent face normals, at triangle number & (size - 1)

  void clear() {
    corner.clear();
    normal_ref.clear();
    color_ref.clear();
    first_of.clear();
    first_wide.clear();
    around.clear();
    computed.clear();
  }
};

// The table of computed face normals holds a power of two of them, enough for every
// triangle of a small mesh; in a large one the triangles around a point mostly lie within
// a few rows of each other, which this many slots cover.
constexpr size_t most_face_normals = size_t(1) << 16;

// The unit normal of the plane through the corners a, b, c in corner order, oriented by
// ccw. False when the corners are collinear (or too far apart to measure), which leaves
// the triangle without a face normal.
bool unit_normal(const double* a, const double* b, const double* c, bool ccw, double* F) {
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
    // Too small or too large to square: the edges are scaled by a power of two, which
    // keeps the direction exact, and measured once more.
    double big = 0;
    for (int k = 0; k < 3; ++k) big = std::fmax(big, std::fmax(std::fabs(U[k]), std::fabs(V[k])));
    if (!(big > 0) || !std::isfinite(big)) return false;
    int e;
    std::frexp(big, &e);
    for (int k = 0; k < 3; ++k) {
      U[k] = std::ldexp(U[k], -e);
      V[k] = std::ldexp(V[k], -e);
    }
  }
  return false;
}

// How many triangles the fans of coordIndex make when every index is good: the arrays
// are sized once, before the first triangle.
int64_t count_triangles(const int* ci, int64_t k) {
  int64_t T = 0, j = 0;
  while (j + 2 < k) {
    int64_t i = j + 1;
    for (;;) {
      ++T;
      ++i;
      if (i + 1 >= k || ci[i + 1] == -1) break;
    }
    j = i + 2;
  }
  return T;
}

// The triangles around each point as compressed rows, with offsets of type O: counted in
// one pass, placed in a second, so each point's triangles keep their creation order.
template <typename O>
void place_around(const std::vector<int32_t>& corner, int64_t n, std::vector<O>& first_of,
                  std::vector<int32_t>& around) {
  const size_t T = corner.size() / 3;
  first_of.assign(n + 1, 0);
  around.resize(3 * T);
  for (int32_t c : corner) ++first_of[c + 1];
  for (int64_t p = 0; p < n; ++p) first_of[p + 1] += first_of[p];
  // `first_of[p]` serves as the fill position of point p, then is moved back.
  for (size_t t = 0; t < T; ++t)
    for (int q = 0; q < 3; ++q) around[first_of[corner[3 * t + q]]++] = static_cast<int32_t>(t);
  for (int64_t p = n; p > 0; --p) first_of[p] = first_of[p - 1];
  first_of[0] = 0;
}

} // namespace

void do_IndexedFaceSet(SFNode* node) {
  static Mesh mesh;
  mesh.clear();

  // Points.
  auto* points = list_of<MFVec3f>(node_field(node, "coord"), "Coordinate", "point");
  if (!points || !points->values || points->count < 3) {
    err("Error in IndexedFaceSet - can't have < 3 coordinates!\n");
    return;
  }
  const double* P = points->values;
  const int64_t n = points->count;
  auto* colors = list_of<MFColor>(node_field(node, "color"), "Color", "color");
  auto* normals = list_of<MFVec3f>(node_field(node, "normal"), "Normal", "vector");
  const bool has_colors = colors && colors->values;
  const bool has_normals = normals && normals->values;
  const bool color_per_vertex = bool_field(node, "colorPerVertex");
  const bool convex = bool_field(node, "convex");

  if (verbose) {
    if (node_field(node, "texCoord"))
      err("Warning: textured IndexFaceSet not yet implemented...\n");
    if (has_colors && color_per_vertex)
      err("Warning: POV doesn't support coloring polygons by vertex,\n",
          "  so polygon color will be assigned average vertex color.\n");
    if (!convex) err("Warning: non-convex polygons not supported. IndexedFaceSet ignored.\n");
  }
  if (!convex) return;
  if (verbose && bool_field(node, "solid") && !do_backface_culling)
    err("Warning: all polygons being used despite IndexedFaceSet being solid.\n");

  const bool ccw = bool_field(node, "ccw");
  const double crease_angle = float_field(node, "creaseAngle");
  const bool normal_per_vertex = bool_field(node, "normalPerVertex");
  const bool by_crease = !has_normals && crease_angle > 0.00001;
  const bool given_normals = has_normals && normal_per_vertex;

  const MFInt32* coord_index = index_field(node, "coordIndex");
  const MFInt32* color_index = index_field(node, "colorIndex");
  const MFInt32* normal_index = index_field(node, "normalIndex");
  const int* ci = coord_index->values;
  const int64_t k = coord_index->count;
  const int64_t nc = has_colors ? colors->count : 0;
  const int64_t nn = has_normals ? normals->count : 0;
  const bool use_normal_index = given_normals && normal_index->values;
  const bool use_color_index = has_colors && color_index->values;

  // Every check of one triangle, with its corners at positions a, b, c of coordIndex and
  // f the number of its face; null when it is good, else the message. The corners are
  // checked in order, and an index list that ends before a corner's position fails at
  // that corner.
  auto add_triangle = [&](int64_t a, int64_t b, int64_t c, int64_t f) -> const char* {
    const int64_t pos[3] = {a, b, c};
    int idx[3];
    for (int q = 0; q < 3; ++q) {
      idx[q] = ci[pos[q]];
      if (idx[q] < 0 || idx[q] >= n) return "coordIndex out of range of coords";
    }
    // The corners' entries of a per-vertex index list, each below `limit`.
    auto per_vertex = [&pos](const MFInt32* list, int64_t limit, const char* too_short,
                             const char* out_of_range) -> const char* {
      for (int q = 0; q < 3; ++q) {
        if (pos[q] >= list->count) return too_short;
        int v = list->values[pos[q]];
        if (v < 0 || v >= limit) return out_of_range;
      }
      return nullptr;
    };
    // Without an index list, the point indexes select the normals or colours.
    auto by_point = [&idx](int64_t limit, const char* out_of_range) -> const char* {
      for (int q = 0; q < 3; ++q)
        if (idx[q] >= limit) return out_of_range;
      return nullptr;
    };
    const char* fault = nullptr;
    if (given_normals)
      fault = use_normal_index
                  ? per_vertex(normal_index, nn, "not enough normal indexes for each vertex",
                               "normalIndex out of range of normals")
                  : by_point(nn, "coordIndex out of range of normals");
    if (fault) return fault;
    if (has_colors) {
      if (color_per_vertex) {
        fault = use_color_index
                    ? per_vertex(color_index, nc, "not enough color indexes for each vertex",
                                 "colorIndex out of range of colors")
                    : by_point(nc, "coordIndex out of range of colors");
        if (fault) return fault;
      } else if (use_color_index) {
        if (f >= color_index->count) return "not enough color indexes for each face";
        int v = color_index->values[f];
        if (v < 0 || v >= nc) return "color index out of range";
      } else if (f >= nc) {
        return "not enough colors for each face";
      }
    }
    // Every check passed: the triangle is kept.
    for (int q = 0; q < 3; ++q) mesh.corner.push_back(idx[q]);
    if (use_normal_index)
      for (int q = 0; q < 3; ++q) mesh.normal_ref.push_back(normal_index->values[pos[q]]);
    if (has_colors) {
      if (!color_per_vertex)
        mesh.color_ref.push_back(use_color_index ? color_index->values[f] : int(f));
      else if (use_color_index)
        for (int q = 0; q < 3; ++q) mesh.color_ref.push_back(color_index->values[pos[q]]);
    }
    return nullptr;
  };

  // The faces, each a fan around its first vertex.
  const char* problem = nullptr;
  try {
    const size_t most = static_cast<size_t>(count_triangles(ci, k));
    mesh.corner.reserve(3 * most);
    if (use_normal_index) mesh.normal_ref.reserve(3 * most);
    if (has_colors && !color_per_vertex) mesh.color_ref.reserve(most);
    if (has_colors && color_per_vertex && use_color_index) mesh.color_ref.reserve(3 * most);
    int64_t j = 0, f = 0;
    do {
      if (j + 2 >= k) {
        problem = "not enough coords for polygon";
        break;
      }
      int64_t i = j + 1;
      for (;;) {
        if ((problem = add_triangle(j, i, i + 1, f))) break;
        ++i;
        if (i + 1 >= k || ci[i + 1] == -1) break;
      }
      if (problem) break;
      j = i + 2;
      ++f;
    } while (j < k);

    if (!problem && by_crease) {
      if (mesh.corner.size() <= UINT32_MAX)
        place_around(mesh.corner, n, mesh.first_of, mesh.around);
      else
        place_around(mesh.corner, n, mesh.first_wide, mesh.around);
      size_t slots = 1;
      while (slots < mesh.corner.size() / 3 && slots < most_face_normals) slots *= 2;
      mesh.computed.assign(slots, FaceNormal{-1, false, {0, 0, 0}});
    }
  } catch (const std::bad_alloc&) {
    err("Ran out of memory\n");
    mesh.clear();
    return;
  }
  if (problem) {
    err("Yikes! Problem with IndexedFaceSet: ", problem, "\n");
    mesh.clear();
    return;
  }

  const int32_t T = static_cast<int32_t>(mesh.corner.size() / 3);

  // The face normal of triangle t, computed when the table does not hold it. The entry
  // stays valid only until the next call.
  const size_t slot_mask = mesh.computed.size() - 1;
  auto face_normal = [P, ccw, slot_mask](int32_t t) -> const FaceNormal& {
    FaceNormal& e = mesh.computed[size_t(t) & slot_mask];
    if (e.t != t) {
      const int32_t* c = &mesh.corner[3 * size_t(t)];
      e.t = t;
      e.ok = unit_normal(P + 3 * int64_t(c[0]), P + 3 * int64_t(c[1]), P + 3 * int64_t(c[2]), ccw,
                         e.F);
    }
    return e;
  };
  const bool wide = !mesh.first_wide.empty();
  auto row_start = [wide](int64_t p) -> int64_t {
    return wide ? mesh.first_wide[p] : int64_t(mesh.first_of[p]);
  };

  // Culling: the viewpoint is carried into the node's own coordinates. A transformation
  // without an inverse leaves every triangle in.
  bool culling = false;
  double vp[3] = {0, 0, 0};
  if (do_backface_culling && culling_viewpoint) {
    const Matrix& M = *current_transformation;
    auto a = [&M](int r, int c) { return M.at(r, c); };
    double det = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
                 a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
                 a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
    if (det != 0 && std::isfinite(det)) {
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
      culling = true;
    }
  }

  // Until a triangle that POV-Ray keeps is written, the node's text can still be taken
  // back: POV-Ray refuses a mesh without triangles.
  size_t mark = out.hold();
  bool kept = false;

  // Texture declarations, culled triangles included.
  if (has_colors) {
    const double* C = colors->values;
    for (int32_t t = 0; t < T; ++t) {
      double rgb[3];
      if (!color_per_vertex) {
        const double* c = C + 3 * int64_t(mesh.color_ref[t]);
        rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
      } else {
        // Without colorIndex the corners' point indexes select the colours.
        const int32_t* r =
            use_color_index ? &mesh.color_ref[3 * size_t(t)] : &mesh.corner[3 * size_t(t)];
        const double *c0 = C + 3 * int64_t(r[0]), *c1 = C + 3 * int64_t(r[1]),
                     *c2 = C + 3 * int64_t(r[2]);
        for (int q = 0; q < 3; ++q) rgb[q] = (c0[q] + c1[q] + c2[q]) / 3;
      }
      out << "#declare t_" << int(t) << " = " << coloured_texture(rgb) << "\n";
    }
  }

  // The mesh.
  const int outer = indent, inner = indent + ii, deep = indent + 2 * ii;
  const double cos_crease = std::cos(crease_angle);
  const double* N = has_normals ? normals->values : nullptr;
  out.blanks(outer) << "mesh {\n";
  for (int32_t t = 0; t < T; ++t) {
    const int32_t* c = &mesh.corner[3 * size_t(t)];
    const double* p0 = P + 3 * int64_t(c[0]);
    const double* p1 = P + 3 * int64_t(c[1]);
    const double* p2 = P + 3 * int64_t(c[2]);
    const double* F = nullptr; // the face normal, when there is one
    double own[3];
    if (by_crease) {
      const FaceNormal& e = face_normal(t);
      if (e.ok) {
        own[0] = e.F[0], own[1] = e.F[1], own[2] = e.F[2];
        F = own;
      }
    } else if (culling && unit_normal(p0, p1, p2, ccw, own)) {
      F = own;
    }
    // A triangle without a face normal is never culled.
    if (culling && F &&
        (vp[0] - p0[0]) * F[0] + (vp[1] - p0[1]) * F[1] + (vp[2] - p0[2]) * F[2] <= 0)
      continue;

    if (!kept && povray_keeps_triangle(p0, p1, p2)) {
      kept = true;
      out.keep();
    }
    // A triangle whose corners are collinear has no normal to smooth with: it is
    // written flat.
    if (given_normals || (by_crease && F)) {
      out.blanks(inner) << "smooth_triangle {\n";
      for (int q = 0; q < 3; ++q) {
        const double* normal;
        double mean[3];
        if (given_normals) {
          normal = N + 3 * int64_t(use_normal_index ? mesh.normal_ref[3 * size_t(t) + q] : c[q]);
        } else {
          // The mean of the face normals around the corner that lie within the crease
          // angle of this triangle's own.
          double sum[3] = {F[0], F[1], F[2]};
          int count = 1;
          for (int64_t s = row_start(c[q]), e = row_start(c[q] + 1); s < e; ++s) {
            int32_t S = mesh.around[s];
            if (S == t) continue;
            const FaceNormal& g = face_normal(S);
            if (!g.ok) continue;
            const double* G = g.F;
            if (F[0] * G[0] + F[1] * G[1] + F[2] * G[2] > cos_crease) {
              sum[0] += G[0];
              sum[1] += G[1];
              sum[2] += G[2];
              ++count;
            }
          }
          for (int r = 0; r < 3; ++r) mean[r] = sum[r] / count;
          normal = mean;
        }
        out.blanks(deep) << '<';
        out.triple(P + 3 * int64_t(c[q]));
        out << ">, <";
        out.triple(normal);
        out << (q < 2 ? ">,\n" : ">\n");
      }
    } else {
      out.blanks(inner) << "triangle {\n";
      out.blanks(deep) << '<';
      out.triple(p0);
      out << ">, <";
      out.triple(p1);
      out << ">, <";
      out.triple(p2);
      out << ">\n";
    }
    if (has_colors) out.blanks(deep) << "texture { t_" << int(t) << " }\n";
    out.blanks(inner) << "}\n";
  }
  out.blanks(inner) << current_transformation << "\n";
  if (!has_colors && !finish.empty()) out.blanks(inner) << finish << "\n";
  out.blanks(outer) << "}\n";
  if (!kept) {
    out.drop(mark);
    if (verbose) err("IndexedFaceSet has no triangle with an area left; nothing written\n");
  }
  mesh.clear();
}
