// Textured primitives. VRML maps a texture onto each face of a Box whole, and wraps it
// around a Cylinder's and a Cone's side from the back (-Z), counterclockwise seen from
// above, with the caps cut as discs from the image; POV-Ray's own uv mapping of a box is
// a folded cross and it has none for cylinders, cones and discs. These are written as
// meshes with the standard's texture coordinates at their corners. A Sphere keeps
// POV-Ray's sphere, whose uv mapping is VRML's once the sphere is turned and mirrored.
#include <cmath>

#include "meshbuild.h"
#include "pov.h"

namespace {

// Segments around a round side: the outline then stays within a third of a pixel of the
// circle when the shape fills a picture 1600 pixels wide.
constexpr int around = 128;
// Rings along a cone's side, which keep its texture from bending towards the apex.
constexpr int cone_rings = 8;
constexpr double two_pi = 6.283185307179586;

struct Corner {
  double p[3], n[3], uv[2];
};

void add(MeshWriter& writer, const Corner& a, const Corner& b, const Corner& c, bool smooth) {
  MeshTriangle& t = writer.add();
  t.number = 0;
  t.smooth = smooth;
  const Corner* k[3] = {&a, &b, &c};
  for (int q = 0; q < 3; ++q) {
    MeshCorner& m = t.corner[q];
    for (int r = 0; r < 3; ++r) m.position[r] = k[q]->p[r], m.normal[r] = k[q]->n[r];
    m.uv[0] = k[q]->uv[0];
    m.uv[1] = k[q]->uv[1];
  }
}

// The quadrilateral a, b, c, d (counterclockwise seen from outside) as two triangles.
void add_quad(MeshWriter& writer, const Corner& a, const Corner& b, const Corner& c,
              const Corner& d, bool smooth) {
  add(writer, a, b, c, smooth);
  add(writer, a, c, d, smooth);
}

// The direction at S = s around the axis: the back (-Z) at 0, then -X, +Z and +X.
void direction(double s, double& x, double& z) {
  x = -std::sin(two_pi * s);
  z = -std::cos(two_pi * s);
}

// A cap at height y of radius r, facing up or down: a fan around its centre, cut from the
// image as the disc inscribed in it, upright when seen from outside with the side tilted
// towards -Z (top) or +Z (bottom).
void add_cap(MeshWriter& writer, double y, double r, bool up) {
  Corner centre{{0, y, 0}, {0, up ? 1.0 : -1.0, 0}, {0.5, 0.5}};
  Corner ring[2];
  for (int k = 0; k <= around; ++k) {
    Corner& c = ring[k & 1];
    double x, z;
    direction(double(k) / around, x, z);
    c = centre;
    c.p[0] = r * x;
    c.p[2] = r * z;
    c.uv[0] = (x + 1) / 2;
    c.uv[1] = up ? (1 - z) / 2 : (1 + z) / 2;
    if (k == 0) continue;
    const Corner& previous = ring[(k - 1) & 1];
    if (up)
      add(writer, centre, previous, c, false);
    else
      add(writer, centre, c, previous, false);
  }
}

// The side of a cone (top radius 0) or a cylinder (top radius r) from y = -h to y = h,
// T running from 0 at the bottom to 1 at the top, in `rings` rings.
void add_side(MeshWriter& writer, double h, double r, double top_r, int rings) {
  // The normal leans up by the slope of the side.
  const double slope = (r - top_r) / (2 * h), length = std::sqrt(1 + slope * slope);
  auto corner = [&](int k, int j, double s) {
    const double t = double(j) / rings, radius = r + (top_r - r) * t;
    double x, z;
    direction(s, x, z);
    return Corner{{radius * x, -h + 2 * h * t, radius * z},
                  {x / length, slope / length, z / length},
                  {double(k) / around, t}};
  };
  for (int j = 0; j < rings; ++j)
    for (int k = 0; k < around; ++k) {
      const double s0 = double(k) / around, s1 = double(k + 1) / around;
      if (top_r == 0 && j == rings - 1) {
        // At the apex the texture's top row meets in a point.
        Corner apex = corner(k, rings, (s0 + s1) / 2);
        apex.uv[0] = (s0 + s1) / 2;
        add(writer, corner(k, j, s0), corner(k + 1, j, s1), apex, true);
      } else {
        add_quad(writer, corner(k, j, s0), corner(k + 1, j, s1), corner(k + 1, j + 1, s1),
                 corner(k, j + 1, s0), true);
      }
    }
}

// Writes the mesh that `make` fills.
template <typename F> void write_mesh(F make) {
  MeshWriter writer(MeshLayout::compact, MeshColours::none, true);
  while (writer.next_pass()) make(writer);
}

} // namespace

void write_textured_box(const double* size) {
  const double x = size[0] / 2, y = size[1] / 2, z = size[2] / 2;
  // Each face's corners from its lower left, counterclockwise seen from outside with the
  // image upright: +Y up for the sides, -Z up on the top, +Z up on the bottom.
  static const signed char faces[6][4][3] = {
      {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     // front, +Z
      {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}, // back, -Z
      {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},     // right, +X
      {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, // left, -X
      {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},     // top, +Y
      {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, // bottom, -Y
  };
  static const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  write_mesh([&](MeshWriter& writer) {
    for (const auto& face : faces) {
      Corner c[4];
      for (int q = 0; q < 4; ++q)
        c[q] = Corner{
            {face[q][0] * x, face[q][1] * y, face[q][2] * z}, {0, 0, 0}, {uv[q][0], uv[q][1]}};
      add_quad(writer, c[0], c[1], c[2], c[3], false);
    }
  });
}

void write_textured_cylinder(double h, double r, bool side, bool top, bool bottom) {
  write_mesh([&](MeshWriter& writer) {
    if (side) add_side(writer, h, r, r, 1);
    if (top) add_cap(writer, h, r, true);
    if (bottom) add_cap(writer, -h, r, false);
  });
}

void write_textured_cone(double h, double r, bool side, bool bottom) {
  write_mesh([&](MeshWriter& writer) {
    if (side) add_side(writer, h, r, 0, cone_rings);
    if (bottom) add_cap(writer, -h, r, false);
  });
}

void write_textured_sphere(double radius) {
  // POV-Ray's u starts at +X and turns towards +Z; VRML's S starts at -Z and turns
  // towards -X. The sphere is drawn through the mirror that swaps the two: (x, y, z) ->
  // (-z, y, -x), in which POV-Ray's seam lies at VRML's.
  Matrix mirror;
  mirror.at(0, 0) = 0;
  mirror.at(0, 2) = -1;
  mirror.at(2, 0) = -1;
  mirror.at(2, 2) = 0;
  Matrix m = multiply(*written_transformation, mirror);
  out.blanks(indent) << "sphere { <0,0,0>, " << radius << ' ' << Placed{&m};
  if (!finish.empty()) out << ' ' << finish;
  out << " }\n";
}
