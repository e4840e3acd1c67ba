// The lists of the coord, color, normal and texCoord nodes, by the node's type.
#include "vertexlists.h"

#include <cstring>

#include "fieldtyp.h"

namespace {

// The node types that may stand in one field, each with the field that holds its list
// and the width of its elements. VRML97's records and X3D's lists both keep their
// numbers flat: X3D's are read from an X3dList.
struct ListNode {
  const char* type;
  const char* field;
  int width;
  bool x3d; // an X3dList (X3D's types), not an MFRecord
};

constexpr ListNode coordinates[] = {{"Coordinate", "point", 3, false},
                                    {"CoordinateDouble", "point", 3, true}};
constexpr ListNode colours[] = {{"Color", "color", 3, false}, {"ColorRGBA", "color", 4, true}};
constexpr ListNode normals[] = {{"Normal", "vector", 3, false}};
constexpr ListNode texture_coordinates[] = {{"TextureCoordinate", "point", 2, false}};

template <size_t N> VertexList list_of(SFNode* node, const ListNode (&kinds)[N]) {
  VertexList list;
  if (!node) return list;
  for (const ListNode& kind : kinds) {
    if (std::strcmp(node->type_name, kind.type) != 0) continue;
    const fieldType* value = find_field(node, kind.field)->value;
    list.width = kind.width;
    list.given = true;
    if (kind.x3d) {
      auto* x = static_cast<const X3dList*>(value);
      list.values = x->values;
      list.count = x->count;
    } else {
      // Every MFRecord of doubles (MFVec3f, MFColor, MFVec2f) keeps its values and
      // count in the same place.
      auto* m = static_cast<const MFVec3f*>(value);
      list.values = m->values;
      list.count = m->count;
    }
    if (!list.values) list.count = 0;
    return list;
  }
  return list;
}

} // namespace

VertexList coordinate_points(SFNode* coord) { return list_of(coord, coordinates); }
VertexList colour_values(SFNode* color) { return list_of(color, colours); }
VertexList normal_vectors(SFNode* normal) { return list_of(normal, normals); }
VertexList texture_points(SFNode* tex) { return list_of(tex, texture_coordinates); }
