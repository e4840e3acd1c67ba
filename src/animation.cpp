// Animation (-a): TimeSensors, interpolators and ROUTEs as POV-Ray expressions of clock.
//
// VRML time t is 0 when the file is loaded. A TimeSensor runs from startTime: its
// fraction is fractionalPart((t - startTime) / cycleInterval), 1 at the end of a cycle;
// one that does not loop stops at startTime + cycleInterval (or at stopTime when that is
// above startTime and sooner), one that loops at stopTime when that is above startTime,
// else never. Once it stops its last fraction stays; before it starts, the fields it
// drives keep the values the file gives them. The interpolators are linear between their
// keys and hold their first and last values beyond them: PositionInterpolator and
// ScalarInterpolator in their values, ColorInterpolator in HSV, OrientationInterpolator
// along the shortest arc between orientations.
#include "animation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "keyfiles.h"
#include "pov.h"
#include "scene.h"

bool animate = false;

namespace {

constexpr double FOREVER = std::numeric_limits<double>::infinity();

struct Interpolator;

struct Sensor {
  SFNode* node;
  int id = 0; // its number in the written names; 0 until it drives something
  double start, end, cycle;
  bool loop;
  Sensor* runs_as = this; // the first TimeSensor that runs alike, whose fraction is this one's
  std::vector<Interpolator*> drives; // the interpolators it drives that drive something
  std::vector<double> bounds;        // between the parts of its key files; none without
};

enum class Kind { position, scalar, colour, orientation };

struct InterpolatorKind {
  const char* type_name;
  Kind kind;
  int8_t value_type; // the type of value_changed
};
const InterpolatorKind interpolator_kinds[] = {
    {"PositionInterpolator", Kind::position, SFVEC3F},
    {"ScalarInterpolator", Kind::scalar, SFFLOAT},
    {"ColorInterpolator", Kind::colour, SFCOLOR},
    {"OrientationInterpolator", Kind::orientation, SFROTATION},
};

// An interpolator's value over the fractions [from, to), from the first key's on: at the
// fraction `key` it is `value` (a number, a vector, an HSV colour or a unit quaternion),
// and from there it changes by `rate` for each unit of fraction; an orientation turns
// first about `axis` by `spin` radians for each unit of fraction, then by `value`.
struct Piece {
  double from, to, key;
  double value[4] = {0, 0, 0, 1};
  double rate[3] = {0, 0, 0};
  double axis[3] = {0, 0, 0};
  double spin = 0;
};

struct Interpolator {
  SFNode* node;
  const InterpolatorKind* kind;
  Sensor* sensor = nullptr;
  std::vector<Piece> pieces;  // in order, from -infinity to infinity
  std::vector<size_t> driven; // indices into the driven fields, the first one's name its value's
};

// One driven field: `target`'s field `field`, the interpolator's value.
struct Driven {
  SFNode* target;
  const char* field;
  Interpolator* by;
  std::string name;
  double file[4] = {0, 0, 0, 0}; // the field's value as the file gives it
  nodeField* given = nullptr;    // the field, which may be a default that others share
};

// The fields the writer takes from a driven value.
struct Target {
  const char* type_name;
  const char* fields[6];
};
const Target targets[] = {
    {"Transform", {"translation", "rotation", "scale", "scaleOrientation", "center"}},
    {"Viewpoint", {"position", "orientation", "fieldOfView"}},
    {"PointLight", {"color", "intensity", "location"}},
    {"SpotLight", {"color", "intensity", "location", "direction"}},
    {"DirectionalLight", {"color", "intensity", "direction"}},
    {"Fog", {"color"}},
    {"Material",
     {"diffuseColor", "emissiveColor", "specularColor", "transparency", "shininess",
      "ambientIntensity"}},
};

struct State {
  // By node; the map's elements stay where they are as it grows.
  std::unordered_map<const SFNode*, Sensor> sensors;
  std::unordered_map<const SFNode*, Interpolator> interpolators;
  std::map<std::tuple<double, double, double, bool>, Sensor*> runs; // by start, end, cycle, loop
  std::unordered_set<const SFNode*> refused; // sensors and interpolators left out, once
  std::vector<Driven> driven;
  std::unordered_map<const SFNode*, std::vector<size_t>> by_node; // indices into driven
};
State state;
int frames_declared = 0; // the moving frames and views declared in the walk

const InterpolatorKind* interpolator_kind(const SFNode* n) {
  for (const InterpolatorKind& k : interpolator_kinds)
    if (is(n->type_name, k.type_name)) return &k;
  return nullptr;
}

// The exposedField an event names: NAME, set_NAME or NAME_changed.
std::string field_of_event(const char* event) {
  std::string_view e = event;
  if (e.starts_with("set_")) e.remove_prefix(4);
  if (e.ends_with("_changed")) e.remove_suffix(8);
  return std::string(e);
}

const char* target_field(const SFNode* n, const std::string& field) {
  for (const Target& t : targets) {
    if (!is(n->type_name, t.type_name)) continue;
    for (const char* f : t.fields)
      if (f && field == f) return f;
  }
  return nullptr;
}

void note(const Route& r, const char* why) {
  if (verbose)
    err("Note: ROUTE ", r.from->type_name, ".", r.event_out, " TO ", r.to->type_name, ".",
        r.event_in, " is not animated: ", why, "\n");
}

// The TimeSensor's run, or false (with a warning or a note) when it drives nothing.
bool read_sensor(SFNode* n, Sensor& s, const Route& r) {
  s.node = n;
  s.start = field_value<SFTime>(n, "startTime")->value;
  double stop = field_value<SFTime>(n, "stopTime")->value;
  s.cycle = field_value<SFTime>(n, "cycleInterval")->value;
  s.loop = field::flag(n, "loop");
  if (!(s.cycle > 0)) {
    err("Warning: TimeSensor cycleInterval ", s.cycle,
        " is not above 0; the TimeSensor is left out of the animation\n");
    return false;
  }
  if (!field::flag(n, "enabled")) {
    note(r, "the TimeSensor is not enabled");
    return false;
  }
  bool stops = stop > s.start;
  s.end = s.loop ? (stops ? stop : FOREVER)
                 : (stops ? std::min(stop, s.start + s.cycle) : s.start + s.cycle);
  if (!(s.end > 0)) {
    note(r, "the TimeSensor stops before the file is loaded");
    return false;
  }
  return true;
}

// The number of elements of an interpolator's keyValue.
int value_count(const fieldType* v) {
  switch (v->type) {
  case MFVEC3F: return static_cast<const MFVec3f*>(v)->count;
  case MFFLOAT: return static_cast<const MFFloat*>(v)->count;
  case MFCOLOR: return static_cast<const MFColor*>(v)->count;
  case MFROTATION: return static_cast<const MFRotation*>(v)->count;
  default: return -1;
  }
}

// Whether the interpolator's keys and values make one; a warning when not.
bool check_keys(SFNode* n) {
  auto* key = field::list<MFFloat>(n, "key");
  int values = value_count(find_field(n, "keyValue")->value);
  if (key->count != values) {
    err("Warning: ", n->type_name, " has ", key->count, " keys and ", values,
        " keyValues; it is left out of the animation\n");
    return false;
  }
  if (key->count == 0) {
    if (verbose) err("Note: ", n->type_name, " has no keys; it is left out of the animation\n");
    return false;
  }
  for (int i = 1; i < key->count; ++i)
    if (!(key->values[i] >= key->values[i - 1])) {
      err("Warning: ", n->type_name, " keys are not in order (", key->values[i - 1], " before ",
          key->values[i], "); it is left out of the animation\n");
      return false;
    }
  return true;
}

// A sensor or interpolator met before, or null.
template <typename T> T* find(std::unordered_map<const SFNode*, T>& map, const SFNode* n) {
  auto it = map.find(n);
  return it == map.end() ? nullptr : &it->second;
}

// Pass one: the TimeSensors' fractions into interpolators.
void link_sensors(const Scene& scene) {
  for (const Route& r : scene.routes) {
    const InterpolatorKind* kind = interpolator_kind(r.to);
    if (!kind || !is(r.event_in, "set_fraction")) continue;
    if (!is(r.from->type_name, "TimeSensor") || !is(r.event_out, "fraction_changed")) {
      note(r, "only a TimeSensor's fraction_changed drives an interpolator");
      continue;
    }
    Interpolator* in = find(state.interpolators, r.to);
    if (in && in->sensor) {
      note(r, "the interpolator is driven by an earlier TimeSensor");
      continue;
    }
    if (state.refused.count(r.from) || state.refused.count(r.to)) continue;
    Sensor* s = find(state.sensors, r.from);
    if (!s) {
      Sensor read;
      if (!read_sensor(r.from, read, r)) {
        state.refused.insert(r.from);
        continue;
      }
      s = &state.sensors.emplace(r.from, read).first->second;
      auto run = std::make_tuple(s->start, s->end, s->cycle, s->loop);
      s->runs_as = state.runs.emplace(run, s).first->second;
    }
    if (!in) {
      if (!check_keys(r.to)) {
        state.refused.insert(r.to);
        continue;
      }
      in = &state.interpolators.emplace(r.to, Interpolator{r.to, kind, nullptr, {}, {}})
                .first->second;
    }
    in->sensor = s->runs_as;
  }
}

// Why a ROUTE into a field the writer animates, from something that is not an
// interpolator this module runs, is left out.
const char* unrun_source(const SFNode* from) {
  if (is(from->type_name, "Script")) return "Scripts are not run";
  if (is(from->type_name, "CoordinateInterpolator") || is(from->type_name, "NormalInterpolator"))
    return "CoordinateInterpolator and NormalInterpolator are not animated";
  if (std::string_view(from->type_name).ends_with("Sensor"))
    return "a sensor drives only interpolators, and only a TimeSensor's fraction is run";
  return "its source is not an interpolator";
}

// Pass two: the interpolators' values into the fields they drive.
void link_targets(const Scene& scene) {
  for (const Route& r : scene.routes) {
    if (interpolator_kind(r.to) && is(r.event_in, "set_fraction")) continue; // pass one's
    const char* field = target_field(r.to, field_of_event(r.event_in));
    const InterpolatorKind* kind = interpolator_kind(r.from);
    if (!field) {
      if (is(r.to->type_name, "TimeSensor"))
        note(r, "TimeSensors run on the times the file gives them");
      else if (kind || is(r.from->type_name, "TimeSensor"))
        note(r, "the field it drives is not one that quarzel animates");
      else
        note(r, unrun_source(r.from));
      continue;
    }
    if (!kind || !is(r.event_out, "value_changed")) {
      note(r, kind ? "an interpolator sends value_changed" : unrun_source(r.from));
      continue;
    }
    if (find_field(r.to, field)->value->type != kind->value_type) {
      note(r, "the value and the field differ in type");
      continue;
    }
    Interpolator* in = find(state.interpolators, r.from);
    if (!in || !in->sensor) {
      if (!in || verbose) note(r, "no running TimeSensor drives the interpolator");
      continue;
    }
    std::vector<size_t>& own = state.by_node[r.to];
    bool again = false;
    for (size_t k : own) again = again || is(state.driven[k].field, field);
    if (again) {
      note(r, "the field is driven by an earlier ROUTE");
      continue;
    }
    own.push_back(state.driven.size());
    in->driven.push_back(state.driven.size());
    state.driven.push_back({r.to, field, in, ""});
  }
}

void plan_values(const char* pov_name); // below, with the values' forms

} // namespace

