// The extent that -f frames: the exact box of what is written, worked out by hand for
// objects turned, scaled and moved; and the names -d accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "declared.h"
#include "extent.h"
#include "parser.h"
#include "pov.h"

namespace {

// The extent of the objects of a scene (the text after the header), written with -f.
Extent written(const std::string& scene) {
  static int n = 0;
  std::string path = testing::TempDir() + "extent_" + std::to_string(::getpid()) + "_" +
                     std::to_string(n++) + ".wrl";
  std::ofstream(path, std::ios::binary) << "#VRML V2.0 utf8\n" << scene;
  ParserObject parser;
  EXPECT_EQ(parser.parse(path.c_str()), 0) << scene;
  // Lines and points of radius 0.05, as -l 0.05 -p 0.05 give them.
  frame_objects = line_radius_given = point_radius_given = true;
  EXPECT_EQ(do_POV_output(parser.scene(), "in.wrl", nullptr), 0);
  frame_objects = line_radius_given = point_radius_given = false;
  return written_extent();
}

const double r2 = std::sqrt(2.0), h2 = std::sqrt(0.5);

struct Case {
  const char* what;
  const char* scene;
  double lo[3], hi[3];
};

const Case cases[] = {
    // Half sizes 1, 0.5, 2 turned 30 degrees about z: cos 30 + 0.5 sin 30 across x,
    // sin 30 + 0.5 cos 30 across y.
    {"box turned and moved",
     "Transform { rotation 0 0 1 0.5235987755982988 translation 1 2 3\n"
     "  children Shape { geometry Box { size 2 1 4 } } }\n",
     {1 - 1.1160254037844386, 2 - 0.9330127018922193, 1},
     {1 + 1.1160254037844386, 2 + 0.9330127018922193, 5}},
    // An ellipsoid of half axes 2 and 1 turned 45 degrees: sqrt(4 cos^2 + sin^2) across
    // x and y, where a box around the sphere would give 3 / sqrt(2).
    {"sphere stretched and turned",
     "Transform { rotation 0 0 1 0.7853981633974483 children Transform { scale 2 1 1\n"
     "  children Shape { geometry Sphere { } } } }\n",
     {-std::sqrt(2.5), -std::sqrt(2.5), -1},
     {std::sqrt(2.5), std::sqrt(2.5), 1}},
    // Length 2 and diameter 2 tilted 45 degrees about x: (2 + 2) / sqrt(2) across y and z.
    {"cylinder tilted",
     "Transform { rotation 1 0 0 0.7853981633974483 children Shape { geometry Cylinder { } } }\n",
     {-1, -r2, -r2},
     {1, r2, r2}},
    {"cylinder with its top cap alone",
     "Shape { geometry Cylinder { side FALSE bottom FALSE } }\n",
     {-1, 1, -1},
     {1, 1, 1}},
    // The apex (0,2,0) turned 45 degrees about z is a point at (-sqrt 2, sqrt 2); the base
    // of radius 0.5 around (sqrt 2, -sqrt 2) reaches 0.5 sqrt(1/2) further along x and y.
    {"cone turned",
     "Transform { rotation 0 0 1 0.7853981633974483\n"
     "  children Shape { geometry Cone { bottomRadius 0.5 height 4 } } }\n",
     {-r2, -r2 - 0.5 * h2, -0.5},
     {r2 + 0.5 * h2, r2, 0.5}},
    // A segment along (0.6, 0.8, 0) with radius 0.05: its end discs reach 0.05 x 0.8
    // across x, 0.05 x 0.6 across y and 0.05 across z.
    {"line",
     "Shape { geometry IndexedLineSet { coord Coordinate { point [ 0 0 0, 3 4 0 ] }\n"
     "  coordIndex [ 0 1 ] } }\n",
     {-0.04, -0.03, -0.05},
     {3.04, 4.03, 0.05}},
    // Points turned a quarter about z: (1,0,0) to (0,1,0), (0,2,0) to (-2,0,0); spheres of
    // radius 0.05 around them.
    {"points turned",
     "Transform { rotation 0 0 1 1.5707963267948966 children Shape { geometry PointSet {\n"
     "  coord Coordinate { point [ 1 0 0, 0 2 0 ] } } } }\n",
     {-2.05, -0.05, -0.05},
     {0.05, 1.05, 0.05}},
    // Scaled 2, 3, 1 and moved 1 along x: the spheres' radius 0.05 is scaled too.
    {"points scaled",
     "Transform { scale 2 3 1 translation 1 0 0 children Shape { geometry PointSet {\n"
     "  coord Coordinate { point [ 1 1 1, -1 0 2 ] } } } }\n",
     {-1.1, -0.15, 0.95},
     {3.1, 3.15, 2.05}},
    // A quarter turn about z takes (x, y) to (-y, x): the corners to (0,0), (0,2), (-1,0);
    // the point (5,5,5) that no face uses is not written.
    {"mesh turned",
     "Transform { rotation 0 0 1 1.5707963267948966 children Shape { geometry IndexedFaceSet {\n"
     "  coord Coordinate { point [ 0 0 0, 2 0 0, 0 1 0, 5 5 5 ] } coordIndex [ 0 1 2 ] } } }\n",
     {-1, 0, 0},
     {0, 2, 0}},
    {"mesh scaled and moved",
     "Transform { scale 2 1 1 translation 0 0 1 children Shape { geometry IndexedFaceSet {\n"
     "  coord Coordinate { point [ 0 0 0, 2 0 0, 0 1 0, 5 5 5 ] } coordIndex [ 0 1 2 ] } } }\n",
     {0, 0, 1},
     {4, 1, 1}},
    // VRML's default Extrusion, the square of half size 1 from y 0 to 1 with its caps,
    // turned 45 degrees about y: its corners reach sqrt 2 across x and z.
    {"extrusion turned",
     "Transform { rotation 0 1 0 0.7853981633974483 children Shape { geometry Extrusion { } } }\n",
     {-r2, 0, -r2},
     {r2, 1, r2}},
    // Two lines centred (MIDDLE) in timrom, whose a, b and c advance 0.445, 0.506 and
    // 0.45 em and whose b and d end 0.535 and 0.574 em after the pen: "ab" 0.98 em wide,
    // "abcd" 1.975; the second line one em below the first, each from 0.25 em below its
    // baseline to 0.77 em above.
    {"text centred",
     "Shape { geometry Text { string [ \"ab\" \"abcd\" ] fontStyle FontStyle { justify "
     "\"MIDDLE\" } } }\n",
     {-0.9875, -1.25, 0},
     {0.9875, 0.77, 0}},
};

TEST(Extent, ExactForTurnedObjects) {
  for (const Case& c : cases) {
    Extent e = written(c.scene);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(e.lo[i], c.lo[i], 1e-9) << c.what << ", axis " << i;
      EXPECT_NEAR(e.hi[i], c.hi[i], 1e-9) << c.what << ", axis " << i;
    }
    EXPECT_FALSE(e.unbounded) << c.what;
  }
}

