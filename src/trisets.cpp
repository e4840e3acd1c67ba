// X3D's triangle and quadrilateral sets, each written as its IndexedFaceSet equivalent
// through the faces writer (facemesh.h): IndexedTriangleSet and TriangleSet (a triangle of
// every three vertices), IndexedTriangleFanSet and TriangleFanSet (fans around their
// first vertex), IndexedTriangleStripSet and TriangleStripSet (strips, every other
// triangle turned round so that all face the same way), IndexedQuadSet and QuadSet (a
// quadrilateral of every four vertices). The indexed ones take their vertices from their
// index field (a fan or strip ended by -1 or by the end of the list), the others from
// their points in order (fans and strips as many as fanCount or stripCount says).
//
// Each triangle (each quadrilateral) is a face of the equivalent, and normalPerVertex
// FALSE with normals given is drawn flat, as IndexedFaceSet draws it. Colours, normals and
// texture coordinates go with the points by index, as an IndexedFaceSet's without
// colorIndex, normalIndex and texCoordIndex do; X3D takes these sets' colorPerVertex as
// TRUE whatever it says, so that their colours are always per vertex.
// These nodes have no creaseAngle: without normals, X3D smooths a vertex's normal over
// every triangle that shares it (normalPerVertex TRUE; an IndexedFaceSet's creaseAngle of
// pi) or draws each face flat (FALSE), and TriangleSet and QuadSet, whose faces share no
// vertex, are flat either way.
//
// Faults that X3D calls errors (an index out of range, a fan or strip of fewer than three
// vertices, counts beyond the points) leave the node out with a message; vertices left
// over after the last whole triangle or quadrilateral are left out, with a note under -v.
#include <numbers>
#include <vector>

#include "facemesh.h"
#include "pov.h"

namespace {

enum class Layout { triangles, fans, strips, quads };

struct SetKind {
  const char* type;
  Layout layout;
  bool indexed;       // the vertices come from the index field
  const char* counts; // the field of the fans' or strips' vertex counts (not indexed)
};

constexpr SetKind set_kinds[] = {
    {"IndexedTriangleSet", Layout::triangles, true, nullptr},
    {"TriangleSet", Layout::triangles, false, nullptr},
    {"IndexedTriangleFanSet", Layout::fans, true, nullptr},
    {"TriangleFanSet", Layout::fans, false, "fanCount"},
    {"IndexedTriangleStripSet", Layout::strips, true, nullptr},
    {"TriangleStripSet", Layout::strips, false, "stripCount"},
    {"IndexedQuadSet", Layout::quads, true, nullptr},
    {"QuadSet", Layout::quads, false, nullptr},
};

const SetKind* kind_of(const char* type) {
  for (const SetKind& k : set_kinds)
    if (std::strcmp(k.type, type) == 0) return &k;
  return nullptr;
}

// The vertices of the set: the index field's entries or the points' numbers.
struct Vertices {
  const int* index; // null: vertex i is point i
  int64_t count;
  int operator[](int64_t i) const { return index ? index[i] : static_cast<int>(i); }
};

// The faces of the equivalent IndexedFaceSet, each ended by -1.
class FaceList {
public:
  explicit FaceList(std::vector<int>& list) : list(list) { list.clear(); }
  void face(int a, int b, int c) { list.insert(list.end(), {a, b, c, -1}); }
  void face(int a, int b, int c, int d) { list.insert(list.end(), {a, b, c, d, -1}); }

private:
  std::vector<int>& list;
};

// Every `size` vertices one face; the vertices left over are noted under -v.
const char* whole_faces(const SetKind& kind, Vertices v, FaceList& faces) {
  const int size = kind.layout == Layout::quads ? 4 : 3;
  if (kind.indexed)
    for (int64_t i = 0; i < v.count; ++i)
      if (v[i] < 0) return index_words.coords;
  int64_t i = 0;
  for (; i + size <= v.count; i += size)
    size == 3 ? faces.face(v[i], v[i + 1], v[i + 2])
              : faces.face(v[i], v[i + 1], v[i + 2], v[i + 3]);
  if (i < v.count && verbose) {
    const int64_t left = v.count - i;
    Msg what;
    if (left > 1) what << (long long)left << ' ';
    what << (kind.indexed ? (left == 1 ? "index makes" : "indexes make")
                          : (left == 1 ? "point makes" : "points make"));
    err("Note: ", kind.type, ": the last ", what.text, " no ",
        size == 3 ? "triangle" : "quadrilateral", "; left out\n");
  }
  return nullptr;
}

// The triangles of the fan or strip of the vertices from..to (exclusive).
void fan_or_strip(Layout layout, Vertices v, int64_t from, int64_t to, FaceList& faces) {
  for (int64_t i = from; i + 2 < to; ++i) {
    if (layout == Layout::fans)
      faces.face(v[from], v[i + 1], v[i + 2]);
    else if ((i - from) % 2 == 0)
      faces.face(v[i], v[i + 1], v[i + 2]);
    else
      faces.face(v[i + 1], v[i], v[i + 2]);
  }
}

// The message of fan or strip number `run` that has fewer than three vertices.
const char* too_short(Layout layout, int64_t run) {
  static Msg m;
  m.text.clear();
  m << (layout == Layout::fans ? "fan " : "strip ") << (long long)run
    << " has fewer than 3 vertices";
  return m.text.c_str();
}

// Fans or strips ended by -1 or by the end of the index list.
const char* indexed_runs(const SetKind& kind, Vertices v, FaceList& faces) {
  int64_t from = 0, run = 0;
  for (int64_t i = 0; i <= v.count; ++i) {
    if (i < v.count && v[i] != -1) continue;
    // A -1 that ends the list ends the last run and opens no other; an empty list has none.
    if (i == v.count && from == v.count) break;
    if (i - from < 3) return too_short(kind.layout, run);
    fan_or_strip(kind.layout, v, from, i, faces);
    from = i + 1;
    ++run;
  }
  return nullptr;
}

// Fans or strips of as many points in order as their counts say.
const char* counted_runs(const SetKind& kind, SFNode* node, int64_t points, FaceList& faces) {
  auto* counts = field::list<MFInt32>(node, kind.counts);
  const Vertices v{nullptr, points};
  int64_t from = 0;
  for (int run = 0; run < counts->count; ++run) {
    const int64_t n = counts->values[run];
    if (n < 3) return too_short(kind.layout, run);
    if (n > points - from)
      return kind.layout == Layout::fans ? "not enough coords for each fan"
                                         : "not enough coords for each strip";
    fan_or_strip(kind.layout, v, from, from + n, faces);
    from += n;
  }
  return nullptr;
}

} // namespace

