// IndexedLineSet and PointSet to cylinders and spheres.
//
// Every segment of a line set becomes a cylinder of radius LR, every point of a point set
// a sphere of radius PR; each set declares its radius just before its union (with the
// semicolon that POV-Ray 3.5 and later require). The radius is -l's or -p's; without it,
// lines are about 1.5 pixels wide and points 3 pixels across where the camera looks, at
// the distance d from the camera to the middle of everything written, at any picture
// size: with the camera's field of view a across the smaller side of the picture,
// LR = 1.5 d tan(a/2) / min(image_width,image_height), PR twice that. As d is known only
// when everything is written, the number is put in when the file is done. Such a radius
// is a picture's tiny part and counts as 0 in the extent that -f frames. VRML draws lines and
// points unlit: the objects carry their own pigment, from the node's colours, or from the emissive
// colour of the Shape's Material (white in a Shape without Material), and the unlit finish; the
// union carries the current transformation.
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "extent.h"
#include "linepoint.h"
#include "material.h"
#include "pov.h"

namespace {

// Colours and positions are the same when every component differs by less than 0.001.
bool close_to(const double* a, const double* b) {
  return std::fabs(a[0] - b[0]) < 0.001 && std::fabs(a[1] - b[1]) < 0.001 &&
         std::fabs(a[2] - b[2]) < 0.001;
}

// What a line set's segments are made of.
struct LineSet {
  const double* P; // positions, 3 per point
  int64_t n;
  const double* C; // colours, cw numbers per colour; null when the set has none
  int64_t nc;
  int cw;
  const int* index; // coordIndex
  int64_t k;
  const int* colour_index; // colorIndex
  int64_t nci;
  bool per_vertex;
  const double* emissive; // the Material's emissive colour, or null
};

// Walks the polylines of a line set and hands every segment that can be drawn to
// `segment(A, B, o, t)` (its two positions and the colours at its two ends). Segments of
// length 0 are left out. Returns the message of the first segment that is in error, or
// null when there is none; the walk stops at that segment.
template <typename F> const char* walk_segments(const LineSet& s, F segment) {
  int64_t p = 0; // the polyline number
  for (int64_t j = 0; j + 1 < s.k; ++j) {
    int a = s.index[j], b = s.index[j + 1];
    if (b == -1) {
      ++p; // the end of a polyline, or an empty one
      continue;
    }
    if (a == -1) continue; // the start of a polyline
    if (a < 0 || a >= s.n || b < 0 || b >= s.n) return "not enough coords";
    const double *o, *t;
    if (!s.C) {
      if (!s.emissive) return "color=NULL and emissiveColor not set";
      o = t = s.emissive;
    } else if (s.per_vertex) {
      int ca = a, cb = b;
      if (s.nci > 0) {
        if (j + 1 >= s.nci) return "not enough colorIndexes";
        ca = s.colour_index[j];
        cb = s.colour_index[j + 1];
      }
      if (ca < 0 || ca >= s.nc || cb < 0 || cb >= s.nc) return "color index out of range";
      o = s.C + s.cw * ca;
      t = s.C + s.cw * cb;
    } else if (s.nci > 0) {
      if (p >= s.nci) return "not enough colorIndexes";
      int c = s.colour_index[p];
      if (c < 0 || c >= s.nc) return "colorIndex out of range";
      o = t = s.C + s.cw * c;
    } else {
      if (p >= s.nc) return "not enough colors";
      o = t = s.C + s.cw * p;
    }
    const double* A = s.P + 3 * a;
    const double* B = s.P + 3 * b;
    if (A[0] == B[0] && A[1] == B[1] && A[2] == B[2]) continue; // no length, nothing to draw
    segment(A, B, o, t);
  }
  return nullptr;
}

// The matrix that puts the unit cylinder from <0,0,0> to <0,1,0> onto the segment from A
// to B (which differ): M = T * R * S, S stretching Y to the segment's length L, R turning
// Y onto the segment's direction, T moving the base to A.
Matrix segment_matrix(const double* A, const double* B) {
  double d[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  double L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (L >= 1e-100 && L <= 1e100) {
    for (double& c : d) c /= L;
  } else {
    // Squaring would overflow or underflow: scale the difference by its largest
    // component first. A difference that overflows itself is taken of the halved points.
    double unit = 1;
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) {
      for (int i = 0; i < 3; ++i) d[i] = B[i] / 2 - A[i] / 2;
      unit = 2;
    }
    double big = std::fmax(std::fabs(d[0]), std::fmax(std::fabs(d[1]), std::fabs(d[2])));
    for (double& c : d) c /= big;
    double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& c : d) c /= l;
    L = big * l * unit;
    if (!std::isfinite(L)) L = DBL_MAX;
  }
  Matrix S;
  S.at(1, 1) = L;
  // The axis (0,1,0) x d, and the angle between Y and d.
  double rot[4] = {d[2], 0, -d[0], 0};
  if (rot[0] * rot[0] + rot[2] * rot[2] < 1e-12) {
    rot[0] = 0;
    rot[2] = 1;
    rot[3] = d[1] < 0 ? std::numbers::pi : 0;
  } else {
    rot[3] = std::acos(std::fmax(-1.0, std::fmin(1.0, d[1])));
  }
  Matrix R = rotation_matrix(rot);
  Matrix T;
  T.at(0, 3) = A[0];
  T.at(1, 3) = A[1];
  T.at(2, 3) = A[2];
  return multiply(T, multiply(R, S));
}

