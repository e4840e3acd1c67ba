// Appearance and Material: VRML's lighting model in POV-Ray's finish.
//
// VRML lights a surface as emissive + sum over the lights of (ambient + diffuse +
// specular), with diffuse = diffuseColor x (N.L) and specular = specularColor x
// (N.H)^(shininess x 128). In POV-Ray's finish every term but the highlight is a factor
// of the pigment, and the highlight is the light's colour, or tinted towards the pigment
// by `metallic`. So:
// - the pigment is the diffuse colour (or a Color node's colour), with `diffuse 1`;
// - `emission` is emissiveColor divided by the pigment, channel by channel; a channel
//   that is 0 in the pigment but glows gets the pigment EMISSIVE_FLOOR, too little to be
//   seen in the diffuse light;
// - `ambient` is the ambientIntensity, which POV-Ray multiplies by the scene's
//   ambient_light, the sum of the lights' ambient contributions;
// - the highlight is `specular` with `roughness` 1/(shininess x 128), and its colour the
//   mix of white and the pigment that `metallic` gives: specularColor = a x white + b x
//   pigment with a, b >= 0, so specular a + b and metallic b / (a + b). A specularColor
//   that no such mix gives is a second, clear texture layer holding the highlight alone.
#include "material.h"

#include <algorithm>
#include <cmath>

#include "pov.h"

const char* const unlit_finish = "finish { ambient 0 diffuse 0 emission 1 }";

namespace {

enum class Kind { none, unlit, lit };

// The surface of the Shape being written.
struct Surface {
  Kind kind = Kind::none;
  double diffuse[3], emissive[3], specular[3];
  double ambient, shininess, transparency;
};
Surface surface;

SFColor white_colour = [] {
  SFColor c;
  c.type = SFCOLOR;
  c.value[0] = c.value[1] = c.value[2] = 1;
  return c;
}();

constexpr double EMISSIVE_FLOOR = 0.001;

// The reader reports colours outside 0 to 1; the writer uses them clamped.
void clamp_colour(const double* in, double* c) {
  for (int i = 0; i < 3; ++i) c[i] = std::isfinite(in[i]) ? std::clamp(in[i], 0.0, 1.0) : 0.0;
}

// The highlight of strength `strength` tinted by `metallic` towards the pigment p that
// comes closest to the specular colour s (least squares, both parts at least 0); false
// when it does not reach s.
bool fit_highlight(const double* s, const double* p, double& strength, double& metallic) {
  double sp = p[0] + p[1] + p[2], pp = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
  double ss = s[0] + s[1] + s[2], ps = p[0] * s[0] + p[1] * s[1] + p[2] * s[2];
  auto residual = [&](double a, double b) {
    double r = 0;
    for (int i = 0; i < 3; ++i) r += (a + b * p[i] - s[i]) * (a + b * p[i] - s[i]);
    return r;
  };
  // A grey pigment tints nothing: white alone then.
  double det = 3 * pp - sp * sp, a = std::max(0.0, ss / 3), b = 0;
  if (det > 1e-9 * pp) {
    double a2 = (pp * ss - sp * ps) / det, b2 = (3 * ps - sp * ss) / det;
    double tint = std::max(0.0, ps / pp);
    if (a2 >= 0 && b2 >= 0) {
      a = a2, b = b2;
    } else if (residual(0, tint) < residual(a, 0)) {
      a = 0, b = tint;
    }
  }
  // Rounding leaves traces of the part that is not there.
  if (b < 1e-9 * a) b = 0;
  if (a < 1e-9 * b) a = 0;
  strength = a + b;
  metallic = strength > 0 ? b / strength : 0;
  return residual(a, b) <= 1e-9 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
}

void append_triple(std::string& s, const double* v) {
  char b[32];
  for (int i = 0; i < 3; ++i) {
    if (i) s += ',';
    s.append(b, format_number(b, v[i]));
  }
}
void append_number(std::string& s, double v) {
  char b[32];
  s.append(b, format_number(b, v));
}

// The roughness of VRML's highlight exponent shininess x 128 (1000 for shininess 0).
double roughness() { return 1 / std::max(128 * surface.shininess, 0.001); }

// The pigment and finish of a lit surface of colour rgb. A highlight colour that white
// and the pigment cannot mix is a clear texture layer of its own, over the surface's:
// metallic 1 gives the highlight that layer's pigment colour. True for the two layers.
bool lit_text(std::string& s, const double* rgb) {
  const Surface& m = surface;
  double p[3], e[3];
  clamp_colour(rgb, p);
  bool glows = false;
  for (int i = 0; i < 3; ++i) {
    if (m.emissive[i] > 0 && p[i] == 0) p[i] = EMISSIVE_FLOOR;
    e[i] = m.emissive[i] > 0 ? m.emissive[i] / p[i] : 0;
    glows = glows || e[i] > 0;
  }
  double strength, metallic;
  bool layered = !fit_highlight(m.specular, p, strength, metallic);
  if (layered) s += "texture { ";
  s += m.transparency == 0 ? "pigment { rgb <" : "pigment { rgbt <";
  append_triple(s, p);
  if (m.transparency != 0) {
    s += ',';
    append_number(s, m.transparency);
  }
  s += "> } finish {";
  if (glows) {
    s += " emission rgb <";
    append_triple(s, e);
    s += '>';
  }
  s += " ambient ";
  append_number(s, m.ambient);
  s += " diffuse 1";
  if (!layered && strength > 0) {
    s += " specular ";
    append_number(s, strength);
    s += " roughness ";
    append_number(s, roughness());
    if (metallic > 0) {
      s += " metallic ";
      append_number(s, metallic);
    }
  }
  s += " }";
  if (layered) {
    s += " } texture { pigment { rgbt <";
    append_triple(s, m.specular);
    s += ",1> } finish { ambient 0 diffuse 0 specular 1 roughness ";
    append_number(s, roughness());
    s += " metallic 1 } }";
  }
  return layered;
}

// The material text of an object of colour rgb; true when it is two texture layers.
bool material_text(std::string& s, const double* rgb) {
  s.clear();
  switch (surface.kind) {
  case Kind::none:
    s += "pigment { rgb <";
    append_triple(s, rgb);
    s += "> }";
    return false;
  case Kind::unlit:
    s += "pigment { rgb <";
    append_triple(s, rgb);
    s += "> } ";
    s += unlit_finish;
    return false;
  case Kind::lit: return lit_text(s, rgb);
  }
  return false;
}

// The Material of an Appearance, and the warning about textures; false when the
// Appearance has no Material.
bool appearance_material(SFNode* appearance) {
  // Only a Material gives a material; another node in its place is ignored.
  SFNode* material = field::node(appearance, "material");
  bool found = material && std::strcmp(material->type_name, "Material") == 0;
  if (found) do_Material(material);
  if (verbose &&
      (field::node(appearance, "texture") || field::node(appearance, "textureTransform")))
    err("Warning: texturing (via Appearance) not currently implemented.\n");
  return found;
}

} // namespace

