// Billboard turns in frames that are rotated, moved and scaled: whatever the frame, the
// children's +Z ends up where VRML97 says.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "parser.h"
#include "pov.h"

namespace {

struct Vec {
  double v[3];
  double operator[](int i) const { return v[i]; }
};
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
  return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
Vec minus(const Vec& a, const Vec& b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
Vec unit(const Vec& a) {
  double l = std::sqrt(dot(a, a));
  return {{a[0] / l, a[1] / l, a[2] / l}};
}
// The linear part of m applied to v.
Vec turn(const Matrix& m, const Vec& v) {
  Vec r{};
  for (int i = 0; i < 3; ++i) r.v[i] = m.at(i, 0) * v[0] + m.at(i, 1) * v[1] + m.at(i, 2) * v[2];
  return r;
}

SFNode* billboard(const Vec& axis) {
  auto* node = arena().make<SFNode>();
  node->type_name = "Billboard";
  finish_Billboard(node);
  auto* a = static_cast<SFVec3f*>(find_field(node, "axisOfRotation")->value);
  for (int i = 0; i < 3; ++i) a->value[i] = axis[i];
  return node;
}

struct Scene {
  Matrix frame; // a rotation scaled by k, moved to `origin`
  Vec origin;
  Viewer view;
};

Scene random_scene(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1), k(0.5, 3);
  Scene s;
  double rotation[4] = {u(rng), u(rng), u(rng) + 1.5, 3 * u(rng)};
  s.frame = rotation_matrix(rotation);
  double scale = k(rng);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) s.frame.at(r, c) *= scale;
  s.origin = {{5 * u(rng), 5 * u(rng), 5 * u(rng)}};
  for (int i = 0; i < 3; ++i) {
    s.frame.at(i, 3) = s.origin[i];
    s.view.position[i] = 20 * u(rng);
    s.view.up[i] = u(rng);
  }
  return s;
}

TEST(Billboard, AxisTurnsZIntoThePlaneOfAxisAndViewer) {
  std::mt19937 rng(1997);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n = 0; n < 200; ++n) {
    Scene s = random_scene(rng);
    Vec axis{{u(rng), u(rng), u(rng)}};
    Matrix r = billboard_rotation(billboard(axis), s.frame, s.view);
    // In world coordinates: the axis stays, and the turned +Z lies in the plane of the
    // axis and the line to the viewer, on the viewer's side of the axis.
    Vec a = unit(turn(s.frame, axis));
    Vec eye = minus(Vec{{s.view.position[0], s.view.position[1], s.view.position[2]}}, s.origin);
    Vec z = turn(s.frame, turn(r, Vec{{0, 0, 1}}));
    Vec a_turned = unit(turn(s.frame, turn(r, axis)));
    EXPECT_NEAR(dot(a, a_turned), 1, 1e-9);
    Vec normal = unit(cross(a, eye));
    EXPECT_NEAR(dot(unit(z), normal), 0, 1e-9);
    Vec z_across = minus(z, Vec{{dot(z, a) * a[0], dot(z, a) * a[1], dot(z, a) * a[2]}});
    Vec eye_across = minus(eye, Vec{{dot(eye, a) * a[0], dot(eye, a) * a[1], dot(eye, a) * a[2]}});
    EXPECT_GT(dot(z_across, eye_across), 0);
  }
}

TEST(Billboard, NoAxisFacesTheViewerWithItsUp) {
  std::mt19937 rng(14772);
  for (int n = 0; n < 200; ++n) {
    Scene s = random_scene(rng);
    Matrix r = billboard_rotation(billboard(Vec{{0, 0, 0}}), s.frame, s.view);
    Vec eye = minus(Vec{{s.view.position[0], s.view.position[1], s.view.position[2]}}, s.origin);
    Vec up{{s.view.up[0], s.view.up[1], s.view.up[2]}};
    Vec z = unit(turn(s.frame, turn(r, Vec{{0, 0, 1}})));
    Vec y = unit(turn(s.frame, turn(r, Vec{{0, 1, 0}})));
    EXPECT_NEAR(dot(z, unit(eye)), 1, 1e-9);
    EXPECT_NEAR(dot(y, z), 0, 1e-9);
    EXPECT_NEAR(dot(y, unit(cross(z, up))), 0, 1e-9) << "Y lies in the plane of Z and the up";
    EXPECT_GT(dot(y, up), 0);
    Vec x = unit(turn(s.frame, turn(r, Vec{{1, 0, 0}})));
    EXPECT_NEAR(dot(x, cross(y, z)), 1, 1e-9) << "a turn, not a mirror";
  }
}

TEST(Billboard, NoTurnWhereVrmlLeavesItUndefined) {
  Viewer above{{0, 10, 0}, {0, 0, -1}};
  Matrix frame;
  auto is_identity = [](const Matrix& m) {
    for (int i = 0; i < 16; ++i)
      if (m.m[i] != Matrix().m[i]) return false;
    return true;
  };
  // The viewer on the axis of rotation, and at the Billboard's origin.
  EXPECT_TRUE(is_identity(billboard_rotation(billboard(Vec{{0, 2, 0}}), frame, above)));
  Viewer inside{{0, 0, 0}, {0, 1, 0}};
  EXPECT_TRUE(is_identity(billboard_rotation(billboard(Vec{{0, 0, 0}}), frame, inside)));
  // The viewer's up along the line to the viewer.
  Viewer up_along{{0, 10, 0}, {0, 1, 0}};
  EXPECT_TRUE(is_identity(billboard_rotation(billboard(Vec{{0, 0, 0}}), frame, up_along)));
  // A frame flattened by a scale of 0 has no directions to turn.
  Matrix flat;
  flat.at(1, 1) = 0;
  EXPECT_TRUE(is_identity(billboard_rotation(billboard(Vec{{0, 1, 0}}), flat, above)));
}

} // namespace
