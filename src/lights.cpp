// VRML's lights as POV-Ray light sources.
//
// Every light is written in the coordinates of the scene's union: its location and
// direction are taken through the transformation in force where it stands. Its colour is
// color x intensity. A DirectionalLight becomes a parallel light whose plane lies
// FAR_AWAY before its parent's origin, so that everything in a scene of ordinary size
// casts its shadows. PointLight and SpotLight attenuation, 1 / max(a0 + a1 r + a2 r^2, 1),
// becomes POV-Ray's fading, 2 / (1 + (r / fade_distance)^fade_power), scaled by a factor
// of the colour: see `fading`.
#include "lights.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "animation.h"
#include "pov.h"

namespace {

constexpr double FAR_AWAY = 1e6;
constexpr double DEGREES = 57.29577951308232;
constexpr double HALF_PI = 1.5707963267948966;

// A DirectionalLight of a grouping node being written, with its text (empty when it
// gives no light).
struct Scoped {
  SFNode* light;
  std::string text;
};
// One grouping node being written: where its lights begin in `scoped`, the next of them
// whose own visit is still to come, whether it opened a light_group, and the ambient
// light of the DirectionalLights in force there.
struct Level {
  size_t first;
  size_t next;
  bool group;
  double ambient[3];
};

std::vector<Scoped> scoped; // the DirectionalLights in force, outermost first
std::vector<Level> levels;
std::string scene_lights; // the lights of the whole scene, one line each
// POV-Ray's ambient light reaches everything alike: it is the ambient light of the lights
// of the whole scene, and of the DirectionalLights in force where that is largest.
double ambient_sum[3];
double scoped_ambient[3];
int navigation_headlight = -1; // the first NavigationInfo's headlight; -1: none met
// The places of the lights that shapes around them do not block, in order of x.
std::vector<std::array<double, 3>> light_places;

Msg& triple(Msg& m, const double* v) { return m << v[0] << ',' << v[1] << ',' << v[2]; }

// The end of a light's text: the frame it moves in (-a), and with -s no shadows.
std::string light_end() { return moving_frame + (shadowless_lights ? " shadowless }\n" : " }\n"); }

// What every light has: colour x intensity, and its share of the scene's ambient light.
struct Light {
  double colour[3];
  double ambient[3];
  bool lights; // the colour is not black
};

// false when the light is off.
bool read_light(SFNode* n, const char* type, Light& l) {
  if (!field::flag(n, "on")) return false;
  double c[3];
  clamp_colour(field::triple(n, "color"), c);
  double intensity = in_range(field::number(n, "intensity"), 0, 1, type, "intensity");
  double ambient = in_range(field::number(n, "ambientIntensity"), 0, 1, type, "ambientIntensity");
  l.lights = false;
  for (int i = 0; i < 3; ++i) {
    l.ambient[i] = c[i] * ambient;
    l.colour[i] = c[i] * intensity;
    l.lights = l.lights || l.colour[i] > 0;
  }
  return true;
}

// A light that is not left out adds its ambient light to `ambient`, even when it gives
// no other light.
bool use_light(const Light& l, double* ambient) {
  for (int i = 0; i < 3; ++i) ambient[i] += l.ambient[i];
  return l.lights;
}

// The light's direction through the transformation in force, of length 1; false, with a
// note, when it has no length.
bool light_direction(SFNode* n, const char* type, double* d) {
  transform_direction(*written_transformation, field::triple(n, "direction"), d);
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(len > 0) || !std::isfinite(len)) {
    if (verbose) err("Warning: ", type, " direction has no length; the light is left out\n");
    return false;
  }
  for (int i = 0; i < 3; ++i) d[i] /= len;
  return true;
}

