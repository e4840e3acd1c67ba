// The mesh builder. The geometry writers (IndexedFaceSet and the nodes written as its
// equivalent through facemesh.h, ElevationGrid, Extrusion) turn their nodes into
// one list of triangles whose corners carry position, normal and colour, and one routine
// writes that list as a POV-Ray mesh. The list holds a batch of triangles and is written
// whenever it is full, so that a mesh of millions of triangles is never held whole in
// memory (what a mesh2 keeps until it is written waits in temporary files beyond a
// bound): memory grows with what a node writer keeps, not with its mesh.
//
// The steps a node writer takes on its way to the list:
//   - face_normal: the unit normal of a triangle, oriented by ccw;
//   - crease-angle smoothing: CreaseMean over the triangles around one vertex, LargeFan
//     where very many triangles share a vertex, and PointSmoothing, which does both for
//     triangles that share points by index;
//   - Culling: the test for triangles facing away from the viewpoint (-b).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extent.h"

// One corner of a triangle.
struct MeshCorner {
  double position[3];
  double normal[3]; // read for a smooth triangle
  double colour[4]; // read for a mesh with colours: red, green, blue, and the transparency
                    // of a mesh whose colours have one
  double uv[2];     // texture coordinates (s, t), read for a textured mesh
};

struct MeshTriangle {
  MeshCorner corner[3];
  int32_t number; // counts every triangle of the mesh, culled ones too: names its texture
  bool smooth;    // written with its corner normals
};

// How the triangles are laid out in the text.
enum class MeshLayout {
  framed,  // IndexedFaceSet: each triangle's braces, corners and texture on lines of their own
  compact, // Extrusion: a flat triangle on one line, a smooth one on a line per corner
};

// The triangles' colours: none (the Shape's material), or the colour of each triangle's
// first corner (per_face), or the colours of its three corners (per_vertex). A mesh2
// names a texture for each of them, and POV-Ray blends a triangle's three colours across
// it; the triangle form (-M) gives each triangle one texture, with the mean of its corners'
// colours for per_vertex.
enum class MeshColours { none, per_face, per_vertex };

// Writes one mesh. The node writer hands over its triangles once per pass:
//
//   MeshWriter writer(layout, colours);
//   while (writer.next_pass())
//     for (each triangle) { MeshTriangle& t = writer.add(); ... fill t in ... }
//
// and hands over the same triangles, in the same order, in every pass. The mesh is
// written at the current indentation, with the current transformation and, without
// colours, the Shape's finish. One mesh is written at a time.
//
// By default the mesh is a mesh2 (mesh2.cpp): one pass numbers the distinct corners (a
// position and, in a mesh with smooth triangles, a normal, equal when their texts are;
// found again within a window of the recent ones, mesh2.h) and the distinct colours, and
// keeps each triangle's numbers, in bounded memory; then vertex_vectors, normal_vectors,
// texture_list and face_indices are written from them. A triangle that
// POV-Ray would not keep (its corners, as written, lie on one line) is left out. The pass
// is taken once more when a smooth triangle comes after flat ones, whose corners then
// need a normal too: the three corners of a flat triangle in a mesh with normals get one
// normal, so that POV-Ray shades it flat.
//
// With -M the mesh is `mesh { triangle ... smooth_triangle ... }`, laid out as `layout`
// says. With colours a first pass then writes the texture declarations, which POV-Ray
// needs before the mesh, and reads only each triangle's number and corner colours
// (geometry() is false); the second writes the mesh.
//
// Culled triangles are left out of the passes that read geometry only, so that every
// number names the same texture.
class MeshWriter {
public:
  // textured: every corner carries texture coordinates, written as the triangle's
  // uv_vectors for the Shape's uv-mapped texture, or its colours' textures. clear: the
  // colours carry a transparency (an X3D ColorRGBA's), which takes the place of the
  // material's.
  MeshWriter(MeshLayout layout, MeshColours colours, bool textured = false, bool clear = false);
  bool next_pass();
  // Whether this pass reads positions and normals.
  bool geometry() const { return pass != Pass::declarations; }
  MeshTriangle& add() {
    if (count == list_size) write_list();
    return list[count++];
  }
  // After the last pass: false when POV-Ray would keep none of the triangles (it leaves out
  // those whose corners, as written, lie on one line, and refuses a mesh with none left):
  // then nothing of the mesh is written, or everything written has been taken back.
  bool kept() const { return kept_one; }

private:
  enum class Pass { before, declarations, mesh, corners, done };
  static constexpr int list_size = 256;
  static MeshTriangle list[list_size];

