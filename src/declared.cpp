// The declared form of the file (-d NAME): the objects as one declared union that another
// scene can #include, and the scene around them (camera, lights, sky, global settings)
// between #ifndef (NAME_NO_SCENE) and #end, so that the file also renders on its own.
//
// An included file must not change the including scene's settings: it reads itself as
// POV-Ray 3.7 and gives the includer its own #version back at its end, and its
// global_settings stand in the scene part. "#version version;" opens the file: POV-Ray
// wants a #version before anything else in a scene, and this one keeps whatever version
// is in force, so that it can be saved before the file turns to 3.7.
#include "declared.h"

#include "parts.h"

#include <algorithm>
#include <string_view>

#include "pov.h"

namespace {

// POV-Ray 3.7's reserved words, as its reference lists them, with the few more that
// its parser takes as keywords (image types, mesh_camera and others), in byte order.
// clang-format off
constexpr std::string_view reserved_words[] = {
    "aa_level", "aa_threshold", "abs", "absorption", "accuracy", "acos", "acosh", "adaptive",
    "adc_bailout", "agate", "agate_turb", "albedo", "all", "all_intersections", "alpha", "altitude",
    "always_sample", "ambient", "ambient_light", "angle", "anisotropy", "aoi", "aperture", "append",
    "arc_angle", "area_illumination", "area_light", "array", "asc", "ascii", "asin", "asinh",
    "assumed_gamma", "atan", "atan2", "atand", "atanh", "autostop", "average", "b_spline",
    "background", "bezier_spline", "bicubic_patch", "bitwise_and", "bitwise_or", "bitwise_xor",
    "black_hole", "blob", "blue", "blur_samples", "bokeh", "bounded_by", "box", "boxed", "bozo",
    "break", "brick", "brick_size", "brightness", "brilliance", "bump_map", "bump_size", "bumps",
    "camera", "case", "caustics", "ceil", "cells", "charset", "checker", "chr", "circular",
    "clipped_by", "clock", "clock_delta", "clock_on", "collect", "color", "color_map", "colour",
    "colour_map", "component", "composite", "concat", "cone", "confidence", "conic_sweep",
    "conserve_energy", "contained_by", "control0", "control1", "coords", "cos", "cosh", "count",
    "crackle", "crand", "cube", "cubic", "cubic_spline", "cubic_wave", "cutaway_textures",
    "cylinder", "cylindrical", "datetime", "debug", "declare", "default", "defined", "degrees",
    "density", "density_file", "density_map", "dents", "deprecated", "df3", "difference", "diffuse",
    "dimension_size", "dimensions", "direction", "disc", "dispersion", "dispersion_samples",
    "dist_exp", "distance", "div", "double_illuminate", "dtag", "eccentricity", "else", "elseif",
    "emission", "end", "error", "error_bound", "evaluate", "exp", "expand_thresholds", "exponent",
    "exr", "exterior", "extinction", "face_indices", "facets", "fade_color", "fade_colour",
    "fade_distance", "fade_power", "falloff", "falloff_angle", "false", "fclose", "file_exists",
    "filter", "final_clock", "final_frame", "finish", "fisheye", "flatness", "flip", "floor",
    "focal_point", "fog", "fog_alt", "fog_offset", "fog_type", "fopen", "for", "form",
    "frame_number", "frequency", "fresnel", "function", "gamma", "gather", "gif", "global_lights",
    "global_settings", "gradient", "granite", "gray", "gray_threshold", "green", "hdr",
    "height_field", "hexagon", "hf_gray_16", "hierarchy", "hollow", "hypercomplex", "if", "ifdef",
    "iff", "ifndef", "image_height", "image_map", "image_pattern", "image_width", "importance",
    "include", "initial_clock", "initial_frame", "input_file_name", "inside", "inside_vector",
    "int", "interior", "interior_texture", "internal", "interpolate", "intersection", "intervals",
    "inverse", "ior", "irid", "irid_wavelength", "isosurface", "jitter", "jpeg", "julia",
    "julia_fractal", "lambda", "lathe", "leopard", "light_group", "light_source", "linear_spline",
    "linear_sweep", "ln", "load_file", "local", "location", "log", "look_at", "looks_like",
    "low_error_factor", "macro", "magnet", "major_radius", "mandel", "map_type", "marble",
    "material", "material_map", "matrix", "max", "max_extent", "max_gradient", "max_intersections",
    "max_iteration", "max_sample", "max_trace", "max_trace_level", "maximum_reuse", "media",
    "media_attenuation", "media_interaction", "merge", "mesh", "mesh2", "mesh_camera", "metallic",
    "method", "metric", "min", "min_extent", "minimum_reuse", "mm_per_unit", "mod", "mortar",
    "natural_spline", "nearest_count", "no", "no_bump_scale", "no_image", "no_radiosity",
    "no_reflection", "no_shadow", "noise_generator", "normal", "normal_indices", "normal_map",
    "normal_vectors", "now", "number_of_sides", "number_of_tiles", "number_of_waves", "object",
    "octaves", "off", "offset", "omega", "omnimax", "on", "once", "onion", "open", "orient",
    "orientation", "orthographic", "ovus", "panoramic", "parallel", "parametric", "pass_through",
    "pattern", "pavement", "perspective", "pgm", "phase", "phong", "phong_size", "photons", "pi",
    "pigment", "pigment_map", "pigment_pattern", "planar", "plane", "png", "point_at", "poly",
    "poly_wave", "polygon", "polynomial", "pot", "pow", "ppm", "precision", "precompute",
    "premultiplied", "pretrace_end", "pretrace_start", "prism", "prod", "projected_through", "pwr",
    "quadratic_spline", "quadric", "quartic", "quaternion", "quick_color", "quick_colour",
    "quilted", "radial", "radians", "radiosity", "radius", "rainbow", "ramp_wave", "rand", "range",
    "ratio", "read", "reciprocal", "recursion_limit", "red", "reflection", "reflection_exponent",
    "refraction", "render", "repeat", "rgb", "rgbf", "rgbft", "rgbt", "right", "ripples", "rotate",
    "roughness", "samples", "save_file", "scale", "scallop_wave", "scattering", "seed", "select",
    "shadowless", "sin", "sine_wave", "sinh", "sint16be", "sint16le", "sint32be", "sint32le",
    "sint8", "size", "sky", "sky_sphere", "slice", "slope", "slope_map", "smooth",
    "smooth_triangle", "solid", "sor", "spacing", "specular", "sphere", "sphere_sweep", "spherical",
    "spiral1", "spiral2", "spline", "split_union", "spotlight", "spotted", "sqr", "sqrt", "square",
    "srgb", "srgbf", "srgbft", "srgbt", "statistics", "steps", "str", "strcmp", "strength",
    "strlen", "strlwr", "strupr", "sturm", "substr", "subsurface", "sum", "superellipsoid",
    "switch", "sys", "t", "tan", "tanh", "target", "text", "texture", "texture_list", "texture_map",
    "tga", "thickness", "threshold", "tiff", "tightness", "tile2", "tiles", "tiling", "tolerance",
    "toroidal", "torus", "trace", "transform", "translate", "translucency", "transmit", "triangle",
    "triangle_wave", "triangular", "true", "ttf", "turb_depth", "turbulence", "type", "u",
    "u_steps", "uint16be", "uint16le", "uint8", "ultra_wide_angle", "undef", "union", "up",
    "use_alpha", "use_color", "use_colour", "use_index", "utf8", "uv_indices", "uv_mapping",
    "uv_vectors", "v", "v_steps", "val", "variance", "vaxis_rotate", "vcross", "vdot", "version",
    "vertex_vectors", "vlength", "vnormalize", "vrotate", "vstr", "vturbulence", "warning", "warp",
    "water_level", "waves", "while", "width", "wood", "wrinkles", "write", "x", "xyz", "y", "yes",
    "z",
};
// clang-format on

// A file adds this to NAME for the switch that leaves out the scene.
constexpr std::string_view no_scene = "_NO_SCENE";
// POV-Ray's identifiers are 40 characters long at most.
constexpr size_t longest_identifier = 40;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the file itself declares NAME: the radii of lines and points, the measured text,
// the textures of coloured faces and the includer's version.
bool written_by_us(std::string_view name) {
  if (name == "LR" || name == "PR" || name.starts_with("Quarzel_") || is_part_name(name))
    return true;
  return name.size() > 2 && name.starts_with("t_") &&
         std::all_of(name.begin() + 2, name.end(), is_digit);
}

} // namespace