TEST(Extent, SeveralObjectsMakeOneBox) {
  Extent e = written("Transform { translation -3 0 0 children Shape { geometry Sphere { } } }\n"
                     "Transform { translation 0 5 -1 children Shape { geometry Box { } } }\n");
  const double lo[3] = {-4, -1, -2}, hi[3] = {1, 6, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(e.lo[i], lo[i]);
    EXPECT_DOUBLE_EQ(e.hi[i], hi[i]);
  }
}

TEST(Extent, NothingWrittenAndNumbersTooLarge) {
  EXPECT_TRUE(written("PointLight { }\n").empty());
  // A Switch that chooses nothing writes nothing.
  EXPECT_TRUE(written("Switch { choice Shape { geometry Box { } } }\n").empty());
  // A mesh whose corners all lie on one line is taken back: POV-Ray would refuse it.
  EXPECT_TRUE(written("Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 "
                      "0, 2 0 0 ] } coordIndex [ 0 1 2 ] } }\n")
                  .empty());
  EXPECT_TRUE(
      written("Shape { geometry Sphere { radius 1e308 } }\n"
              "Transform { scale 10 1 1 children Shape { geometry Sphere { radius 1e308 } } }\n")
          .unbounded);
}

TEST(Extent, NotGatheredWithoutFraming) {
  std::string path = testing::TempDir() + "extent_plain.wrl";
  std::ofstream(path) << "#VRML V2.0 utf8\nShape { geometry Box { } }\n";
  ParserObject parser;
  ASSERT_EQ(parser.parse(path.c_str()), 0);
  ASSERT_EQ(do_POV_output(parser.scene(), "in.wrl", nullptr), 0);
  EXPECT_TRUE(written_extent().empty());
}

TEST(DeclaredName, IdentifiersThatAreNotReserved) {
  const std::string longest(31, 'R'); // with _NO_SCENE, POV-Ray's 40 characters
  for (const std::string& good :
       {std::string("Resistor"), std::string("R_0805"), std::string("Box"), std::string("x1"),
        std::string("Union"), std::string("t_x"), longest})
    EXPECT_EQ(declared_name_problem(good), nullptr) << good;
  for (const std::string& bad :
       {std::string(""), std::string("1R"), std::string("_R"), std::string("R-1"),
        std::string("R 1"), std::string("Résistance"), longest + "R"})
    EXPECT_NE(declared_name_problem(bad), nullptr) << bad;
}

TEST(DeclaredName, ReservedWordsAndTheFilesOwnNames) {
  // Words from the start, the middle and the end of POV-Ray's list, and the names the
  // files declare for lines, points, text, coloured faces and the framing camera.
  for (const char* bad : {"aa_level", "box", "union", "object", "matrix", "pi", "x", "t", "version",
                          "yes", "z", "LR", "PR", "t_0", "t_12", "Quarzel_camera",
                          // keywords POV-Ray's parser refuses as names, beyond the reference
                          "anisotropy", "dtag", "exr", "hdr", "mesh_camera", "number_of_sides",
                          "number_of_tiles", "steps", "xyz"})
    EXPECT_NE(declared_name_problem(bad), nullptr) << bad;
}

} // namespace
