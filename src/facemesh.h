// The faces writer (ifs2mesh.cpp): IndexedFaceSet's faces to the mesh builder, shared by
// the nodes that are written as their IndexedFaceSet equivalent (X3D's triangle and
// quadrilateral sets, the Geometry2D surfaces). Such a node hands over its faces as an
// IndexedFaceSet's coordIndex would list them, with the lists and switches that
// IndexedFaceSet's fields give, and is checked, triangulated, smoothed and written as
// that IndexedFaceSet is; its messages name the node's own type and index field.
#pragma once

#include <cstdint>

#include "fieldtyp.h"
#include "vertexlists.h"

// The messages of the faults of a face's index, by what the index list is called.
struct IndexWords {
  const char* coords;  // an index beyond the points
  const char* normals; // ... beyond the normals, without normalIndex
  const char* tex;     // ... beyond the texture coordinates, without texCoordIndex
  const char* colours; // ... beyond the colours per vertex, without colorIndex
};
// IndexedFaceSet's coordIndex, an X3D set's index field, and the points' own order (an
// X3D set without an index field, whose lists must hold an element for each point).
extern const IndexWords coord_index_words, index_words, vertex_words;

struct FaceInput {
  const char* type;        // the node's type, which the messages name
  const IndexWords* words; // what they call its index list
  VertexList points, colours, normals, tex;
  const int* ci = nullptr; // the faces: point indexes, each face ended by -1 or the end
  int64_t k = 0;           // the number of entries of ci
  // IndexedFaceSet's index lists of colours, normals and texture coordinates; null for
  // none (the point indexes select them).
  const MFInt32* color_index = nullptr;
  const MFInt32* normal_index = nullptr;
  const MFInt32* tex_index = nullptr;
  bool ccw = true, convex = true, color_per_vertex = true, normal_per_vertex = true;
  bool solid = true;
  double crease_angle = 0;
};

// The lists of the node's coord, color, normal and texCoord fields and its ccw, solid,
// colorPerVertex and normalPerVertex, which every node that has them gives alike.
void read_vertex_fields(SFNode* node, FaceInput& in);

// Writes the faces: nothing, after the message, when the points are fewer than three or
// a face fails a check.
void write_face_mesh(const FaceInput& in);
