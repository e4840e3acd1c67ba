// Ear clipping. Large polygons keep its cost near n log n: a sweep over the edges finds
// whether any two cross, corners that failed wait for the change that can make them ears
// instead of being tried on every round, and an ear test finds the blockers near its
// triangle in a tree, without looking at the others. The tests of which way three points
// turn are exact, so that the sweep's order and the tests agree with each other.
#include "earclip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory_resource>
#include <set>

namespace {

struct Pt {
  double x, y;
};

// The sum a + b as s + e exactly.
void two_sum(double a, double b, double& s, double& e) {
  s = a + b;
  double bv = s - a, av = s - bv;
  e = (a - av) + (b - bv);
}

// Which way the triangle a, b, c turns: 1 left, -1 right, 0 when its corners lie on one
// line, from the exact sign of (a - c) x (b - c). The rounded determinant decides when it
// is clear of its error bound; otherwise its six products are summed without rounding.
int orient(const Pt& a, const Pt& b, const Pt& c) {
  const double left = (a.x - c.x) * (b.y - c.y), right = (a.y - c.y) * (b.x - c.x);
  const double det = left - right;
  double bound;
  if (left > 0 && right > 0)
    bound = left + right;
  else if (left < 0 && right < 0)
    bound = -left - right;
  else
    return (det > 0) - (det < 0);
  if (std::fabs(det) >= 3.3306690738754716e-16 * bound) return (det > 0) - (det < 0);
  // The terms of ax.by - ax.cy - ay.bx + ay.cx + bx.cy - by.cx, each product split into
  // its rounded value and its rounding error, summed into an expansion of components
  // that do not overlap, the largest last.
  const double x[6] = {a.x, -a.x, -a.y, a.y, b.x, -b.y}, y[6] = {b.y, c.y, b.x, c.x, c.y, c.x};
  double e[12];
  int n = 0;
  for (int k = 0; k < 6; ++k) {
    double p = x[k] * y[k];
    for (double v : {p, std::fma(x[k], y[k], -p)}) {
      for (int i = 0; i < n; ++i) two_sum(v, e[i], v, e[i]);
      e[n++] = v;
    }
  }
  for (int i = n - 1; i >= 0; --i)
    if (e[i] != 0) return (e[i] > 0) - (e[i] < 0);
  return 0;
}
bool same(const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }
// Whether a comes before b from left to right, and from bottom to top at equal x.
bool before(const Pt& a, const Pt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }
// Whether p, on the line through a and b, lies between them.
bool between(const Pt& a, const Pt& b, const Pt& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}
// Whether the segments a-b and c-d have a point in common.
bool segments_meet(const Pt& a, const Pt& b, const Pt& c, const Pt& d) {
  int d1 = orient(c, d, a), d2 = orient(c, d, b), d3 = orient(a, b, c), d4 = orient(a, b, d);
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  return (d1 == 0 && between(c, d, a)) || (d2 == 0 && between(c, d, b)) ||
         (d3 == 0 && between(a, b, c)) || (d4 == 0 && between(a, b, d));
}
// Whether p lies in or on the counter-clockwise triangle a, b, c.
bool inside(const Pt& p, const Pt& a, const Pt& b, const Pt& c) {
  return orient(a, b, p) >= 0 && orient(b, c, p) >= 0 && orient(c, a, p) >= 0;
}

// The blockers in a k-d tree laid out in an array: the range [lo, hi) has its middle item
// at (lo + hi) / 2, and the items before and after it lie on either side of it in x at
// even depths, in y at odd ones, down to ranges of a few items; each range knows the box
// around those of its items that are blockers still, kept tight as corners are cut off or
// turn convex. A search visits only the ranges whose box meets the triangle it looks in.
class BlockerTree {
public:
  void build(const std::vector<Pt>& pt, const std::vector<int32_t>& corners) {
    for (const Item& m : items) where[m.corner] = -1;
    where.resize(pt.size(), -1);
    items.resize(corners.size());
    boxes.resize(corners.size());
    for (size_t k = 0; k < corners.size(); ++k)
      items[k] = {pt[corners[k]].x, pt[corners[k]].y, corners[k], 1};
    whole = items.empty() ? Box{0, 0, 0, 0} : split(0, static_cast<int32_t>(items.size()), 0);
    for (size_t k = 0; k < items.size(); ++k) where[items[k].corner] = static_cast<int32_t>(k);
  }
  size_t size() const { return items.size(); }
  bool holds(int32_t corner) const { return where[corner] >= 0; }
  // A corner the tree holds becomes a blocker again or stops being one: the boxes of the
  // ranges that hold it are made again, from the bottom up.
  void change(int32_t corner, bool blocker) {
    const int32_t k = where[corner];
    items[k].on = blocker;
    int32_t path[2 * 64];
    int depth = 0;
    int32_t lo = 0, hi = static_cast<int32_t>(items.size());
    for (;;) {
      path[depth++] = lo, path[depth++] = hi;
      const int32_t mid = lo + (hi - lo) / 2;
      if (hi - lo <= leaf_items || k == mid) break;
      if (k < mid)
        hi = mid;
      else
        lo = mid + 1;
    }
    while (depth > 0) {
      hi = path[--depth], lo = path[--depth];
      boxes[lo + (hi - lo) / 2] = hi - lo <= leaf_items ? leaf_box(lo, hi) : inner_box(lo, hi);
    }
  }
  // The first corner in or on the counter-clockwise triangle A, B, C for which `blocks`
  // holds; -1 when none.
  template <typename Blocks>
  int32_t find(const Pt& A, const Pt& B, const Pt& C, Blocks blocks) const {
    const Box t = {std::min({A.x, B.x, C.x}), std::min({A.y, B.y, C.y}), std::max({A.x, B.x, C.x}),
                   std::max({A.y, B.y, C.y})};
    const Side sides[3] = {Side(A, B, whole), Side(B, C, whole), Side(C, A, whole)};
    int32_t stack[2 * 64];
    int top = 0;
    stack[top++] = 0;
    stack[top++] = static_cast<int32_t>(items.size());
    while (top > 0) {
      const int32_t hi = stack[--top], lo = stack[--top];
      if (lo >= hi) continue;
      const int32_t mid = lo + (hi - lo) / 2;
      const Box& b = boxes[mid];
      if (b[0] > t[2] || b[2] < t[0] || b[1] > t[3] || b[3] < t[1] || sides[0].outside(b) ||
          sides[1].outside(b) || sides[2].outside(b))
        continue;
      if (hi - lo <= leaf_items) {
        for (int32_t k = lo; k < hi; ++k) {
          const Item& m = items[k];
          if (m.on && m.x >= t[0] && m.x <= t[2] && m.y >= t[1] && m.y <= t[3] && blocks(m.corner))
            return m.corner;
        }
        continue;
      }
      const Item& m = items[mid];
      if (m.on && m.x >= t[0] && m.x <= t[2] && m.y >= t[1] && m.y <= t[3] && blocks(m.corner))
        return m.corner;
      stack[top++] = mid + 1;
      stack[top++] = hi;
      stack[top++] = lo;
      stack[top++] = mid;
    }
    return -1;
  }

private:
  struct Item {
    double x, y;
    int32_t corner;
    uint8_t on; // a blocker still
  };
  using Box = std::array<double, 4>;       // x0, y0, x1, y1; x0 > x1 when empty
  static constexpr int32_t leaf_items = 8; // a range of no more is searched item by item
  static constexpr Box empty = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  static void widen(Box& b, const Box& c) {
    b = {std::min(b[0], c[0]), std::min(b[1], c[1]), std::max(b[2], c[2]), std::max(b[3], c[3])};
  }
  static void widen(Box& b, const Item& m) {
    if (m.on) widen(b, Box{m.x, m.y, m.x, m.y});
  }
  Box leaf_box(int32_t lo, int32_t hi) const {
    Box b = empty;
    for (int32_t k = lo; k < hi; ++k) widen(b, items[k]);
    return b;
  }
  // The box of a range from its middle item and the boxes of the ranges on either side.
  Box inner_box(int32_t lo, int32_t hi) const {
    const int32_t mid = lo + (hi - lo) / 2;
    Box b = empty;
    widen(b, items[mid]);
    widen(b, boxes[lo + (mid - lo) / 2]);
    if (mid + 1 < hi) widen(b, boxes[mid + 1 + (hi - mid - 1) / 2]);
    return b;
  }
  Box split(int32_t lo, int32_t hi, int depth) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (hi - lo <= leaf_items) return boxes[mid] = leaf_box(lo, hi);
    const int axis = depth & 1;
    std::nth_element(items.begin() + lo, items.begin() + mid, items.begin() + hi,
                     [axis](const Item& a, const Item& b) { return axis ? a.y < b.y : a.x < b.x; });
    split(lo, mid, depth + 1);
    if (mid + 1 < hi) split(mid + 1, hi, depth + 1);
    return boxes[mid] = inner_box(lo, hi);
  }
  // One side of the triangle searched, from P to Q: a box lies wholly outside it when even
  // its corner farthest in is outside by a margin far above the rounding of the test.
  struct Side {
    Side() = default;
    Side(const Pt& P, const Pt& Q, const Box& whole)
        : px(P.x), py(P.y), dx(Q.x - P.x), dy(Q.y - P.y),
          margin(1e-9 * (std::fabs(dx) + std::fabs(dy)) *
                 (whole[2] - whole[0] + whole[3] - whole[1])) {}
    bool outside(const Box& b) const {
      const double x = dy < 0 ? b[2] : b[0], y = dx > 0 ? b[3] : b[1];
      return dx * (y - py) - dy * (x - px) < -margin;
    }
    double px, py, dx, dy, margin;
  };
  std::vector<Item> items;
  std::vector<Box> boxes;     // boxes[mid]: of the range whose middle is mid
  std::vector<int32_t> where; // where[corner]: its item, or -1
  Box whole = {0, 0, 0, 0};
};