  void write_list();

  // The triangle form (-M).
  void write_declaration(const MeshTriangle& t);
  void write_triangle(const MeshTriangle& t);
  void write_uv(const MeshTriangle& t, int column);
  void begin_mesh();
  void end_mesh();
  void face_colour(const MeshTriangle& t, double* rgb) const;

  // The mesh2 form (mesh2.cpp).
  struct CornerKeys;
  bool next_mesh2_pass();
  void begin_corners();
  bool corner_keys(const MeshTriangle& t, CornerKeys& k);
  void share_corners(const MeshTriangle& t);
  void write_faces();
  void write_head();
  void write_vectors(const char* name, int from, int components = 3);
  void write_corner_vectors();
  // The words of a corner's key, and where its texture coordinates begin.
  int uv_from() const { return normals ? 6 : 3; }
  int corner_width() const { return uv_from() + (textured ? 2 : 0); }
  std::string_view colour_texture(uint32_t i, bool& layered) const;
  void write_textures();
  void end_mesh2();

  MeshLayout layout;
  MeshColours colours;
  bool textured;
  bool clear; // the colours' fourth number is their transparency
  Pass pass = Pass::before;
  int count = 0;
  int base; // the indentation of the mesh statement
  size_t mark = 0;
  bool kept_one = false;
  bool triangles;       // the triangle form (-M)
  bool normals = false; // the corners carry normals
  bool started = false; // the corners pass has met its first triangle
  bool retake = false;  // a smooth triangle came after flat ones: the pass is taken again
  bool out_of_memory = false;
  int64_t faces = 0;  // the triangles of the mesh2
  PointExtent extent; // of the corners written
};

// The unit normal of the plane through the corners a, b, c, taken in corner order with ccw
// TRUE and in reverse with ccw FALSE: (c - b) x (a - b) for ccw. False, with F unset, when
// the corners are collinear (to rounding) or not finite: such a triangle has no face
// normal. Edges so short or so long that the square of their product leaves the range of
// doubles (below about 1e-77 or above 1e77) are scaled first, so that such a triangle has
// its normal too.
bool face_normal(const double* a, const double* b, const double* c, bool ccw, double* F);

// A face normal, or none (ok false) for a triangle whose corners are collinear.
struct FaceNormal {
  bool ok;
  double F[3];
};

// Crease-angle smoothing. The normal at a corner of a triangle T is the mean of T's face
// normal F and of the face normals G of the other triangles around the corner's vertex
// with F.G > cos(creaseAngle) (strictly), summed from F on in the order the triangles were
// made and not rescaled. Triangles without a face normal take no part.
class CreaseMean {
public:
  CreaseMean(const double* F, double cos_crease)
      : F(F), cos_crease(cos_crease), sum{F[0], F[1], F[2]} {}
  // G: the face normal of another triangle around the vertex.
  void take(const double* G) {
    if (F[0] * G[0] + F[1] * G[1] + F[2] * G[2] > cos_crease) {
      sum[0] += G[0];
      sum[1] += G[1];
      sum[2] += G[2];
      ++count;
    }
  }
  void result(double* N) const {
    for (int r = 0; r < 3; ++r) N[r] = sum[r] / count;
  }

private:
  const double* F;
  double cos_crease;
  double sum[3];
  int64_t count = 1;
};