// "rgb <r,g,b>", or for a colour with its alpha (clear) that is not opaque
// "rgbt <r,g,b,transparency>".
void write_colour(const double* c, bool clear) {
  const double t = clear ? transparency_of_alpha(c[3]) : 0;
  out << (t != 0 ? "rgbt <" : "rgb <");
  out.triple(c);
  if (t != 0) out << ',' << t;
  out << '>';
}

void write_segment(const double* A, const double* B, const double* o, const double* t, bool clear) {
  const double d[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  const double r = line_radius_given ? line_radius : 0;
  extent_disc(A, d, r);
  extent_disc(B, d, r);
  out.blanks(indent) << "cylinder {\n";
  indent += ii;
  if (close_to(o, t) && (!clear || std::fabs(o[3] - t[3]) < 0.001) && !close_to(A, B)) {
    out.blanks(indent) << '<';
    out.triple(A);
    out << ">, <";
    out.triple(B);
    out << ">, LR\n";
    out.blanks(indent) << "pigment { ";
    write_colour(o, clear);
    out << " } " << unlit_finish << "\n";
  } else {
    // A colour gradient from o at the base to t at the top of a unit cylinder along Y,
    // which the matrix moves onto the segment.
    out.blanks(indent) << "<0,0,0>, <0,1,0>, LR\n";
    out.blanks(indent) << "pigment { gradient y\n";
    out.blanks(indent) << "  color_map { [0.0 color ";
    write_colour(o, clear);
    out << " ] [ 1.0 color ";
    write_colour(t, clear);
    out << " ] }\n";
    out.blanks(indent) << "} " << unlit_finish << "\n";
    Matrix M = segment_matrix(A, B);
    out.blanks(indent) << &M << "\n";
  }
  indent -= ii;
  out.blanks(indent) << "}\n";
}

constexpr int LINE_SLOT = 0, POINT_SLOT = 1;

// "#declare LR=" (or PR) with the radius given, or with the number for the camera's view
// to come.
void declare_radius(const char* name, bool given, double radius, int slot) {
  out << "#declare " << name;
  if (given) {
    out << radius << ";\n";
    return;
  }
  out.later(slot);
  out << "/min(image_width,image_height);\n";
}

// The closing of a line or point set's union: the transformation, then the brace. VRML
// draws lines and points as markers, never as walls: they cast no shadows.
void close_union() {
  out.blanks(indent) << "no_shadow " << Placed{written_transformation} << "\n";
  indent -= ii;
  out.blanks(indent) << "}\n";
}

} // namespace

void write_line_set(const LineInput& in) {
  if (!in.points.values || in.points.count < 2) {
    err("Error in ", in.type, " - can't have < 2 coordinates!\n");
    return;
  }
  if (in.k < 2) {
    err("Error in ", in.type, " - can't have < 2 coordIndexes!\n");
    return;
  }
  LineSet s{in.points.values,
            in.points.count,
            in.colours.values,
            in.colours.values ? in.colours.count : 0,
            in.colours.width,
            in.index,
            in.k,
            in.colour_index,
            in.colour_index ? in.nci : 0,
            in.per_vertex,
            emissiveColor ? emissiveColor->value : nullptr};
  // Every segment is checked before anything is written, so that a set in error leaves
  // nothing half-written behind.
  if (const char* problem = walk_segments(s, [](auto...) {})) {
    err("Yikes! Problem with ", in.type, ": ", problem, "\n");
    return;
  }
  const bool clear = s.C && s.cw == 4;
  declare_radius("LR=", line_radius_given, line_radius, LINE_SLOT);
  out.blanks(indent) << "union {\n";
  indent += ii;
  walk_segments(s, [clear](const double* A, const double* B, const double* o, const double* t) {
    write_segment(A, B, o, t, clear);
  });
  close_union();
}

