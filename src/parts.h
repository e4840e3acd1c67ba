// Parts: what the walk reaches more than once (a DEF'd node met again through USE, the
// tree of an Inline file placed again) is written once, as a declared object in its own
// coordinates, and placed at each use as `object { Q_part_N matrix <...> }`.
//
// A subtree is a part where that is smaller than writing it out (it holds a mesh, or more
// than one object) and where the picture stays the same: never under -b, and never when
// it holds what is written by where it stands (a Billboard, a Viewpoint, a light, a
// Background, Fog or NavigationInfo). A placement whose box holds a PointLight or
// SpotLight is written out, so that the shapes around the light do not block it.
#pragma once

#include <cstdint>
#include <string_view>

#include "fieldtyp.h"

struct Scene;

// The most objects a file is written with: a scene whose uses would multiply it beyond
// that is refused before anything is written.
constexpr uint64_t most_objects = 100000000;

// Before the walk: which subtrees are parts, and how many objects the file will hold.
// False, after the message, when that is more than `most_objects`.
bool plan_parts(const Scene& scene, const char* vrml_name);

// What lies below a node the walk reaches, as the plan found it: Viewpoints, PointLights
// and SpotLights that are on, Text with characters beyond ASCII, lines or points.
enum Below : uint8_t {
  BELOW_VIEWPOINT = 1,
  BELOW_LIGHT = 2,
  BELOW_WIDE_TEXT = 4,
  BELOW_LINES_OR_POINTS = 8,
};
uint8_t found_below(const SFNode* node);

// In the walk, before a node's writer: when the node is a part, writes its placement (and
// its declaration, where the part is met first) and returns true; false when the node is
// to be written out here.
bool place_part(SFNode* node);
// The same for the tree of an Inline file, its children.
bool place_inline(MFNode* children);
// Whether a part's declaration is being written: the objects are in the part's own
// coordinates, not the scene's.
bool declaring_part();

// Whether NAME has the form of a part's name.
bool is_part_name(std::string_view name);
