// Textures: the image checks, the PNG of a PixelTexture, and the texture coordinates of
// the textured Cylinder and Cone, each corner's against the standard's mapping.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "imagefile.h"
#include "parser.h"
#include "pov.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put32(Bytes& b, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(x >> s));
}

void chunk(Bytes& b, const char* type, const Bytes& data) {
  put32(b, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  b.insert(b.end(), body.begin(), body.end());
  put32(b, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A 1 x 1 PNG of colour type `type`, made here by the book.
Bytes png(unsigned char type, int channels) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32(ihdr, 1);
  put32(ihdr, 1);
  ihdr.insert(ihdr.end(), {8, type, 0, 0, 0});
  chunk(b, "IHDR", ihdr);
  Bytes raw(1 + channels, 0x7f);
  raw[0] = 0;
  Bytes packed(64);
  uLongf n = packed.size();
  compress(packed.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(n);
  chunk(b, "IDAT", packed);
  chunk(b, "IEND", {});
  return b;
}

std::string temp(const std::string& name) {
  return testing::TempDir() + "texture_" + std::to_string(::getpid()) + "_" + name;
}

ImageInfo info_of(const Bytes& b, const char*& why) {
  std::string path = temp("image");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  ImageInfo info = read_image_info(path, why);
  std::remove(path.c_str());
  return info;
}

TEST(ImageFile, KindsGreyAndAlphaFromTheFirstBytes) {
  struct Case {
    Bytes bytes;
    ImageKind kind;
    bool grey, alpha;
  };
  Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 8, 1, 2, 3, 4};
  Bytes ppm = {'P', '6', '\n', '#', 'c', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3};
  Bytes pgm = {'P', '5', ' ', '1', ' ', '1', '\n', '2', '5', '5', '\n', 9};
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2c, 0x3b};
  const Case cases[] = {
      {png(2, 3), ImageKind::png, false, false}, {png(0, 1), ImageKind::png, true, false},
      {png(4, 2), ImageKind::png, true, true},   {png(6, 4), ImageKind::png, false, true},
      {tga, ImageKind::tga, false, true},        {ppm, ImageKind::ppm, false, false},
      {pgm, ImageKind::pgm, true, false},        {gif, ImageKind::gif, false, false},
  };
  for (const Case& c : cases) {
    const char* why = nullptr;
    ImageInfo info = info_of(c.bytes, why);
    EXPECT_EQ(info.kind, c.kind) << (why ? why : "");
    EXPECT_EQ(info.grey, c.grey);
    EXPECT_EQ(info.alpha, c.alpha);
  }
}

// POV-Ray stops at an image it cannot read to its end: such files are refused.
TEST(ImageFile, CutOrDamagedFilesAreRefused) {
  Bytes whole = png(2, 3);
  std::vector<Bytes> bad;
  for (size_t n : {size_t(8), size_t(30), whole.size() - 1})
    bad.emplace_back(whole.begin(), whole.begin() + n);
  Bytes flipped = whole;
  flipped[40] ^= 1; // inside IDAT: its checksum fails
  bad.push_back(flipped);
  bad.push_back({0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F'});       // JPEG without its end
  bad.push_back({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2c}); // no trailer
  bad.push_back({'P', '6', ' ', '2', ' ', '2', '\n', '2', '5', '5', '\n', 1, 2, 3}); // 12 due
  // Headers POV-Ray cannot read: the maximum value on the line of the height, the height
  // on a line of its own, no line's end after the maximum value.
  bad.push_back({'P', '6', '\n', '1', ' ', '1', ' ', '2', '5', '5', '\n', 1, 2, 3});
  bad.push_back({'P', '6', '\n', '1', '\n', '1', '\n', '2', '5', '5', '\n', 1, 2, 3});
  bad.push_back({'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', ' ', 1, 2, 3});
  bad.push_back({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0, 1, 2, 3}); // TGA short
  bad.push_back({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  bad.push_back({});
  for (const Bytes& b : bad) {
    const char* why = nullptr;
    EXPECT_EQ(info_of(b, why).kind, ImageKind::none) << b.size();
    EXPECT_NE(why, nullptr);
  }
  const char* why = nullptr;
  EXPECT_EQ(read_image_info(temp("does-not-exist"), why).kind, ImageKind::none);
  EXPECT_STREQ(why, "No such file or directory");
}

void put_le(Bytes& b, uint32_t x, int bytes) {
  for (int k = 0; k < bytes; ++k) b.push_back(static_cast<unsigned char>(x >> 8 * k));
}

// A 2 x 2 BMP with a header of `header` bytes (12: OS/2's, with 16-bit sizes), `depth`
// bits a pixel and compression `coding`, its rows of pixels all there, from the bottom up
// or (`top_down`) from the top down.
Bytes bmp(uint32_t header, unsigned depth, uint32_t coding = 0, bool top_down = false) {
  const uint32_t row = (2 * depth + 31) / 32 * 4, palette = depth <= 8 ? 4u << depth : 0;
  const uint32_t offset = 14 + header + palette, size = offset + 2 * row;
  Bytes b = {'B', 'M'};
  put_le(b, size, 4);
  put_le(b, 0, 4);
  put_le(b, offset, 4);
  put_le(b, header, 4);
  if (header == 12) {
    put_le(b, 2, 2), put_le(b, 2, 2), put_le(b, 1, 2), put_le(b, depth, 2);
  } else {
    put_le(b, 2, 4), put_le(b, top_down ? uint32_t(-2) : 2, 4), put_le(b, 1, 2),
        put_le(b, depth, 2);
    put_le(b, coding, 4);
    b.resize(14 + header, 0);
  }
  b.resize(size, 0x40);
  return b;
}

// A little-endian TIFF of one strip of `strip` bytes at offset 8, its directory after it
// (BitsPerSample, StripOffsets and StripByteCounts only), cut to `keep` bytes.
Bytes tiff(uint32_t strip, size_t keep = SIZE_MAX, uint32_t bits = 8) {
  Bytes b = {'I', 'I', 42, 0};
  put_le(b, 8 + strip, 4);
  b.resize(8 + strip, 0x7f);
  put_le(b, 3, 2);
  put_le(b, 258, 2), put_le(b, 3, 2), put_le(b, 1, 4), put_le(b, bits, 4);
  for (uint32_t tag : {273u, 279u}) {
    put_le(b, tag, 2), put_le(b, 4, 2), put_le(b, 1, 4);
    put_le(b, tag == 273 ? 8 : strip, 4);
  }
  put_le(b, 0, 4);
  if (keep < b.size()) b.resize(keep);
  return b;
}

// A JPEG's start, a frame header (SOF0) of `components` components of an 8 x 8 picture,
// and its end marker.
Bytes jpeg(unsigned char components) {
  Bytes b = {0xff, 0xd8, 0xff, 0xc0, 0, static_cast<unsigned char>(8 + 3 * components),
             8,    0,    8,    0,    8, components};
  for (unsigned char c = 1; c <= components; ++c) {
    b.push_back(c);
    b.push_back(0x11);
    b.push_back(0);
  }
  b.push_back(0xff);
  b.push_back(0xd9);
  return b;
}

// The BMP, JPEG and TIFF files POV-Ray reads and those it stops at: BMP of 16 bits, with
// bit fields (the form image editors write for BMP with alpha) or from the top down, CMYK
// JPEG, TIFF of 4 bits a sample, a TIFF whose strip or directory is cut off.
TEST(ImageFile, OnlyTheFormsPovRayReads) {
  struct Case {
    const char* what;
    Bytes bytes;
    ImageKind kind;
  };
  const Case cases[] = {
      {"OS/2 BMP", bmp(12, 24), ImageKind::bmp},
      {"BMP of 8 bits", bmp(40, 8), ImageKind::bmp},
      {"BMP of 32 bits", bmp(40, 32), ImageKind::bmp},
      {"BMP of 8 bits coded RLE8", bmp(40, 8, 1), ImageKind::bmp},
      {"BMP of 24 bits, version 5 header", bmp(124, 24), ImageKind::bmp},
      {"BMP of 16 bits", bmp(40, 16), ImageKind::none},
      {"BMP of 2 bits", bmp(40, 2), ImageKind::none},
      {"BMP with bit fields", bmp(124, 32, 3), ImageKind::none},
      {"BMP from the top down", bmp(40, 24, 0, true), ImageKind::none},
      {"grey JPEG", jpeg(1), ImageKind::jpeg},
      {"colour JPEG", jpeg(3), ImageKind::jpeg},
      {"CMYK JPEG", jpeg(4), ImageKind::none},
      {"TIFF", tiff(12), ImageKind::tiff},
      {"TIFF cut in its directory", tiff(12, 30), ImageKind::none},
      {"TIFF cut before its directory", tiff(12, 16), ImageKind::none},
      {"TIFF of 4 bits a sample", tiff(12, SIZE_MAX, 4), ImageKind::none},
  };
  for (const Case& c : cases) {
    const char* why = nullptr;
    EXPECT_EQ(info_of(c.bytes, why).kind, c.kind) << c.what << ": " << (why ? why : "used");
    EXPECT_EQ(why == nullptr, c.kind != ImageKind::none) << c.what;
  }
  // A strip beyond the file's end.
  Bytes b = tiff(12);
  b[8 + 12 + 2 + 2 * 12 + 8] = 200; // StripByteCounts
  const char* why = nullptr;
  EXPECT_EQ(info_of(b, why).kind, ImageKind::none);
}

// A PixelTexture's pixels: rows from the bottom up, channels from the high byte down; the
// PNG holds its rows from the top down, each after its filter byte.
TEST(ImageFile, PixelTexturePng) {
  const int32_t pixels[] = {0x11223344, 0x55667788, static_cast<int32_t>(0x99aabbccu),
                            static_cast<int32_t>(0xddeeff00u)};
  std::string path = temp("pixels.png");
  ASSERT_TRUE(write_png(path, 2, 2, 4, pixels));
  std::ifstream f(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  const char* why = nullptr;
  ASSERT_EQ(info_of(b, why).kind, ImageKind::png);
  ASSERT_GT(b.size(), 41u);
  EXPECT_EQ(b[24], 8); // bit depth
  EXPECT_EQ(b[25], 6); // RGBA
  uint32_t idat = uint32_t(b[33]) << 24 | uint32_t(b[34]) << 16 | uint32_t(b[35]) << 8 | b[36];
  Bytes raw(64);
  uLongf n = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &n, b.data() + 41, idat), Z_OK);
  raw.resize(n);
  const Bytes expected = {0, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00,
                          0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(raw, expected);
  EXPECT_FALSE(write_png(path, 0, 2, 3, pixels));
  EXPECT_FALSE(write_png(path, 2, 2, 5, pixels));
}

// The triangles of a mesh in the compact layout: position and uv of each corner.
struct Corner {
  double p[3], uv[2];
};
using Triangle = std::array<Corner, 3>;

std::vector<double> numbers(const std::string& t) {
  std::vector<double> x;
  std::stringstream s(t);
  for (std::string part; std::getline(s, part, ',');) x.push_back(std::stod(part));
  return x;
}

std::vector<Triangle> triangles(const std::string& text) {
  std::vector<Triangle> all;
  for (size_t at = text.find("triangle {"); at != std::string::npos;
       at = text.find("triangle {", at + 1)) {
    const bool smooth = at >= 7 && text.compare(at - 7, 7, "smooth_") == 0;
    std::string t = text.substr(at, text.find('}', at) - at);
    std::vector<std::vector<double>> v;
    for (size_t k = t.find('<'); k != std::string::npos; k = t.find('<', k + 1))
      v.push_back(numbers(t.substr(k + 1, t.find('>', k) - k - 1)));
    EXPECT_EQ(v.size(), smooth ? 9u : 6u) << t;
    if (v.size() != (smooth ? 9u : 6u)) continue;
    Triangle tri;
    for (int q = 0; q < 3; ++q) {
      const std::vector<double>& p = v[smooth ? 2 * q : q];
      const std::vector<double>& u = v[v.size() - 3 + q];
      tri[q] = {{p[0], p[1], p[2]}, {u[0], u[1]}};
    }
    all.push_back(tri);
  }
  return all;
}

std::string convert(const std::string& geometry, const std::string& image) {
  std::string path = temp("scene.wrl");
  std::ofstream(path, std::ios::binary)
      << "#VRML V2.0 utf8\nShape { appearance Appearance { texture ImageTexture { url \"" << image
      << "\" } } geometry " << geometry << " }\n";
  ParserObject p;
  EXPECT_EQ(p.parse(path.c_str()), 0);
  // The triangle form (-M): each triangle with its own corners' texture coordinates.
  const bool form = triangle_meshes;
  triangle_meshes = true;
  EXPECT_EQ(do_POV_output(p.scene(), "in.wrl", nullptr), 0);
  triangle_meshes = form;
  std::remove(path.c_str());
  return out.text();
}

// The standard: the side's S turns counterclockwise seen from above from 0 at the back
// (-Z), T runs from 0 at the bottom to 1 at the top; a cap is the disc cut from the image,
// upright with the top tilted towards +Z (top cap) or -Z (bottom cap).
TEST(TexturedPrimitives, CylinderAndConeCornersAsTheStandardMapsThem) {
  const Bytes image = png(2, 3);
  const std::string file = temp("image.png");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), image.size());
  struct Case {
    const char* geometry;
    double h, r;
    bool cone;
  };
  const Case cases[] = {{"Cylinder { height 3 radius 0.5 }", 1.5, 0.5, false},
                        {"Cone { height 4 bottomRadius 2 }", 2, 2, true}};
  for (const Case& c : cases) {
    size_t side = 0, top = 0, bottom = 0;
    for (const Triangle& tri : triangles(convert(c.geometry, file))) {
      const double y0 = tri[0].p[1];
      const bool cap = std::fabs(tri[1].p[1] - y0) < 1e-9 && std::fabs(tri[2].p[1] - y0) < 1e-9;
      (cap ? (y0 > 0 ? top : bottom) : side)++;
      for (const Corner& k : tri) {
        const double x = k.p[0], y = k.p[1], z = k.p[2], s = k.uv[0], t = k.uv[1];
        if (cap) {
          EXPECT_NEAR(s, (x / c.r + 1) / 2, 1e-5);
          EXPECT_NEAR(t, y0 > 0 ? (1 - z / c.r) / 2 : (1 + z / c.r) / 2, 1e-5);
          continue;
        }
        EXPECT_NEAR(t, (y + c.h) / (2 * c.h), 1e-5) << x << ' ' << y << ' ' << z;
        if (std::hypot(x, z) < 1e-9) continue; // the apex: S lies between its neighbours'
        double expected = std::atan2(-x, -z) / (2 * M_PI);
        if (expected < 0) expected += 1;
        // The seam at the back is both 0 and 1.
        if (expected < 1e-6 && s > 0.5) expected = 1;
        EXPECT_NEAR(s, expected, 1e-5) << x << ' ' << y << ' ' << z;
      }
    }
    EXPECT_GT(side, 128u) << c.geometry;
    EXPECT_EQ(bottom, 128u);
    EXPECT_EQ(top, c.cone ? 0u : 128u);
  }
  std::remove(file.c_str());
}

} // namespace
