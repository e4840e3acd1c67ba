// The extent of everything written: the box of scene coordinates that the objects fill,
// grown while they are written (-f frames it). Every call takes its object in the
// coordinates of the node being written, and the current transformation carries it into
// the scene's. The extents are exact: a sphere under the transformation is an ellipsoid,
// a disc an ellipse, and each is measured as such, not by a box around it.
//
// While nothing asks for the extent (`extent_wanted` false) every call returns at once.
#pragma once

#include <vector>

#include "pov.h"

struct Extent {
  double lo[3], hi[3]; // lo above hi on some axis: nothing written yet
  bool unbounded;      // a number on the way was not finite: the box is not either
  bool empty() const { return !(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2]); }
};

extern bool extent_wanted;

// A new run: nothing written; `wanted` says whether the extent is gathered at all.
void reset_extent(bool wanted);
const Extent& written_extent();

// The extent of one part of the scene: begin_part() starts it empty and returns what was
// written before, end_part() returns the part's own box and grows the scene's by it.
Extent begin_part();
Extent end_part(const Extent& before);

// The box with corners lo and hi along the node's axes.
void extent_box(const double* lo, const double* hi);
// The sphere of `radius` around `centre`.
void extent_sphere(const double* centre, double radius);
// The disc of `radius` around `centre` across the direction `normal` (of any length but
// 0); a cylinder or a cone is the extent of its two ends.
void extent_disc(const double* centre, const double* normal, double radius);
// One point.
void extent_point(const double* p);

// The extent of a declared part, written once in its own coordinates and placed many
// times: while it is written, begin_record() to end_record() keep what it measures, and
// each placement grows the scene's box as the part written out there would have.
// Records nest (a part placed inside another part's declaration) and last until
// reset_extent(); end_record() gives null while nothing asks for the extent.
struct ExtentRecord;
void begin_record();
const ExtentRecord* end_record();
// The part placed under the current transformation: grows the scene's box by it and
// returns its box (empty for a null record).
Extent place_record(const ExtentRecord* record);

// The extent of many points under one transformation, the current one when it is made
// (the corners of a mesh, the centres of a point set's spheres), each point the centre of
// a sphere of radius `pad`; add_to_scene() grows the scene's box by them. Where the
// transformation only scales and swaps the axes, the points' box is gathered in the
// node's coordinates and carried over once; otherwise each point is carried over.
class PointExtent {
public:
  explicit PointExtent(double pad = 0);
  PointExtent(const PointExtent&) = delete;
  PointExtent& operator=(const PointExtent&) = delete;
  void add_to_scene();

  void add(const double* p) {
    if (!extent_wanted) return;
    if (kept) kept->insert(kept->end(), p, p + 3);
    if (!aligned) {
      double w[3];
      transform_point(*matrix, p, w);
      grow(w);
      return;
    }
    grow(p);
  }

private:
  void grow(const double* p) {
    for (int i = 0; i < 3; ++i) {
      if (p[i] < lo[i]) lo[i] = p[i];
      if (p[i] > hi[i]) hi[i] = p[i];
    }
  }
  const Matrix* matrix;
  std::vector<double>* kept; // the points, while a part's extent is recorded
  size_t first;
  bool aligned;
  double pad;
  double lo[3], hi[3];
};