// The text of a DirectionalLight (without indentation), or empty; its ambient light is
// added to `ambient`.
std::string directional_text(SFNode* n, double* ambient) {
  Light l;
  double d[3];
  if (!read_light(n, "DirectionalLight", l) || !light_direction(n, "DirectionalLight", d) ||
      !use_light(l, ambient))
    return {};
  const double* c = l.colour;
  const Matrix& M = *written_transformation;
  double o[3] = {M.at(0, 3), M.at(1, 3), M.at(2, 3)};
  double from[3] = {o[0] - FAR_AWAY * d[0], o[1] - FAR_AWAY * d[1], o[2] - FAR_AWAY * d[2]};
  Msg m;
  m << "light_source { <";
  triple(m, from) << ">, rgb <";
  triple(m, c) << "> parallel point_at <";
  triple(m, o) << '>' << light_end();
  return std::move(m.text);
}

// Attenuation as POV-Ray's fading. With A = max(a0, 1) (the max( , 1) keeps VRML's light
// at full strength near the light), VRML's factor is 1 / (A (1 + h(r))) with
// h(r) = (a1 r + a2 r^2) / A, and POV-Ray's, with the colour scaled by 1 / (2A), is
// 1 / (A (1 + (r / f)^p)). f is the distance where h is 1 (the light at half strength)
// and p the slope of log h there, between 1 and 2: exact for a linear or a quadratic
// attenuation alone. Returns the colour's factor; `fade` is false without fading.
double fading(SFNode* n, const char* type, bool& fade, double& distance, double& power) {
  const double* a = field::triple(n, "attenuation");
  double a0 = in_range(a[0], 0, HUGE_VAL, type, "attenuation"),
         a1 = in_range(a[1], 0, HUGE_VAL, type, "attenuation"),
         a2 = in_range(a[2], 0, HUGE_VAL, type, "attenuation");
  double A = std::max(a0, 1.0);
  fade = a1 > 0 || a2 > 0;
  if (!fade) return 1 / A;
  distance = 2 * A / (a1 + std::sqrt(a1 * a1 + 4 * a2 * A));
  power = (a1 + 2 * a2 * distance) / (a1 + a2 * distance);
  return 1 / (2 * A);
}

// The location through the transformation in force, the colour scaled by the fading,
// and a note about the radius; false when the light gives no light.
bool point_source(SFNode* n, const char* type, double* at, double* colour, Msg& fade_text) {
  Light l;
  if (!read_light(n, type, l)) return false;
  double radius = field::number(n, "radius");
  if (!(radius > 0)) {
    if (verbose)
      err("Warning: ", type, " radius ", radius, " lights nothing; the light is left out\n");
    return false;
  }
  if (!use_light(l, ambient_sum)) return false;
  if (verbose)
    err("Warning: ", type, " radius not converted: POV-Ray's lights reach any distance\n");
  transform_point(*written_transformation, field::triple(n, "location"), at);
  bool fade;
  double distance, power;
  double k = fading(n, type, fade, distance, power);
  for (int i = 0; i < 3; ++i) colour[i] = l.colour[i] * k;
  if (fade) fade_text << " fade_distance " << distance << " fade_power " << power;
  return true;
}

// With -a, whether a light has driven fields: it is then written in its own coordinates
// with POV-Ray expressions, followed by its placement.
bool driven_light(SFNode* n) {
  if (!animated()) return false;
  for (const char* f : {"color", "intensity", "location", "direction"})
    if (driven_value(n, f)) return true;
  return false;
}

// A field of a driven light: its value's name or the file's value; a colour or intensity
// held to 0..1.
std::string light_value(SFNode* n, const char* field) {
  const char* v = driven_value(n, field);
  Msg m;
  bool unit = is(field, "color") || is(field, "intensity");
  if (v && is(field, "intensity"))
    m << "min(max(" << v << ", 0), 1)";
  else if (v && unit)
    m << "<min(max(" << v << ".x, 0), 1), min(max(" << v << ".y, 0), 1), min(max(" << v
      << ".z, 0), 1)>";
  else if (v)
    m << v;
  else if (is(field, "intensity"))
    m << std::clamp(field::number(n, field), 0.0, 1.0);
  else {
    double c[3];
    const double* given = field::triple(n, field);
    if (unit)
      clamp_colour(given, c);
    else
      std::copy(given, given + 3, c);
    triple(m << '<', c) << '>';
  }
  return std::move(m.text);
}