void survey_animation(const Scene& scene, const char* pov_name) {
  state = State();
  frames_declared = 0;
  if (!animate) return;
  link_sensors(scene);
  link_targets(scene);
  plan_values(pov_name);
  if (state.driven.empty() && verbose) err("Note: nothing in the file is animated; no .ini file\n");
}

bool animated() { return !state.driven.empty(); }

const char* driven_value(const SFNode* node, const char* field) {
  if (state.driven.empty()) return nullptr;
  auto it = state.by_node.find(node);
  if (it == state.by_node.end()) return nullptr;
  for (size_t k : it->second)
    if (is(state.driven[k].field, field)) return state.driven[k].name.c_str();
  return nullptr;
}

namespace {

// VRML's rules in POV-Ray's language, written once before the values that use them.
const char* const macros =
    R"(// The animation: VRML's time rules, with clock as the time in seconds since loading.
// The fraction of a TimeSensor at time T (its end already taken) from start S, cycle C.
#macro Quarzel_fraction(T, S, C)
  #local U = (T - S) / C;
  #local F = (U < 1e15 ? U - floor(U) : 0);
  (F = 0 & U > 0 ? 1 : F)
#end
// The RGB colour of <hue in turns, saturation, value>.
#macro Quarzel_rgb(C)
  #local H = (C.x - floor(C.x)) * 6;
  #local I = min(floor(H), 5);
  #local G = H - I;
  #local P = C.z * (1 - C.y);
  #local Q = C.z * (1 - C.y * G);
  #local T = C.z * (1 - C.y * (1 - G));
  #if (I = 0) #local R = <C.z, T, P>;
  #elseif (I = 1) #local R = <Q, C.z, P>;
  #elseif (I = 2) #local R = <P, C.z, T>;
  #elseif (I = 3) #local R = <P, Q, C.z>;
  #elseif (I = 4) #local R = <T, P, C.z>;
  #else #local R = <C.z, P, Q>;
  #end
  R
#end
// A lit Material's pigment and finish, as the writer works them out for the still:
// the pigment is the diffuse colour D, the emission E over it, the highlight white and
// the pigment mixed towards the specular colour S (least squares, both parts at least
// 0), or a clear layer of its own when no such mix reaches S; ambient A, shininess H,
// transparency T.
#macro Quarzel_unit(X) min(max(X, 0), 1) #end
#macro Quarzel_residual(A, B, P, S) vdot(A + B * P - S, A + B * P - S) #end
#macro Quarzel_material(D0, E0, S0, A0, H0, T0)
  #local C = <Quarzel_unit(D0.x), Quarzel_unit(D0.y), Quarzel_unit(D0.z)>;
  #local E = <Quarzel_unit(E0.x), Quarzel_unit(E0.y), Quarzel_unit(E0.z)>;
  #local S = <Quarzel_unit(S0.x), Quarzel_unit(S0.y), Quarzel_unit(S0.z)>;
  #local P = <(E.x > 0 & C.x = 0 ? 0.001 : C.x), (E.y > 0 & C.y = 0 ? 0.001 : C.y),
              (E.z > 0 & C.z = 0 ? 0.001 : C.z)>;
  #local G = <E.x / (P.x > 0 ? P.x : 1), E.y / (P.y > 0 ? P.y : 1), E.z / (P.z > 0 ? P.z : 1)>;
  #local SP = P.x + P.y + P.z;
  #local PP = vdot(P, P);
  #local SS = S.x + S.y + S.z;
  #local PS = vdot(P, S);
  #local Det = 3 * PP - SP * SP;
  #local A = max(0, SS / 3);
  #local B = 0;
  #if (Det > 1e-9 * PP)
    #local A2 = (PP * SS - SP * PS) / Det;
    #local B2 = (3 * PS - SP * SS) / Det;
    #local Tint = max(0, PS / PP);
    #if (A2 >= 0 & B2 >= 0) #local A = A2; #local B = B2;
    #elseif (Quarzel_residual(0, Tint, P, S) < Quarzel_residual(A, 0, P, S))
      #local A = 0;
      #local B = Tint;
    #end
  #end
  #if (B < 1e-9 * A) #local B = 0; #end
  #if (A < 1e-9 * B) #local A = 0; #end
  #local Strength = A + B;
  #local Layered = (Quarzel_residual(A, B, P, S) > 1e-9 * vdot(S, S));
  #local Rough = 1 / max(128 * Quarzel_unit(H0), 0.001);
  #if (Layered) texture { #end
  pigment { rgbt <P.x, P.y, P.z, Quarzel_unit(T0)> }
  finish { emission rgb G ambient Quarzel_unit(A0) diffuse 1
    #if (!Layered & Strength > 0)
      specular Strength roughness Rough metallic (B > 0 ? B / Strength : 0)
    #end
  }
  #if (Layered)
    } texture { pigment { rgbt <S.x, S.y, S.z, 1> }
      finish { ambient 0 diffuse 0 specular 1 roughness Rough metallic 1 } }
  #end
