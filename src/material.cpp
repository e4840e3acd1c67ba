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
// X3D's materials take the same forms: UnlitMaterial is the unlit surface in its
// emissiveColor, TwoSidedMaterial's front is a Material, and PhysicalMaterial is a lit
// surface whose diffuse, ambient, highlight and roughness are worked out from its
// metallic and roughness (physical_material).
#include "material.h"

#include <algorithm>
#include <cmath>

#include "animation.h"
#include "pov.h"
#include "texture.h"

const char* const unlit_finish = "finish { ambient 0 diffuse 0 emission 1 }";

namespace {

enum class Kind { none, unlit, lit };

// The surface of the Shape being written.
struct Surface {
  Kind kind = Kind::none;
  double diffuse[3], emissive[3], specular[3];
  double ambient, shininess, transparency;
  double diffuse_factor = 1; // POV-Ray's diffuse: 1 but for a PhysicalMaterial's metal
  double highlight = 1;      // POV-Ray's roughness of the highlight
  bool textured = false;     // an image is mapped onto the surface
  TextureImage image;        // ... this one
  std::string transform;     // the pigment's transformation by the TextureTransform
};
Surface surface;

SFColor white_colour = [] {
  SFColor c;
  c.type = SFCOLOR;
  c.value[0] = c.value[1] = c.value[2] = 1;
  return c;
}();

constexpr double EMISSIVE_FLOOR = 0.001;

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

// "pigment { rgb <r,g,b> }", or with the transparency t "pigment { rgbt <r,g,b,t> }".
void colour_pigment(std::string& s, const double* rgb, double t) {
  s += t == 0 ? "pigment { rgb <" : "pigment { rgbt <";
  append_triple(s, rgb);
  if (t != 0) {
    s += ',';
    append_number(s, t);
  }
  s += "> }";
}

// The pigment of the textured surface, whose material (or Color node's) colour is rgb
// (clamped) and transparency t. A colour image takes the place of the colour; a grey one
// is its intensity times the colour, the image's grey levels mapped onto black .. rgb; an image's
// alpha channel gives its transparency, or else t does.
void image_pigment(std::string& s, const double* rgb, double t) {
  const TextureImage& im = surface.image;
  auto image = [&im](std::string& s, const char* kind, std::string_view extra) {
    s.append(kind).append(" { ").append(im.keyword).append(" ").append(im.file);
    s.append(extra).append(" interpolate 2");
    if (im.once) s += " once";
    s += " }";
  };
  auto colour_map = [rgb](std::string& s, double t) {
    s += " color_map { [0 rgbt <0,0,0,";
    append_number(s, t);
    s += ">] [1 rgbt <";
    append_triple(s, rgb);
    s += ',';
    append_number(s, t);
    s += ">] }";
  };
  s += "pigment { uv_mapping ";
  // Unlit, a grey image is drawn as it is, or times a Color node's colour.
  const bool white = rgb[0] == 1 && rgb[1] == 1 && rgb[2] == 1;
  if (!im.grey || (surface.kind != Kind::lit && white)) {
    std::string transmit;
    if (t != 0 && !im.alpha) {
      transmit = " transmit all ";
      append_number(transmit, t);
    }
    image(s, "image_map", transmit);
  } else if (!im.alpha) {
    image(s, "image_pattern", "");
    colour_map(s, t);
  } else {
    // The alpha channel chooses between the coloured surface and the clear one: with
    // use_alpha the pattern is the image's transparency, 1 - alpha.
    image(s, "image_pattern", " use_alpha");
    s += " pigment_map { [0 ";
    image(s, "image_pattern", "");
    colour_map(s, 0);
    s += "] [1 rgbt <0,0,0,1>] }";
  }
  s += surface.transform;
  s += " }";
}

// The roughness of VRML's highlight exponent shininess x 128 (1000 for shininess 0).
double shininess_roughness(double shininess) { return 1 / std::max(128 * shininess, 0.001); }

// The pigment and finish of a lit surface of colour rgb and transparency t. A highlight
// colour that white and the pigment cannot mix is a clear texture layer of its own, over
// the surface's: metallic 1 gives the highlight that layer's pigment colour. True for the
// two layers.
bool lit_text(std::string& s, const double* rgb, double t) {
  const Surface& m = surface;
  double p[3], e[3], colour[3];
  clamp_colour(rgb, colour);
  // A colour image is the pigment: the emission and the highlight's tint are worked out
  // for a white one.
  const bool white = m.textured && !m.image.grey;
  for (int i = 0; i < 3; ++i) p[i] = white ? 1 : colour[i];
  bool glows = false;
  for (int i = 0; i < 3; ++i) {
    if (m.emissive[i] > 0 && p[i] == 0) p[i] = EMISSIVE_FLOOR;
    e[i] = m.emissive[i] > 0 ? m.emissive[i] / p[i] : 0;
    glows = glows || e[i] > 0;
  }
  double strength, metallic;
  bool layered = !fit_highlight(m.specular, p, strength, metallic);
  if (layered) s += "texture { ";
  if (m.textured) {
    image_pigment(s, p, t);
    s += " finish {";
  } else {
    colour_pigment(s, p, t);
    s += " finish {";
  }
  if (glows) {
    s += " emission rgb <";
    append_triple(s, e);
    s += '>';
  }
  s += " ambient ";
  append_number(s, m.ambient);
  s += " diffuse ";
  append_number(s, m.diffuse_factor);
  if (!layered && strength > 0) {
    s += " specular ";
    append_number(s, strength);
    s += " roughness ";
    append_number(s, m.highlight);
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
    append_number(s, m.highlight);
    s += " metallic 1 } }";
  }
  return layered;
}

// The material text of an object of colour rgb, with the transparency t, or the
// surface's where t is below 0; true when it is two texture layers.
bool material_text(std::string& s, const double* rgb, double t = -1) {
  s.clear();
  if (t < 0) t = surface.kind == Kind::none ? 0 : surface.transparency;
  switch (surface.kind) {
  case Kind::none: colour_pigment(s, rgb, t); return false;
  case Kind::unlit:
    if (surface.textured)
      image_pigment(s, rgb, t);
    else
      colour_pigment(s, rgb, t);
    s += ' ';
    s += unlit_finish;
    return false;
  case Kind::lit: return lit_text(s, rgb, t);
  }
  return false;
}

// With -a, a Material with driven fields: its pigment and finish worked out by POV-Ray
// at each clock. (Objects in a Color node's colours, and textured ones, keep the still's.)
void animated_material(SFNode* node) {
  static const char* const fields[] = {"diffuseColor",     "emissiveColor", "specularColor",
                                       "ambientIntensity", "shininess",     "transparency"};
  const Surface& m = surface;
  bool moves = false;
  for (const char* f : fields) moves = moves || driven_value(node, f);
  if (!moves || m.textured) return;
  const double* given[] = {m.diffuse, m.emissive, m.specular};
  const double numbers[] = {m.ambient, m.shininess, m.transparency};
  std::string text = "Quarzel_material(";
  for (int k = 0; k < 6; ++k) {
    if (k) text += ", ";
    if (const char* name = driven_value(node, fields[k])) {
      text += name;
    } else if (k < 3) {
      text += '<';
      append_triple(text, given[k]);
      text += '>';
    } else {
      append_number(text, numbers[k - 3]);
    }
  }
  finish = text + ")";
}

// The surface's transparency, and the writer's.
void set_transparency(double t) {
  surface.transparency = t;
  use_transparency = t != 0;
  if (use_transparency) transparency = t;
}

// The unlit surface of the colour `colour` (that of lines and points too) and the
// transparency t.
void unlit_surface(SFColor* colour, double t) {
  surface.kind = Kind::unlit;
  set_transparency(t);
  emissiveColor = colour;
  double c[3];
  clamp_colour(colour->value, c);
  material_text(finish, c);
}

// X3D's UnlitMaterial: its emissiveColor alone, whatever the lights (a Color node's colours
// take its place, as they take the diffuse colour's of a lit one).
void unlit_material(SFNode* node) {
  unlit_surface(
      field_value<SFColor>(node, "emissiveColor"),
      in_range(field::number(node, "transparency"), 0, 1, node->type_name, "transparency"));
}

// X3D's TwoSidedMaterial: its front material, whose fields are a Material's, on both sides.
void two_sided_material(SFNode* node) {
  if (verbose && field::flag(node, "separateBackColor"))
    err("Note: TwoSidedMaterial's back colours are left out; both sides take the front's\n");
  do_Material(node);
}

// POV-Ray's roughness of a physically based roughness r: the microfacets' spread r^2 as the
// highlight exponent 2 / r^4 - 2 that comes closest to it, of which POV-Ray's roughness is
// the inverse; held to 0.0005 .. 1 (a roughness of 1 would have no highlight to speak of).
double physical_roughness(double r) {
  const double r4 = r * r * r * r;
  return r4 >= 2.0 / 3 ? 1 : std::max(0.0005, r4 / (2 - 2 * r4));
}

// X3D's PhysicalMaterial as the closest finish: the pigment is baseColor; a metal
// (metallic 1) has no diffuse light, only its highlight, tinted by its colour, and a
// dielectric (metallic 0) reflects 4% of the light white in its highlight, the rest in its
// diffuse colour, so that diffuse and ambient are 1 - metallic and the highlight's colour is
// 0.04 (1 - metallic) white + metallic x baseColor; roughness sets the highlight's spread.
void physical_material(SFNode* node) {
  Surface& m = surface;
  const char* type = node->type_name;
  m.kind = Kind::lit;
  clamp_colour(field::triple(node, "baseColor"), m.diffuse);
  clamp_colour(field::triple(node, "emissiveColor"), m.emissive);
  const double metal = in_range(field::number(node, "metallic"), 0, 1, type, "metallic");
  const double rough = in_range(field::number(node, "roughness"), 0, 1, type, "roughness");
  for (int i = 0; i < 3; ++i) m.specular[i] = 0.04 * (1 - metal) + metal * m.diffuse[i];
  m.ambient = m.diffuse_factor = 1 - metal;
  m.highlight = physical_roughness(rough);
  set_transparency(in_range(field::number(node, "transparency"), 0, 1, type, "transparency"));
  emissiveColor = field_value<SFColor>(node, "emissiveColor");
  material_text(finish, m.diffuse);
}

// The material nodes an Appearance may hold (X3D's beside VRML's Material), each with its
// reader; another node in the material field is ignored.
struct MaterialNode {
  const char* type;
  void (*take)(SFNode*);
};
const MaterialNode material_nodes[] = {{"Material", do_Material},
                                       {"PhysicalMaterial", physical_material},
                                       {"TwoSidedMaterial", two_sided_material},
                                       {"UnlitMaterial", unlit_material}};

// The material of an Appearance; false when the Appearance has none.
bool appearance_material(SFNode* appearance) {
  SFNode* material = field::node(appearance, "material");
  if (!material) return false;
  for (const MaterialNode& kind : material_nodes)
    if (std::strcmp(material->type_name, kind.type) == 0) {
      kind.take(material);
      return true;
    }
  return false;
}

// The Appearance's texture, for a geometry that has texture coordinates.
void appearance_texture(SFNode* appearance) {
  surface.textured = false;
  surface.transform.clear();
  SFNode* texture = appearance ? field::node(appearance, "texture") : nullptr;
  if (!texture || !texture_image(texture, surface.image)) return;
  surface.textured = true;
  surface.transform = texture_transform_text(field::node(appearance, "textureTransform"));
}

} // namespace