// The light's colour, scaled by k, and its placement: the transformation in force.
std::string driven_colour(SFNode* n, double k) {
  Msg m;
  m << "rgb " << light_value(n, "color") << " * " << light_value(n, "intensity") << " * " << k;
  return std::move(m.text);
}
std::string placement() {
  PovStream text;
  text.open_memory();
  text << ' ' << written_transformation;
  return text.text();
}

// A driven light's text; false when it gives no light in the still's terms (off, or no
// radius), as the light that is not driven.
std::string driven_light_text(SFNode* n, const char* type, double* ambient) {
  Light l;
  if (!read_light(n, type, l)) return {};
  use_light(l, ambient);
  Msg m;
  if (is(type, "DirectionalLight")) {
    std::string d = light_value(n, "direction");
    m << "light_source { -" << FAR_AWAY << " * (vlength(" << d << ") = 0 ? <0,0,-1> : vnormalize("
      << d << ")), " << driven_colour(n, 1) << " parallel point_at <0,0,0>";
    m << placement() << light_end();
    return std::move(m.text);
  }
  if (!(field::number(n, "radius") > 0)) return {};
  bool fade;
  double distance, power;
  double k = fading(n, type, fade, distance, power);
  std::string at = light_value(n, "location");
  m << "light_source { " << at << ", " << driven_colour(n, k);
  if (is(type, "SpotLight")) {
    double cut_off = std::clamp(field::number(n, "cutOffAngle"), 0.0, HALF_PI);
    double beam = std::clamp(field::number(n, "beamWidth"), 0.0, HALF_PI);
    std::string d = light_value(n, "direction");
    m << " spotlight point_at " << at << " + (vlength(" << d << ") = 0 ? <0,0,-1> : " << d
      << ") radius " << DEGREES * std::min(beam, cut_off) << " falloff " << DEGREES * cut_off
      << " tightness 0";
  }
  if (fade) m << " fade_distance " << distance << " fade_power " << power;
  m << placement() << light_end();
  return std::move(m.text);
}

void add_scene_light(const std::string& text) {
  if (text.empty()) return;
  scene_lights.append(static_cast<size_t>(ii), ' ');
  scene_lights += text;
}

} // namespace

void open_light_scope(SFNode* const* nodes, int count) {
  Level level{scoped.size(), scoped.size(), false, {0, 0, 0}};
  if (!levels.empty()) std::copy(levels.back().ambient, levels.back().ambient + 3, level.ambient);
  for (int i = 0; i < count; ++i) {
    SFNode* n = nodes[i];
    if (!n || node_type(n) != NodeType::DirectionalLight) continue;
    scoped.push_back({n, driven_light(n) ? driven_light_text(n, "DirectionalLight", level.ambient)
                                         : directional_text(n, level.ambient)});
    level.group = level.group || !scoped.back().text.empty();
  }
  for (int i = 0; i < 3; ++i) scoped_ambient[i] = std::max(scoped_ambient[i], level.ambient[i]);
  levels.push_back(level);
  if (!level.group) return;
  // POV-Ray's light groups do not pass their lights on to the groups inside them: each
  // holds every DirectionalLight in force.
  out.blanks(indent) << "light_group {\n";
  indent += ii;
  for (const Scoped& s : scoped)
    if (!s.text.empty()) out.blanks(indent) << s.text;
}

void close_light_scope() {
  Level level = levels.back();
  levels.pop_back();
  scoped.resize(level.first);
  if (!level.group) return;
  out.blanks(indent) << "global_lights on\n";
  indent -= ii;
  out.blanks(indent) << "}\n";
}