#end
)";

std::string key_folder_name; // where the key files go; empty when they are not written

void quaternion(const double* rotation, double* q) {
  double x = rotation[0], y = rotation[1], z = rotation[2];
  double len = std::sqrt(x * x + y * y + z * z);
  if (!(len > 0) || !std::isfinite(len) || !std::isfinite(rotation[3])) {
    q[0] = q[1] = q[2] = 0, q[3] = 1; // no axis: no rotation
    return;
  }
  double s = std::sin(rotation[3] / 2) / len;
  q[0] = x * s, q[1] = y * s, q[2] = z * s, q[3] = std::cos(rotation[3] / 2);
}

// The product a b of quaternions <x, y, z, w>: the turn b, then a.
void product(const double* a, const double* b, double* r) {
  double x = a[3] * b[0] + b[3] * a[0] + a[1] * b[2] - a[2] * b[1];
  double y = a[3] * b[1] + b[3] * a[1] + a[2] * b[0] - a[0] * b[2];
  double z = a[3] * b[2] + b[3] * a[2] + a[0] * b[1] - a[1] * b[0];
  r[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  r[0] = x, r[1] = y, r[2] = z;
}

Matrix quaternion_matrix(const double* q) {
  double x = q[0], y = q[1], z = q[2], w = q[3];
  Matrix m;
  m.at(0, 0) = 1 - 2 * (y * y + z * z), m.at(0, 1) = 2 * (x * y - z * w);
  m.at(0, 2) = 2 * (x * z + y * w), m.at(1, 0) = 2 * (x * y + z * w);
  m.at(1, 1) = 1 - 2 * (x * x + z * z), m.at(1, 2) = 2 * (y * z - x * w);
  m.at(2, 0) = 2 * (x * z - y * w), m.at(2, 1) = 2 * (y * z + x * w);
  m.at(2, 2) = 1 - 2 * (x * x + y * y);
  return m;
}

void hsv(const double* rgb, double* c) {
  double in[3];
  clamp_colour(rgb, in);
  double r = in[0], g = in[1], b = in[2];
  double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
  double h = 0;
  if (d > 0) {
    if (hi == r)
      h = (g - b) / d;
    else if (hi == g)
      h = 2 + (b - r) / d;
    else
      h = 4 + (r - g) / d;
  }
  c[0] = h / 6 - std::floor(h / 6), c[1] = hi > 0 ? d / hi : 0, c[2] = hi;
}

void rgb_of_hsv(const double* c, double* rgb) {
  double h = (c[0] - std::floor(c[0])) * 6;
  int i = std::min(static_cast<int>(std::floor(h)), 5);
  double g = h - i, v = c[2], p = v * (1 - c[1]), q = v * (1 - c[1] * g),
         t = v * (1 - c[1] * (1 - g));
  const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  std::copy(table[i], table[i] + 3, rgb);
}

// The hue of the first of n colours that has one (0 when all are grey).
double first_hue(const double* rgb, int n) {
  for (int k = 0; k < n; ++k) {
    double c[3];
    hsv(rgb + 3 * k, c);
    if (c[1] > 0) return c[0];
  }
  return 0;
}

// An interpolator's values as it interpolates them, one after the other: positions and
// numbers as they are, colours in HSV, orientations as unit quaternions.
std::vector<double> prepared_values(const Interpolator& in) {
  const fieldType* value = find_field(in.node, "keyValue")->value;
  int n = value_count(value);
  std::vector<double> v;
  double previous[4] = {0, 0, 0, 1};
  for (int i = 0; i < n; ++i) {
    switch (in.kind->kind) {
    case Kind::position: {
      const double* p = static_cast<const MFVec3f*>(value)->values + 3 * i;
      v.insert(v.end(), p, p + 3);
      break;
    }
    case Kind::scalar: v.push_back(static_cast<const MFFloat*>(value)->values[i]); break;
    case Kind::colour: {
      const double* rgb = static_cast<const MFColor*>(value)->values;
      double c[3];
      hsv(rgb + 3 * i, c);
      // A grey has no hue of its own: it takes its neighbour's (the one before it, or
      // for the first keys the first colour after them), so that only the saturation
      // changes on the way; the hue turns the short way round.
      if (c[1] == 0) c[0] = i > 0 ? previous[0] : first_hue(rgb, n);
      if (i > 0) c[0] -= std::round(c[0] - previous[0]);
      std::copy(c, c + 3, previous);
      v.insert(v.end(), c, c + 3);
      break;
    }
    case Kind::orientation: {
      double q[4];
      quaternion(static_cast<const MFRotation*>(value)->values + 4 * i, q);
      // q and -q are the same orientation: the one nearer the last key is the shorter arc.
      double d = q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3];
      if (i > 0 && d < 0)
        for (double& c : q) c = -c;
      std::copy(q, q + 4, previous);
      v.insert(v.end(), q, q + 4);
      break;
    }
    }
  }
  return v;
}

