// Background and Fog.
//
// A Background's sky is a sphere around the viewer with colours at angles from straight
// up, its ground a partial sphere in front of it with colours at angles from straight
// down, and its panorama six images on the faces of a cube in front of both, all turned by
// the rotations in force where the Background stands. A sky of one colour without ground
// or images is POV-Ray's background colour. Otherwise it is a sky_sphere whose first
// pigment is the sky: one colour, or the angle from the Background's up direction (0
// straight up, 1 straight down) through a colour map, as POV-Ray interpolates in that
// angle as VRML does. The panorama is a second pigment over it, clear where an image is
// missing or transparent.
//
// A Fog blends objects into its colour with the distance from the viewer: VRML's object
// share is 1 - d/V (LINEAR) or exp(-d/(V - d)) (EXPONENTIAL) up to the visibilityRange V
// and 0 beyond, POV-Ray's is exp(-d/D). D is the least-squares fit over all distances:
// 0.534 V and 0.43 V.
#include "atmosphere.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "animation.h"
#include "pov.h"
#include "texture.h"

namespace {

constexpr double LINEAR_FOG = 0.534;
constexpr double EXPONENTIAL_FOG = 0.43;
// POV-Ray's colour maps hold at most 256 entries.
constexpr int MOST_COLOURS = 120;

SFNode* background = nullptr;
Matrix background_at;
SFNode* fog = nullptr;
Matrix fog_at;

// The uniform scale of a matrix: the cube root of its determinant's size.
double scale_of(const Matrix& m) {
  double det = m.at(0, 0) * (m.at(1, 1) * m.at(2, 2) - m.at(1, 2) * m.at(2, 1)) -
               m.at(0, 1) * (m.at(1, 0) * m.at(2, 2) - m.at(1, 2) * m.at(2, 0)) +
               m.at(0, 2) * (m.at(1, 0) * m.at(2, 1) - m.at(1, 1) * m.at(2, 0));
  return std::cbrt(std::fabs(det));
}

// The rotation of a matrix, its columns made orthonormal in order (Gram-Schmidt); the
// identity when they have no directions to speak of.
Matrix rotation_of(const Matrix& m) {
  Matrix r;
  double c[3][3];
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) c[j][i] = m.at(i, j);
    for (int k = 0; k < j; ++k) {
      double dot = c[j][0] * c[k][0] + c[j][1] * c[k][1] + c[j][2] * c[k][2];
      for (int i = 0; i < 3; ++i) c[j][i] -= dot * c[k][i];
    }
    double len = std::sqrt(c[j][0] * c[j][0] + c[j][1] * c[j][1] + c[j][2] * c[j][2]);
    if (!(len > 1e-12) || !std::isfinite(len)) return Matrix();
    for (int i = 0; i < 3; ++i) c[j][i] /= len;
  }
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) r.at(i, j) = c[j][i];
  return r;
}

// One colour band of the sky or the ground: colours at angles, checked as the standard
// asks (one more colour than angles, angles non-decreasing within 0..top).
struct Bands {
  std::vector<double> angle;                 // angle[i] belongs to colour[i + 1]; colour 0 is at 0
  std::vector<std::array<double, 3>> colour; // held to 0..1
};

Bands bands(SFNode* n, const char* colours, const char* angles, double top) {
  const auto* c = field::list<MFColor>(n, colours);
  const auto* a = field::list<MFFloat>(n, angles);
  int count = std::min({c->count, a->count + 1, MOST_COLOURS});
  if (verbose && c->count > 0 && c->count != a->count + 1)
    err("Warning: Background has ", c->count, " ", colours, " values and ", a->count, " ", angles,
        " values; ", count, " colours are used\n");
  Bands b;
  for (int i = 0; i < count; ++i) {
    clamp_colour(c->values + 3 * i, b.colour.emplace_back().data());
    if (i == 0) continue;
    double v = in_range(a->values[i - 1], 0, top, "Background", angles);
    if (i > 1 && v < b.angle.back()) {
      if (verbose)
        err("Warning: Background ", angles, " ", v, " is less than the one before; ",
            b.angle.back(), " is used\n");
      v = b.angle.back();
    }
    b.angle.push_back(v);
  }
  return b;
}

