// Writes the benchmark scenes: genscenes DIR SCALE (SCALE 1 for full size, 0.25 for a
// quarter). Every scene's size is proportional to SCALE.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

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

// The points and the triangles of the height field of n x n points: the triangles as
// three indexes each, ended by -1 for an IndexedFaceSet (`ends`).
void height_points(FILE* f, int n) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double x = double(i) / n, y = double(j) / n;
      std::fprintf(f, "%.5f %.5f %.5f,\n", x, y, 0.08 * std::sin(x * 17) * std::cos(y * 13));
    }
}

void height_triangles(FILE* f, int n, bool ends) {
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
      std::fprintf(f, ends ? "%d %d %d -1 %d %d %d -1\n" : "%d %d %d %d %d %d\n", a, b, c, b, d, c);
    }
}

// A smooth height field of about `triangles` triangles. `turned`: without a Viewpoint,
// in a Transform that turns it about a slanted axis, for framing (-f). `coloured`: a
// colour per vertex from a colour map of the height, as visualisations colour surfaces
// by a measured value. `textured`: with an image (texture.ppm, written beside it) and a
// texture coordinate for every point.
void height_field(const std::string& dir, const char* name, double triangles, double crease,
                  bool turned = false, bool coloured = false, bool textured = false) {
  int n = static_cast<int>(std::sqrt(triangles / 2)) + 1;
  FILE* f = open_scene(dir, name);
  std::fputs(turned ? "Transform { rotation 1 1 0 0.6 children\n"
                    : "Viewpoint { position 0.5 -0.6 1.2 orientation 1 0 0 0.6 }\n",
             f);
  std::fprintf(f,
               "Shape {\n appearance Appearance { material Material { diffuseColor 0.7 0.6 0.4 } "
               "%s}\n geometry IndexedFaceSet {\n  creaseAngle %g\n  coord Coordinate { point [\n",
               textured ? "texture ImageTexture { url \"texture.ppm\" } " : "", crease);
  if (textured) {
    FILE* image = std::fopen((dir + "/texture.ppm").c_str(), "wb");
    if (!image) std::exit(1);
    std::fputs("P6\n64 64\n255\n", image);
    for (int k = 0; k < 64 * 64; ++k)
      std::fputc(k % 7 * 36, image), std::fputc(k % 5 * 60, image), std::fputc(k % 3 * 120, image);
    std::fclose(image);
  }
  height_points(f, n);
  std::fputs("  ] }\n", f);
  if (coloured) {
    std::fputs("  color Color { color [\n", f);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        double x = double(i) / n, y = double(j) / n;
        double v = 0.5 + 0.5 * std::sin(x * 17) * std::cos(y * 13); // the height, 0 .. 1
        std::fprintf(f, "%.3f %.3f %.3f,\n", v, 1 - std::fabs(2 * v - 1), 1 - v);
      }
    std::fputs("  ] }\n", f);
  }
  if (textured) {
    std::fputs("  texCoord TextureCoordinate { point [\n", f);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) std::fprintf(f, "%.5f %.5f,\n", double(i) / n, double(j) / n);
    std::fputs("  ] }\n", f);
  }
  std::fputs("  coordIndex [\n", f);
  height_triangles(f, n, true);
  std::fputs(turned ? "  ]\n }\n}\n}\n" : "  ]\n }\n}\n", f);
  std::fclose(f);
}

