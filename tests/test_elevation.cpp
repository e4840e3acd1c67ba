// An ElevationGrid is written as the IndexedFaceSet of the same triangles would be: the
// same points, the same triangles in the same order, the same colours, and normals
// smoothed by the crease angle to the same bits, culled alike with -b.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "parser.h"
#include "pov.h"

namespace {

struct Grid {
  int nx, nz;
  double dx, dz;
  std::vector<double> h;
  double crease;
  bool ccw;
  int colours;  // 0: none, 1: per quadrilateral, 2: per vertex
  bool normals; // given per vertex
};

// Appends the numbers, each after a blank.
void put(std::string& s, std::initializer_list<double> values) {
  char b[32];
  for (double v : values) {
    std::snprintf(b, sizeof b, " %.17g", v);
    s += b;
  }
}

// Quadrilateral (i,j) is cut along B-D when that diagonal is shorter in single precision.
bool cut_bd(const Grid& g, int i, int j) {
  auto h = [&g](int a, int b) { return float(g.h[a + b * g.nx]); };
  float flat = float(g.dx) * float(g.dx) + float(g.dz) * float(g.dz);
  float ac = h(i, j) - h(i + 1, j + 1), bd = h(i + 1, j) - h(i, j + 1);
  return flat + bd * bd < flat + ac * ac;
}

// The fields the two nodes share: crease angle, ccw, colours and normals.
std::string shared_fields(const Grid& g, std::mt19937& rng) {
  std::string s = " creaseAngle";
  put(s, {g.crease});
  s += g.ccw ? " ccw TRUE" : " ccw FALSE";
  std::uniform_real_distribution<double> u(0, 1);
  if (g.colours) {
    int n = g.colours == 1 ? (g.nx - 1) * (g.nz - 1) : g.nx * g.nz;
    s += " color Color { color [";
    for (int k = 0; k < n; ++k) {
      put(s, {u(rng), u(rng), u(rng)});
      s += ',';
    }
    s += g.colours == 1 ? " ] } colorPerVertex FALSE" : " ] }";
  }
  if (g.normals) {
    s += " normal Normal { vector [";
    for (int k = 0; k < g.nx * g.nz; ++k) {
      put(s, {u(rng) - 0.5, 1, u(rng) - 0.5});
      s += ',';
    }
    s += " ] }";
  }
  return s;
}

std::string elevation_grid(const Grid& g, const std::string& fields) {
  std::string s = "ElevationGrid { xDimension";
  put(s, {double(g.nx)});
  s += " zDimension";
  put(s, {double(g.nz)});
  s += " xSpacing";
  put(s, {g.dx});
  s += " zSpacing";
  put(s, {g.dz});
  s += " height [";
  for (double v : g.h) put(s, {v});
  s += " ]";
  return s + fields + " }";
}

std::string faces(const Grid& g, const std::string& fields) {
  std::string s = "IndexedFaceSet { coord Coordinate { point [";
  for (int j = 0; j < g.nz; ++j)
    for (int i = 0; i < g.nx; ++i) {
      put(s, {g.dx * i, g.h[i + j * g.nx], g.dz * j});
      s += ',';
    }
  s += " ] } coordIndex [";
  for (int j = 0; j + 1 < g.nz; ++j)
    for (int i = 0; i + 1 < g.nx; ++i) {
      int a = i + j * g.nx, b = a + g.nx, c = b + 1, d = a + 1;
      if (cut_bd(g, i, j))
        put(s, {double(b), double(c), double(d), double(a), -1.0});
      else
        put(s, {double(a), double(b), double(c), double(d), -1.0});
    }
  s += " ]";
  return s + fields + " }";
}

// The POV-Ray text of a scene of one Shape with the geometry `geometry`.
std::string convert(const std::string& geometry, const std::string& viewpoint) {
  static int n = 0;
  std::string path = testing::TempDir() + "elevation_" + std::to_string(::getpid()) + "_" +
                     std::to_string(n++) + ".wrl";
  std::ofstream(path, std::ios::binary)
      << "#VRML V2.0 utf8\n"
      << viewpoint << "\nShape { appearance Appearance { material Material { } } geometry "
      << geometry << " }\n";
  ParserObject p;
  EXPECT_EQ(p.parse(path.c_str()), 0);
  EXPECT_EQ(do_POV_output(p.scene(), "in.wrl", nullptr), 0);
  std::remove(path.c_str());
  return out.text();
}

size_t count(const std::string& text, const std::string& word) {
  size_t k = 0;
  for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) ++k;
  return k;
}

