// The extent of everything written (see extent.h).
//
// With L the linear part of the current transformation and l_i its row i, a point p lands
// at (L p + t)_i; the sphere of radius r reaches r |l_i| on each side of its centre along
// axis i; the disc of radius r across the unit normal n reaches r sqrt(|l_i|^2 - (l_i.n)^2),
// the largest of r (l_i.u cos a + l_i.v sin a) over its edge (u, v, n orthonormal); and
// the box with half sizes h reaches sum_k |L_ik| h_k.
#include "extent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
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

// One measurement of a recorded part, in the part's coordinates under matrices[matrix]:
// a box (lo, hi), a sphere (centre, radius), a disc (centre, normal, radius), a point, a
// run of points (pad; points[first..first+count)), or a part placed inside it.
struct ExtentOp {
  enum Kind : uint8_t { BOX, SPHERE, DISC, POINT, POINTS, PART } kind;
  uint32_t matrix;
  double v[7];
  size_t first, count;
  const ExtentRecord* part;
};

struct ExtentRecord {
  std::vector<Matrix> matrices;
  std::vector<ExtentOp> ops;
  std::vector<double> points;
  Extent own; // the box in the part's coordinates
};

namespace {

std::deque<ExtentRecord> records;
// The records being written, innermost last, with the scene's box (or the outer part's)
// that each put aside.
std::vector<ExtentRecord*> recording;
std::vector<Extent> put_aside;
int replaying = 0; // a placement being measured: its measurements are the part's, not new

ExtentRecord* current_record() {
  return recording.empty() || replaying ? nullptr : recording.back();
}

ExtentOp& note(ExtentRecord& r, ExtentOp::Kind kind, const Matrix& m) {
  if (r.matrices.empty() || std::memcmp(r.matrices.back().m, m.m, sizeof m.m) != 0)
    r.matrices.push_back(m);
  ExtentOp& op = r.ops.emplace_back();
  op.kind = kind;
  op.matrix = static_cast<uint32_t>(r.matrices.size() - 1);
  return op;
}

void note_values(ExtentOp::Kind kind, std::initializer_list<double> values) {
  ExtentRecord* r = current_record();
  if (!r) return;
  ExtentOp& op = note(*r, kind, *current_transformation);
  std::copy(values.begin(), values.end(), op.v);
}

// The record's measurements again under the current transformation.
void replay(const ExtentRecord& r) {
  if (r.own.unbounded) extent.unbounded = true;
  if (r.own.empty()) return;
  if (axis_aligned(*current_transformation)) {
    // The box carried over is the box of everything in it carried over.
    extent_box(r.own.lo, r.own.hi);
    return;
  }
  Matrix* outer = current_transformation;
  for (const ExtentOp& op : r.ops) {
    Matrix m = multiply(*outer, r.matrices[op.matrix]);
    current_transformation = &m;
    const double* v = op.v;
    switch (op.kind) {
    case ExtentOp::BOX: extent_box(v, v + 3); break;
    case ExtentOp::SPHERE: extent_sphere(v, v[3]); break;
    case ExtentOp::DISC: extent_disc(v, v + 3, v[6]); break;
    case ExtentOp::POINT: extent_point(v); break;
    case ExtentOp::POINTS: {
      PointExtent points(v[0]);
      for (size_t k = 0; k < op.count; ++k) points.add(&r.points[3 * (op.first + k)]);
      points.add_to_scene();
      break;
    }
    case ExtentOp::PART: replay(*op.part); break;
    }
  }
  current_transformation = outer;
}

} // namespace

void reset_extent(bool wanted) {
  extent_wanted = wanted;
  extent = {{inf, inf, inf}, {-inf, -inf, -inf}, false};
  records.clear();
  recording.clear();
  put_aside.clear();
  replaying = 0;
}

void begin_record() {
  if (!extent_wanted) return;
  recording.push_back(&records.emplace_back());
  put_aside.push_back(extent);
  extent = {{inf, inf, inf}, {-inf, -inf, -inf}, false};
}

const ExtentRecord* end_record() {
  if (!extent_wanted || recording.empty()) return nullptr;
  ExtentRecord* r = recording.back();
  r->own = extent;
  extent = put_aside.back();
  recording.pop_back();
  put_aside.pop_back();
  return r;
}

Extent place_record(const ExtentRecord* record) {
  if (!extent_wanted || !record) return {{inf, inf, inf}, {-inf, -inf, -inf}, false};
  if (ExtentRecord* r = current_record())
    note(*r, ExtentOp::PART, *current_transformation).part = record;
  Extent before = begin_part();
  ++replaying;
  replay(*record);
  --replaying;
  return end_part(before);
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
  note_values(ExtentOp::BOX, {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]});
}

void extent_sphere(const double* centre, double radius) {
  if (!extent_wanted) return;
  const Matrix& m = *current_transformation;
  double c[3], r[3];
  transform_point(m, centre, c);
  for (int i = 0; i < 3; ++i) r[i] = std::fabs(radius) * row_length(m, i);
  grow_scene(c, r);
  note_values(ExtentOp::SPHERE, {centre[0], centre[1], centre[2], radius});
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
  note_values(ExtentOp::DISC,
              {centre[0], centre[1], centre[2], normal[0], normal[1], normal[2], radius});
}

void extent_point(const double* p) {
  if (!extent_wanted) return;
  double c[3];
  const double zero[3] = {0, 0, 0};
  transform_point(*current_transformation, p, c);
  grow_scene(c, zero);
  note_values(ExtentOp::POINT, {p[0], p[1], p[2]});
}

PointExtent::PointExtent(double pad)
    : matrix(current_transformation), kept(nullptr), first(0),
      aligned(extent_wanted && axis_aligned(*matrix)),
      pad(std::fabs(pad)), lo{inf, inf, inf}, hi{-inf, -inf, -inf} {
  if (ExtentRecord* r = extent_wanted ? current_record() : nullptr) {
    kept = &r->points;
    first = kept->size() / 3;
  }
}

void PointExtent::add_to_scene() {
  if (kept) {
    ExtentOp& op = note(*recording.back(), ExtentOp::POINTS, *matrix);
    op.v[0] = pad;
    op.first = first;
    op.count = kept->size() / 3 - first;
  }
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