// The sweep over the polygon's edges (see sweep_finds_meeting).
struct Edge {
  Pt l, r; // its ends, l before r
};
struct Event {
  Pt at;
  int8_t out; // 0: the edge comes in, 1: it goes out
  int32_t edge;
};
struct Sweep {
  const std::vector<Edge>* edges;
  const Pt* pt;
  const int32_t* ring;
  int64_t m;
  bool met; // two edges that are not neighbours meet where one comes in
  const Pt& at(int64_t i) const { return pt[ring[i % m]]; }
};
// Whether edge a lies below edge b where the sweep is. Of the two, the one that came in
// later is placed against the other: an edge that comes in on another one meets it,
// unless the two are neighbours on the boundary and share that end.
struct Below {
  Sweep* sweep;
  bool operator()(int32_t a, int32_t b) const {
    const std::vector<Edge>& edges = *sweep->edges;
    const bool flip = before(edges[a].l, edges[b].l);
    if (flip) std::swap(a, b);
    const Edge &A = edges[a], &B = edges[b];
    int side = orient(B.l, B.r, A.l);
    if (side == 0) {
      const int64_t i = std::min(a, b), j = std::max(a, b), m = sweep->m;
      const bool neighbours = j == i + 1 || (i == 0 && j == m - 1);
      if (!neighbours || !same(A.l, sweep->at(j == i + 1 ? j : 0))) sweep->met = true;
      side = orient(B.l, B.r, A.r);
      if (side == 0) side = 1; // straight on from B's end
    }
    return (side < 0) != flip;
  }
};
using Cut = std::pmr::set<int32_t, Below>;

