// Ear clipping: the triangles of simple polygons, and the polygons it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "earclip.h"

namespace {

// A polygon in the plane z = 0 (or turned into another plane), with its corners in order.
struct Polygon {
  std::vector<double> points; // x, y, z per corner
  std::vector<int> index;     // 0, 1, 2, ...

  void add(double x, double y) {
    index.push_back(static_cast<int>(index.size()));
    points.insert(points.end(), {x, y, 0});
  }
  size_t size() const { return index.size(); }
  double x(int k) const { return points[3 * k]; }
  double y(int k) const { return points[3 * k + 1]; }
  bool cut(std::vector<int32_t>& t) const {
    return ear_clip(points.data(), index.data(), static_cast<int64_t>(size()), t);
  }
};

double cross(const Polygon& p, int a, int b, int c) {
  return (p.x(b) - p.x(a)) * (p.y(c) - p.y(a)) - (p.y(b) - p.y(a)) * (p.x(c) - p.x(a));
}

double area(const Polygon& p) {
  double s = 0;
  for (size_t k = 0; k < p.size(); ++k) {
    size_t n = (k + 1) % p.size();
    s += p.x(k) * p.y(n) - p.x(n) * p.y(k);
  }
  return s / 2;
}

bool in_polygon(const Polygon& p, double x, double y) {
  bool in = false;
  for (size_t k = 0, j = p.size() - 1; k < p.size(); j = k++)
    if ((p.y(k) > y) != (p.y(j) > y) &&
        x < (p.x(j) - p.x(k)) * (y - p.y(k)) / (p.y(j) - p.y(k)) + p.x(k))
      in = !in;
  return in;
}

// The triangles of a counter-clockwise simple polygon: n - 2 of them, each turning left,
// inside the polygon, with no corner of the polygon inside them, together as large as it.
void expect_triangulation(const Polygon& p, const std::vector<int32_t>& t) {
  const int n = static_cast<int>(p.size());
  ASSERT_EQ(t.size(), 3 * size_t(n - 2));
  double sum = 0;
  for (size_t k = 0; k < t.size(); k += 3) {
    const int a = t[k], b = t[k + 1], c = t[k + 2];
    ASSERT_TRUE(a >= 0 && a < n && b >= 0 && b < n && c >= 0 && c < n);
    const double twice = cross(p, a, b, c);
    EXPECT_GE(twice, 0) << "triangle " << k / 3 << " turns right";
    sum += twice / 2;
    if (twice > 0) {
      double cx = (p.x(a) + p.x(b) + p.x(c)) / 3, cy = (p.y(a) + p.y(b) + p.y(c)) / 3;
      EXPECT_TRUE(in_polygon(p, cx, cy)) << "triangle " << k / 3 << " lies outside";
      if (n <= 400)
        for (int v = 0; v < n; ++v) {
          if (v == a || v == b || v == c) continue;
          bool strictly = cross(p, a, b, v) > 0 && cross(p, b, c, v) > 0 && cross(p, c, a, v) > 0;
          EXPECT_FALSE(strictly) << "corner " << v << " inside triangle " << k / 3;
        }
    }
  }
  EXPECT_NEAR(sum, area(p), 1e-9 * std::fabs(area(p)));
}

// A polygon around the origin with corners at random radii: simple, star-shaped.
Polygon random_star(int n, unsigned seed, double lo = 0.3) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> r(lo, 1.0);
  Polygon p;
  for (int k = 0; k < n; ++k) {
    double a = 2 * M_PI * k / n, d = r(rng);
    p.add(d * std::cos(a), d * std::sin(a));
  }
  return p;
}

// A comb on the x axis whose teeth are walls along the axes, 3 high with 1 high gaps.
Polygon comb(int teeth) {
  Polygon p;
  p.add(0, 0);
  p.add(2 * teeth, 0);
  for (int k = teeth; k > 0; --k) {
    p.add(2 * k, 3);
    p.add(2 * k - 1, 3);
    p.add(2 * k - 1, 1);
    p.add(2 * k - 2, 1);
  }
  return p;
}