bool holds(const Piece& p) {
  return p.spin == 0 && p.rate[0] == 0 && p.rate[1] == 0 && p.rate[2] == 0;
}

// The way from value a to value b over the keys ka < kb: linear in the values, or along
// the shortest arc between orientations, a turn about one axis before a. A way too steep
// for a number (keys a rounding apart) is a step.
void way(Piece& p, Kind kind, const double* a, const double* b, int width, double ka, double kb) {
  if (kind != Kind::orientation) {
    for (int j = 0; j < width; ++j) p.rate[j] = (b[j] - a[j]) / (kb - ka);
    if (!std::isfinite(p.rate[0] + p.rate[1] + p.rate[2])) std::fill(p.rate, p.rate + 3, 0.0);
    return;
  }
  double inverse[4] = {-a[0], -a[1], -a[2], a[3]}, r[4];
  product(inverse, b, r);
  double half = std::acos(std::min(1.0, r[3]));
  double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  p.spin = 2 * half / (kb - ka);
  if (half < 1e-6 || !(len > 0) || !std::isfinite(p.spin)) {
    p.spin = 0;
    return;
  }
  for (int j = 0; j < 3; ++j) p.axis[j] = r[j] / len;
}

// The interpolator's pieces: before the first key its first value, between keys the way
// from one value to the next, from the last key on its last value. Pieces that hold the
// same value are one. A fraction is never below 0 or above 1: there is no piece before a
// first key at or below 0, and the way to a last key at or above 1 goes on to the end.
void make_pieces(Interpolator& in) {
  auto* key = field::list<MFFloat>(in.node, "key");
  const int n = key->count;
  const double* k = key->values;
  std::vector<double> v = prepared_values(in);
  const int width = static_cast<int>(v.size()) / n;
  auto add = [&in, width](double from, double to, double at, const double* value) -> Piece& {
    Piece p{from, to, at};
    std::copy(value, value + width, p.value);
    std::vector<Piece>& pieces = in.pieces;
    if (!pieces.empty() && holds(pieces.back()) &&
        std::equal(value, value + width, pieces.back().value)) {
      pieces.back().to = to;
      return pieces.back();
    }
    return pieces.emplace_back(p);
  };
  if (k[0] > 0) add(-FOREVER, k[0], k[0], &v[0]);
  for (int i = 0; i + 1 < n; ++i) {
    if (!(k[i] < k[i + 1])) continue;
    const double* a = &v[width * i];
    Piece p{in.pieces.empty() ? -FOREVER : k[i], k[i + 1], k[i]};
    way(p, in.kind->kind, a, a + width, width, k[i], k[i + 1]);
    if (holds(p))
      add(p.from, p.to, k[i], a);
    else
      std::copy(a, a + width, in.pieces.emplace_back(p).value);
  }
  if (k[n - 1] >= 1 && n > 1 && k[n - 2] < k[n - 1] && !holds(in.pieces.back())) {
    in.pieces.back().to = FOREVER;
    return;
  }
  add(in.pieces.empty() ? -FOREVER : k[n - 1], FOREVER, k[n - 1], &v[width * (n - 1)]);
}