// The working storage, kept between polygons.
struct Work {
  std::vector<Pt> pt;        // the corners in the polygon's plane
  std::vector<int32_t> ring; // the corners with repeated ones passed over
  // The sweep's.
  std::vector<Edge> edges;
  std::vector<Event> events;
  std::vector<Cut::iterator> place;
  std::pmr::unsynchronized_pool_resource pool;
  // The clipper's.
  std::vector<int32_t> prev, next;
  std::vector<int8_t> turn; // orient() at each corner with its neighbours
  std::vector<uint8_t> alive, blocker, queued;
  std::vector<int32_t> queue; // a ring buffer of the corners to try
  size_t head = 0, queued_count = 0;
  std::vector<int32_t> wait_on, wait_prev, wait_next, wait_first; // corners waiting on a blocker
  std::vector<int32_t> live_prev, live_next;                      // the blockers, linked
  int32_t live_first = -1;
  int64_t live_count = 0;
  BlockerTree tree; // the blockers, when there are many
  bool treed = false;
  std::vector<int32_t> late; // corners that became blockers after the tree was made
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
  for (int64_t k = 0; k < count; ++k) {
    const double* p = points + 3 * int64_t(index[k]);
    w.pt[k] = {p[u], p[v]};
  }
  return true;
}

// Whether two edges that are not neighbours on the boundary meet (Shamos and Hoey): a line
// sweeps from left to right over the edges' ends; the edges it cuts are kept in their
// order along it, and each is tested against those next to it when it comes in, and two
// edges that become neighbours when one between them goes out are tested too. The first
// meeting from the left is found so, and before it the order of the edges never changes.
// Edges that come in at a point do so before those that end there go out, so that edges
// that only touch are found as well.
template <typename Meet> bool sweep_finds_meeting(Work& w, int64_t m, Meet meet) {
  Sweep sweep{&w.edges, w.pt.data(), w.ring.data(), m, false};
  w.edges.resize(m);
  w.events.clear();
  for (int64_t i = 0; i < m; ++i) {
    const Pt &p = sweep.at(i), &q = sweep.at(i + 1);
    w.edges[i] = before(p, q) ? Edge{p, q} : Edge{q, p};
    w.events.push_back({w.edges[i].l, 0, static_cast<int32_t>(i)});
    w.events.push_back({w.edges[i].r, 1, static_cast<int32_t>(i)});
  }
  std::sort(w.events.begin(), w.events.end(), [](const Event& a, const Event& b) {
    if (!same(a.at, b.at)) return before(a.at, b.at);
    return a.out != b.out ? a.out < b.out : a.edge < b.edge;
  });
  Cut cut(Below{&sweep}, &w.pool);
  w.place.resize(m);
  for (const Event& e : w.events) {
    if (e.out == 0) {
      auto it = cut.insert(e.edge).first;
      if (sweep.met) return true;
      w.place[e.edge] = it;
      if (it != cut.begin() && meet(*std::prev(it), e.edge)) return true;
      if (std::next(it) != cut.end() && meet(*std::next(it), e.edge)) return true;
    } else {
      auto after = cut.erase(w.place[e.edge]);
      if (after != cut.begin() && after != cut.end() && meet(*std::prev(after), *after))
        return true;
    }
  }
  return false;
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
  return sweep_finds_meeting(w, m, meet);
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
  void tree_blockers();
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
  if (!w.treed) return;
  if (w.tree.holds(v))
    w.tree.change(v, true);
  else
    w.late.push_back(v);
}
// A blocker no longer: the corners that waited on it are tried again.
void Clipper::unblock(int32_t v) {
  w.blocker[v] = 0;
  int32_t p = w.live_prev[v], n = w.live_next[v];
  (p >= 0 ? w.live_next[p] : w.live_first) = n;
  if (n >= 0) w.live_prev[n] = p;
  --w.live_count;
  if (w.treed && w.tree.holds(v)) w.tree.change(v, false);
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
  const double x0 = std::min({A.x, V.x, C.x}), x1 = std::max({A.x, V.x, C.x});
  const double y0 = std::min({A.y, V.y, C.y}), y1 = std::max({A.y, V.y, C.y});
  auto blocks = [&](int32_t p) {
    const Pt& q = pt[p];
    if (q.x < x0 || q.x > x1 || q.y < y0 || q.y > y1) return false;
    if (!w.alive[p] || !w.blocker[p] || p == a || p == v || p == c) return false;
    if (same(q, A) || same(q, V) || same(q, C)) return false;
    return inside(q, A, V, C);
  };
  if (!w.treed) {
    for (int32_t p = w.live_first; p >= 0; p = w.live_next[p])
      if (blocks(p)) return p;
    return ear;
  }
  int32_t found = w.tree.find(A, V, C, blocks);
  if (found >= 0) return found;
  for (int32_t p : w.late)
    if (blocks(p)) return p;
  return ear;
}