const char* declared_name_problem(std::string_view name) {
  if (name.empty() || !is_letter(name[0]) || !std::all_of(name.begin(), name.end(), [](char c) {
        return is_letter(c) || is_digit(c) || c == '_';
      }))
    return "is not a POV-Ray identifier (a letter, then letters, digits and underscores)";
  if (name.size() + no_scene.size() > longest_identifier)
    return "is too long: POV-Ray's identifiers have 40 characters at most, and NAME_NO_SCENE "
           "must be one";
  if (std::binary_search(std::begin(reserved_words), std::end(reserved_words), name))
    return "is a POV-Ray reserved word";
  if (written_by_us(name)) return "is a name that quarzel's files declare for themselves";
  return nullptr;
}

bool declaring() { return !declared_name.empty(); }

void write_declared_opening(bool utf8) {
  out << "#version version;\n#local Quarzel_version = version;\n#version 3.7;\n";
  out << "#ifndef (" << declared_name << no_scene << ")\n";
  out << "global_settings { assumed_gamma 2.2";
  if (utf8) out << " charset utf8";
  out << " }\n#end\n";
  if (utf8)
    out << "// Text strings here hold characters beyond ASCII: a scene that includes this file\n"
        << "// needs global_settings { charset utf8 } to show them.\n";
  out << "\n";
}

void write_declared_objects_end(bool scene_lights) {
  out << "}\n\n#ifndef (" << declared_name << no_scene << ")\n";
  if (scene_lights)
    out << "union {\n  object { " << declared_name << " }\n";
  else
    out << "object { " << declared_name << "\n";
}

void write_declared_closing() { out << "#end\n\n#version Quarzel_version;\n"; }