void colour_entry(double at, const double* c) {
  out << "      [" << at << " rgb <";
  out.triple(c);
  out << ">]\n";
}

// The sky's colour at `angle` from straight up: interpolated between the two colours
// around it, the last one beyond the last angle.
void sky_at(const Bands& sky, double angle, double* c) {
  size_t i = 0; // the first angle at or beyond `angle`: between colours i and i + 1
  while (i < sky.angle.size() && sky.angle[i] < angle) ++i;
  if (i == sky.angle.size()) {
    std::copy(sky.colour.back().begin(), sky.colour.back().end(), c);
    return;
  }
  const double *from = sky.colour[i].data(), *to = sky.colour[i + 1].data();
  double a = i == 0 ? 0 : sky.angle[i - 1], b = sky.angle[i];
  double t = b > a ? (angle - a) / (b - a) : 1;
  for (int k = 0; k < 3; ++k) c[k] = from[k] * (1 - t) + to[k] * t;
}

// The colour map: the sky from straight up to where the ground begins, then the ground
// from its edge to straight down.
void sky_colour_map(const Bands& sky, const Bands& ground) {
  const double pi = std::numbers::pi;
  bool has_ground = ground.colour.size() > 1;
  double edge = has_ground ? pi - ground.angle.back() : pi; // where the ground begins
  for (size_t i = 0; i < sky.colour.size(); ++i) {
    double at = i == 0 ? 0 : sky.angle[i - 1];
    if (has_ground && at >= edge) break;
    colour_entry(at / pi, sky.colour[i].data());
  }
  if (!has_ground) return;
  double c[3];
  sky_at(sky, edge, c);
  colour_entry(edge / pi, c);
  for (size_t i = ground.colour.size(); i-- > 0;)
    colour_entry(1 - (i == 0 ? 0 : ground.angle[i - 1]) / pi, ground.colour[i].data());
}

// The faces of the panorama in the order of POV-Ray's cubic pattern (+x, +y, +z, -x, -y,
// -z), each with the transformation that lays its image, the square 0..1 of x and y, on
// its cell of the net that POV-Ray's cubic warp takes a direction to. The net is a box's
// uv map, seen from outside: cells of 1/4 by 1/3, the sides in a row at v 1/3..2/3 (-x,
// +z, +x, -z from u 0), the top (+y) above +z and the bottom (-y) below it. The standard
// shows each side upright to a viewer inside looking at it, y up (so mirrored in u), the
// top seen looking up with +z up and the bottom looking down with -z up (mirrored in v).
struct Face {
  const char* url;
  const char* placed;
};
constexpr Face FACES[6] = {
    {"rightUrl", "scale <-1/4,1/3,1> translate <3/4,1/3,0>"},
    {"topUrl", "scale <1/4,-1/3,1> translate <1/4,1,0>"},
    {"backUrl", "scale <-1/4,1/3,1> translate <1/2,1/3,0>"},
    {"leftUrl", "scale <-1/4,1/3,1> translate <1/4,1/3,0>"},
    {"bottomUrl", "scale <1/4,-1/3,1> translate <1/4,1/3,0>"},
    {"frontUrl", "scale <-1/4,1/3,1> translate <1,1/3,0>"},
};

// The panorama's images, found as an ImageTexture's are; false when there are none. A
// face whose urls give no image is warned about and keeps an empty file name: it is left
// clear.
bool panorama(std::array<TextureImage, 6>& images) {
  bool any = false;
  for (int i = 0; i < 6; ++i) {
    if (field::list<MFString>(background, FACES[i].url)->count == 0) continue;
    std::string what = std::string("Background ") + FACES[i].url, failures;
    if (find_image(background, FACES[i].url, what.c_str(), images[i], failures))
      any = true;
    else
      err(failures, "  no image could be used; the sky and ground colours show in its place\n");
  }
  return any;
}