// The interpolator's value at fraction f as value_changed sends it (a rotation as axis
// and angle).
void value_at(const Interpolator& in, double f, double* r) {
  auto after = std::upper_bound(in.pieces.begin(), in.pieces.end(), f,
                                [](double x, const Piece& p) { return x < p.from; });
  const Piece& p = *(after == in.pieces.begin() ? after : after - 1);
  double c[4];
  if (in.kind->kind == Kind::orientation) {
    double half = (f - p.key) * p.spin / 2, s = std::sin(half);
    double turn[4] = {p.axis[0] * s, p.axis[1] * s, p.axis[2] * s, std::cos(half)};
    product(p.value, turn, c);
    double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    double angle = 2 * std::atan2(len, c[3]);
    if (!(len > 0)) len = 1, c[1] = 1; // no turn: any axis
    r[0] = c[0] / len, r[1] = c[1] / len, r[2] = c[2] / len, r[3] = angle;
    return;
  }
  for (int j = 0; j < 3; ++j) c[j] = p.value[j] + (f - p.key) * p.rate[j];
  if (in.kind->kind == Kind::colour) return rgb_of_hsv(c, r);
  std::copy(c, c + (in.kind->kind == Kind::scalar ? 1 : 3), r);
}

// The rotation as POV-Ray's rotate <x, y, z> takes it, in degrees: about x, then y, then z.
void euler_degrees(const Matrix& m, double* a) {
  constexpr double DEGREES = 57.29577951308232;
  double c = std::hypot(m.at(0, 0), m.at(1, 0));
  a[1] = std::atan2(-m.at(2, 0), c) * DEGREES;
  if (c > 1e-9) {
    a[0] = std::atan2(m.at(2, 1), m.at(2, 2)) * DEGREES;
    a[2] = std::atan2(m.at(1, 0), m.at(0, 0)) * DEGREES;
  } else {
    a[0] = std::atan2(-m.at(1, 2), m.at(1, 1)) * DEGREES;
    a[2] = 0;
  }
  for (int j = 0; j < 3; ++j)
    if (std::fabs(a[j]) < 1e-9) a[j] = 0;
}

// Angles keep nine digits, so that a turn of many degrees is still exact to a thousandth.
std::string degrees(double v) {
  char b[32];
  return std::string(b, format_number(b, v, 9));
}

// A rotation's matrix as POV-Ray's rotate, followed by a blank; nothing for none.
void write_rotate(PovStream& s, const Matrix& m) {
  double a[3];
  euler_degrees(m, a);
  if (a[0] != 0 || a[1] != 0 || a[2] != 0)
    s << "rotate <" << degrees(a[0]) << ',' << degrees(a[1]) << ',' << degrees(a[2]) << "> ";
}