Grid random_grid(std::mt19937& rng) {
  static const double spacings[][2] = {{1, 1}, {0.5, 2}, {0.1, 0.3}, {1e-3, 1e3}, {7, 0.7}};
  static const double creases[] = {0, 0.5, 1.2, 3};
  std::uniform_int_distribution<int> dim(2, 7), pick(0, 9);
  std::uniform_real_distribution<double> u(-1, 1);
  Grid g;
  g.nx = dim(rng);
  g.nz = dim(rng);
  const double* s = spacings[rng() % 5];
  g.dx = s[0];
  g.dz = s[1];
  // Heights in steps of 0.5 give equal diagonals and flat stretches; others are anywhere.
  for (int k = 0; k < g.nx * g.nz; ++k)
    g.h.push_back(pick(rng) < 6 ? 0.5 * (pick(rng) % 4) : u(rng) * s[0]);
  g.crease = creases[rng() % 4];
  g.ccw = rng() % 3 != 0;
  g.colours = rng() % 3;
  g.normals = rng() % 5 == 0;
  return g;
}

TEST(ElevationGrid, WrittenAsTheIndexedFaceSetOfItsTriangles) {
  // In both mesh forms: -M, where every triangle is written, and mesh2.
  for (bool triangles : {true, false}) {
    triangle_meshes = triangles;
    std::mt19937 rng(14772);
    for (int k = 0; k < 60; ++k) {
      Grid g = random_grid(rng);
      std::mt19937 values(k);
      const std::string fields = shared_fields(g, values);
      const std::string grid = convert(elevation_grid(g, fields), "");
      const std::string ifs = convert(faces(g, fields), "");
      if (triangles)
        ASSERT_EQ(count(grid, "triangle {"), size_t(2 * (g.nx - 1) * (g.nz - 1))) << grid;
      else
        ASSERT_EQ(count(grid, "mesh2 {"), 1u) << grid;
      ASSERT_EQ(grid, ifs) << "grid " << k << ": " << elevation_grid(g, fields);
    }
  }
  triangle_meshes = false;
}

// With -b the same triangles are culled: the viewpoint stands among the grid's hills.
TEST(ElevationGrid, CulledAsTheIndexedFaceSetOfItsTriangles) {
  std::mt19937 rng(97);
  do_backface_culling = 1;
  triangle_meshes = true; // every triangle left is written, so the culled ones are counted
  size_t culled = 0;
  for (int k = 0; k < 30; ++k) {
    Grid g = random_grid(rng);
    std::mt19937 values(k);
    const std::string fields = shared_fields(g, values);
    std::string viewpoint = "Viewpoint { position";
    put(viewpoint, {g.dx * g.nx / 2, 0.4, g.dz * g.nz / 3});
    viewpoint += " }";
    const std::string grid = convert(elevation_grid(g, fields), viewpoint);
    const std::string ifs = convert(faces(g, fields), viewpoint);
    culled += 2 * (g.nx - 1) * (g.nz - 1) - count(grid, "triangle {");
    ASSERT_EQ(grid, ifs) << "grid " << k << ": " << elevation_grid(g, fields);
  }
  do_backface_culling = 0;
  triangle_meshes = false;
  EXPECT_GT(culled, 0u);
}

} // namespace
