// The lists a geometry node takes from the nodes in its coord, color, normal and texCoord
// fields, whichever of the node types that may stand there holds them: a Coordinate or
// an X3D CoordinateDouble, a Color or an X3D ColorRGBA. Each list is its numbers flat,
// `width` numbers to an element; a field that is NULL or holds a node of another type
// gives no list (not `given`), and an empty list has no values (values null, count 0).
#pragma once

#include <cmath>
#include <cstdint>

struct SFNode;

struct VertexList {
  const double* values = nullptr;
  int64_t count = 0;  // elements
  int width = 3;      // numbers per element
  bool given = false; // a node of one of the types is there, even with an empty list
};

// Points: three numbers each (a CoordinateDouble's are kept as doubles already).
VertexList coordinate_points(SFNode* coord);
// Colours: red, green and blue, and with a ColorRGBA a fourth number, its alpha
// (1 opaque, 0 clear), which the writers take as the transparency 1 - alpha.
VertexList colour_values(SFNode* color);
// A Normal's vectors, three numbers each.
VertexList normal_vectors(SFNode* normal);
// A TextureCoordinate's points, two numbers each.
VertexList texture_points(SFNode* tex);

// The transparency of a ColorRGBA's alpha, held to 0 .. 1 (an alpha that is not a number
// is opaque).
inline double transparency_of_alpha(double alpha) {
  return std::isfinite(alpha) ? std::fmin(1.0, std::fmax(0.0, 1 - alpha)) : 0.0;
}
