// The texture of a Shape: the image file POV-Ray maps onto it (an ImageTexture's, found
// through its urls, or a PixelTexture's, written as a PNG file beside the POV-Ray file), and
// the TextureTransform as a transformation of the pigment.
#pragma once

#include <string>

struct SFNode;
struct Scene;

// An image for an image_map or image_pattern.
struct TextureImage {
  std::string file;         // the file name as a POV-Ray string: quoted, escaped
  const char* keyword = ""; // its type: "png", "jpeg", ...
  bool grey = false;        // intensity only: it multiplies the diffuse colour
  bool alpha = false;       // an alpha channel: it gives the transparency
  bool once = false;        // repeatS and repeatT both FALSE
};

// A new run: the images met so far are forgotten. pov_name: the POV-Ray file being
// written, beside which PixelTexture images go (null when the text stays in memory), under
// names that replace none of the files the scene was read from nor any image it names.
void reset_textures(const char* pov_name, const Scene& run);

// The image of an Appearance's texture node; false when it draws none: a MovieTexture
// (with a -v note), an empty url list, or an image that cannot be used (after a warning
// naming it, given once per node).
bool texture_image(SFNode* texture, TextureImage& image);

// The image that a url field of the node names (its urls tried in order, resolved against
// the file that holds the node, each image checked to its end), `once` left as it was.
// False when none can be used: `failures` then holds a warning line for each url, naming it
// after `what` ("ImageTexture", "Background frontUrl"). -v names the image used.
bool find_image(SFNode* node, const char* field, const char* what, TextureImage& image,
                std::string& failures);

// The pigment's transformation for a TextureTransform node (" matrix <...>", with its
// leading blank), or "" for none. VRML moves the texture coordinates; POV-Ray moves the
// pigment, so the text is the inverse of the coordinates' transformation.
std::string texture_transform_text(SFNode* transform);
