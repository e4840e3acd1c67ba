// The framing camera (-f), for a file without a Viewpoint: it looks along -z with +y up,
// as VRML's default camera does, at the middle of the box that everything written fills,
// from far enough in front of the box that its front face fills the picture but for a
// margin. Its field of view is VRML's default, 45 degrees across the smaller side of the
// picture, so the distance depends on the picture's shape and is left to POV-Ray: with
// half sizes w and h of the box across the view and t = tan(22.5 degrees), the front face
// fits when the distance is at least w / (t max(1, width/height)) and
// h / (t max(1, height/width)). The back of the box is farther away and so smaller in the
// picture than its front face.
#include <algorithm>
#include <cmath>

#include "extent.h"
#include "pov.h"

namespace {

constexpr double FIELD_OF_VIEW = 45; // degrees, VRML's default
constexpr double MARGIN = 1.1;       // the distance over the least that fits

} // namespace

bool write_framing_camera(std::string& look_at, double* location) {
  const Extent& e = written_extent();
  if (e.empty() || e.unbounded) {
    if (verbose && e.unbounded)
      err("Warning: the objects reach beyond the numbers POV-Ray can hold; -f leaves the default "
          "camera\n");
    return false;
  }
  double centre[3], half[3];
  for (int i = 0; i < 3; ++i) {
    centre[i] = e.lo[i] / 2 + e.hi[i] / 2;
    half[i] = e.hi[i] / 2 - e.lo[i] / 2;
  }
  // Objects without breadth or height across the view (a point, a line along z): the
  // camera stands as far away as for a box as wide as they are deep.
  if (half[0] <= 0 && half[1] <= 0) half[0] = half[1] = half[2] > 0 ? half[2] : 1;
  out << "}\n\n"
      << "// Note that the camera used here defines a right-handed universe\n"
      << "// It frames the box of everything written, from <";
  out.triple(e.lo) << "> to <";
  out.triple(e.hi) << ">\n\n";
  out << "#declare Quarzel_camera = <" << centre[0] << ',' << centre[1] << ',' << e.hi[2] << '+'
      << MARGIN << "*max(" << half[0] << "/max(1,image_width/image_height)," << half[1]
      << "/max(1,image_height/image_width))/tan(radians(" << FIELD_OF_VIEW << ")/2)>;\n";
  out << "camera {\n";
  out.blanks(ii) << "location Quarzel_camera\n";
  // Where the camera stands for a square picture.
  location[0] = centre[0];
  location[1] = centre[1];
  location[2] = e.hi[2] + MARGIN * std::max(half[0], half[1]) /
                              std::tan(FIELD_OF_VIEW / 2 / 57.29577951308232);
  Msg aim;
  aim << '<' << centre[0] << ',' << centre[1] << ',' << centre[2] << '>';
  look_at = std::move(aim.text);
  out.blanks(ii) << "look_at " << look_at << "\n";
  for (const char* line : {"sky <0,1,0>\n", "up <0,1,0>\n"}) out.blanks(ii) << line;
  out.blanks(ii) << camera_right << "\n";
  out.blanks(ii) << "angle ";
  write_camera_angle(FIELD_OF_VIEW);
  out << "\n}\n\n";
  return true;
}