// Each image is drawn once: at its edges POV-Ray then keeps the colours of its last rows
// and columns, as a browser does, rather than blending them with the far side.
void write_panorama(const std::array<TextureImage, 6>& images) {
  out << "  pigment {\n    cubic\n";
  for (int i = 0; i < 6; ++i) {
    if (images[i].file.empty())
      out << "    pigment { rgbt <0,0,0,1> }\n";
    else
      out << "    pigment { image_map { " << images[i].keyword << " " << images[i].file
          << " interpolate 2 once } " << FACES[i].placed << " warp { cubic } }\n";
  }
  out << "  }\n";
}

// The sky's turn: the Background's frame, as the camera sees it.
void write_sky_turn() {
  Matrix turn = rotation_of(background_at);
  if (const View_transform* v = written_viewpoint()) {
    Matrix view = rotation_of(v->placement), back;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) back.at(i, j) = view.at(j, i);
    turn = multiply(back, turn);
  }
  const Matrix identity;
  if (!std::equal(turn.m, turn.m + 16, identity.m)) out << "  " << &turn << "\n";
}

void write_background() {
  Bands sky = bands(background, "skyColor", "skyAngle", std::numbers::pi);
  Bands ground = bands(background, "groundColor", "groundAngle", std::numbers::pi / 2);
  if (sky.colour.empty()) sky.colour.push_back({0, 0, 0});
  std::array<TextureImage, 6> images;
  const bool pictured = panorama(images);
  const bool one_colour = sky.colour.size() == 1 && ground.colour.size() < 2;
  if (one_colour && !pictured) {
    out << "background { rgb <";
    out.triple(sky.colour[0].data());
    out << "> }\n\n";
    return;
  }
  out << "sky_sphere {\n";
  if (one_colour) {
    out << "  pigment { rgb <";
    out.triple(sky.colour[0].data());
    out << "> }\n";
  } else {
    out << "  pigment {\n"
        << "    function { acos(min(1,max(-1,y/sqrt(x*x+y*y+z*z))))/pi }\n"
        << "    color_map {\n";
    sky_colour_map(sky, ground);
    out << "    }\n  }\n";
  }
  if (pictured) write_panorama(images);
  write_sky_turn();
  out << "}\n\n";
}

void write_fog() {
  double range =
      in_range(field::number(fog, "visibilityRange"), 0, HUGE_VAL, "Fog", "visibilityRange");
  if (!(range > 0)) return; // no fog
  const char* type = static_cast<SFString*>(find_field(fog, "fogType")->value)->value;
  double share = LINEAR_FOG;
  if (std::strcmp(type, "EXPONENTIAL") == 0) {
    share = EXPONENTIAL_FOG;
  } else if (std::strcmp(type, "LINEAR") != 0 && verbose) {
    err("Warning: Fog fogType \"", type, "\" is neither LINEAR nor EXPONENTIAL; LINEAR is used\n");
  }
  // Distances in the Fog's coordinates, as the camera sees them.
  double distance = share * range * scale_of(fog_at);
  if (const View_transform* v = written_viewpoint()) distance /= scale_of(v->placement);
  if (!(distance > 0) || !std::isfinite(distance)) return;
  double rgb[3];
  clamp_colour(field::triple(fog, "color"), rgb);
  out << "fog { fog_type 1 distance " << distance << " color rgb <";
  if (const char* v = driven_value(fog, "color")) // -a
    for (const char* c : {".x), 1), ", ".y), 1), ", ".z), 1)"}) out << "min(max(0, " << v << c;
  else
    out.triple(rgb);
  out << "> }\n\n";
}

} // namespace

void do_Background(SFNode* node) {
  if (background) return;
  background = node;
  background_at = *current_transformation;
}

void do_Fog(SFNode* node) {
  if (fog) return;
  fog = node;
  fog_at = *current_transformation;
}

void reset_atmosphere() {
  background = nullptr;
  fog = nullptr;
}

void write_atmosphere() {
  if (background) write_background();
  if (fog) write_fog();
}