// The fraction less a piece's key: in a key file, Quarzel_s for the key where its part
// begins.
struct Since {
  std::string fraction;
  double part = -FOREVER;
};
void write_since(PovStream& s, const Since& f, double key) {
  if (key == f.part)
    s << "Quarzel_s";
  else if (key == 0)
    s << f.fraction;
  else
    s << '(' << f.fraction << (key < 0 ? " + " : " - ") << exact(std::fabs(key)) << ')';
}

// A vector, a number, or the start of a colour or a quaternion.
void write_vector(PovStream& s, const double* v, int n) {
  if (n == 1) {
    s << v[0];
    return;
  }
  s << '<';
  for (int i = 0; i < n; ++i) s << (i ? "," : "") << v[i];
  s << '>';
}

// The turn of an orientation's piece at fraction f: about its axis by the spin since the
// key, then by its value. A turn about x, y or z is POV-Ray's rotate about it; about
// another axis, the axis is turned onto x for it and back.
void write_turning(PovStream& s, const Piece& p, const Since& f) {
  s << "transform { ";
  Matrix after = quaternion_matrix(p.value);
  if (p.spin != 0) {
    int along = -1;
    for (int j = 0; j < 3; ++j)
      if (std::fabs(p.axis[j]) == 1) along = j;
    double rate = p.spin * 57.29577951308232, start = 0;
    Matrix onto; // the axis onto x
    if (along >= 0) {
      rate *= p.axis[along];
      const double* q = p.value;
      // A value about the same axis is one turn with it.
      if (q[(along + 1) % 3] == 0 && q[(along + 2) % 3] == 0) {
        start = 2 * std::atan2(q[along], q[3]) * 57.29577951308232;
        after = Matrix();
      }
    } else {
      const double* u = p.axis;
      double v[3] = {-u[1], u[0], 0}; // across u
      if (std::fabs(u[2]) > 0.9) v[0] = 0, v[1] = -u[2], v[2] = u[1];
      double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (double& c : v) c /= lv;
      double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                     u[0] * v[1] - u[1] * v[0]};
      for (int c = 0; c < 3; ++c) onto.at(0, c) = u[c], onto.at(1, c) = v[c], onto.at(2, c) = w[c];
      write_rotate(s, onto);
      Matrix back;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) back.at(r, c) = onto.at(c, r);
      after = multiply(after, back);
    }
    s << "rotate "
      << "xyz"[std::max(along, 0)] << "*(";
    if (start != 0) s << degrees(start) << " + ";
    write_since(s, f, p.key);
    s << " * " << degrees(rate) << ") ";
  }
  write_rotate(s, after);
  s << '}';
}

// The value of a piece at fraction f.
void write_piece(PovStream& s, const Interpolator& in, const Piece& p, const Since& f) {
  if (in.kind->kind == Kind::orientation) return write_turning(s, p, f);
  int width = in.kind->kind == Kind::scalar ? 1 : 3;
  write_vector(s, p.value, width);
  if (holds(p)) return;
  s << " + ";
  write_since(s, f, p.key);
  s << " * ";
  write_vector(s, p.rate, width);
}

// The value of an interpolator for the fractions of [lo, hi), declared under the name of
// the first field it drives: the pieces there, behind tests of the fraction; then in RGB
// for a colour, and under the names of the other fields it drives. For a finite lo (a
// key file's part), Quarzel_s is declared as the fraction less lo.
void write_interpolation(PovStream& s, const Interpolator& in, double lo, double hi) {
  const Since f{"Quarzel_f" + std::to_string(in.sensor->id), lo};
  const std::string& name = state.driven[in.driven[0]].name;
  auto first = std::partition_point(in.pieces.begin(), in.pieces.end(),
                                    [lo](const Piece& p) { return p.to <= lo; });
  auto end =
      std::partition_point(first, in.pieces.end(), [hi](const Piece& p) { return p.from < hi; });
  for (auto p = first; p != end; ++p) {
    if (end - first > 1) {
      s << (p == first ? "#if (" : p + 1 == end ? "#else" : "#elseif (");
      if (p + 1 != end) s << f.fraction << " < " << exact(p->to) << ')';
      s << ' ';
    }
    s << "#declare " << name << " = ";
    write_piece(s, in, *p, f);
    s << ";\n";
  }
  if (end - first > 1) s << "#end\n";
  if (in.kind->kind == Kind::colour)
    s << "#declare " << name << " = Quarzel_rgb(" << name << ");\n";
  for (size_t k = 1; k < in.driven.size(); ++k)
    s << "#declare " << state.driven[in.driven[k]].name << " = " << name << ";\n";
}

// The numbers of a field's value: a number, three, or a rotation's four.
double* numbers_of(fieldType* v, int& n) {
  switch (v->type) {
  case SFFLOAT: n = 1; return &static_cast<SFFloat*>(v)->value;
  case SFROTATION: n = 4; return static_cast<SFRotation*>(v)->value;
  default: n = 3; return static_cast<SFVec3f*>(v)->value;
  }
}

// A field's value in the form the driven value takes (rotations as transforms).
void write_value(PovStream& s, int8_t type, const double* v) {
  if (type != SFROTATION) return write_vector(s, v, type == SFFLOAT ? 1 : 3);
  s << "transform { ";
  write_rotate(s, rotation_matrix(v));
  s << '}';
}

void write_file_value(SFNode* node, const char* field) {
  fieldType* v = find_field(node, field)->value;
  int n;
  write_value(out, v->type, numbers_of(v, n));
}

