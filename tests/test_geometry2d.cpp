// X3D's round Geometry2D nodes as written: polygons of 128 sides to the full turn, in the
// X-Y plane, of the radii and angles X3D gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "parser.h"
#include "pov.h"

namespace {

using Point = std::array<double, 3>;

struct Written {
  std::vector<std::array<Point, 3>> triangles; // of -M's meshes
  std::vector<std::array<Point, 2>> segments;  // of the line sets' cylinders
  std::string errors;
};

// The points "<x,y,z>" of a line, in order.
std::vector<Point> points_of(const std::string& line) {
  std::vector<Point> points;
  for (size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at + 1)) {
    Point p;
    if (std::sscanf(line.c_str() + at, "<%lf,%lf,%lf>", &p[0], &p[1], &p[2]) == 3)
      points.push_back(p);
  }
  return points;
}

// The X3D scene with the one Shape of `geometry`, written with -M.
Written written(const std::string& geometry) {
  std::string path = testing::TempDir() + "g2d_" + std::to_string(::getpid()) + ".x3dv";
  std::ofstream(path, std::ios::binary)
      << "#X3D V4.0 utf8\nShape { geometry " << geometry << " }\n";
  ParserObject parser;
  EXPECT_EQ(parser.parse(path.c_str()), 0) << geometry;
  triangle_meshes = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(do_POV_output(parser.scene(), "in.x3dv", nullptr), 0) << geometry;
  Written w;
  w.errors = testing::internal::GetCapturedStderr();
  triangle_meshes = false;
  std::istringstream text(out.text());
  std::string line, before;
  while (std::getline(text, line)) {
    std::vector<Point> p = points_of(line);
    if (before.find("triangle {") != std::string::npos && p.size() == 3)
      w.triangles.push_back({p[0], p[1], p[2]});
    if (line.find(", LR") != std::string::npos && p.size() == 2) w.segments.push_back({p[0], p[1]});
    before = line;
  }
  return w;
}

double radius(const Point& p) { return std::hypot(p[0], p[1]); }

// Positive for a triangle counterclockwise seen from +Z, its front.
double signed_area(const std::array<Point, 3>& t) {
  return ((t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (t[1][1] - t[0][1])) /
         2;
}
double area(const std::array<Point, 3>& t) { return std::fabs(signed_area(t)); }

void expect_facing_z(const Written& w) {
  for (const auto& t : w.triangles) EXPECT_GT(signed_area(t), 0);
}

double total_area(const Written& w) {
  double a = 0;
  for (const auto& t : w.triangles) a += area(t);
  return a;
}

// Every corner lies in the plane z = 0 at one of the radii (within the six digits written).
void expect_radii(const Written& w, std::vector<double> radii) {
  auto at_one = [&radii](const Point& p) {
    for (double r : radii)
      if (std::fabs(radius(p) - r) < 1e-5 * std::max(r, 1.0)) return p[2] == 0;
    return false;
  };
  for (const auto& t : w.triangles)
    for (const Point& p : t) EXPECT_TRUE(at_one(p)) << p[0] << " " << p[1] << " " << p[2];
  for (const auto& s : w.segments)
    for (const Point& p : s) EXPECT_TRUE(at_one(p)) << p[0] << " " << p[1] << " " << p[2];
}

const double pi = std::numbers::pi;
// The area of the 128-gon inscribed in the unit circle, and of its part of n sides.
double polygon(int n = 128) { return 0.5 * n * std::sin(2 * pi / 128); }

TEST(Geometry2D, DiskIsAFanAroundItsCentre) {
  Written w = written("Disk2D { outerRadius 2 }");
  EXPECT_EQ(w.triangles.size(), 128u);
  expect_radii(w, {0, 2});
  EXPECT_NEAR(total_area(w), 4 * polygon(), 1e-4);
  expect_facing_z(w);
}

TEST(Geometry2D, DiskWithInnerRadiusIsARing) {
  Written w = written("Disk2D { innerRadius 1 outerRadius 2 }");
  EXPECT_EQ(w.triangles.size(), 256u);
  expect_radii(w, {1, 2});
  EXPECT_NEAR(total_area(w), 3 * polygon(), 1e-4);
  expect_facing_z(w);
}

TEST(Geometry2D, DiskOfEqualRadiiIsACircleLine) {
  Written w = written("Disk2D { innerRadius 1.5 outerRadius 1.5 }");
  EXPECT_TRUE(w.triangles.empty());
  EXPECT_EQ(w.segments.size(), 128u);
  expect_radii(w, {1.5});
}

TEST(Geometry2D, DiskWithRadiiOutOfOrderIsLeftOut) {
  Written w = written("Disk2D { innerRadius 2 outerRadius 1 }");
  EXPECT_TRUE(w.triangles.empty());
  EXPECT_EQ(w.errors, "Yikes! Problem with Disk2D: innerRadius 2 and outerRadius 1 are not 0 <= "
                      "innerRadius <= outerRadius, 0 < outerRadius\n");
}

TEST(Geometry2D, CircleIsClosed) {
  Written w = written("Circle2D { radius 3 }");
  ASSERT_EQ(w.segments.size(), 128u);
  expect_radii(w, {3});
  EXPECT_EQ(w.segments.front()[0], w.segments.back()[1]);
}

TEST(Geometry2D, ArcRunsCounterclockwiseFromStartToEnd) {
  Written w = written("Arc2D { }"); // a quarter of the unit circle from +X
  ASSERT_EQ(w.segments.size(), 32u);
  expect_radii(w, {1});
  EXPECT_EQ(w.segments.front()[0], (Point{1, 0, 0}));
  EXPECT_NEAR(w.segments.back()[1][0], 0, 1e-6);
  EXPECT_NEAR(w.segments.back()[1][1], 1, 1e-6);
  // From 3/4 of the turn on to 1/4, across +X.
  w = written("Arc2D { startAngle 4.71238898038469 endAngle 1.5707963267948966 }");
  ASSERT_EQ(w.segments.size(), 64u);
  EXPECT_NEAR(w.segments[32][0][0], 1, 1e-6);
  // Equal angles: the whole circle.
  EXPECT_EQ(written("Arc2D { startAngle 1 endAngle 1 }").segments.size(), 128u);
}

TEST(Geometry2D, ArcCloseAsPieOrChord) {
  Written pie = written("ArcClose2D { radius 2 }");
  EXPECT_EQ(pie.triangles.size(), 32u);
  expect_radii(pie, {0, 2});
  EXPECT_NEAR(total_area(pie), 4 * polygon(32), 1e-4);
  expect_facing_z(pie);
  Written chord = written("ArcClose2D { radius 2 closureType \"CHORD\" }");
  EXPECT_EQ(chord.triangles.size(), 31u);
  expect_radii(chord, {2});
  EXPECT_NEAR(total_area(chord), 4 * (polygon(32) - 0.5), 1e-4);
  expect_facing_z(chord);
  Written other = written("ArcClose2D { closureType \"WEDGE\" }");
  EXPECT_TRUE(other.triangles.empty());
  EXPECT_EQ(other.errors,
            "Yikes! Problem with ArcClose2D: closureType \"WEDGE\" is neither PIE nor CHORD\n");
}

} // namespace