void reset_material() {
  surface.kind = Kind::none;
  finish.clear();
  use_transparency = 0;
  emissiveColor = nullptr;
}

void shape_material(SFNode* appearance) {
  if (appearance && appearance_material(appearance)) return;
  surface.kind = Kind::unlit;
  emissiveColor = &white_colour;
  material_text(finish, white_colour.value);
}

std::string_view coloured_texture(const double* rgb, bool* layered) {
  static std::string text, inner;
  const bool two = material_text(inner, rgb);
  if (layered) *layered = two;
  if (two) return inner;
  text.assign("texture { ").append(inner).append(" }");
  return text;
}

void do_Appearance(SFNode* node) { appearance_material(node); }

void do_Material(SFNode* node) {
  Surface& m = surface;
  m.kind = Kind::lit;
  clamp_colour(field::triple(node, "diffuseColor"), m.diffuse);
  clamp_colour(field::triple(node, "emissiveColor"), m.emissive);
  clamp_colour(field::triple(node, "specularColor"), m.specular);
  m.ambient =
      in_range(field::number(node, "ambientIntensity"), 0, 1, "Material", "ambientIntensity");
  m.shininess = in_range(field::number(node, "shininess"), 0, 1, "Material", "shininess");
  m.transparency = in_range(field::number(node, "transparency"), 0, 1, "Material", "transparency");
  use_transparency = m.transparency != 0;
  if (use_transparency) transparency = m.transparency;
  emissiveColor = static_cast<SFColor*>(find_field(node, "emissiveColor")->value);
  material_text(finish, m.diffuse);
}