// The driven fields' values: those the file gives them, or, as the fields hold them
// during the walk, those at clock 0.
void write_fixed_values(PovStream& s, const Sensor& sensor, bool file) {
  for (const Interpolator* in : sensor.drives)
    for (size_t k : in->driven) {
      const Driven& d = state.driven[k];
      int n;
      fieldType* v = find_field(d.target, d.field)->value;
      s << "#declare " << d.name << " = ";
      write_value(s, v->type, file ? d.file : numbers_of(v, n));
      s << ";\n";
    }
}

void write_sensor(Sensor& s) {
  out << "// TimeSensor " << s.id << ": from " << exact(s.start) << " s, cycles of "
      << exact(s.cycle) << " s" << (s.loop ? ", looping" : "");
  if (s.end < FOREVER) out << ", until " << exact(s.end) << " s";
  if (!s.bounds.empty())
    out << "; its keys by part of its fraction in " << key_folder_name << "/t" << s.id << "_N.inc";
  out << "\n#declare Quarzel_f" << s.id << " = Quarzel_fraction(";
  if (s.end < FOREVER)
    out << "min(clock, " << exact(s.end) << ")";
  else
    out << "clock";
  out << ", " << exact(s.start) << ", " << exact(s.cycle) << ");\n";
}

// A TimeSensor's values: all its keys here, or those of the part its fraction is in from
// the part's key file, and here the values at clock 0.
void write_sensor_values(Sensor& s) {
  write_sensor(s);
  if (!s.bounds.empty()) {
    out << "#if (clock = 0)\n";
    write_fixed_values(out, s, false);
    out << "#else\n";
    write_key_include(out, key_folder_name, s.id, "Quarzel_f" + std::to_string(s.id), s.start,
                      s.bounds);
    out << "#end\n";
    return;
  }
  out << "#if (clock >= " << exact(s.start) << ")\n";
  for (const Interpolator* in : s.drives) {
    out << "// " << in->kind->type_name << ':';
    for (size_t k : in->driven)
      out << (k == in->driven[0] ? " " : ", ") << state.driven[k].target->type_name << ' '
          << state.driven[k].field;
    out << '\n';
    write_interpolation(out, *in, -FOREVER, FOREVER);
  }
  out << "#else\n";
  write_fixed_values(out, s, true);
  out << "#end\n";
}

// The rules of the Quarzel_ macros, for the one time the writer works out itself.
double fraction_at_load(const Sensor& s) {
  double u = -s.start / s.cycle;
  double f = u < 1e15 ? u - std::floor(u) : 0;
  return f == 0 && u > 0 ? 1 : f;
}

// For the walk, the driven fields take their values at clock 0 in the node records, so
// that what the writer works out itself (the framing of -f, Billboards, culling, the
// shadows of Shapes around lights) is the scene at clock 0; the file's values are kept
// for before a sensor starts, and its records put back once the file is written.
void hold_time_zero() {
  for (Driven& d : state.driven) {
    d.given = find_field(d.target, d.field);
    int n;
    const double* v = numbers_of(d.given->value, n);
    std::copy(v, v + n, d.file);
    // A field of its own: the default of a field the file leaves out is one field of
    // every node that leaves it out.
    auto* own = arena().make<nodeField>(nodeField{d.given->name, field_copy(d.given->value)});
    d.target->fields.replace(own); // find_field leaves the field it found current
    if (d.by->sensor->start <= 0)
      value_at(*d.by, fraction_at_load(*d.by->sensor), numbers_of(own->value, n));
  }
}

// The names of the driven values and of the sensors, in the order of the fields, and
// the interpolators' pieces; the key files' parts of a sensor whose interpolators hold
// many keys.
void plan_values(const char* pov_name) {
  key_folder_name = key_folder(pov_name);
  int sensors = 0;
  for (size_t k = 0; k < state.driven.size(); ++k) {
    Driven& d = state.driven[k];
    d.name = "Quarzel_v" + std::to_string(k + 1);
    Interpolator& in = *d.by;
    if (in.sensor->id == 0) in.sensor->id = ++sensors;
    if (in.driven[0] != k) continue;
    make_pieces(in);
    in.sensor->drives.push_back(&in);
  }
  hold_time_zero();
  if (key_folder_name.empty()) return;
  for (auto& [node, s] : state.sensors) {
    if (s.runs_as != &s || s.drives.empty()) continue;
    std::vector<double> starts;
    for (const Interpolator* in : s.drives)
      for (size_t j = 1; j < in->pieces.size(); ++j) starts.push_back(in->pieces[j].from);
    s.bounds = part_bounds(std::move(starts), s.drives.size());
  }
}

} // namespace

void restore_file_values() {
  for (Driven& d : state.driven)
    if (d.given) {
      find_field(d.target, d.field);
      d.target->fields.replace(d.given);
    }
}

void write_animation_values() {
  if (state.driven.empty()) return;
  out << macros;
  std::vector<Sensor*> sensors;
  for (const Driven& d : state.driven)
    if (static_cast<int>(sensors.size()) < d.by->sensor->id) sensors.push_back(d.by->sensor);
  for (const Sensor* s : sensors)
    if (!s->bounds.empty()) {
      out << key_part_macro;
      break;
    }
  out << '\n';
  for (Sensor* s : sensors) write_sensor_values(*s);
  out << '\n';
}

