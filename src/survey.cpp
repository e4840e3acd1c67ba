// The survey: quick passes over the finished tree, before the walk writes anything, for
// what the file must know ahead of its objects: the camera of the written view (which the
// Billboards face), how many Viewpoints there are to choose from, whether Text strings
// need POV-Ray's UTF-8 character set, whether there are lines or points, and where the
// lights stand that shapes around them must not block.
#include "parts.h"
#include "pov.h"

namespace {

// Calls `visit(node, frame)` for every node the walk reaches, in the walk's order, with the
// transformation the walk gives it (a Billboard's turn, not known yet, counts as none; a
// null frame is not worked out), until `visit` returns true; returns whether it did.
template <typename F> bool reach(SFNode* node, const Matrix* frame, F& visit);

template <typename F> bool reach_all(MFNode* nodes, const Matrix* frame, F& visit) {
  for (int i = 0; nodes && i < nodes->count; ++i)
    if (reach(nodes->values[i], frame, visit)) return true;
  return false;
}

template <typename F> bool reach(SFNode* node, const Matrix* frame, F& visit) {
  if (!node) return false;
  if (visit(node, frame)) return true;
  // Below a node without Viewpoints and lights there is nothing to find: the walk may
  // reach what is there many times over.
  if (!(found_below(node) & (BELOW_VIEWPOINT | BELOW_LIGHT))) return false;
  const char* t = node->type_name;
  if (is(t, "Transform") && frame) {
    Matrix below = multiply(*frame, transform_matrix(node));
    return reach_all(children_of(node), &below, visit);
  }
  if (is(t, "Transform") || is(t, "Group") || is(t, "Collision") || is(t, "Inline") ||
      is(t, "Anchor") || is(t, "Billboard"))
    return reach_all(children_of(node), frame, visit);
  if (is(t, "Switch")) return reach(switch_choice(node), frame, visit);
  if (is(t, "LOD")) return reach(lod_level(node), frame, visit);
  if (is(t, "Shape")) return reach(field_value<SFNode>(node, "geometry"), frame, visit);
  return false;
}

template <typename F> void reach_scene(const std::vector<SFNode*>& nodes, bool frames, F visit) {
  Matrix identity;
  for (SFNode* node : nodes)
    if (reach(node, frames ? &identity : nullptr, visit)) return;
}

} // namespace

namespace {

// The camera of Viewpoint `node` in the frame the walk gives it.
void take_view(SFNode* node, const Matrix& frame, Viewer& view) {
  const double* p = field_value<SFVec3f>(node, "position")->value;
  Matrix orientation = rotation_matrix(field_value<SFRotation>(node, "orientation")->value);
  for (int r = 0; r < 3; ++r) {
    view.position[r] = frame.at(r, 3);
    view.up[r] = 0;
    for (int k = 0; k < 3; ++k) {
      view.position[r] += frame.at(r, k) * p[k];
      view.up[r] += frame.at(r, k) * orientation.at(k, 1);
    }
  }
}

} // namespace

Survey survey_scene(const std::vector<SFNode*>& nodes, int camera) {
  Survey s;
  s.view = Viewer{{0, 0, 10}, {0, 1, 0}, false}; // VRML's default camera
  for (SFNode* node : nodes) {
    uint8_t below = node ? found_below(node) : 0;
    s.utf8_text = s.utf8_text || (below & BELOW_WIDE_TEXT);
    s.lines_or_points = s.lines_or_points || (below & BELOW_LINES_OR_POINTS);
  }
  reach_scene(nodes, true, [&](SFNode* node, const Matrix* frame) {
    const char* t = node->type_name;
    if (is(t, "Viewpoint")) {
      if (s.viewpoints++ == camera) take_view(node, *frame, s.view);
    } else if ((is(t, "PointLight") || is(t, "SpotLight")) && field::flag(node, "on")) {
      std::array<double, 3> at;
      transform_point(*frame, field::triple(node, "location"), at.data());
      s.light_places.push_back(at);
    }
    return false;
  });
  return s;
}