// The mesh of mesh-smooth in X3D's encodings: the same IndexedFaceSet, or the same
// triangles as an IndexedTriangleSet (`triangle_set`), in the classic encoding (NAME.x3dv)
// or the XML encoding (`xml`, NAME.x3d), which holds the numbers in attributes.
void height_field_x3d(const std::string& dir, const char* name, double triangles, bool xml,
                      bool triangle_set) {
  int n = static_cast<int>(std::sqrt(triangles / 2)) + 1;
  std::string path = dir + "/" + name + (xml ? ".x3d" : ".x3dv");
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const char* type = triangle_set ? "IndexedTriangleSet" : "IndexedFaceSet";
  if (xml) {
    std::fprintf(f,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<X3D profile='Interchange' version='3.3'>\n<Scene>\n"
                 "<Viewpoint position='0.5 -0.6 1.2' orientation='1 0 0 0.6'/>\n"
                 "<Shape>\n<Appearance><Material diffuseColor='0.7 0.6 0.4'/></Appearance>\n"
                 "<%s %s%s='\n",
                 type, triangle_set ? "" : "creaseAngle='0.5' ",
                 triangle_set ? "index" : "coordIndex");
    height_triangles(f, n, !triangle_set);
    std::fputs("'>\n<Coordinate point='\n", f);
    height_points(f, n);
    std::fprintf(f, "'/>\n</%s>\n</Shape>\n</Scene>\n</X3D>\n", type);
  } else {
    std::fprintf(f,
                 "#X3D V3.3 utf8\nPROFILE Interchange\n"
                 "Viewpoint { position 0.5 -0.6 1.2 orientation 1 0 0 0.6 }\n"
                 "Shape {\n appearance Appearance { material Material { diffuseColor 0.7 0.6 0.4 } "
                 "}\n geometry %s {\n%s  coord Coordinate { point [\n",
                 type, triangle_set ? "" : "  creaseAngle 0.5\n");
    height_points(f, n);
    std::fprintf(f, "  ] }\n  %s [\n", triangle_set ? "index" : "coordIndex");
    height_triangles(f, n, !triangle_set);
    std::fputs("  ]\n }\n}\n", f);
  }
  std::fclose(f);
}

// A smooth terrain: one ElevationGrid of about `points` points (2000 x 2000 at full size,
// 8 million triangles).
void elevation(const std::string& dir, const char* name, double points, double crease) {
  int n = static_cast<int>(std::sqrt(points) + 0.5);
  FILE* f = open_scene(dir, name);
  std::fprintf(
      f,
      "Viewpoint { position 0.5 0.6 1.6 orientation 1 0 0 -0.4 }\n"
      "Shape {\n appearance Appearance { material Material { diffuseColor 0.5 0.6 0.3 } }\n"
      " geometry ElevationGrid {\n  xDimension %d zDimension %d xSpacing %g zSpacing %g\n"
      "  creaseAngle %g\n  height [\n",
      n, n, 1.0 / n, 1.0 / n, crease);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      double x = double(i) / n, z = double(j) / n;
      std::fprintf(f, "%.5f ",
                   0.06 * std::sin(x * 23) * std::cos(z * 17) + 0.02 * std::sin(x * z * 90));
    }
    std::fputc('\n', f);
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