void reset_material() {
  surface.kind = Kind::none;
  surface.textured = false;
  finish.clear();
  use_transparency = 0;
  emissiveColor = nullptr;
}

void shape_material(SFNode* appearance, bool mapped) {
  if (mapped)
    appearance_texture(appearance);
  else if (verbose && appearance && field::node(appearance, "texture"))
    err("Note: the texture of a Shape whose geometry has no texture coordinates is left out\n");
  if (appearance && appearance_material(appearance)) return;
  unlit_surface(&white_colour, 0);
}

std::string_view coloured_texture(const double* rgb, bool* layered, double transparency) {
  static std::string text, inner;
  const bool two = material_text(inner, rgb, transparency);
  if (layered) *layered = two;
  if (two) return inner;
  text.assign("texture { ").append(inner).append(" }");
  return text;
}

bool shape_textured() { return surface.textured; }
bool texture_keeps_colours() { return surface.textured && surface.image.grey; }

void do_Appearance(SFNode* node) { appearance_material(node); }

void do_Material(SFNode* node) {
  Surface& m = surface;
  const char* type = node->type_name;
  m.kind = Kind::lit;
  clamp_colour(field::triple(node, "diffuseColor"), m.diffuse);
  clamp_colour(field::triple(node, "emissiveColor"), m.emissive);
  clamp_colour(field::triple(node, "specularColor"), m.specular);
  m.ambient = in_range(field::number(node, "ambientIntensity"), 0, 1, type, "ambientIntensity");
  m.shininess = in_range(field::number(node, "shininess"), 0, 1, type, "shininess");
  m.diffuse_factor = 1;
  m.highlight = shininess_roughness(m.shininess);
  set_transparency(in_range(field::number(node, "transparency"), 0, 1, type, "transparency"));
  emissiveColor = static_cast<SFColor*>(find_field(node, "emissiveColor")->value);
  material_text(finish, m.diffuse);
  if (animated()) animated_material(node);
}
