// Parts (see parts.h): the plan before the walk, a pass over the scene's nodes that meets
// each node once however often the walk will reach it, and the declarations and
// placements in the walk.
#include "parts.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "declared.h"
#include "extent.h"
#include "lights.h"
#include "pov.h"
#include "scene.h"

namespace {

constexpr uint64_t many = std::numeric_limits<uint64_t>::max() / 2;
uint64_t add(uint64_t a, uint64_t b) { return a + b < many ? a + b : many; }
uint64_t times(uint64_t a, uint64_t b) { return b == 0 || a < many / b ? a * b : many; }

// The node types the plan tells apart.
enum Kind : uint8_t {
  OTHER,
  GROUP, // Transform, Group, Collision, Anchor: the children are written
  BILLBOARD,
  INLINE,
  SWITCH,
  LOD,
  SHAPE,
  VIEWPOINT,
  POINT_LIGHT, // and SpotLight
  PLACED,      // DirectionalLight, Background, Fog, NavigationInfo
  GEOMETRY,    // a geometry node among a group's children, written as a Shape's would be
};

Kind kind_of(const SFNode* node) {
  switch (node_type(node)) {
  case NodeType::Anchor:
  case NodeType::Collision:
  case NodeType::Group:
  case NodeType::Transform: return GROUP;
  case NodeType::Background:
  case NodeType::DirectionalLight:
  case NodeType::Fog:
  case NodeType::NavigationInfo: return PLACED;
  case NodeType::Billboard: return BILLBOARD;
  case NodeType::Inline: return INLINE;
  case NodeType::LOD: return LOD;
  case NodeType::PointLight:
  case NodeType::SpotLight: return POINT_LIGHT;
  case NodeType::Shape: return SHAPE;
  case NodeType::Switch: return SWITCH;
  case NodeType::Viewpoint: return VIEWPOINT;
  default: return OTHER;
  }
}

// Where each unit is found by its node or tree: open addressing on the pointer.
class UnitIndex {
public:
  void clear() {
    slots.assign(1024, {nullptr, 0});
    used = 0;
  }
  // The unit of `key`, or null.
  uint32_t* find(const void* key) {
    for (size_t i = start(key);; i = (i + 1) & (slots.size() - 1)) {
      if (slots[i].first == key) return &slots[i].second;
      if (!slots[i].first) return nullptr;
    }
  }
  void add(const void* key, uint32_t unit) {
    if (2 * (used + 1) > slots.size()) grow();
    size_t i = start(key);
    while (slots[i].first) i = (i + 1) & (slots.size() - 1);
    slots[i] = {key, unit};
    ++used;
  }

private:
  size_t start(const void* key) const {
    return (reinterpret_cast<uintptr_t>(key) >> 3) * 0x9E3779B97F4A7C15u >> 20 & (slots.size() - 1);
  }
  void grow() {
    std::vector<std::pair<const void*, uint32_t>> old(slots.size() * 2, {nullptr, 0});
    old.swap(slots);
    used = 0;
    for (const auto& [key, unit] : old)
      if (key) add(key, unit);
  }
  std::vector<std::pair<const void*, uint32_t>> slots;
  size_t used = 0;
};

// A node the walk reaches, or the tree of an Inline file (`tree`, its children).
struct Unit {
  SFNode* node = nullptr;
  MFNode* tree = nullptr;
  Kind kind = OTHER;
  uint32_t first_child = 0, children = 0; // in `edges`
  uint8_t below = 0;
  bool heavy = false;           // it holds a mesh, text, lines or points
  const char* pinned = nullptr; // the type of a node inside written where it stands
  uint64_t self = 0;            // the objects it writes itself
  uint64_t in_full = 0;         // the objects of it all written out
  uint64_t reached = 0;         // how often the walk writes it
  uint64_t references = 0;      // how many places name it
  bool part = false;
  // The part as written: its number once declared (0 before), whether it wrote nothing.
  int number = 0;
  bool empty = false;
  const ExtentRecord* extent = nullptr;
};

std::vector<Unit> units; // each after everything below it
std::vector<uint32_t> edges, pending;
UnitIndex unit_of;
bool any_parts = false;
int parts_declared = 0;
int declarations_open = 0;
const void* written_out = nullptr; // the unit whose writer comes next, written out in full

bool has_wide_characters(SFNode* text) {
  auto* strings = field_value<MFString>(text, "string");
  for (int i = 0; i < strings->count; ++i)
    for (const char* c = strings->values[i]; *c; ++c)
      if (*c & 0x80) return true;
  return false;
}

// The number of values in a list field of the node; 0 when it has no such field.
int count_of(SFNode* node, const char* field) {
  const nodeField* f = field::present(node, field);
  if (!f || !f->value) return 0;
  if (f->value->type == MFINT32) return static_cast<const MFInt32*>(f->value)->count;
  if (f->value->type == MFVEC3F) return static_cast<const MFVec3f*>(f->value)->count;
  return 0;
}

// What a Shape writes: one object, or one sphere per point and one cylinder per segment.
void take_geometry(Unit& u, SFNode* g) {
  if (!g) return;
  NodeType t = node_type(g);
  u.self = 1;
  if (t == NodeType::Box || t == NodeType::Sphere || t == NodeType::Cone || t == NodeType::Cylinder)
    return;
  u.heavy = true;
  if (t == NodeType::Text && has_wide_characters(g)) u.below |= BELOW_WIDE_TEXT;
  const GeometryKind* kind = geometry_kind(g->type_name);
  if (!kind || !kind->lines_or_points) return;
  u.below |= BELOW_LINES_OR_POINTS;
  SFNode* coord = t == NodeType::PointSet ? field_value<SFNode>(g, "coord") : nullptr;
  int n = coord ? count_of(coord, "point") : count_of(g, "coordIndex");
  u.self = n > 1 ? static_cast<uint64_t>(n) : 1;
}

// What a node is in itself, apart from what lies below it.
void take_node(Unit& u) {
  SFNode* n = u.node;
  switch (u.kind) {
  case SHAPE: return take_geometry(u, field_value<SFNode>(n, "geometry"));
  case VIEWPOINT: u.below |= BELOW_VIEWPOINT; break;
  case POINT_LIGHT:
    if (field::flag(n, "on")) u.below |= BELOW_LIGHT;
    break;
  case BILLBOARD:
  case PLACED: break;
  case GEOMETRY: return take_geometry(u, n);
  default: return;
  }
  u.pinned = n->type_name;
  if (u.kind != BILLBOARD) u.self = node_type(n) == NodeType::DirectionalLight || u.kind != PLACED;
}

uint32_t visit_node(SFNode* node);

// The unit, with the units below it that are on `pending` from `start`, as `key`'s.
uint32_t add_unit(Unit& u, size_t start, const void* key) {
  u.first_child = static_cast<uint32_t>(edges.size());
  u.children = static_cast<uint32_t>(pending.size() - start);
  edges.insert(edges.end(), pending.begin() + static_cast<ptrdiff_t>(start), pending.end());
  pending.resize(start);
  units.push_back(u);
  unit_of.add(key, static_cast<uint32_t>(units.size() - 1));
  return static_cast<uint32_t>(units.size() - 1);
}

uint32_t visit_tree(MFNode* tree) {
  if (uint32_t* found = unit_of.find(tree)) return *found;
  size_t start = pending.size();
  for (int i = 0; i < tree->count; ++i)
    if (tree->values[i]) pending.push_back(visit_node(tree->values[i]));
  Unit u;
  u.tree = tree;
  return add_unit(u, start, tree);
}

// The nodes below the unit's node that the walk writes, as unit numbers onto `pending`.
void visit_below(const Unit& u) {
  SFNode* node = u.node;
  if (u.kind == GROUP || u.kind == BILLBOARD) {
    MFNode* children = children_of(node);
    for (int i = 0; children && i < children->count; ++i)
      if (children->values[i]) pending.push_back(visit_node(children->values[i]));
  } else if (u.kind == INLINE) {
    if (MFNode* tree = children_of(node)) pending.push_back(visit_tree(tree));
  } else if (u.kind == SWITCH || u.kind == LOD) {
    if (SFNode* child = u.kind == SWITCH ? switch_choice(node) : lod_level(node))
      pending.push_back(visit_node(child));
  }
}

uint32_t visit_node(SFNode* node) {
  if (uint32_t* found = unit_of.find(node)) return *found;
  size_t start = pending.size();
  Unit u;
  u.node = node;
  u.kind = kind_of(node);
  if (u.kind == OTHER && geometry_kind(node->type_name)) u.kind = GEOMETRY;
  visit_below(u);
  take_node(u);
  return add_unit(u, start, node);
}

// What each unit holds, from what lies below it (every unit comes after its children).
void sum_below() {
  for (Unit& u : units) {
    u.in_full = u.self;
    for (uint32_t k = 0; k < u.children; ++k) {
      const Unit& c = units[edges[u.first_child + k]];
      u.below |= c.below;
      u.heavy = u.heavy || c.heavy;
      if (!u.pinned) u.pinned = c.pinned;
      u.in_full = add(u.in_full, c.in_full);
    }
  }
}

bool may_be_part(const Unit& u) {
  if (u.pinned || !(u.heavy || u.in_full > 1)) return false;
  return u.tree || u.kind == SHAPE || u.kind == GEOMETRY || u.kind == GROUP || u.kind == SWITCH ||
         u.kind == LOD;
}

// From the top down: how often the walk writes each unit, which are parts (a part's
// contents are written once, in its declaration), and the objects of the whole file.
// Without `decide`, the parts stay as they are.
uint64_t count_written(const std::vector<uint32_t>& top, bool decide) {
  for (Unit& u : units) u.reached = u.references = 0;
  for (uint32_t t : top) {
    units[t].reached = add(units[t].reached, 1);
    units[t].references = add(units[t].references, 1);
  }
  uint64_t objects = 0;
  for (size_t i = units.size(); i-- > 0;) {
    Unit& u = units[i];
    if (decide) u.part = u.reached > 1 && may_be_part(u);
    any_parts = any_parts || u.part;
    uint64_t each = u.part ? 1 : u.reached;
    objects = add(objects, add(times(u.self, each), u.part ? u.reached : 0));
    for (uint32_t k = 0; k < u.children; ++k) {
      Unit& c = units[edges[u.first_child + k]];
      c.reached = add(c.reached, each);
      c.references = add(c.references, 1);
    }
  }
  return objects;
}

// A part that holds nothing but one placement of another part (through groups of one
// child) is no part of its own: its uses place the inner part. True when one was found.
bool unwrap_parts() {
  std::vector<int32_t> sole(units.size(), -1); // the one part a unit comes to, from below
  bool changed = false;
  for (size_t i = 0; i < units.size(); ++i) {
    Unit& u = units[i];
    int32_t inner = u.self == 0 && u.children == 1 ? sole[edges[u.first_child]] : -1;
    if (u.part && inner >= 0) {
      u.part = false;
      changed = true;
    }
    sole[i] = u.part ? static_cast<int32_t>(i) : inner;
  }
  return changed;
}

// The refusal: the USE that multiplies the objects, found from the top down.
void refuse(const Scene& scene, const char* vrml_name, uint64_t objects) {
  Msg m;
  m << "Can't convert " << vrml_name << ": ";
  const Unit* culprit = nullptr;
  for (size_t i = units.size(); i-- > 0 && !culprit;) {
    const Unit& u = units[i];
    if (u.node && u.references > 1 && !u.part && times(u.reached, u.in_full) > most_objects)
      culprit = &u;
  }
  const UseSite* site = nullptr;
  if (culprit && scene.first_use) {
    auto found = scene.first_use->find(culprit->node);
    if (found != scene.first_use->end()) site = &found->second;
  }
  if (site)
    m << site->file << " line " << site->line << " column " << site->column << ": USE "
      << site->name;
  else if (culprit)
    m << "a " << culprit->node->type_name << " used " << static_cast<long long>(culprit->reached)
      << " times";
  else
    m << "the scene";
  m << (culprit ? " multiplies the scene to " : " would be written as ")
    << static_cast<long long>(objects) << " objects, more than the "
    << static_cast<long long>(most_objects) << " quarzel writes";
  if (culprit && do_backface_culling)
    m << " (-b writes every use out in full)";
  else if (culprit && culprit->pinned)
    m << " (a " << culprit->pinned << " inside it is written out at every use)";
  err(m.text, "\n");
}

// The unit written out in full, as the walk writes it.
void write_out(const Unit& u) {
  if (u.node) {
    written_out = u.node;
    do_node(u.node);
    return;
  }
  open_light_scope(u.tree->values, u.tree->count);
  for (int i = 0; i < u.tree->count; ++i)
    if (u.tree->values[i]) do_node(u.tree->values[i]);
  close_light_scope();
}

// The part's declaration, where the walk meets it first: its objects in its own
// coordinates, an object for one and a union for more, none at all when it writes none.
void declare(Unit& u) {
  Matrix own;
  Matrix* outer[2] = {current_transformation, written_transformation};
  std::string outer_frame = std::move(moving_frame);
  current_transformation = written_transformation = &own;
  moving_frame.clear();
  ++declarations_open;
  size_t mark = out.hold();
  uint64_t before = objects_written;
  indent += ii;
  begin_record();
  write_out(u);
  u.extent = end_record();
  indent -= ii;
  uint64_t objects = objects_written - before;
  objects_written = before;
  if (objects == 0) {
    out.drop(mark);
    u.empty = true;
  } else {
    u.number = ++parts_declared;
    PovStream opening;
    opening.open_memory();
    opening.blanks(indent) << (declaring() ? "#local" : "#declare") << " Q_part_" << u.number
                           << " = " << (objects == 1 ? "object" : "union") << " {\n";
    out.insert(mark, opening.text());
    out.blanks(indent) << "}\n";
    out.keep();
  }
  --declarations_open;
  current_transformation = outer[0];
  written_transformation = outer[1];
  moving_frame = std::move(outer_frame);
}

bool place(Unit& u) {
  // Its Shapes are not drawn here; the declaration waits for a use where they are.
  if (HiddenBelow::here()) return true;
  if (!u.number && !u.empty) declare(u);
  if (u.empty) return true;
  Extent placed = place_record(u.extent);
  // Shapes around a light cast no shadows: the placement around one is written out, its
  // shapes deciding each for itself. (Inside a declaration, the placement of the outer
  // part decides.)
  if (!declarations_open && has_light_locations() && !placed.empty() &&
      holds_light(placed.lo, placed.hi)) {
    write_out(u);
    return true;
  }
  out.blanks(indent) << "object { Q_part_" << u.number << ' ' << Placed{written_transformation}
                     << " }\n";
  return true;
}

Unit* part_of(const void* key) {
  if (!any_parts) return nullptr;
  uint32_t* found = unit_of.find(key);
  return found && units[*found].part ? &units[*found] : nullptr;
}

} // namespace

