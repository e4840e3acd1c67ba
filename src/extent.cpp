// The extent of everything written (see extent.h).
//
// With L the linear part of the current transformation and l_i its row i, a point p lands
// at (L p + t)_i; the sphere of radius r reaches r |l_i| on each side of its centre along
// axis i; the disc of radius r across the unit normal n reaches r sqrt(|l_i|^2 - (l_i.n)^2),
// the largest of r (l_i.u cos a + l_i.v sin a) over its edge (u, v, n orthonormal); and
// the box with half sizes h reaches sum_k |L_ik| h_k.
#include "extent.h"

#include <cmath>
#include <limits>

bool extent_wanted = false;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
Extent extent = {{inf, inf, inf}, {-inf, -inf, -inf}, false};

// The scene's box grows to hold the box around c reaching r[i] on each side along axis i.
void grow_scene(const double* c, const double* r) {
  for (int i = 0; i < 3; ++i) {
    double a = c[i] - r[i], b = c[i] + r[i];
    if (!std::isfinite(a) || !std::isfinite(b)) extent.unbounded = true;
    if (a < extent.lo[i]) extent.lo[i] = a;
    if (b > extent.hi[i]) extent.hi[i] = b;
  }
}

double row_length(const Matrix& m, int i) {
  return std::sqrt(m.at(i, 0) * m.at(i, 0) + m.at(i, 1) * m.at(i, 1) + m.at(i, 2) * m.at(i, 2));
}

// Whether each row of the linear part has one entry at most that is not 0: the matrix
// scales and swaps the axes, and so carries a box along the axes into one.
bool axis_aligned(const Matrix& m) {
  for (int i = 0; i < 3; ++i) {
    int used = (m.at(i, 0) != 0) + (m.at(i, 1) != 0) + (m.at(i, 2) != 0);
    if (used > 1) return false;
  }
  return true;
}

} // namespace

void reset_extent(bool wanted) {
  extent_wanted = wanted;
  extent = {{inf, inf, inf}, {-inf, -inf, -inf}, false};
}

const Extent& written_extent() { return extent; }

Extent begin_part() {
  Extent before = extent;
  extent = {{inf, inf, inf}, {-inf, -inf, -inf}, false};
  return before;
}

Extent end_part(const Extent& before) {
  Extent part = extent;
  extent = before;
  for (int i = 0; i < 3; ++i) {
    if (part.lo[i] < extent.lo[i]) extent.lo[i] = part.lo[i];
    if (part.hi[i] > extent.hi[i]) extent.hi[i] = part.hi[i];
  }
  extent.unbounded = extent.unbounded || part.unbounded;
  return part;
}

void extent_box(const double* lo, const double* hi) {
  if (!extent_wanted) return;
  const Matrix& m = *current_transformation;
  double centre[3], half[3], c[3], r[3];
  for (int k = 0; k < 3; ++k) {
    centre[k] = lo[k] / 2 + hi[k] / 2;
    half[k] = std::fabs(hi[k] / 2 - lo[k] / 2);
  }
  transform_point(m, centre, c);
  for (int i = 0; i < 3; ++i)
    r[i] = std::fabs(m.at(i, 0)) * half[0] + std::fabs(m.at(i, 1)) * half[1] +
           std::fabs(m.at(i, 2)) * half[2];
  grow_scene(c, r);
}

void extent_sphere(const double* centre, double radius) {
  if (!extent_wanted) return;
  const Matrix& m = *current_transformation;
  double c[3], r[3];
  transform_point(m, centre, c);
  for (int i = 0; i < 3; ++i) r[i] = std::fabs(radius) * row_length(m, i);
  grow_scene(c, r);
}

void extent_disc(const double* centre, const double* normal, double radius) {
  if (!extent_wanted) return;
  const Matrix& m = *current_transformation;
  double len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  if (!(len > 0) || !std::isfinite(len)) {
    extent_sphere(centre, radius); // no direction: at most the sphere around it
    return;
  }
  double n[3] = {normal[0] / len, normal[1] / len, normal[2] / len};
  double c[3], r[3];
  transform_point(m, centre, c);
  for (int i = 0; i < 3; ++i) {
    double l = row_length(m, i);
    double across = m.at(i, 0) * n[0] + m.at(i, 1) * n[1] + m.at(i, 2) * n[2];
    r[i] = std::fabs(radius) * std::sqrt(std::fmax(0.0, l * l - across * across));
  }
  grow_scene(c, r);
}

void extent_point(const double* p) {
  if (!extent_wanted) return;
  double c[3];
  const double zero[3] = {0, 0, 0};
  transform_point(*current_transformation, p, c);
  grow_scene(c, zero);
}

PointExtent::PointExtent(double pad)
    : matrix(current_transformation), aligned(extent_wanted && axis_aligned(*matrix)),
      pad(std::fabs(pad)), lo{inf, inf, inf}, hi{-inf, -inf, -inf} {}

void PointExtent::add_to_scene() {
  if (!extent_wanted || !(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) return;
  const Matrix& m = *matrix;
  double c[3], r[3];
  if (aligned) {
    // The box of the points in the node's coordinates, carried over, and the pad around it.
    double centre[3], half[3];
    for (int k = 0; k < 3; ++k) {
      centre[k] = lo[k] / 2 + hi[k] / 2;
      half[k] = hi[k] / 2 - lo[k] / 2;
    }
    transform_point(m, centre, c);
    for (int i = 0; i < 3; ++i)
      r[i] = std::fabs(m.at(i, 0)) * half[0] + std::fabs(m.at(i, 1)) * half[1] +
             std::fabs(m.at(i, 2)) * half[2] + pad * row_length(m, i);
  } else {
    for (int i = 0; i < 3; ++i) {
      c[i] = lo[i] / 2 + hi[i] / 2;
      r[i] = hi[i] / 2 - lo[i] / 2 + pad * row_length(m, i);
    }
  }
  grow_scene(c, r);
}