void do_DirectionalLight(SFNode* node) {
  // A light of the grouping node being written is already at the head of its group.
  if (!levels.empty()) {
    Level& level = levels.back();
    if (level.next < scoped.size() && scoped[level.next].light == node) {
      ++level.next;
      return;
    }
  }
  add_scene_light(driven_light(node) ? driven_light_text(node, "DirectionalLight", ambient_sum)
                                     : directional_text(node, ambient_sum));
}

void do_PointLight(SFNode* node) {
  if (driven_light(node))
    return add_scene_light(driven_light_text(node, "PointLight", ambient_sum));
  double at[3], c[3];
  Msg fade;
  if (!point_source(node, "PointLight", at, c, fade)) return;
  Msg m;
  m << "light_source { <";
  triple(m, at) << ">, rgb <";
  triple(m, c) << '>' << fade.text << light_end();
  add_scene_light(m.text);
}

void do_SpotLight(SFNode* node) {
  if (!field::flag(node, "on")) return;
  if (driven_light(node)) return add_scene_light(driven_light_text(node, "SpotLight", ambient_sum));
  double cut_off =
      in_range(field::number(node, "cutOffAngle"), 0, HALF_PI, "SpotLight", "cutOffAngle");
  double beam = in_range(field::number(node, "beamWidth"), 0, HALF_PI, "SpotLight", "beamWidth");
  if (!(cut_off > 0)) {
    if (verbose) err("Warning: SpotLight cutOffAngle 0 lights nothing; the light is left out\n");
    return;
  }
  double at[3], c[3], d[3];
  Msg fade;
  if (!light_direction(node, "SpotLight", d) || !point_source(node, "SpotLight", at, c, fade))
    return;
  double aim[3] = {at[0] + d[0], at[1] + d[1], at[2] + d[2]};
  // A beam wider than the cut-off angle lights the whole cone at full strength.
  Msg m;
  m << "light_source { <";
  triple(m, at) << ">, rgb <";
  triple(m, c) << "> spotlight point_at <";
  triple(m, aim) << "> radius " << DEGREES * std::min(beam, cut_off) << " falloff "
                 << DEGREES * cut_off << " tightness 0" << fade.text << light_end();
  add_scene_light(m.text);
}

void do_NavigationInfo(SFNode* node) {
  if (navigation_headlight < 0) navigation_headlight = field::flag(node, "headlight");
}

void reset_lights() {
  scoped.clear();
  levels.clear();
  scene_lights.clear();
  std::fill(ambient_sum, ambient_sum + 3, 0.0);
  std::fill(scoped_ambient, scoped_ambient + 3, 0.0);
  navigation_headlight = -1;
  light_places.clear();
}

void set_light_locations(std::vector<std::array<double, 3>> places) {
  light_places = std::move(places);
  // A light at a place beyond the numbers is in no box.
  std::erase_if(light_places, [](const std::array<double, 3>& p) {
    return !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]);
  });
  std::sort(light_places.begin(), light_places.end());
}

bool has_light_locations() { return !light_places.empty(); }

bool holds_light(const double* lo, const double* hi) {
  // The places from lo's x on, until one lies beyond hi's.
  const std::array<double, 3> from{lo[0], -HUGE_VAL, -HUGE_VAL};
  for (auto p = std::lower_bound(light_places.begin(), light_places.end(), from);
       p != light_places.end() && (*p)[0] <= hi[0]; ++p)
    if ((*p)[1] >= lo[1] && (*p)[1] <= hi[1] && (*p)[2] >= lo[2] && (*p)[2] <= hi[2]) return true;
  return false;
}

void write_scene_lights() { out << scene_lights; }

bool has_scene_lights() { return !scene_lights.empty(); }

bool headlight_wanted() { return headlight_given || navigation_headlight != 0; }

void write_ambient_light() {
  double a[3];
  for (int i = 0; i < 3; ++i) a[i] = ambient_sum[i] + scoped_ambient[i];
  out << "global_settings { ambient_light rgb <";
  out.triple(a);
  out << "> }\n";
}
