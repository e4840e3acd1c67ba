// X3D's Geometry2D nodes, in the X-Y plane at z = 0 of their own coordinates, each
// written as its equivalent: the surfaces (Rectangle2D, Disk2D, ArcClose2D,
// TriangleSet2D) as the IndexedFaceSet of their outline through the faces writer, the
// lines (Circle2D, Arc2D, Polyline2D, and a Disk2D whose innerRadius is its outerRadius)
// as the IndexedLineSet of their polyline, and Polypoint2D as the PointSet of its points.
//
// Round outlines are polygons of 128 sides to the full turn (an arc of a part of the turn,
// as many as its part); an arc runs counterclockwise from startAngle to endAngle, the
// whole circle when the two are equal. The surfaces are flat, drawn from both sides
// unless solid, with IndexedFaceSet's default texture coordinates (the image across the
// bounding box of the outline), but for Rectangle2D's, which has the image across it whole.
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "facemesh.h"
#include "linepoint.h"
#include "pov.h"

namespace {

constexpr int around = 128;
constexpr double two_pi = 2 * std::numbers::pi;

// The points, three numbers each, and the faces or polylines over them (each ended by -1),
// of the node being written.
std::vector<double> points;
std::vector<int> index;

void clear() {
  points.clear();
  index.clear();
}

int point(double x, double y) {
  points.insert(points.end(), {x, y, 0});
  return static_cast<int>(points.size() / 3 - 1);
}

// The points of the arc of radius r from angle a over the angle `span`, in `steps` parts.
void arc_points(double r, double a, double span, int steps) {
  for (int k = 0; k <= steps; ++k) {
    const double t = a + span * k / steps;
    point(r * std::cos(t), r * std::sin(t));
  }
}

// The counterclockwise angle from startAngle to endAngle: the whole turn when they are
// equal (or a whole turn apart).
double arc_span(SFNode* node) {
  double span =
      std::fmod(field::number(node, "endAngle") - field::number(node, "startAngle"), two_pi);
  if (!std::isfinite(span)) return two_pi;
  if (span <= 0) span += two_pi;
  return span;
}

int arc_steps(double span) {
  return std::max(1, static_cast<int>(std::ceil(around * span / two_pi - 1e-9)));
}

VertexList point_list() {
  VertexList list;
  list.values = points.data();
  list.count = static_cast<int64_t>(points.size() / 3);
  list.given = true;
  return list;
}

void write_surface(SFNode* node, const VertexList* tex = nullptr) {
  FaceInput in;
  in.type = node->type_name;
  in.words = &vertex_words;
  in.points = point_list();
  if (tex) in.tex = *tex;
  in.solid = field::flag(node, "solid");
  in.ci = index.data();
  in.k = static_cast<int64_t>(index.size());
  write_face_mesh(in);
}

void write_polyline(SFNode* node) {
  LineInput in;
  in.type = node->type_name;
  in.points = point_list();
  for (int i = 0; i < in.points.count; ++i) index.push_back(i);
  in.index = index.data();
  in.k = static_cast<int64_t>(index.size());
  write_line_set(in);
}

// The circle of radius r as a closed polyline.
void write_circle(SFNode* node, double r) {
  arc_points(r, 0, two_pi, around);
  points.resize(points.size() - 3); // the last point is the first
  for (int i = 0; i < around; ++i) index.push_back(i);
  index.push_back(0);
  LineInput in;
  in.type = node->type_name;
  in.points = point_list();
  in.index = index.data();
  in.k = static_cast<int64_t>(index.size());
  write_line_set(in);
}

void rectangle(SFNode* node) {
  const double* size = field_value<SFVec2f>(node, "size")->value;
  const double x = size[0] / 2, y = size[1] / 2;
  index = {point(-x, -y), point(x, -y), point(x, y), point(-x, y)};
  static const double corners[] = {0, 0, 1, 0, 1, 1, 0, 1};
  VertexList tex;
  tex.values = corners;
  tex.count = 4;
  tex.width = 2;
  tex.given = true;
  write_surface(node, &tex);
}

void disk(SFNode* node) {
  const double r = field::number(node, "innerRadius"), R = field::number(node, "outerRadius");
  if (!(r >= 0 && r <= R && R > 0)) {
    err("Yikes! Problem with Disk2D: innerRadius ", r, " and outerRadius ", R,
        " are not 0 <= innerRadius <= outerRadius, 0 < outerRadius\n");
    return;
  }
  if (r == R) return write_circle(node, R); // a circle, drawn as a line
  if (r == 0) {
    const int centre = point(0, 0);
    arc_points(R, 0, two_pi, around);
    for (int i = 0; i < around; ++i) index.insert(index.end(), {centre, 1 + i, 2 + i, -1});
  } else {
    for (int i = 0; i <= around; ++i) {
      const double t = two_pi * i / around;
      point(R * std::cos(t), R * std::sin(t));
      point(r * std::cos(t), r * std::sin(t));
    }
    for (int i = 0; i < around; ++i)
      index.insert(index.end(), {2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1, -1});
  }
  write_surface(node);
}

void arc_close(SFNode* node) {
  const std::string_view closure = field_value<SFString>(node, "closureType")->value;
  if (closure != "PIE" && closure != "CHORD") {
    err("Yikes! Problem with ArcClose2D: closureType \"", closure, "\" is neither PIE nor CHORD\n");
    return;
  }
  const double span = arc_span(node);
  const int steps = arc_steps(span);
  if (closure == "PIE") {
    const int centre = point(0, 0);
    arc_points(field::number(node, "radius"), field::number(node, "startAngle"), span, steps);
    for (int i = 0; i < steps; ++i) index.insert(index.end(), {centre, 1 + i, 2 + i, -1});
  } else {
    arc_points(field::number(node, "radius"), field::number(node, "startAngle"), span, steps);
    for (int i = 0; i <= steps; ++i) index.push_back(i);
  }
  write_surface(node);
}

void triangles(SFNode* node) {
  auto* vertices = field::list<MFVec2f>(node, "vertices");
  for (int i = 0; i < vertices->count; ++i)
    point(vertices->values[2 * i], vertices->values[2 * i + 1]);
  const int whole = vertices->count / 3 * 3;
  if (whole < vertices->count && verbose)
    err("Note: TriangleSet2D: the last ",
        vertices->count - whole == 1 ? "vertex makes" : "2 vertices make",
        " no triangle; left out\n");
  for (int i = 0; i < whole; i += 3) index.insert(index.end(), {i, i + 1, i + 2, -1});
  write_surface(node);
}

void circle_line(SFNode* node) { write_circle(node, field::number(node, "radius")); }

void arc(SFNode* node) {
  const double span = arc_span(node);
  arc_points(field::number(node, "radius"), field::number(node, "startAngle"), span,
             arc_steps(span));
  write_polyline(node);
}

void polyline(SFNode* node) {
  auto* given = field::list<MFVec2f>(node, "lineSegments");
  for (int i = 0; i < given->count; ++i) point(given->values[2 * i], given->values[2 * i + 1]);
  write_polyline(node);
}

void polypoint(SFNode* node) {
  auto* given = field::list<MFVec2f>(node, "point");
  for (int i = 0; i < given->count; ++i) point(given->values[2 * i], given->values[2 * i + 1]);
  write_point_set(node->type_name, point_list(), VertexList{});
}

struct Writer {
  const char* type;
  void (*write)(SFNode*);
};
constexpr Writer writers[] = {
    {"Arc2D", arc},
    {"ArcClose2D", arc_close},
    {"Circle2D", circle_line},
    {"Disk2D", disk},
    {"Polyline2D", polyline},
    {"Polypoint2D", polypoint},
    {"Rectangle2D", rectangle},
    {"TriangleSet2D", triangles},
};

} // namespace

void do_Geometry2D(SFNode* node) {
  for (const Writer& w : writers)
    if (is(node->type_name, w.type)) {
      clear();
      w.write(node);
      clear();
      return;
    }
}
