// IndexedFaceSet to triangle mesh.
//
// Every polygon becomes triangles: a fan around its first vertex, or with convex FALSE the
// triangles that ear clipping cuts from it in its own plane. The writer works in three
// steps: the triangles are made and every index is checked (nothing is written while a
// check may still fail); the smoothing by crease angle is prepared; then the triangles go
// to the mesh builder, which writes them. Corner normals and culling are decided triangle
// by triangle as they are handed over, so that no per-corner storage is needed.
//
// All working storage is kept in function-static flat arrays that are cleared, not freed,
// between nodes: a mesh of a million triangles costs a few arrays, no allocation per
// triangle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "earclip.h"
#include "facemesh.h"
#include "material.h"
#include "meshbuild.h"
#include "pov.h"

namespace {

const MFInt32 no_index{}; // an index list that is not there

// The node's fields, and the switches they set.
struct Faces {
  const FaceInput* in;
  const double* P; // the points
  int64_t n;       // their count
  const double* C; // the colours, or null
  int64_t nc;      // their count (0 without colours)
  int cw;          // the numbers of a colour: 3, or 4 with its alpha
  const double* N; // the given normals, or null
  int64_t nn;      // their count (0 without normals)
  const int* ci;   // coordIndex
  int64_t k;       // its count
  const MFInt32* color_index;
  const MFInt32* normal_index;
  bool ccw, convex, color_per_vertex;
  double crease_angle;
  bool by_crease;        // normals smoothed by crease angle
  bool given_normals;    // the given normals are used, per vertex
  bool use_normal_index; // ... through normalIndex
  bool use_color_index;  // colours through colorIndex
  // Texture coordinates, for a textured Shape: given (TC, with texCoordIndex or through
  // coordIndex) or by default from the bounding box of the points.
  bool textured;
  bool given_tex;   // a TextureCoordinate node (else the default mapping)
  const double* TC; // its texture coordinates (null when it has none)
  int64_t ntc;      // their count
  const MFInt32* tex_index;
  bool use_tex_index; // through texCoordIndex
  double low[3];      // the default mapping: the corner of the bounding box,
  int s_axis, t_axis; // the axes of S (the longest side) and T (the second longest),
  double side;        // and the length of the longest side
};

// The triangles of one node.
struct Mesh {
  // The triangles' corners: `corner`, or where every face is a triangle ended by -1
  // (`plain`), coordIndex itself, four entries a triangle.
  TriangleCorners corners;
  bool plain = false;
  std::vector<int32_t> corner;     // three point indexes per triangle, unless plain
  std::vector<int32_t> normal_ref; // three normal indexes per triangle (given normals)
  std::vector<int32_t> color_ref;  // colour indexes: one per face, or three per triangle
  std::vector<int32_t> tex_ref;    // three texture coordinate indexes per triangle
  std::vector<int32_t> cut;        // the triangles of one polygon, as its corner numbers
  PointSmoothing smoothing;
  int64_t fans = 0;       // polygons that could not be cut, written as fans
  int64_t first_fan = -1; // the first of them

  void clear() {
    corners = TriangleCorners();
    plain = false;
    corner.clear();
    normal_ref.clear();
    color_ref.clear();
    tex_ref.clear();
    cut.clear();
    smoothing.clear();
    fans = 0;
    first_fan = -1;
  }
};

// VRML's default texture coordinates: S runs from 0 to 1 along the longest side of the
// bounding box of the points that coordIndex names, T along the second longest at the
// same scale; sides of equal length are taken in the order X, Y, Z.
void default_mapping(Faces& s) {
  double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int64_t k = 0; k < s.k; ++k) {
    const int i = s.ci[k];
    if (i < 0 || i >= s.n) continue;
    for (int r = 0; r < 3; ++r) {
      low[r] = std::min(low[r], s.P[3 * int64_t(i) + r]);
      high[r] = std::max(high[r], s.P[3 * int64_t(i) + r]);
    }
  }
  double size[3];
  for (int r = 0; r < 3; ++r) {
    size[r] = high[r] >= low[r] ? high[r] - low[r] : 0;
    s.low[r] = high[r] >= low[r] ? low[r] : 0;
  }
  int order[3] = {0, 1, 2};
  std::stable_sort(order, order + 3, [&size](int a, int b) { return size[a] > size[b]; });
  s.s_axis = order[0];
  s.t_axis = order[1];
  s.side = size[order[0]];
}

