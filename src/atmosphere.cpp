// Background and Fog.
//
// A Background's sky is a sphere around the viewer with colours at angles from straight
// up, its ground a partial sphere in front of it with colours at angles from straight
// down, both turned by the rotations in force where the Background stands. A sky of one
// colour without ground is POV-Ray's background colour. Otherwise it is a sky_sphere
// whose pigment is the angle from the Background's up direction (0 straight up, 1
// straight down) through a colour map: POV-Ray interpolates in that angle as VRML does.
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

#include "pov.h"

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

void write_background() {
  Bands sky = bands(background, "skyColor", "skyAngle", std::numbers::pi);
  Bands ground = bands(background, "groundColor", "groundAngle", std::numbers::pi / 2);
  if (sky.colour.empty()) sky.colour.push_back({0, 0, 0});
  if (verbose)
    for (const char* url : {"backUrl", "bottomUrl", "frontUrl", "leftUrl", "rightUrl", "topUrl"})
      if (field::list<MFString>(background, url)->count > 0) {
        err("Warning: Background images (backUrl and the others) are not converted\n");
        break;
      }
  if (sky.colour.size() == 1 && ground.colour.size() < 2) {
    out << "background { rgb <";
    out.triple(sky.colour[0].data());
    out << "> }\n\n";
    return;
  }
  out << "sky_sphere {\n  pigment {\n"
      << "    function { acos(min(1,max(-1,y/sqrt(x*x+y*y+z*z))))/pi }\n"
      << "    color_map {\n";
  sky_colour_map(sky, ground);
  out << "    }\n  }\n";
  // The sky turns with the Background's frame, as the camera sees it.
  Matrix turn = rotation_of(background_at);
  if (const View_transform* v = written_viewpoint()) {
    Matrix view = rotation_of(v->placement), back;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) back.at(i, j) = view.at(j, i);
    turn = multiply(back, turn);
  }
  const Matrix identity;
  if (!std::equal(turn.m, turn.m + 16, identity.m)) out << "  " << &turn << "\n";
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