TEST(EarClip, ConvexPolygonGivesTheFanAroundCornerZero) {
  for (int n : {4, 5, 9, 40, 300}) {
    Polygon p;
    for (int k = 0; k < n; ++k) p.add(std::cos(2 * M_PI * k / n), std::sin(2 * M_PI * k / n));
    std::vector<int32_t> t;
    ASSERT_TRUE(p.cut(t));
    std::vector<int32_t> fan;
    for (int k = 1; k + 1 < n; ++k) fan.insert(fan.end(), {0, k, k + 1});
    EXPECT_EQ(t, fan) << n << " corners";
  }
}

TEST(EarClip, RandomStarShapedPolygons) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    int n = 4 + static_cast<int>(seed * 37 % 400);
    Polygon p = random_star(n, seed);
    std::vector<int32_t> t;
    ASSERT_TRUE(p.cut(t)) << "seed " << seed;
    expect_triangulation(p, t);
  }
  Polygon big = random_star(3000, 7);
  std::vector<int32_t> t;
  ASSERT_TRUE(big.cut(t));
  expect_triangulation(big, t);
}

// A half disc whose straight side carries as many corners as its arc, all on one line:
// the arc's last corner lies a rounding off that line, so the ears beside it are slivers
// along the whole side, and the corners cut off before them must not hold them up.
TEST(EarClip, HalfDiscWithManyCornersOnItsStraightSide) {
  for (int half : {40, 300, 3000}) {
    Polygon p;
    for (int k = 0; k <= half; ++k) p.add(std::cos(M_PI * k / half), std::sin(M_PI * k / half));
    for (int k = 1; k < half; ++k) p.add(-1 + 2.0 * k / half, 0);
    std::vector<int32_t> t;
    ASSERT_TRUE(p.cut(t)) << half;
    expect_triangulation(p, t);
  }
}

