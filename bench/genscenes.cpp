// Writes the benchmark scenes: genscenes DIR SCALE (SCALE 1 for full size, 0.25 for a
// quarter). Every scene's size is proportional to SCALE.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

FILE* open_scene(const std::string& dir, const char* name) {
  std::string path = dir + "/" + name + ".wrl";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fputs("#VRML V2.0 utf8\n", f);
  return f;
}

// A smooth height field of about `triangles` triangles.
void height_field(const std::string& dir, const char* name, double triangles, double crease) {
  int n = static_cast<int>(std::sqrt(triangles / 2)) + 1;
  FILE* f = open_scene(dir, name);
  std::fprintf(
      f,
      "Viewpoint { position 0.5 -0.6 1.2 orientation 1 0 0 0.6 }\n"
      "Shape {\n appearance Appearance { material Material { diffuseColor 0.7 0.6 0.4 } }\n"
      " geometry IndexedFaceSet {\n  creaseAngle %g\n  coord Coordinate { point [\n",
      crease);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double x = double(i) / n, y = double(j) / n;
      std::fprintf(f, "%.5f %.5f %.5f,\n", x, y, 0.08 * std::sin(x * 17) * std::cos(y * 13));
    }
  std::fputs("  ] }\n  coordIndex [\n", f);
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
      std::fprintf(f, "%d %d %d -1 %d %d %d -1\n", a, b, c, b, d, c);
    }
  std::fputs("  ]\n }\n}\n", f);
  std::fclose(f);
}

// CAD-like parts: Transforms each holding a Shape whose Material is defined once per
// colour and used again by the other parts of that colour.
void transforms(const std::string& dir, double count) {
  FILE* f = open_scene(dir, "transforms");
  int n = static_cast<int>(count);
  for (int i = 0; i < n; ++i) {
    int colour = i % 16;
    std::fprintf(f,
                 "Transform {\n translation %d %d %d\n rotation 0 1 0 %.4f\n scale 1 1 %.3f\n"
                 " children Shape {\n  appearance Appearance { material ",
                 i % 100, (i / 100) % 100, i / 10000, 0.01 * (i % 300), 1 + 0.001 * (i % 50));
    if (i < 16)
      std::fprintf(f, "DEF M%d Material { diffuseColor %.3f %.3f %.3f specularColor 0.3 0.3 0.3 }",
                   colour, colour / 16.0, 1 - colour / 16.0, 0.5);
    else
      std::fprintf(f, "USE M%d", colour);
    std::fprintf(f, " }\n  geometry %s\n }\n}\n",
                 i % 3 == 0   ? "Box { size 0.8 0.5 0.3 }"
                 : i % 3 == 1 ? "Cylinder { radius 0.2 height 0.9 }"
                              : "Sphere { radius 0.3 }");
  }
  std::fclose(f);
}

// Many DEF names, each used once further on.
void def_use(const std::string& dir, double count) {
  FILE* f = open_scene(dir, "defuse");
  int n = static_cast<int>(count);
  std::fputs("Group { children [\n", f);
  for (int i = 0; i < n; ++i)
    std::fprintf(f,
                 "DEF Part%d Transform { translation %d 0 %d children Shape { geometry Box { size "
                 "0.5 0.5 0.5 } } }\n",
                 i, i % 200, i / 200);
  std::fputs("] }\nTransform { translation 0 2 0 children [\n", f);
  for (int i = 0; i < n; ++i) std::fprintf(f, "USE Part%d\n", (i * 7919) % n);
  std::fputs("] }\n", f);
  std::fclose(f);
}

// One Extrusion along a long helical spine.
void extrusion(const std::string& dir, double points) {
  FILE* f = open_scene(dir, "extrusion");
  int n = static_cast<int>(points);
  std::fputs("Shape {\n appearance Appearance { material Material { diffuseColor 0.2 0.5 0.8 } }\n"
             " geometry Extrusion {\n  creaseAngle 0.8\n"
             "  crossSection [ 0.1 0, 0.07 0.07, 0 0.1, -0.07 0.07, -0.1 0, -0.07 -0.07, 0 -0.1, "
             "0.07 -0.07, 0.1 0 ]\n"
             "  spine [\n",
             f);
  for (int i = 0; i < n; ++i) {
    double t = i * 0.01;
    std::fprintf(f, "%.5f %.5f %.5f,\n", std::cos(t) * 2, i * 0.0005, std::sin(t) * 2);
  }
  std::fputs("  ]\n }\n}\n", f);
  std::fclose(f);
}