// Takes the node's lists; false (after the message) when it has fewer than three points.
bool read_faces(const FaceInput& in, Faces& s) {
  s.in = &in;
  if (!in.points.values || in.points.count < 3) {
    err("Error in ", in.type, " - can't have < 3 coordinates!\n");
    return false;
  }
  const bool has_colors = in.colours.values, has_normals = in.normals.values;
  s.P = in.points.values;
  s.n = in.points.count;
  s.C = has_colors ? in.colours.values : nullptr;
  s.nc = has_colors ? in.colours.count : 0;
  s.cw = in.colours.width;
  s.N = has_normals ? in.normals.values : nullptr;
  s.nn = has_normals ? in.normals.count : 0;
  s.ci = in.ci;
  s.k = in.k;
  s.color_index = in.color_index ? in.color_index : &no_index;
  s.normal_index = in.normal_index ? in.normal_index : &no_index;
  s.ccw = in.ccw;
  s.convex = in.convex;
  s.color_per_vertex = in.color_per_vertex;
  s.crease_angle = in.crease_angle;
  s.by_crease = !has_normals && s.crease_angle > 0.00001;
  s.given_normals = has_normals && in.normal_per_vertex;
  s.use_normal_index = s.given_normals && s.normal_index->values;
  s.use_color_index = has_colors && s.color_index->values;

  s.textured = shape_textured();
  s.given_tex = s.textured && in.tex.given;
  s.TC = s.given_tex ? in.tex.values : nullptr;
  s.ntc = s.TC ? in.tex.count : 0;
  s.tex_index = in.tex_index ? in.tex_index : &no_index;
  s.use_tex_index = s.given_tex && s.tex_index->values;
  // A colour image's colours take the place of the Color node's; a grey one multiplies them.
  if (s.textured && !texture_keeps_colours()) {
    s.C = nullptr;
    s.nc = 0;
    s.use_color_index = false;
  }
  if (s.textured && !s.given_tex) default_mapping(s);
  if (verbose) {
    // Only the triangle form (-M) averages them; a mesh2 blends them.
    if (s.C && s.color_per_vertex && triangle_meshes)
      err("Warning: POV doesn't support coloring polygons by vertex,\n",
          "  so polygon color will be assigned average vertex color.\n");
    if (in.solid && !do_backface_culling)
      err("Warning: all polygons being used despite ", in.type, " being solid.\n");
  }
  return true;
}