// A band wound in a spiral, and combs with teeth of random depths and widths: most of
// their corners are no ears, and a blocker stops many candidates.
TEST(EarClip, SpiralsAndRandomCombs) {
  for (int turns : {1, 3, 8}) {
    for (int per_turn : {12, 50}) {
      Polygon p;
      const int m = turns * per_turn;
      for (int k = 0; k <= m; ++k) { // the outer side outwards
        double a = 2 * M_PI * k / per_turn, r = 1 + a / (2 * M_PI) + 0.6;
        p.add(r * std::cos(a), r * std::sin(a));
      }
      for (int k = m; k >= 0; --k) { // the inner side back in
        double a = 2 * M_PI * k / per_turn, r = 1 + a / (2 * M_PI);
        p.add(r * std::cos(a), r * std::sin(a));
      }
      std::vector<int32_t> t;
      ASSERT_TRUE(p.cut(t)) << turns << " turns";
      expect_triangulation(p, t);
    }
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> depth(0.1, 5), gap(0.05, 1);
  for (int comb = 0; comb < 20; ++comb) {
    Polygon p;
    const int teeth = 3 + comb * 4;
    double x = 0;
    std::vector<std::pair<double, double>> top;
    for (int k = 0; k < teeth; ++k) {
      double d = depth(rng), w = gap(rng), g = gap(rng);
      top.insert(top.end(), {{x, 6}, {x + w, 6}, {x + w, 6 - d}, {x + w + g, 6 - d}});
      x += w + g;
    }
    p.add(x, 0); // the back, then the teeth from right to left
    p.add(x + 1, 6);
    for (auto it = top.rbegin(); it != top.rend(); ++it) p.add(it->first, it->second);
    p.add(-1, 0);
    std::vector<int32_t> t;
    ASSERT_TRUE(p.cut(t)) << "comb " << comb;
    expect_triangulation(p, t);
  }
}

// Walls along the axes: many edges with equal x, equal y and corners in line, which the
// sweep must take as touching nowhere.
TEST(EarClip, CombWithAxisParallelEdges) {
  Polygon p = comb(40);
  std::vector<int32_t> t;
  ASSERT_TRUE(p.cut(t));
  expect_triangulation(p, t);
}

// The same L-shaped polygon in a tilted plane, and with its corners in the other order:
// the triangles keep the polygon's own winding.
TEST(EarClip, PolygonInATiltedPlaneEitherWay) {
  const double xy[6][2] = {{2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}};
  for (bool reversed : {false, true}) {
    std::vector<double> pts;
    std::vector<int> idx;
    for (int k = 0; k < 6; ++k) {
      const double* c = xy[reversed ? 5 - k : k];
      pts.insert(pts.end(), {c[0], 0.6 * c[1], 0.8 * c[1] + 5}); // turned about the x axis
      idx.push_back(k);
    }
    std::vector<int32_t> t;
    ASSERT_TRUE(ear_clip(pts.data(), idx.data(), 6, t));
    ASSERT_EQ(t.size(), 12u);
    double sum = 0;
    for (size_t k = 0; k < t.size(); k += 3) {
      // The triangle's normal points the way of the polygon's.
      const double* a = &pts[3 * t[k]];
      const double* b = &pts[3 * t[k + 1]];
      const double* c = &pts[3 * t[k + 2]];
      double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      double nx = u[1] * v[2] - u[2] * v[1], ny = u[2] * v[0] - u[0] * v[2],
             nz = u[0] * v[1] - u[1] * v[0];
      double along = -0.8 * ny + 0.6 * nz; // the plane's normal is (0, -0.8, 0.6)
      EXPECT_GE(reversed ? -along : along, 0);
      sum += std::sqrt(nx * nx + ny * ny + nz * nz) / 2;
    }
    EXPECT_NEAR(sum, 3, 1e-12);
  }
}

// A corner repeated, as exporters close their polygons: a triangle of no area takes it.
TEST(EarClip, RepeatedCorner) {
  Polygon p;
  for (auto [x, y] : {std::pair{2.0, 0.0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}})
    p.add(x, y);
  std::vector<int32_t> t;
  ASSERT_TRUE(p.cut(t));
  ASSERT_EQ(t.size(), 15u);
  double sum = 0;
  for (size_t k = 0; k < t.size(); k += 3) {
    double twice = cross(p, t[k], t[k + 1], t[k + 2]);
    EXPECT_GE(twice, 0);
    sum += twice / 2;
  }
  EXPECT_DOUBLE_EQ(sum, 3);
}

TEST(EarClip, RefusesWhatCannotBeCut) {
  struct Shape {
    const char* what;
    std::vector<std::pair<double, double>> corners;
  };
  const Shape shapes[] = {
      {"edges crossing", {{0, 0}, {2, 0}, {2, 2}, {1, -1}, {0, 2}}},
      {"a five-pointed star drawn in one line",
       {{0, 1}, {0.588, -0.809}, {-0.951, 0.309}, {0.951, 0.309}, {-0.588, -0.809}}},
      {"two squares touching at a corner",
       {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}},
      {"a corner on another edge", {{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}},
      {"all corners on one line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"an edge doubling back", {{0, 0}, {2, 0}, {1, 0}, {1, 1}}},
  };
  for (const Shape& s : shapes) {
    Polygon p;
    for (auto [x, y] : s.corners) p.add(x, y);
    std::vector<int32_t> t = {7, 7, 7};
    EXPECT_FALSE(p.cut(t)) << s.what;
    EXPECT_EQ(t, (std::vector<int32_t>{7, 7, 7})) << s.what << ": the list is left as it was";
  }
}

// Large polygons go through the sweep: one crossing among thousands of edges, and one
// corner touching a far edge, are found.
TEST(EarClip, FindsOneCrossingInALargePolygon) {
  Polygon crossing = random_star(5000, 3, 0.5);
  // Corner 2500 pulled through the far side of the polygon.
  crossing.points[3 * 2500] = 2 * crossing.x(0), crossing.points[3 * 2500 + 1] = 0;
  std::vector<int32_t> t;
  EXPECT_FALSE(crossing.cut(t));

  Polygon touching = comb(40);
  touching.points[3 * 40 + 1] = 0; // one tooth's foot down on the bottom edge
  EXPECT_FALSE(touching.cut(t));
  EXPECT_TRUE(t.empty());
}

} // namespace