void do_IndexedLineSet(SFNode* node) {
  LineInput in;
  in.type = "IndexedLineSet";
  in.points = coordinate_points(field::node(node, "coord"));
  in.colours = colour_values(field::node(node, "color"));
  auto* coord_index = field::list<MFInt32>(node, "coordIndex");
  auto* colour_index = field::list<MFInt32>(node, "colorIndex");
  in.index = coord_index->values;
  in.k = coord_index->count;
  in.colour_index = colour_index->values;
  in.nci = colour_index->count;
  in.per_vertex = field::flag(node, "colorPerVertex");
  write_line_set(in);
}

void write_point_set(const char* type, const VertexList& points, const VertexList& colours) {
  if (!points.values) return;
  const bool coloured = colours.values != nullptr;
  if (coloured && colours.count < points.count) {
    err("Error in ", type, ": too few colors.\n");
    return;
  }
  if (!coloured && !emissiveColor) {
    err("Error in ", type, ": no colors, and no emissiveColor set\n");
    return;
  }
  declare_radius("PR=", point_radius_given, point_radius, POINT_SLOT);
  out.blanks(indent) << "union {\n";
  indent += ii;
  const double* P = points.values;
  const int64_t n = points.count;
  PointExtent extent(point_radius_given ? point_radius : 0);
  if (coloured) {
    const double* C = colours.values;
    const bool clear = colours.width == 4;
    for (int64_t i = 0; i < n; ++i) {
      extent.add(P + 3 * i);
      out.blanks(indent) << "sphere { <";
      out.triple(P + 3 * i);
      out << ">, PR pigment { ";
      write_colour(C + colours.width * i, clear);
      out << " } " << unlit_finish << " }\n";
    }
  } else {
    // Every sphere ends in the same text: build it once.
    static std::string tail;
    tail.clear();
    char b[32];
    const double* e = emissiveColor->value;
    tail += ">, PR pigment { rgb <";
    for (int c = 0; c < 3; ++c) {
      if (c) tail += ',';
      tail.append(b, format_number(b, e[c]));
    }
    tail += "> } ";
    tail += unlit_finish;
    tail += " }\n";
    for (int64_t i = 0; i < n; ++i) {
      extent.add(P + 3 * i);
      out.blanks(indent) << "sphere { <";
      out.triple(P + 3 * i);
      out << tail;
    }
  }
  extent.add_to_scene();
  close_union();
}

void do_PointSet(SFNode* node) {
  write_point_set("PointSet", coordinate_points(field::node(node, "coord")),
                  colour_values(field::node(node, "color")));
}

// X3D's LineSet: polylines of as many points in order as vertexCount says, each of at
// least two, coloured per vertex by the points' own colours; written as the IndexedLineSet
// whose coordIndex lists them.
void do_LineSet(SFNode* node) {
  LineInput in;
  in.type = "LineSet";
  in.points = coordinate_points(field::node(node, "coord"));
  in.colours = colour_values(field::node(node, "color"));
  auto* counts = field::list<MFInt32>(node, "vertexCount");
  static std::vector<int> index;
  index.clear();
  int64_t from = 0;
  for (int line = 0; line < counts->count; ++line) {
    const int64_t n = counts->values[line];
    const char* problem = n < 2                        ? "has fewer than 2 vertices"
                          : n > in.points.count - from ? "needs more coords than there are"
                                                       : nullptr;
    if (problem) {
      err("Yikes! Problem with LineSet: polyline ", line, " ", problem, "\n");
      return;
    }
    for (int64_t i = from; i < from + n; ++i) index.push_back(static_cast<int>(i));
    index.push_back(-1);
    from += n;
  }
  if (index.empty() && in.points.count >= 2) {
    if (verbose) err("LineSet has no polyline; nothing written\n");
    return;
  }
  in.index = index.data();
  in.k = static_cast<int64_t>(index.size());
  write_line_set(in);
}

void fill_line_point_radii(const double* camera, double degrees) {
  const Extent& e = written_extent();
  double d = 0, diagonal = 0;
  for (int i = 0; i < 3; ++i) {
    double middle = e.lo[i] / 2 + e.hi[i] / 2, half = e.hi[i] / 2 - e.lo[i] / 2;
    d += (camera[i] - middle) * (camera[i] - middle);
    diagonal += half * half;
  }
  d = std::sqrt(d);
  // A camera in the middle of the scene looks at its far side; nothing to tell by: unit
  // distance.
  if (!(d > 0) || !std::isfinite(d)) d = std::sqrt(diagonal);
  if (!(d > 0) || !std::isfinite(d)) d = 1;
  double across = d * std::tan(degrees / 57.29577951308232 / 2);
  char b[32];
  out.fill(LINE_SLOT, std::string_view(b, format_number(b, 1.5 * across, 3)));
  out.fill(POINT_SLOT, std::string_view(b, format_number(b, 3 * across, 3)));
}