bool plan_parts(const Scene& scene, const char* vrml_name) {
  units.clear();
  edges.clear();
  pending.clear();
  unit_of.clear();
  any_parts = false;
  parts_declared = 0;
  declarations_open = 0;
  written_out = nullptr;
  std::vector<uint32_t> top;
  for (SFNode* node : scene.nodes)
    if (node) top.push_back(visit_node(node));
  sum_below();
  uint64_t objects = 0;
  if (!do_backface_culling) {
    objects = count_written(top, true);
    if (unwrap_parts()) objects = count_written(top, false);
  } else {
    objects = count_written(top, false);
  }
  if (objects <= most_objects) return true;
  refuse(scene, vrml_name, objects);
  return false;
}

uint8_t found_below(const SFNode* node) {
  uint32_t* found = unit_of.find(node);
  return found ? units[*found].below : 0;
}

bool place_part(SFNode* node) {
  if (written_out == node) {
    written_out = nullptr;
    return false;
  }
  Unit* u = part_of(node);
  return u && place(*u);
}

bool place_inline(MFNode* children) {
  Unit* u = part_of(children);
  return u && place(*u);
}

bool declaring_part() { return declarations_open > 0; }

bool is_part_name(std::string_view name) {
  constexpr std::string_view prefix = "Q_part_";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  for (char c : name.substr(prefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}
