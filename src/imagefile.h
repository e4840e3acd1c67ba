// Image files: the type of an image from its first bytes, whether it is grey or has an
// alpha channel, and the writing of an SFImage (PixelTexture) as a PNG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class ImageKind { none, png, jpeg, gif, tga, ppm, pgm, bmp, tiff };

struct ImageInfo {
  ImageKind kind = ImageKind::none; // none: not an image POV-Ray reads
  bool grey = false;                // one channel of intensity (with or without alpha)
  bool alpha = false;               // an alpha channel, or a transparent palette entry
};

// The image in the bytes b[0 .. n), which hold the start of a file (or all of it).
ImageInfo sniff_image(const unsigned char* b, size_t n);
// The image in the file at path, read whole: kind none, with `why` saying so, when it
// cannot be read, is no image POV-Ray reads, or is cut short or damaged.
ImageInfo read_image_info(const std::string& path, const char*& why);
// POV-Ray's keyword for the image type ("png", "jpeg", ...).
const char* image_keyword(ImageKind kind);

// Writes width x height pixels of `components` channels (1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA), each pixel one integer with its channels from the high byte down, rows from
// the bottom up as SFImage gives them, to a PNG file. False when it cannot be written.
bool write_png(const std::string& path, int width, int height, int components,
               const int32_t* pixels);
