// The line and point writers (line_pnt.cpp): IndexedLineSet's polylines as cylinders and
// PointSet's points as spheres, shared by the X3D nodes written as their equivalents
// (LineSet, and the lines and points of Geometry2D).
#pragma once

#include <cstdint>

#include "vertexlists.h"

struct LineInput {
  const char* type; // the node's type, which the messages name
  VertexList points, colours;
  const int* index = nullptr; // polylines as coordIndex lists them, each ended by -1
  int64_t k = 0;
  const int* colour_index = nullptr; // colorIndex, or null for none
  int64_t nci = 0;
  bool per_vertex = true; // colorPerVertex
};

// Writes the polylines; nothing, after the message, when a segment is in error.
void write_line_set(const LineInput& in);
// Writes a sphere at every point, in its colour or the Shape's emissive colour.
void write_point_set(const char* type, const VertexList& points, const VertexList& colours);