// An animation: `count` Transforms, each moved by a PositionInterpolator and turned by an
// OrientationInterpolator of `keys` keys, all driven by one looping TimeSensor.
void animated(const std::string& dir, const char* name, double count, int keys) {
  FILE* f = open_scene(dir, name);
  int n = static_cast<int>(count);
  std::fputs("DEF Clock TimeSensor { cycleInterval 10 loop TRUE }\n", f);
  for (int i = 0; i < n; ++i) {
    std::fprintf(f,
                 "DEF T%d Transform { translation %d %d 0 children Shape {\n"
                 " appearance Appearance { material Material { diffuseColor 0.8 0.5 0.2 } }\n"
                 " geometry Box { size 0.5 0.5 0.5 } } }\n",
                 i, i % 40, i / 40);
    std::string key, position, orientation;
    char b[96];
    for (int k = 0; k < keys; ++k) {
      double t = static_cast<double>(k) / (keys - 1);
      std::snprintf(b, sizeof b, " %.4f", t);
      key += b;
      std::snprintf(b, sizeof b, " %d %.4f %.4f,", i % 40, i / 40 + std::sin(6.2832 * t), 0.1 * k);
      position += b;
      std::snprintf(b, sizeof b, " 0 1 0 %.4f,", 6.2832 * t);
      orientation += b;
    }
    std::fprintf(f, "DEF P%d PositionInterpolator { key [%s] keyValue [%s] }\n", i, key.c_str(),
                 position.c_str());
    std::fprintf(f, "DEF O%d OrientationInterpolator { key [%s] keyValue [%s] }\n", i, key.c_str(),
                 orientation.c_str());
    std::fprintf(f,
                 "ROUTE Clock.fraction_changed TO P%d.set_fraction\n"
                 "ROUTE Clock.fraction_changed TO O%d.set_fraction\n"
                 "ROUTE P%d.value_changed TO T%d.set_translation\n"
                 "ROUTE O%d.value_changed TO T%d.set_rotation\n",
                 i, i, i, i, i, i);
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

// A mesh of about `triangles` triangles: a ring of `n` x `n` quads bent into a torus.
void torus_mesh(FILE* f, int n, double r) {
  std::fputs("geometry IndexedFaceSet { creaseAngle 1 coord Coordinate { point [\n", f);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double a = 6.2831853 * i / n, b = 6.2831853 * j / n;
      std::fprintf(f, "%.4f %.4f %.4f,\n", (r + 0.3 * r * std::cos(b)) * std::cos(a),
                   (r + 0.3 * r * std::cos(b)) * std::sin(a), 0.3 * r * std::sin(b));
    }
  std::fputs("] }\ncoordIndex [\n", f);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      std::fprintf(f, "%d %d %d %d -1\n", j * n + i, j * n + (i + 1) % n,
                   (j + 1) % n * n + (i + 1) % n, (j + 1) % n * n + i);
  std::fputs("] }\n", f);
}

// A circuit board: `count` Inlines of ten part models, each placed on a grid and turned
// by a quarter turn or more, as a CAD exporter writes a board. The models are kicad's
// where Debian's kicad-packages3d is installed, otherwise generated meshes.
void board(const std::string& dir, double count) {
  static const char* const kicad[] = {
      "Resistor_SMD.3dshapes/R_0603_1608Metric.wrl",
      "Resistor_SMD.3dshapes/R_0805_2012Metric.wrl",
      "Capacitor_SMD.3dshapes/C_0603_1608Metric.wrl",
      "Capacitor_SMD.3dshapes/C_0805_2012Metric.wrl",
      "Package_SO.3dshapes/SOIC-8_3.9x4.9mm_P1.27mm.wrl",
      "Package_SO.3dshapes/SOIC-16W_7.5x10.3mm_P1.27mm.wrl",
      "Package_QFP.3dshapes/LQFP-48_7x7mm_P0.5mm.wrl",
      "Package_TO_SOT_SMD.3dshapes/SOT-23.wrl",
      "Diode_SMD.3dshapes/D_SOD-123.wrl",
      "LED_SMD.3dshapes/LED_0805_2012Metric.wrl"};
  const std::string models = "/usr/share/kicad/3dmodels/";
  for (int k = 0; k < 10; ++k) {
    std::string path = dir + "/board-part" + std::to_string(k) + ".wrl";
    FILE* in = std::fopen((models + kicad[k]).c_str(), "rb");
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::exit(1);
    if (in) {
      char b[65536];
      for (size_t n; (n = std::fread(b, 1, sizeof b, in)) > 0;) std::fwrite(b, 1, n, out);
      std::fclose(in);
    } else {
      std::fprintf(out, "#VRML V2.0 utf8\nShape { appearance Appearance { material Material { "
                        "diffuseColor 0.%d 0.3 0.2 } }\n",
                   k);
      torus_mesh(out, 20 + 8 * k, 1);
      std::fputs("}\n", out);
    }
    std::fclose(out);
  }
  FILE* f = open_scene(dir, "board");
  int n = static_cast<int>(count), side = static_cast<int>(std::sqrt(n)) + 1;
  std::fprintf(f, "Shape { appearance Appearance { material Material { diffuseColor 0.1 0.4 0.1 } "
                  "} geometry Box { size %d %d 1.6 } }\n",
               side * 10, side * 10);
  for (int i = 0; i < n; ++i)
    std::fprintf(f,
                 "Transform { translation %d %d 0.8 rotation 0 0 1 %.4f children Inline { url "
                 "\"board-part%d.wrl\" } }\n",
                 i % side * 10 - side * 5, i / side * 10 - side * 5, 1.5707963 * (i % 4),
                 (i * 7) % 10);
  std::fclose(f);
}

// One DEF'd mesh used many times, as a forest of one tree or a hall of one chair.
void use_mesh(const std::string& dir, double count) {
  FILE* f = open_scene(dir, "usemesh");
  std::fputs("Transform { translation 0 0 0 children DEF M Shape { appearance Appearance { "
             "material Material { diffuseColor 0.6 0.5 0.3 } }\n",
             f);
  torus_mesh(f, 32, 0.4);
  std::fputs("} }\n", f);
  int n = static_cast<int>(count);
  for (int i = 1; i < n; ++i)
    std::fprintf(f, "Transform { translation %d 0 %d rotation 0 1 0 %.3f children USE M }\n",
                 i % 250, i / 250, 0.01 * (i % 628));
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

// One IndexedFaceSet polygon with the given field line and n corners, corner k at point(k).
template <class Point>
void one_polygon(const std::string& dir, const char* name, const char* field, int n, Point point) {
  FILE* f = open_scene(dir, name);
  std::fprintf(f, "Shape {\n geometry IndexedFaceSet {\n  %s\n  coord Coordinate { point [\n",
               field);
  for (int k = 0; k < n; ++k) {
    auto [x, y, z] = point(k);
    std::fprintf(f, "%.7f %.7f %.7f,\n", x, y, z);
  }
  std::fputs("  ] }\n", f);
  std::fputs("  coordIndex [\n", f);
  for (int k = 0; k < n; ++k) std::fprintf(f, "%d\n", k);
  std::fputs("  ]\n }\n}\n", f);
  std::fclose(f);
}

// One polygon of `corners` corners around a circle in a tilted plane, smoothed with
// creaseAngle 3: its first corner is shared by every triangle of its fan.
void polygon_smooth(const std::string& dir, double corners) {
  int n = static_cast<int>(corners);
  one_polygon(dir, "polygon-smooth", "creaseAngle 3", n, [n](int k) {
    double a = 2 * M_PI * k / n, x = std::cos(a), y = std::sin(a);
    return std::array<double, 3>{x, 0.8 * y, 0.6 * y + 0.3 * x};
  });
}

// One non-convex polygon of `corners` corners (convex FALSE): a star whose inner corners
// wave in and out, cut into ears.
void polygon_concave(const std::string& dir, double corners) {
  int n = static_cast<int>(corners) / 2 * 2;
  one_polygon(dir, "polygon-concave", "convex FALSE", n, [n](int k) {
    double a = 2 * M_PI * k / n, r = k % 2 ? 0.6 + 0.3 * std::sin(k * 0.37) : 1.0;
    return std::array<double, 3>{r * std::cos(a), r * std::sin(a), 0.0};
  });
}

// One non-convex polygon of `corners` corners (convex FALSE): a half disc whose straight
// side carries half of them, all on one line.
void polygon_half_disc(const std::string& dir, double corners) {
  int half = static_cast<int>(corners) / 2;
  one_polygon(dir, "polygon-half-disc", "convex FALSE", 2 * half, [half](int k) {
    if (k <= half) {
      double a = M_PI * k / half;
      return std::array<double, 3>{std::cos(a), -std::sin(a), 0.0};
    }
    return std::array<double, 3>{-1 + 2.0 * (k - half) / half, 0.0, 0.0};
  });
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

// One smooth Extrusion with convex FALSE whose crossSection is a square of `points`
// points, its caps cut into ears: points along the sides are shared by many triangles.
void extrusion_square(const std::string& dir, double points) {
  FILE* f = open_scene(dir, "extrusion-square");
  int side = static_cast<int>(points) / 4;
  std::fputs("Shape {\n geometry Extrusion {\n  convex FALSE creaseAngle 1\n  crossSection [\n", f);
  const double corner[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < side; ++k) {
      double t = double(k) / side;
      std::fprintf(f, "%.7f %.7f,\n", corner[c][0] + t * (corner[c + 1][0] - corner[c][0]),
                   corner[c][1] + t * (corner[c + 1][1] - corner[c][1]));
    }
  std::fputs("0 0 ]\n  spine [ 0 0 0, 0 1 0 ]\n }\n}\n", f);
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

// Tables built from a PROTO whose body uses an outer PROTO, Leg, and passes its own
// arguments on to it.
void protos(const std::string& dir, double count) {
  FILE* f = open_scene(dir, "protos");
  int n = static_cast<int>(count);
  std::fputs("PROTO Leg [ field SFColor color 0.5 0.3 0.1 field SFVec3f at 0 0 0 field SFFloat "
             "length 1 ] {\n"
             " Transform { translation IS at children Shape {\n"
             "  appearance Appearance { material Material { diffuseColor IS color } }\n"
             "  geometry Cylinder { radius 0.05 height IS length } } }\n"
             "}\n"
             "PROTO Table [ field SFColor legColor 0.5 0.3 0.1 field SFColor topColor 0.8 0.6 0.4\n"
             "  field SFFloat height 1 field SFVec3f position 0 0 0 ] {\n"
             " Transform { translation IS position children [\n"
             "  Leg { color IS legColor at -0.4 0.5 -0.3 length IS height }\n"
             "  Leg { color IS legColor at 0.4 0.5 -0.3 length IS height }\n"
             "  Leg { color IS legColor at -0.4 0.5 0.3 length IS height }\n"
             "  Leg { color IS legColor at 0.4 0.5 0.3 length IS height }\n"
             "  Transform { translation 0 1 0 children Shape {\n"
             "   appearance Appearance { material Material { diffuseColor IS topColor } }\n"
             "   geometry Box { size 1 0.05 0.8 } } }\n"
             " ] }\n"
             "}\n",
             f);
  for (int i = 0; i < n; ++i)
    std::fprintf(f, "Table { position %d 0 %d legColor %.3f 0.3 0.1 height %.3f }\n", 2 * (i % 100),
                 2 * (i / 100), (i % 7) / 7.0, 0.8 + 0.01 * (i % 40));
  std::fclose(f);
}

// Many EXTERNPROTO declarations that all name PROTOs of one library file, each with an
// instance.
void externprotos(const std::string& dir, double count) {
  const int kinds = 10;
  FILE* lib = std::fopen((dir + "/externlib.wrl").c_str(), "w");
  if (!lib) {
    std::perror((dir + "/externlib.wrl").c_str());
    std::exit(1);
  }
  std::fputs("#VRML V2.0 utf8\n", lib);
  for (int k = 0; k < kinds; ++k)
    std::fprintf(lib,
                 "PROTO Part%d [ field SFVec3f at 0 0 0 field SFColor color 0.7 0.7 0.7 ] {\n"
                 " Transform { translation IS at children Shape {\n"
                 "  appearance Appearance { material Material { diffuseColor IS color } }\n"
                 "  geometry Box { size %.2f 0.5 0.5 } } }\n"
                 "}\n",
                 k, 0.5 + 0.05 * k);
  std::fclose(lib);
  FILE* f = open_scene(dir, "externprotos");
  int n = static_cast<int>(count);
  for (int i = 0; i < n; ++i)
    std::fprintf(f,
                 "EXTERNPROTO Piece%d [ field SFVec3f at field SFColor color ]\n"
                 "  [ \"parts-missing.wrl#Part%d\" \"externlib.wrl#Part%d\" ]\n"
                 "Piece%d { at %d 0 %d color %.3f 0.5 0.5 }\n",
                 i, i % kinds, i % kinds, i, i % 40, i / 40, (i % 9) / 9.0);
  std::fclose(f);
}

// Text labels: most in Text nodes of their own, placed and justified in turn; the rest
// as the strings of one Text, laid out as a block compressed within its maxExtent.
void text(const std::string& dir, double strings) {
  FILE* f = open_scene(dir, "text");
  int n = static_cast<int>(strings);
  static const char* const justify[] = {"BEGIN", "MIDDLE", "END"};
  std::fputs("Viewpoint { position 50 50 150 }\n"
             "DEF Ink Appearance { material Material { diffuseColor 0.1 0.1 0.3 } }\n",
             f);
  for (int i = 0; i < n * 3 / 4; ++i)
    std::fprintf(f,
                 "Transform { translation %d %d 0 children Shape { appearance USE Ink geometry "
                 "Text { string \"Part %d\" fontStyle FontStyle { family \"SANS\" justify "
                 "\"%s\" size 0.4 } } } }\n",
                 i % 100, i / 100, i, justify[i % 3]);
  std::fputs("Shape { appearance USE Ink geometry Text { maxExtent 40 fontStyle FontStyle { "
             "justify [ \"MIDDLE\" \"MIDDLE\" ] } string [\n",
             f);
  for (int i = n * 3 / 4; i < n; ++i) std::fprintf(f, "\"Line %d of the block\"\n", i);
  std::fputs("] } }\n", f);
  std::fclose(f);
}

// A lit world: `lights` lights and `objects` Shapes in groups of a thousand objects. Each
// group is a Transform with a DirectionalLight of its own and an inner Group with another
// one, so that every object stands in a light_group; the other lights are PointLights and
// SpotLights spread over the groups.
void lit_world(const std::string& dir, double lights, double objects) {
  FILE* f = open_scene(dir, "lights");
  int groups = std::max(1, static_cast<int>(objects / 1000));
  int per_group = static_cast<int>(objects) / groups;
  int spread = std::max(0, static_cast<int>(lights) - 2 * groups);
  std::fputs("Viewpoint { position 120 60 700 orientation 1 0 0 -0.15 }\n"
             "NavigationInfo { headlight FALSE }\n"
             "Background { skyColor [ 0.1 0.2 0.5, 0.7 0.8 1 ] skyAngle 1.5 }\n",
             f);
  for (int g = 0; g < groups; ++g) {
    std::fprintf(f,
                 "Transform { translation %d 0 %d children [\n"
                 " DirectionalLight { direction %.3f -1 -0.5 color 1 0.9 0.8 intensity 0.3 }\n",
                 (g % 10) * 25, (g / 10) * 60, 0.1 * (g % 7) - 0.3);
    for (int l = g; l < spread; l += groups)
      std::fprintf(f,
                   l % 3 ? " PointLight { location %d 4 %d attenuation 1 0 0.02 intensity 0.4 }\n"
                         : " SpotLight { location %d 8 %d direction 0 -1 0 cutOffAngle 0.6 }\n",
                   l % 20, (l / 20) % 50);
    std::fputs(" Group { children [\n  DirectionalLight { direction 0 -1 1 color 0.5 0.6 1 }\n", f);
    for (int i = 0; i < per_group; ++i) {
      int x = i % 20, z = i / 20;
      if (i == per_group / 2) std::fputs(" ] }\n", f);
      std::fprintf(f, "  Transform { translation %d 0.5 %d children Shape { appearance ", x, z);
      if (g == 0 && i < 8)
        std::fprintf(f,
                     "DEF A%d Appearance { material Material { diffuseColor %.2f 0.5 %.2f "
                     "specularColor 0.5 0.5 0.5 shininess 0.4 } }",
                     i, i / 8.0, 1 - i / 8.0);
      else
        std::fprintf(f, "USE A%d", i % 8);
      std::fprintf(f, " geometry %s } }\n",
                   i % 2 ? "Sphere { radius 0.4 }" : "Box { size 0.7 1 0.7 }");
    }
    std::fputs("] }\n", f);
  }
  std::fclose(f);
}

// A Background of six large PNG images (sky-F.png for each face F, written beside the
// scene, 1024 pixels wide and `rows` high, stored without compression as large images
// often are), in front of a grid of `count` small spheres. quarzel checks each image to
// its end without holding it: its time grows with the images' size, its memory does not.
void background_images(const std::string& dir, double rows, double count) {
  const char* faces[6] = {"front", "back", "left", "right", "top", "bottom"};
  const int width = 1024, height = std::max(1, static_cast<int>(rows));
  std::vector<unsigned char> raw(size_t(3 * width + 1) * height);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = i % (3 * width + 1) ? i % 251 : 0;
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), raw.size(), 0) != Z_OK) std::exit(1);
  auto chunk = [](FILE* png, const char* type, const unsigned char* data, uint32_t n) {
    unsigned char head[8] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    std::copy(type, type + 4, head + 4);
    uLong crc = crc32(0, head + 4, 4);
    if (n) crc = crc32(crc, data, n); // (a null buffer asks for the initial value)
    unsigned char tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8),
                             uint8_t(crc)};
    std::fwrite(head, 1, 8, png);
    if (n) std::fwrite(data, 1, n, png);
    std::fwrite(tail, 1, 4, png);
  };
  const unsigned char ihdr[13] = {0,
                                  0,
                                  uint8_t(width >> 8),
                                  uint8_t(width),
                                  uint8_t(height >> 24),
                                  uint8_t(height >> 16),
                                  uint8_t(height >> 8),
                                  uint8_t(height),
                                  8,
                                  2,
                                  0,
                                  0,
                                  0};
  FILE* f = open_scene(dir, "background-images");
  std::fputs("Background {\n", f);
  for (const char* face : faces) {
    std::string name = std::string("sky-") + face + ".png";
    FILE* png = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!png) std::exit(1);
    std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, png);
    chunk(png, "IHDR", ihdr, 13);
    chunk(png, "IDAT", packed.data(), static_cast<uint32_t>(packed_size));
    chunk(png, "IEND", nullptr, 0);
    if (std::fclose(png) != 0) std::exit(1);
    std::fprintf(f, " %sUrl \"%s\"\n", face, name.c_str());
  }
  std::fputs("}\n", f);
  int n = static_cast<int>(count);
  for (int i = 0; i < n; ++i)
    std::fprintf(
        f, "Transform { translation %d %d 0 children Shape { geometry Sphere { radius 0.3 } } }\n",
        i % 100, i / 100);
  std::fclose(f);
}

