// Ear clipping. Large polygons keep its cost near linear: corners that failed wait for the
// change that can make them ears instead of being tried on every round, and the blockers
// and the edges are found through a grid of cells over the polygon, so that a test looks
// at its neighbourhood only.
#include "earclip.h"

#include <algorithm>
#include <cmath>

namespace {

struct Pt {
  double x, y;
};

// Twice the signed area of the triangle a, b, c: positive when it turns left.
double orient(const Pt& a, const Pt& b, const Pt& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
bool same(const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }
// Whether p, on the line through a and b, lies between them.
bool between(const Pt& a, const Pt& b, const Pt& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}
// Whether the segments a-b and c-d have a point in common.
bool segments_meet(const Pt& a, const Pt& b, const Pt& c, const Pt& d) {
  double d1 = orient(c, d, a), d2 = orient(c, d, b), d3 = orient(a, b, c), d4 = orient(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
    return true;
  return (d1 == 0 && between(c, d, a)) || (d2 == 0 && between(c, d, b)) ||
         (d3 == 0 && between(a, b, c)) || (d4 == 0 && between(a, b, d));
}
// Whether p lies in or on the counter-clockwise triangle a, b, c.
bool inside(const Pt& p, const Pt& a, const Pt& b, const Pt& c) {
  return orient(a, b, p) >= 0 && orient(b, c, p) >= 0 && orient(c, a, p) >= 0;
}

// A grid of cells over a bounding box, each holding a list of items (corners or edges),
// built in two walks over the items: one counts, one places.
class Grid {
public:
  void frame(double x0, double y0, double x1, double y1, int64_t items) {
    int64_t side = static_cast<int64_t>(std::ceil(std::sqrt(double(items))));
    cols = rows = static_cast<int32_t>(std::clamp<int64_t>(side, 1, 2048));
    ox = x0;
    oy = y0;
    sx = x1 > x0 ? cols / (x1 - x0) : 0;
    sy = y1 > y0 ? rows / (y1 - y0) : 0;
    start.assign(size_t(cols) * rows + 1, 0);
  }
  int32_t col(double x) const { return cell(x - ox, sx, cols); }
  int32_t row(double y) const { return cell(y - oy, sy, rows); }
  // Every item's cells: visit(cell) is called once per cell of each item, by `cells`.
  template <typename Cells> void fill(int64_t items, Cells cells) {
    for (int64_t i = 0; i < items; ++i) cells(i, [this](int32_t c) { ++start[c + 1]; });
    for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    item.resize(start.back());
    for (int64_t i = 0; i < items; ++i)
      cells(i, [this, i](int32_t c) { item[start[c]++] = static_cast<int32_t>(i); });
    for (size_t c = start.size() - 1; c > 0; --c) start[c] = start[c - 1];
    start[0] = 0;
  }
  int32_t index(int32_t c, int32_t r) const { return r * cols + c; }
  double x_at(int32_t c) const { return ox + c / sx; } // the left side of column c

  int32_t cols = 1, rows = 1;
  std::vector<int64_t> start; // cell c holds item[start[c] .. start[c + 1])
  std::vector<int32_t> item;

private:
  static int32_t cell(double d, double scale, int32_t n) {
    double v = d * scale;
    if (!(v > 0)) return 0;
    return v >= n ? n - 1 : static_cast<int32_t>(v);
  }
  double ox = 0, oy = 0, sx = 0, sy = 0;
};

// The working storage, kept between polygons.
struct Work {
  std::vector<Pt> pt;        // the corners in the polygon's plane
  std::vector<int32_t> ring; // the corners with repeated ones passed over
  std::vector<int32_t> prev, next;
  std::vector<double> turn; // orient() at each corner with its neighbours
  std::vector<uint8_t> alive, blocker, queued;
  std::vector<int32_t> queue; // a ring buffer of the corners to try
  size_t head = 0, queued_count = 0;
  std::vector<int32_t> wait_on, wait_prev, wait_next, wait_first; // corners waiting on a blocker
  std::vector<int32_t> live_prev, live_next;                      // the blockers, linked
  int32_t live_first = -1;
  int64_t live_count = 0;
  Grid grid; // the blockers at the start, when there are many
  bool gridded = false;
  std::vector<int32_t> late; // corners that became blockers after the grid was made
  double box[4];             // the polygon's bounding box: x0, y0, x1, y1
};

// The corners in the plane of the polygon's Newell normal, counter-clockwise about it;
// false when the normal is zero or cannot be measured.
bool project(const double* points, const int* index, int64_t count, Work& w) {
  double N[3] = {0, 0, 0};
  for (int64_t k = 0; k < count; ++k) {
    const double* a = points + 3 * int64_t(index[k]);
    const double* b = points + 3 * int64_t(index[k + 1 < count ? k + 1 : 0]);
    N[0] += (a[1] - b[1]) * (a[2] + b[2]);
    N[1] += (a[2] - b[2]) * (a[0] + b[0]);
    N[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  if (!std::isfinite(N[0]) || !std::isfinite(N[1]) || !std::isfinite(N[2])) return false;
  int axis = 0;
  for (int r = 1; r < 3; ++r)
    if (std::fabs(N[r]) > std::fabs(N[axis])) axis = r;
  if (N[axis] == 0) return false;
  int u = (axis + 1) % 3, v = (axis + 2) % 3;
  if (N[axis] < 0) std::swap(u, v);
  w.pt.resize(count);
  double* b = w.box;
  b[0] = b[1] = INFINITY;
  b[2] = b[3] = -INFINITY;
  for (int64_t k = 0; k < count; ++k) {
    const double* p = points + 3 * int64_t(index[k]);
    w.pt[k] = {p[u], p[v]};
    b[0] = std::min(b[0], p[u]), b[1] = std::min(b[1], p[v]);
    b[2] = std::max(b[2], p[u]), b[3] = std::max(b[3], p[v]);
  }
  return true;
}

// The cells of the segment a-b: for each column it spans, the rows of its part in that
// column, widened by `slack` against rounding.
template <typename Visit>
void segment_cells(const Grid& g, const Pt& a, const Pt& b, double slack, Visit visit) {
  const int32_t c0 = g.col(std::min(a.x, b.x)), c1 = g.col(std::max(a.x, b.x));
  for (int32_t c = c0; c <= c1; ++c) {
    double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
    if (c0 < c1) {
      auto y = [&](double x) { return a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x); };
      double ya = c > c0 ? y(g.x_at(c)) : (a.x < b.x ? a.y : b.y);
      double yb = c < c1 ? y(g.x_at(c + 1)) : (a.x < b.x ? b.y : a.y);
      lo = std::min(ya, yb), hi = std::max(ya, yb);
    }
    for (int32_t r = g.row(lo - slack), r1 = g.row(hi + slack); r <= r1; ++r) visit(g.index(c, r));
  }
}

// Whether the boundary crosses or touches itself, or doubles back along itself. Repeated
// corners (at the place of the corner before them) are passed over.
bool crosses_itself(Work& w) {
  const std::vector<Pt>& pt = w.pt;
  std::vector<int32_t>& ring = w.ring;
  ring.clear();
  for (size_t k = 0; k < pt.size(); ++k)
    if (ring.empty() || !same(pt[k], pt[ring.back()])) ring.push_back(static_cast<int32_t>(k));
  while (ring.size() > 1 && same(pt[ring.back()], pt[ring[0]])) ring.pop_back();
  const int64_t m = static_cast<int64_t>(ring.size());
  if (m < 3) return true;
  auto at = [&](int64_t i) -> const Pt& { return pt[ring[i % m]]; };
  // Neighbouring edges meet only at their common corner unless one doubles back.
  for (int64_t i = 0; i < m; ++i) {
    const Pt &a = at(i), &s = at(i + 1), &b = at(i + 2);
    if (orient(a, s, b) == 0 && (a.x - s.x) * (b.x - s.x) + (a.y - s.y) * (b.y - s.y) > 0)
      return true;
  }
  // Edge i runs from ring corner i to i + 1; other edges must not meet at all.
  auto meet = [&](int64_t i, int64_t j) {
    if (i > j) std::swap(i, j);
    if (j == i + 1 || (i == 0 && j == m - 1)) return false;
    return segments_meet(at(i), at(i + 1), at(j), at(j + 1));
  };
  if (m <= 32) {
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = i + 2; j < m; ++j)
        if (meet(i, j)) return true;
    return false;
  }
  Grid& g = w.grid;
  g.frame(w.box[0], w.box[1], w.box[2], w.box[3], m);
  const double slack = 1e-9 * ((w.box[2] - w.box[0]) + (w.box[3] - w.box[1]));
  g.fill(m, [&](int64_t i, auto visit) { segment_cells(g, at(i), at(i + 1), slack, visit); });
  for (size_t c = 0; c + 1 < g.start.size(); ++c)
    for (int64_t x = g.start[c]; x < g.start[c + 1]; ++x)
      for (int64_t y = x + 1; y < g.start[c + 1]; ++y)
        if (meet(g.item[x], g.item[y])) return true;
  return false;
}

// The ear clipper proper, over the corners in w.pt, which do not cross.
class Clipper {
public:
  explicit Clipper(Work& w) : w(w), pt(w.pt) {}
  bool cut(std::vector<int32_t>& triangles);

private:
  // An ear; else a blocker in its triangle (>= 0), or none to wait for (not_now).
  static constexpr int32_t ear = -1, not_now = -2;
  int32_t try_corner(int32_t v) const;
  int32_t blocker_in(int32_t a, int32_t v, int32_t c) const;
  void clip(int32_t v, std::vector<int32_t>& triangles);
  void turned(int32_t v);
  void block(int32_t v);
  void unblock(int32_t v);
  void wait(int32_t v, int32_t b);
  void unwait(int32_t v);
  void push_back(int32_t v);
  int32_t pop_front();

  Work& w;
  const std::vector<Pt>& pt;
};

void Clipper::push_back(int32_t v) {
  if (w.queued[v]) return;
  w.queued[v] = 1;
  w.queue[(w.head + w.queued_count++) % w.queue.size()] = v;
}
int32_t Clipper::pop_front() {
  int32_t v = w.queue[w.head];
  w.head = (w.head + 1) % w.queue.size();
  --w.queued_count;
  w.queued[v] = 0;
  return v;
}

void Clipper::wait(int32_t v, int32_t b) {
  w.wait_on[v] = b;
  w.wait_prev[v] = -1;
  w.wait_next[v] = w.wait_first[b];
  if (w.wait_first[b] >= 0) w.wait_prev[w.wait_first[b]] = v;
  w.wait_first[b] = v;
}
void Clipper::unwait(int32_t v) {
  int32_t b = w.wait_on[v];
  if (b < 0) return;
  int32_t p = w.wait_prev[v], n = w.wait_next[v];
  (p >= 0 ? w.wait_next[p] : w.wait_first[b]) = n;
  if (n >= 0) w.wait_prev[n] = p;
  w.wait_on[v] = -1;
}

void Clipper::block(int32_t v) {
  w.blocker[v] = 1;
  w.live_prev[v] = -1;
  w.live_next[v] = w.live_first;
  if (w.live_first >= 0) w.live_prev[w.live_first] = v;
  w.live_first = v;
  ++w.live_count;
  if (w.gridded) w.late.push_back(v);
}
// A blocker no longer: the corners that waited on it are tried again.
void Clipper::unblock(int32_t v) {
  w.blocker[v] = 0;
  int32_t p = w.live_prev[v], n = w.live_next[v];
  (p >= 0 ? w.live_next[p] : w.live_first) = n;
  if (n >= 0) w.live_prev[n] = p;
  --w.live_count;
  while (w.wait_first[v] >= 0) {
    int32_t u = w.wait_first[v];
    unwait(u);
    push_back(u);
  }
}

// Corner v's neighbours have changed: it may turn otherwise now.
void Clipper::turned(int32_t v) {
  w.turn[v] = orient(pt[w.prev[v]], pt[v], pt[w.next[v]]);
  bool blocks = !(w.turn[v] > 0);
  if (w.blocker[v] && !blocks) unblock(v);
  if (!w.blocker[v] && blocks) block(v);
}

int32_t Clipper::blocker_in(int32_t a, int32_t v, int32_t c) const {
  const Pt &A = pt[a], &V = pt[v], &C = pt[c];
  auto blocks = [&](int32_t p) {
    if (!w.alive[p] || !w.blocker[p] || p == a || p == v || p == c) return false;
    const Pt& q = pt[p];
    if (same(q, A) || same(q, V) || same(q, C)) return false;
    return inside(q, A, V, C);
  };
  const Grid& g = w.grid;
  int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (w.gridded) {
    c0 = g.col(std::min({A.x, V.x, C.x})), c1 = g.col(std::max({A.x, V.x, C.x}));
    r0 = g.row(std::min({A.y, V.y, C.y})), r1 = g.row(std::max({A.y, V.y, C.y}));
  }
  if (!w.gridded || int64_t(c1 - c0 + 1) * (r1 - r0 + 1) > w.live_count) {
    for (int32_t p = w.live_first; p >= 0; p = w.live_next[p])
      if (blocks(p)) return p;
    return ear;
  }
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t col = c0; col <= c1; ++col) {
      int32_t cell = g.index(col, r);
      for (int64_t x = g.start[cell]; x < g.start[cell + 1]; ++x)
        if (blocks(g.item[x])) return g.item[x];
    }
  for (int32_t p : w.late)
    if (blocks(p)) return p;
  return ear;
}

int32_t Clipper::try_corner(int32_t v) const {
  const int32_t a = w.prev[v], c = w.next[v];
  const double t = w.turn[v];
  if (t == 0) {
    // On the line through its neighbours: an ear of no area when it repeats one of them
    // or goes straight on; doubling back, it waits for its neighbours to change.
    const Pt &A = pt[a], &V = pt[v], &C = pt[c];
    if (same(A, V) || same(V, C) || (V.x - A.x) * (C.x - V.x) + (V.y - A.y) * (C.y - V.y) > 0)
      return ear;
    return not_now;
  }
  if (!(t > 0)) return not_now;
  return blocker_in(a, v, c);
}

void Clipper::clip(int32_t v, std::vector<int32_t>& triangles) {
  const int32_t a = w.prev[v], c = w.next[v];
  triangles.push_back(a);
  triangles.push_back(v);
  triangles.push_back(c);
  w.alive[v] = 0;
  w.next[a] = c;
  w.prev[c] = a;
  unwait(v);
  if (w.blocker[v]) unblock(v);
  for (int32_t u : {a, c}) {
    unwait(u);
    turned(u);
  }
  push_back(a);
}

bool Clipper::cut(std::vector<int32_t>& triangles) {
  const int32_t n = static_cast<int32_t>(pt.size());
  w.prev.resize(n), w.next.resize(n), w.turn.resize(n);
  w.alive.assign(n, 1), w.blocker.assign(n, 0), w.queued.assign(n, 0);
  w.wait_on.assign(n, -1), w.wait_prev.resize(n), w.wait_next.resize(n), w.wait_first.assign(n, -1);
  w.live_prev.resize(n), w.live_next.resize(n);
  w.live_first = -1, w.live_count = 0, w.gridded = false;
  w.late.clear();
  for (int32_t k = 0; k < n; ++k) {
    w.prev[k] = k > 0 ? k - 1 : n - 1;
    w.next[k] = k + 1 < n ? k + 1 : 0;
  }
  for (int32_t k = n - 1; k >= 0; --k) {
    w.turn[k] = orient(pt[w.prev[k]], pt[k], pt[w.next[k]]);
    if (!(w.turn[k] > 0)) block(k);
  }
  if (w.live_count > 32) {
    Grid& g = w.grid;
    g.frame(w.box[0], w.box[1], w.box[2], w.box[3], w.live_count);
    std::vector<int32_t>& order = w.ring;
    order.clear();
    for (int32_t p = w.live_first; p >= 0; p = w.live_next[p]) order.push_back(p);
    std::sort(order.begin(), order.end());
    g.fill(static_cast<int64_t>(order.size()), [&](int64_t i, auto visit) {
      visit(g.index(g.col(pt[order[i]].x), g.row(pt[order[i]].y)));
    });
    for (int32_t& item : g.item) item = order[item];
    w.gridded = true;
  }
  w.queue.resize(n);
  w.head = 0, w.queued_count = 0;
  for (int32_t k = 1; k <= n; ++k) push_back(k % n);
  // The corner after the last ear is tried next, whether or not it is in the queue too.
  int32_t remaining = n, last = -1, next_try = -1;
  while (remaining > 3) {
    int32_t v = next_try;
    next_try = -1;
    if (v < 0) {
      if (w.queued_count == 0) return false;
      v = pop_front();
      if (!w.alive[v]) continue;
    }
    unwait(v);
    const int32_t found = try_corner(v);
    if (found == ear) {
      last = next_try = w.next[v];
      clip(v, triangles);
      --remaining;
    } else if (found >= 0) {
      wait(v, found);
    }
  }
  triangles.push_back(w.prev[last]);
  triangles.push_back(last);
  triangles.push_back(w.next[last]);
  return true;
}

} // namespace

bool ear_clip(const double* points, const int* index, int64_t count,
              std::vector<int32_t>& triangles) {
  static Work work;
  if (count < 4 || count > INT32_MAX) return false;
  if (!project(points, index, count, work) || crosses_itself(work)) return false;
  const size_t before = triangles.size();
  triangles.reserve(before + 3 * size_t(count - 2));
  if (Clipper(work).cut(triangles)) return true;
  triangles.resize(before);
  return false;
}