// The live blockers into the tree, when there are many; made again when most of those in
// it have gone, so that it holds few that are no longer blockers.
void Clipper::tree_blockers() {
  w.treed = false;
  w.late.clear();
  if (w.live_count <= 32) return;
  std::vector<int32_t>& live = w.ring;
  live.clear();
  for (int32_t p = w.live_first; p >= 0; p = w.live_next[p]) live.push_back(p);
  w.tree.build(pt, live);
  w.treed = true;
}

int32_t Clipper::try_corner(int32_t v) const {
  const int32_t a = w.prev[v], c = w.next[v];
  const int t = w.turn[v];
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
  w.live_first = -1, w.live_count = 0, w.treed = false;
  w.late.clear();
  for (int32_t k = 0; k < n; ++k) {
    w.prev[k] = k > 0 ? k - 1 : n - 1;
    w.next[k] = k + 1 < n ? k + 1 : 0;
  }
  for (int32_t k = n - 1; k >= 0; --k) {
    w.turn[k] = orient(pt[w.prev[k]], pt[k], pt[w.next[k]]);
    if (!(w.turn[k] > 0)) block(k);
  }
  tree_blockers();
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
    if (w.treed && 4 * w.live_count < static_cast<int64_t>(w.tree.size())) tree_blockers();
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