// The face normals around a vertex shared by very many triangles. Taking the mean for each
// of them with CreaseMean would cost the square of their number; here they sit in a tree
// of boxes that know their sums, so that each mean adds whole boxes that lie within the
// crease angle, skips those outside it, and tests one by one only the normals of the boxes
// the crease cuts. The normals counted are exactly those CreaseMean counts (a box is taken
// or skipped whole only with a margin far above the rounding of the test), but they are
// summed in another order, so a mean can differ from CreaseMean's in its last bits, which
// a written number (six digits) shows only when it lies that close to a rounding boundary.
// Where all the normals are equal, as around the centre of a flat polygon's fan, every
// order gives the same sums, and the means are CreaseMean's.
class LargeFan {
public:
  // A vertex shared by more triangles than this gets a LargeFan. Below, the means are
  // taken one by one with CreaseMean, which costs the square of the count.
  static constexpr int64_t from = 256;

  // Room for `count` normals: build() then needs no more memory.
  void reserve(size_t count);
  // G: `count` face normals, three numbers each, in the order their triangles were made.
  void build(const double* G, size_t count);
  // The mean at the vertex for one of the fan's triangles, whose face normal is F.
  void mean(const double* F, double cos_crease, double* N) const;

private:
  struct Box {
    double centre[3];
    double radius; // every normal of the box lies within this distance of its centre
    double sum[3];
    int32_t first, last; // its normals: normal[first .. last)
    int32_t left = -1;   // the two halves, boxes left and left + 1; -1 for a leaf
  };
  void split(int32_t b, int32_t first, int32_t last);
  std::vector<std::array<double, 3>> normal; // in the tree's order: a box's normals lie together
  std::vector<Box> boxes;                    // boxes[0] holds them all
};

// The corners of a mesh's triangles as point indexes: the three of triangle t begin at
// at[stride * t].
struct TriangleCorners {
  const int32_t* at = nullptr;
  int stride = 3;
  int32_t count = 0; // triangles
  const int32_t* of(int32_t t) const { return at + size_t(stride) * size_t(t); }
};

// Crease-angle smoothing of triangles that share points by index. The triangles around
// each point are listed in the order they were made; face normals are computed when they
// are needed and kept in a small table by triangle number, where the neighbours of the
// triangles being written are found again; a point shared by very many triangles gets a
// LargeFan. Costs a few flat arrays, no storage per corner.
class PointSmoothing {
public:
  // The triangles `corner` (every index below n) over the points P. May throw
  // std::bad_alloc.
  void prepare(const TriangleCorners& corner, int64_t n, const double* P, bool ccw,
               double crease_angle);
  void clear();
  // The face normal of triangle t; valid until the next call.
  const FaceNormal& face_normal(int32_t t);
  // The normal at corner q of triangle t, whose face normal is F (a copy, not the table's).
  void corner_normal(int32_t t, int q, const double* F, double* N);

private:
  template <typename O> void place_around(std::vector<O>& first);
  int64_t row_start(int64_t p) const {
    return first_wide.empty() ? int64_t(first_of[p]) : first_wide[p];
  }
  void make_fan(int32_t p);

  TriangleCorners corner;
  int64_t n = 0;
  const double* P = nullptr;
  bool ccw = true;
  double cos_crease = 1;
  std::vector<uint32_t> first_of;  // per point: where its triangles begin in `around`
  std::vector<int64_t> first_wide; // the same, for a mesh of 2^32 corners or more
  std::vector<int32_t> around;     // the triangles of each point, in creation order
  struct Slot {
    int32_t t; // the triangle whose face normal this is; -1: none yet
    FaceNormal f;
  };
  std::vector<Slot> computed; // recent face normals, at triangle number & (size - 1)
  std::unordered_map<int32_t, LargeFan> fans; // of the points shared by very many triangles
  std::vector<double> gathered;               // a large fan's normals while it is built
};

// Backface culling (-b): the viewpoint carried into the node's own coordinates, when
// culling is on. A transformation without an inverse leaves every triangle in.
class Culling {
public:
  Culling();
  bool on() const { return active; }
  // Whether the triangle with a corner at p and the face normal F turns its back to the
  // viewpoint, or its edge.
  bool faces_away(const double* p, const double* F) const {
    return (vp[0] - p[0]) * F[0] + (vp[1] - p[1]) * F[1] + (vp[2] - p[2]) * F[2] <= 0;
  }

private:
  bool active = false;
  double vp[3] = {0, 0, 0};
};