// A smooth mesh of about `triangles` triangles in which every node carries a field that
// VRML97 does not define, holding `numbers` numbers, in brackets or as a bare run by
// turns (`unknown`); or the same scene without those fields. -k leaves them out.
void unknown_fields(const std::string& dir, const char* name, double triangles, double numbers,
                    bool unknown) {
  std::string list;
  for (long i = 0, n = static_cast<long>(numbers); i < n; ++i)
    list += std::to_string(i % 1000) + (i % 10 == 9 ? ".5\n" : ".25 ");
  int fields = 0;
  auto field = [&](FILE* f) {
    if (!unknown) return;
    bool bracketed = fields++ % 2 == 0;
    std::fprintf(f, " extra%d %s\n", fields, bracketed ? "[" : "");
    std::fputs(list.c_str(), f);
    std::fputs(bracketed ? " ]\n" : "\n", f);
  };
  int n = static_cast<int>(std::sqrt(triangles / 2)) + 1;
  FILE* f = open_scene(dir, name);
  std::fputs("Viewpoint {", f), field(f);
  std::fputs(" position 0.5 -0.6 1.2 orientation 1 0 0 0.6 }\nTransform {", f), field(f);
  std::fputs(" children Shape {", f), field(f);
  std::fputs(" appearance Appearance {", f), field(f);
  std::fputs(" material Material {", f), field(f);
  std::fputs(" diffuseColor 0.7 0.6 0.4 } }\n geometry IndexedFaceSet {", f), field(f);
  std::fputs(" creaseAngle 0.5\n  coord Coordinate {", f), field(f);
  std::fputs(" point [\n", f);
  height_points(f, n);
  std::fputs("  ] }\n  coordIndex [\n", f);
  height_triangles(f, n, true);
  std::fputs("  ]\n }\n}\n}\n", f);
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
  height_field(dir, "mesh-turned", 1e6 * k, 0, true);
  height_field(dir, "mesh-coloured", 1e6 * k, 0.5, false, true);
  height_field(dir, "mesh-textured", 1e6 * k, 0.5, false, false, true);
  // 250 x 250 points: 124,002 triangles at full size.
  height_field(dir, "mesh-grid", 124002 * k, 0.5);
  height_field_x3d(dir, "mesh-smooth", 1e6 * k, false, false);
  height_field_x3d(dir, "mesh-smooth", 1e6 * k, true, false);
  height_field_x3d(dir, "mesh-triangles", 1e6 * k, false, true);
  height_field_x3d(dir, "mesh-triangles", 1e6 * k, true, true);
  transforms(dir, 20000 * k);
  def_use(dir, 50000 * k);
  board(dir, 2000 * k);
  use_mesh(dir, 50000 * k);
  extrusion(dir, 100000 * k);
  point_set(dir, 1e6 * k);
  protos(dir, 10000 * k);
  externprotos(dir, 1000 * k);
  text(dir, 40000 * k);
  lit_world(dir, 1000 * k, 100000 * k);
  polygon_smooth(dir, 1e5 * k);
  polygon_concave(dir, 1e5 * k);
  polygon_half_disc(dir, 1e5 * k);
  extrusion_wide(dir, 32000 * k);
  extrusion_square(dir, 100000 * k);
  elevation(dir, "elevation", 4e6 * k, 0.5);
  // Six images of 48 MB each at full size.
  background_images(dir, 16384 * k, 20000 * k);
  animated(dir, "animated-100", 1000 * k, 100);
  animated(dir, "animated-25", 1000 * k, 25);
  unknown_fields(dir, "mesh-unknown", 1e6 * k, 1e6 * k, true);
  unknown_fields(dir, "mesh-known", 1e6 * k, 1e6 * k, false);
  return 0;
}