// Every check of one triangle, with its corners at positions pos[0..2] of coordIndex and f
// the number of its face; null when it is good, else the message. The corners are checked
// in order, and an index list that ends before a corner's position fails at that corner.
const char* check_triangle(const Faces& s, const int64_t* pos, int64_t f) {
  int idx[3];
  for (int q = 0; q < 3; ++q) {
    idx[q] = s.ci[pos[q]];
    if (idx[q] < 0 || idx[q] >= s.n) return s.in->words->coords;
  }
  // The corners' entries of a per-vertex index list, each below `limit`.
  auto per_vertex = [pos](const MFInt32* list, int64_t limit, const char* too_short,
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
  if (s.given_normals)
    fault = s.use_normal_index
                ? per_vertex(s.normal_index, s.nn, "not enough normal indexes for each vertex",
                             "normalIndex out of range of normals")
                : by_point(s.nn, s.in->words->normals);
  if (!fault && s.given_tex)
    fault = s.use_tex_index
                ? per_vertex(s.tex_index, s.ntc, "not enough texCoord indexes for each vertex",
                             "texCoordIndex out of range of texture coordinates")
                : by_point(s.ntc, s.in->words->tex);
  if (fault || !s.C) return fault;
  if (s.color_per_vertex)
    return s.use_color_index
               ? per_vertex(s.color_index, s.nc, "not enough color indexes for each vertex",
                            "colorIndex out of range of colors")
               : by_point(s.nc, s.in->words->colours);
  if (s.use_color_index) {
    if (f >= s.color_index->count) return "not enough color indexes for each face";
    int v = s.color_index->values[f];
    if (v < 0 || v >= s.nc) return "color index out of range";
  } else if (f >= s.nc) {
    return "not enough colors for each face";
  }
  return nullptr;
}

// Keeps a checked triangle.
void keep_triangle(const Faces& s, Mesh& mesh, const int64_t* pos, int64_t f) {
  ++mesh.corners.count;
  if (!mesh.plain)
    for (int q = 0; q < 3; ++q) mesh.corner.push_back(s.ci[pos[q]]);
  if (s.use_normal_index)
    for (int q = 0; q < 3; ++q) mesh.normal_ref.push_back(s.normal_index->values[pos[q]]);
  if (s.use_tex_index)
    for (int q = 0; q < 3; ++q) mesh.tex_ref.push_back(s.tex_index->values[pos[q]]);
  if (s.C) {
    if (!s.color_per_vertex)
      mesh.color_ref.push_back(s.use_color_index ? s.color_index->values[f] : int(f));
    else if (s.use_color_index)
      for (int q = 0; q < 3; ++q) mesh.color_ref.push_back(s.color_index->values[pos[q]]);
  }
}

// How many triangles the faces of coordIndex make when every index is good: the arrays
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

// Whether every face of coordIndex is a triangle ended by -1 (the last may end with the
// list instead): then its triangles' corners lie in it four entries apart.
bool triangles_only(const int* ci, int64_t k) {
  if (k % 4 != 0 && k % 4 != 3) return false;
  for (int64_t e = 3; e < k; e += 4)
    if (ci[e] != -1) return false;
  return true;
}

// The triangles of the face whose corners lie at positions j .. last of coordIndex, face
// number f: its fan is checked triangle by triangle; then the fan is kept, or with convex
// FALSE the triangles ear clipping cuts. Null, or the message of the first failed check.
const char* make_face(const Faces& s, Mesh& mesh, int64_t j, int64_t last, int64_t f) {
  const bool clip = !s.convex && last - j + 1 > 3;
  for (int64_t i = j + 1; i < last; ++i) {
    const int64_t pos[3] = {j, i, i + 1};
    if (const char* fault = check_triangle(s, pos, f)) return fault;
    if (!clip) keep_triangle(s, mesh, pos, f);
  }
  if (!clip) return nullptr;
  mesh.cut.clear();
  if (ear_clip(s.P, s.ci + j, last - j + 1, mesh.cut)) {
    for (size_t t = 0; t < mesh.cut.size(); t += 3) {
      const int64_t pos[3] = {j + mesh.cut[t], j + mesh.cut[t + 1], j + mesh.cut[t + 2]};
      keep_triangle(s, mesh, pos, f);
    }
    return nullptr;
  }
  if (mesh.fans++ == 0) mesh.first_fan = f;
  for (int64_t i = j + 1; i < last; ++i) {
    const int64_t pos[3] = {j, i, i + 1};
    keep_triangle(s, mesh, pos, f);
  }
  return nullptr;
}

// The faces, each ended by -1 or by the end of coordIndex. Null, or the message of the
// first failed check.
const char* make_triangles(const Faces& s, Mesh& mesh) {
  const size_t most = static_cast<size_t>(count_triangles(s.ci, s.k));
  mesh.plain = triangles_only(s.ci, s.k);
  mesh.corners = mesh.plain ? TriangleCorners{s.ci, 4, 0} : TriangleCorners();
  if (!mesh.plain) mesh.corner.reserve(3 * most);
  if (s.use_normal_index) mesh.normal_ref.reserve(3 * most);
  if (s.use_tex_index) mesh.tex_ref.reserve(3 * most);
  if (s.C && !s.color_per_vertex) mesh.color_ref.reserve(most);
  if (s.C && s.color_per_vertex && s.use_color_index) mesh.color_ref.reserve(3 * most);
  int64_t j = 0, f = 0;
  do {
    if (j + 2 >= s.k) return "not enough coords for polygon";
    // The first triangle takes the three positions from j on, whatever they hold; the
    // face goes on until the entry after its last corner is -1 or the list ends.
    int64_t last = j + 2;
    while (last + 1 < s.k && s.ci[last + 1] != -1) ++last;
    if (const char* fault = make_face(s, mesh, j, last, f)) return fault;
    j = last + 2;
    ++f;
  } while (j < s.k);
  if (!mesh.plain) mesh.corners.at = mesh.corner.data();
  return nullptr;
}

// The colours of triangle t's corners.
void colour_corners(const Faces& s, const Mesh& mesh, int32_t t, MeshTriangle& tri) {
  for (int q = 0; q < 3; ++q) {
    int64_t ref;
    if (!s.color_per_vertex)
      ref = mesh.color_ref[t];
    else if (s.use_color_index)
      ref = mesh.color_ref[3 * size_t(t) + q];
    else // without colorIndex the corners' point indexes select the colours
      ref = mesh.corners.of(t)[q];
    const double* c = s.C + s.cw * ref;
    for (int r = 0; r < 3; ++r) tri.corner[q].colour[r] = c[r];
    if (s.cw == 4) tri.corner[q].colour[3] = transparency_of_alpha(c[3]);
  }
}

// The texture coordinates of triangle t's corners.
void map_corners(const Faces& s, const Mesh& mesh, int32_t t, MeshTriangle& tri) {
  for (int q = 0; q < 3; ++q) {
    double* uv = tri.corner[q].uv;
    const int32_t point = mesh.corners.of(t)[q];
    if (s.given_tex) {
      const double* g =
          s.TC + 2 * int64_t(s.use_tex_index ? mesh.tex_ref[3 * size_t(t) + q] : point);
      uv[0] = g[0];
      uv[1] = g[1];
    } else if (s.side > 0) {
      const double* p = s.P + 3 * int64_t(point);
      uv[0] = (p[s.s_axis] - s.low[s.s_axis]) / s.side;
      uv[1] = (p[s.t_axis] - s.low[s.t_axis]) / s.side;
    } else {
      uv[0] = uv[1] = 0;
    }
  }
}

// Hands the triangles to the mesh builder.
void write_triangles(const Faces& s, Mesh& mesh) {
  const MeshColours colours = !s.C                 ? MeshColours::none
                              : s.color_per_vertex ? MeshColours::per_vertex
                                                   : MeshColours::per_face;
  MeshWriter writer(MeshLayout::framed, colours, s.textured, s.C && s.cw == 4);
  const Culling culling;
  const int32_t T = mesh.corners.count;
  while (writer.next_pass()) {
    for (int32_t t = 0; t < T; ++t) {
      const int32_t* c = mesh.corners.of(t);
      const double* p[3] = {s.P + 3 * int64_t(c[0]), s.P + 3 * int64_t(c[1]),
                            s.P + 3 * int64_t(c[2])};
      const double* F = nullptr; // the face normal, when there is one
      double own[3];
      if (writer.geometry()) {
        if (s.by_crease) {
          const FaceNormal& e = mesh.smoothing.face_normal(t);
          if (e.ok) F = std::copy(e.F, e.F + 3, own) - 3;
        } else if (culling.on() && face_normal(p[0], p[1], p[2], s.ccw, own)) {
          F = own;
        }
        // A triangle without a face normal is never culled.
        if (culling.on() && F && culling.faces_away(p[0], F)) continue;
      }
      MeshTriangle& tri = writer.add();
      tri.number = t;
      if (s.C) colour_corners(s, mesh, t, tri);
      if (!writer.geometry()) continue;
      // A triangle whose corners are collinear has no normal to smooth with: it is
      // written flat.
      tri.smooth = s.given_normals || (s.by_crease && F);
      if (s.textured) map_corners(s, mesh, t, tri);
      for (int q = 0; q < 3; ++q) {
        std::copy(p[q], p[q] + 3, tri.corner[q].position);
        if (s.given_normals) {
          const double* g =
              s.N + 3 * int64_t(s.use_normal_index ? mesh.normal_ref[3 * size_t(t) + q] : c[q]);
          std::copy(g, g + 3, tri.corner[q].normal);
        } else if (tri.smooth) {
          mesh.smoothing.corner_normal(t, q, F, tri.corner[q].normal);
        }
      }
    }
  }
  if (!writer.kept() && verbose)
    err(s.in->type, " has no triangle with an area left; nothing written\n");
}

} // namespace

