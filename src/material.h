// The surface of the Shape being written: VRML's lighting model as POV-Ray pigment and
// finish text.
//
// Three states: outside any Shape there is no material (objects get no material text);
// a Shape without a Material is drawn unlit, in white or in its Color node's colours; a
// Material gives a lit surface. The geometry writers read the state through `finish` (the
// material of an object of the Material's own colour: pigment and finish, or two texture
// layers), `coloured_texture` (the texture of an object in a Color node's colour), and
// `emissiveColor` with `unlit_finish` (lines and points, which VRML never lights).
#pragma once

#include <string_view>

struct SFNode;

// The finish of an unlit object: its pigment's colour as it is, whatever the lights.
extern const char* const unlit_finish;

// No Shape: no material text, no colour for lines and points.
void reset_material();
// The material of a Shape from its Appearance (null when it has none): the Appearance's
// Material, or the unlit surface when there is no Material; with the Appearance's texture
// mapped onto it when `mapped` (a geometry that has texture coordinates).
void shape_material(SFNode* appearance, bool mapped);
// Whether the Shape being written has an image mapped onto it: its geometry then gives
// texture coordinates (uv).
bool shape_textured();
// Whether that image is grey, so that it multiplies a Color node's colours (which
// coloured_texture then gives); a colour image takes their place.
bool texture_keeps_colours();

// The texture of an object whose colour is `rgb` (a Color node's colour, which takes the
// place of the diffuse colour) under the current material: "texture { ... }", or two
// texture statements when the highlight needs a layer of its own (then `layered`, when
// given, is set); without a leading or trailing blank. The text stays valid until the
// next call. A `transparency` from 0 on (a ColorRGBA's) takes the place of the
// material's.
std::string_view coloured_texture(const double* rgb, bool* layered = nullptr,
                                  double transparency = -1);