bool write_key_files(const Scene& scene, const char* pov_name) {
  for (auto& [node, s] : state.sensors) {
    if (s.bounds.empty()) continue;
    for (int part = 0; part <= static_cast<int>(s.bounds.size()) + 1; ++part) {
      std::string name = key_file(key_folder_name, s.id, part);
      PovStream file;
      if (!open_key_file(file, scene, pov_name, name)) return false;
      file << "// TimeSensor " << s.id << " of " << pov_name << ": ";
      if (part == 0) {
        file << "before it starts\n";
        write_fixed_values(file, s, true);
      } else {
        double lo = part == 1 ? -FOREVER : s.bounds[part - 2];
        double hi = part > static_cast<int>(s.bounds.size()) ? FOREVER : s.bounds[part - 1];
        file << "fractions " << (part == 1 ? "up" : "from " + exact(lo)) << " to "
             << (hi < FOREVER ? exact(hi) : "1") << '\n';
        if (part > 1)
          file << "#declare Quarzel_s = Quarzel_f" << s.id << " - " << exact(lo) << ";\n";
        for (const Interpolator* in : s.drives) write_interpolation(file, *in, lo, hi);
      }
      if (!close_key_file(file, name)) return false;
    }
  }
  return true;
}

void write_animated_value(SFNode* node, const char* field) {
  if (const char* name = driven_value(node, field))
    out << name;
  else
    write_file_value(node, field);
}

int next_frame_number() { return ++frames_declared; }

namespace {

bool is_zero(const double* v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

// A rotation field of a moving Transform or Viewpoint, or its inverse: the driven
// transform, else its matrix; followed by a blank.
void write_turn(SFNode* node, const char* field, bool inverse) {
  if (const char* q = driven_value(node, field)) {
    out << "transform { " << q << (inverse ? " inverse } " : " } ");
    return;
  }
  Matrix m = rotation_matrix(field_value<SFRotation>(node, field)->value, inverse);
  out << &m << ' ';
}

// The scale of a moving Transform, each factor kept from 0 so that POV-Ray can invert it.
void write_scale(SFNode* node) {
  if (const char* s = driven_value(node, "scale")) {
    out << "matrix <";
    for (int k = 0; k < 9; ++k) {
      std::string c = std::string(s) + "." + "xyz"[k / 3];
      if (k % 4 == 0)
        out << "(" << c << " < 0 ? min(" << c << ", -1e-9) : max(" << c << ", 1e-9)), ";
      else
        out << "0, ";
    }
    out << "0, 0, 0> ";
    return;
  }
  Matrix m;
  const double* s = field::triple(node, "scale");
  for (int i = 0; i < 3; ++i) m.at(i, i) = s[i] < 0 ? std::min(s[i], -1e-9) : std::max(s[i], 1e-9);
  out << &m << ' ';
}

} // namespace

void write_animated_turn(SFNode* node, const char* field) { write_turn(node, field, false); }

void write_moving_transformation(SFNode* node) {
  // VRML's T C R SR S -SR -C, which POV-Ray applies from the last: the parts that are
  // the identity at every time are left out.
  auto moves = [node](const char* f) { return driven_value(node, f) != nullptr; };
  auto turns = [node, &moves](const char* f) {
    return moves(f) || field_value<SFRotation>(node, f)->value[3] != 0;
  };
  const double* scale = field::triple(node, "scale");
  bool centre = moves("center") || !is_zero(field::triple(node, "center"));
  bool oriented =
      turns("scaleOrientation") && (moves("scale") || scale[0] != scale[1] || scale[1] != scale[2]);
  if (centre) {
    out << "translate -";
    write_animated_value(node, "center");
    out << ' ';
  }
  if (oriented) write_turn(node, "scaleOrientation", true);
  if (moves("scale") || scale[0] != 1 || scale[1] != 1 || scale[2] != 1) write_scale(node);
  if (oriented) write_turn(node, "scaleOrientation", false);
  if (turns("rotation")) write_turn(node, "rotation", false);
  if (centre) {
    out << "translate ";
    write_animated_value(node, "center");
    out << ' ';
  }
  if (moves("translation") || !is_zero(field::triple(node, "translation"))) {
    out << "translate ";
    write_animated_value(node, "translation");
    out << ' ';
  }
}

double animation_length() {
  double looping = 0, stopping = 0;
  for (const Driven& d : state.driven) {
    const Sensor& s = *d.by->sensor;
    if (s.loop)
      looping = std::max(looping, s.cycle);
    else
      stopping = std::max(stopping, s.end);
  }
  return looping > 0 ? looping : stopping;
}

bool animation_loops() {
  for (const Driven& d : state.driven)
    if (d.by->sensor->loop) return true;
  return false;
}

std::string ini_name(const std::string& pov_name) { return with_extension(pov_name, ".ini"); }

std::string ini_text(const std::string& pov_name) {
  constexpr double RATE = 25, MOST_FRAMES = 1e6;
  double length = animation_length();
  bool loops = animation_loops();
  // Frames at 25 a second; a cyclic animation leaves out the last, which is its first.
  double frames = std::round(length * RATE) + (loops ? 0 : 1);
  if (frames > MOST_FRAMES) {
    double shown = (MOST_FRAMES - (loops ? 0 : 1)) / RATE;
    err("Warning: the animation lasts ", length, " s; the .ini file renders its first ", shown,
        " s\n");
    frames = MOST_FRAMES;
    length = shown;
  }
  Msg t;
  t << "; The frames of the animation, 25 a second: povray " << ini_name(pov_name) << "\n"
    << "Input_File_Name=\"" << pov_name << "\"\n"
    << "Initial_Clock=0\n"
    << "Final_Clock=" << exact(length) << "\n"
    << "Initial_Frame=1\n"
    << "Final_Frame=" << static_cast<long long>(std::max(frames, 1.0)) << "\n";
  if (loops) t << "Cyclic_Animation=on\n";
  return t.text;
}