void do_X3dFaceSet(SFNode* node) {
  const SetKind* kind = kind_of(node->type_name);
  if (!kind) return;
  FaceInput in;
  in.type = kind->type;
  in.words = kind->indexed ? &index_words : &vertex_words;
  read_vertex_fields(node, in);
  if (!in.color_per_vertex && in.colours.values && verbose)
    err("Note: ", kind->type, "'s colorPerVertex FALSE is taken as TRUE, as X3D says\n");
  in.color_per_vertex = true;
  // Without normals: smooth over all the triangles around a vertex, or flat.
  const bool shares =
      kind->indexed || kind->layout == Layout::fans || kind->layout == Layout::strips;
  in.crease_angle = in.normal_per_vertex && shares ? std::numbers::pi : 0;
  if (in.points.count < 3) return write_face_mesh(in); // which says so
  static std::vector<int> list;
  const char* problem = nullptr;
  try {
    FaceList faces(list);
    Vertices v{nullptr, in.points.count};
    if (kind->indexed) {
      auto* index = field::list<MFInt32>(node, "index");
      v = Vertices{index->values, index->count};
    }
    if (kind->layout == Layout::triangles || kind->layout == Layout::quads)
      problem = whole_faces(*kind, v, faces);
    else if (kind->indexed)
      problem = indexed_runs(*kind, v, faces);
    else
      problem = counted_runs(*kind, node, in.points.count, faces);
  } catch (const std::bad_alloc&) {
    err("Ran out of memory\n");
    return;
  }
  if (problem) {
    err("Yikes! Problem with ", kind->type, ": ", problem, "\n");
    return;
  }
  if (list.empty()) {
    if (verbose)
      err(kind->type, " has no ", kind->layout == Layout::quads ? "quadrilateral" : "triangle",
          "; nothing written\n");
    return;
  }
  in.ci = list.data();
  in.k = static_cast<int64_t>(list.size());
  write_face_mesh(in);
  list.clear();
}