// One polygon of `corners` corners around a circle in a tilted plane, smoothed with
// creaseAngle 3: its first corner is shared by every triangle of its fan.
void polygon_smooth(const std::string& dir, double corners) {
  FILE* f = open_scene(dir, "polygon-smooth");
  int n = static_cast<int>(corners);
  std::fputs("Shape {\n geometry IndexedFaceSet {\n  creaseAngle 3\n  coord Coordinate { point [\n",
             f);
  for (int k = 0; k < n; ++k) {
    double a = 2 * M_PI * k / n, x = std::cos(a), y = std::sin(a);
    std::fprintf(f, "%.7f %.7f %.7f,\n", x, 0.8 * y, 0.6 * y + 0.3 * x);
  }
  std::fputs("  ] }\n  coordIndex [\n", f);
  for (int k = 0; k < n; ++k) std::fprintf(f, "%d\n", k);
  std::fputs("  ]\n }\n}\n", f);
  std::fclose(f);
}

// One non-convex polygon of `corners` corners (convex FALSE): a star whose inner corners
// wave in and out, cut into ears.
void polygon_concave(const std::string& dir, double corners) {
  FILE* f = open_scene(dir, "polygon-concave");
  int n = static_cast<int>(corners) / 2 * 2;
  std::fputs("Shape {\n geometry IndexedFaceSet {\n  convex FALSE\n  coord Coordinate { point [\n",
             f);
  for (int k = 0; k < n; ++k) {
    double a = 2 * M_PI * k / n, r = k % 2 ? 0.6 + 0.3 * std::sin(k * 0.37) : 1.0;
    std::fprintf(f, "%.7f %.7f 0,\n", r * std::cos(a), r * std::sin(a));
  }
  std::fputs("  ] }\n  coordIndex [\n", f);
  for (int k = 0; k < n; ++k) std::fprintf(f, "%d\n", k);
  std::fputs("  ]\n }\n}\n", f);
  std::fclose(f);
}

// One smooth Extrusion of a closed crossSection of `points` points with both caps, along a
// short bent spine: the centre of each cap is shared by every triangle of the cap.
void extrusion_wide(const std::string& dir, double points) {
  FILE* f = open_scene(dir, "extrusion-wide");
  int n = static_cast<int>(points);
  std::fputs("Shape {\n geometry Extrusion {\n  creaseAngle 0.5\n  crossSection [\n", f);
  for (int k = 0; k < n; ++k) {
    double a = 2 * M_PI * k / n;
    std::fprintf(f, "%.7f %.7f,\n", std::cos(a), std::sin(a));
  }
  std::fputs("1 0 ]\n  spine [ 0 0 0, 0 1 0, 0.3 2 0.1 ]\n }\n}\n", f);
  std::fclose(f);
}

// A point cloud with a colour per point.
void point_set(const std::string& dir, double points) {
  FILE* f = open_scene(dir, "pointset");
  int n = static_cast<int>(points);
  std::fputs("Shape {\n geometry PointSet {\n  coord Coordinate { point [\n", f);
  unsigned s = 12345;
  auto rnd = [&s] {
    s = s * 1103515245u + 12345u;
    return (s >> 8) / 16777216.0;
  };
  for (int i = 0; i < n; ++i) std::fprintf(f, "%.4f %.4f %.4f,\n", rnd(), rnd(), rnd());
  std::fputs("  ] }\n  color Color { color [\n", f);
  for (int i = 0; i < n; ++i) std::fprintf(f, "%.3f %.3f %.3f,\n", rnd(), rnd(), rnd());
  std::fputs("  ] }\n }\n}\n", f);
  std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: genscenes DIR SCALE\n");
    return 2;
  }
  std::string dir = argv[1];
  double k = std::atof(argv[2]);
  height_field(dir, "mesh-smooth", 1e6 * k, 0.5);
  height_field(dir, "mesh-flat", 1e6 * k, 0);
  transforms(dir, 20000 * k);
  def_use(dir, 50000 * k);
  extrusion(dir, 100000 * k);
  point_set(dir, 1e6 * k);
  polygon_smooth(dir, 1e5 * k);
  polygon_concave(dir, 1e5 * k);
  extrusion_wide(dir, 32000 * k);
  return 0;
}
