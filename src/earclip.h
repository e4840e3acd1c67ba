// Ear clipping: a polygon cut into triangles in its own plane.
#pragma once

#include <cstdint>
#include <vector>

// Cuts the polygon whose corner k (0 <= k < count, count > 3) lies at points + 3 * index[k]
// into count - 2 triangles, appended to `triangles` as corner numbers k, three per
// triangle, each in the polygon's own corner order. False, with `triangles` as it was,
// when the polygon cannot be cut so: it has no area (its corners on one line), its edges
// cross or touch each other, or it doubles back along itself.
//
// The polygon is laid into the plane of its Newell normal (its largest component's axis is
// dropped) and walked counter-clockwise about it. A corner is an ear when it turns left and
// no corner that does not (a blocker) lies in or on its triangle, other than the triangle's
// own corners and corners at their places; a corner on the line through its neighbours,
// going straight on or repeating one of them, is an ear with a triangle of no area. Ears
// are tried in order from corner 1 on; after an ear is cut, the corner after it is tried
// next and the one before it again later; a corner that failed is tried again when its
// neighbours or the blocker that stopped it change. A convex polygon thus gives the fan
// around corner 0.
bool ear_clip(const double* points, const int* index, int64_t count,
              std::vector<int32_t>& triangles);