const IndexWords coord_index_words = {
    "coordIndex out of range of coords", "coordIndex out of range of normals",
    "coordIndex out of range of texture coordinates", "coordIndex out of range of colors"};
const IndexWords index_words = {"index out of range of coords", "index out of range of normals",
                                "index out of range of texture coordinates",
                                "index out of range of colors"};
const IndexWords vertex_words = {"not enough coords", "not enough normals for each vertex",
                                 "not enough texture coordinates for each vertex",
                                 "not enough colors for each vertex"};

void read_vertex_fields(SFNode* node, FaceInput& in) {
  in.points = coordinate_points(field::node(node, "coord"));
  in.colours = colour_values(field::node(node, "color"));
  in.normals = normal_vectors(field::node(node, "normal"));
  in.tex = texture_points(field::node(node, "texCoord"));
  in.ccw = field::flag(node, "ccw");
  in.solid = field::flag(node, "solid");
  in.color_per_vertex = field::flag(node, "colorPerVertex");
  in.normal_per_vertex = field::flag(node, "normalPerVertex");
}

void write_face_mesh(const FaceInput& in) {
  static Mesh mesh;
  mesh.clear();
  Faces s;
  if (!read_faces(in, s)) return;
  const char* problem = nullptr;
  try {
    problem = make_triangles(s, mesh);
    if (!problem && s.by_crease)
      mesh.smoothing.prepare(mesh.corners, s.n, s.P, s.ccw, s.crease_angle);
  } catch (const std::bad_alloc&) {
    err("Ran out of memory\n");
    mesh.clear();
    return;
  }
  if (problem) {
    err("Yikes! Problem with ", in.type, ": ", problem, "\n");
    mesh.clear();
    return;
  }
  // Faces are counted from 0, as colorIndex counts them.
  if (verbose && mesh.fans == 1)
    err("Note: ", in.type, " face ", (long long)mesh.first_fan,
        " crosses itself or has no area; written as a fan\n");
  else if (verbose && mesh.fans > 1)
    err("Note: ", (long long)mesh.fans, " ", in.type, " faces cross themselves or have no area",
        " (the first is face ", (long long)mesh.first_fan, "); written as fans\n");
  write_triangles(s, mesh);
  mesh.clear();
}

void do_IndexedFaceSet(SFNode* node) {
  FaceInput in;
  in.type = "IndexedFaceSet";
  in.words = &coord_index_words;
  read_vertex_fields(node, in);
  auto* coord_index = field::list<MFInt32>(node, "coordIndex");
  in.ci = coord_index->values;
  in.k = coord_index->count;
  in.color_index = field::list<MFInt32>(node, "colorIndex");
  in.normal_index = field::list<MFInt32>(node, "normalIndex");
  in.tex_index = field::list<MFInt32>(node, "texCoordIndex");
  in.convex = field::flag(node, "convex");
  in.crease_angle = field::number(node, "creaseAngle");
  write_face_mesh(in);
}
