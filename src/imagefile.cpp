// Image files: their type from the first bytes, and PNG writing for PixelTexture.
#include "imagefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
unsigned be16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }

// PNG: the colour type in IHDR; a palette with a tRNS chunk before IDAT has transparency.
ImageInfo sniff_png(const unsigned char* b, size_t n) {
  ImageInfo info;
  if (n < 26 || std::memcmp(b + 12, "IHDR", 4) != 0) return info;
  unsigned type = b[25];
  if (type != 0 && type != 2 && type != 3 && type != 4 && type != 6) return info;
  info.kind = ImageKind::png;
  info.grey = type == 0 || type == 4;
  info.alpha = type == 4 || type == 6;
  for (size_t at = 8; at + 8 <= n;) {
    uint32_t length = be32(b + at);
    if (std::memcmp(b + at + 4, "tRNS", 4) == 0) info.alpha = true;
    if (std::memcmp(b + at + 4, "IDAT", 4) == 0 || length > n - at - 8) break;
    at += size_t(length) + 12;
  }
  return info;
}

// JPEG: the component count of the first frame header (SOFn); 0 when none is found.
unsigned jpeg_components(const unsigned char* b, size_t n) {
  for (size_t at = 2; at + 4 <= n;) {
    if (b[at] != 0xff) break;
    unsigned marker = b[at + 1];
    if (marker == 0xff) {
      ++at;
      continue;
    }
    size_t length = be16(b + at + 2);
    bool frame =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame && at + 9 < n) return b[at + 9];
    at += 2 + length;
  }
  return 0;
}

ImageInfo sniff_jpeg(const unsigned char* b, size_t n) {
  ImageInfo info;
  info.kind = ImageKind::jpeg;
  info.grey = jpeg_components(b, n) == 1;
  return info;
}

// TGA has no signature: the header's fields must hold values the format allows.
ImageInfo sniff_tga(const unsigned char* b, size_t n) {
  ImageInfo info;
  if (n < 18 || b[1] > 1) return info;
  unsigned type = b[2], depth = b[16];
  bool known_type = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  bool known_depth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  if (!known_type || !known_depth || be16(b + 12) == 0 || be16(b + 14) == 0) return info;
  info.kind = ImageKind::tga;
  info.grey = type == 3 || type == 11;
  info.alpha = (b[17] & 0x0f) != 0 || depth == 32;
  return info;
}

} // namespace

ImageInfo sniff_image(const unsigned char* b, size_t n) {
  ImageInfo info;
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= 8 && std::memcmp(b, png, 8) == 0) return sniff_png(b, n);
  if (n >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return sniff_jpeg(b, n);
  if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) {
    info.kind = ImageKind::gif;
    return info;
  }
  // POV-Ray reads the grey and colour maps, not the bitmaps (P1, P4).
  if (n >= 3 && b[0] == 'P' && (b[1] == '2' || b[1] == '3' || b[1] == '5' || b[1] == '6') &&
      (b[2] == ' ' || b[2] == '\n' || b[2] == '\r' || b[2] == '\t' || b[2] == '#')) {
    // POV-Ray reads the grey maps as pgm, the colour maps as ppm.
    info.grey = b[1] == '2' || b[1] == '5';
    info.kind = info.grey ? ImageKind::pgm : ImageKind::ppm;
    return info;
  }
  if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
    info.kind = ImageKind::bmp;
    return info;
  }
  if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0)) {
    info.kind = ImageKind::tiff;
    return info;
  }
  return sniff_tga(b, n);
}

namespace {

// An open file, read at any place.
struct File {
  int fd;
  uint64_t size;
  bool read(uint64_t at, unsigned char* b, size_t n) const {
    while (n > 0) {
      ssize_t got = ::pread(fd, b, n, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      b += got, at += uint64_t(got), n -= size_t(got);
    }
    return true;
  }
};

// PNG: every chunk complete with its checksum, up to IEND; the data are read in blocks.
bool png_complete(const File& f) {
  static unsigned char block[1 << 16];
  for (uint64_t at = 8; at + 12 <= f.size;) {
    unsigned char head[8];
    if (!f.read(at, head, 8)) return false;
    const uint64_t length = be32(head);
    if (length > f.size - at - 12) return false;
    uLong crc = crc32(0, head + 4, 4);
    for (uint64_t done = 0; done < length;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof block, length - done));
      if (!f.read(at + 8 + done, block, n)) return false;
      crc = crc32(crc, block, static_cast<uInt>(n));
      done += n;
    }
    unsigned char stored[4];
    if (!f.read(at + 8 + length, stored, 4) || crc != be32(stored)) return false;
    if (std::memcmp(head + 4, "IEND", 4) == 0) return true;
    at += length + 12;
  }
  return false;
}

// The maps' header: width, height and maximum value after the magic number, separated
// by blanks or comments, laid out as POV-Ray reads them: width and height on one line,
// the maximum value on a later one, ended by the line's end; `at` is left after it.
bool ppm_header(const unsigned char* b, size_t n, uint64_t* v, size_t& at) {
  at = 2;
  bool new_line = false; // a line ended since the last number
  for (int k = 0; k < 3; ++k) {
    new_line = false;
    for (;;) {
      while (at < n && b[at] && std::strchr(" \t\r\n", b[at])) new_line |= b[at++] == '\n';
      if (at < n && b[at] == '#') {
        while (at < n && b[at] != '\n') ++at;
        continue;
      }
      break;
    }
    if ((k == 1 && new_line) || (k == 2 && !new_line)) return false;
    if (at >= n || b[at] < '0' || b[at] > '9') return false;
    for (v[k] = 0; at < n && b[at] >= '0' && b[at] <= '9' && v[k] < (uint64_t(1) << 32); ++at)
      v[k] = 10 * v[k] + (b[at] - '0');
  }
  if (at >= n || (b[at] != '\n' && b[at] != '\r')) return false;
  return v[0] > 0 && v[1] > 0 && v[2] > 0 && v[2] <= 65535;
}

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
unsigned le16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

// A BMP's header: the Windows form (40 bytes or more) or the OS/2 one (12 bytes, with
// 16-bit sizes). The height is its size; a negative one lays the rows from the top down.
struct Bmp {
  uint32_t offset, compression = 0;
  int64_t width, height;
  unsigned depth;
  bool top_down = false;
};

bool bmp_header(const unsigned char* b, size_t n, Bmp& h) {
  if (n < 26) return false;
  h.offset = le32(b + 10);
  if (le32(b + 14) == 12) {
    h.width = le16(b + 18), h.height = le16(b + 20), h.depth = le16(b + 24);
  } else {
    if (n < 34) return false;
    h.width = int32_t(le32(b + 18)), h.height = int32_t(le32(b + 22));
    h.depth = le16(b + 28), h.compression = le32(b + 30);
  }
  h.top_down = h.height < 0;
  if (h.height < 0) h.height = -h.height;
  return h.width > 0 && h.height > 0 && h.depth > 0 && h.depth <= 32;
}

// A TIFF's first image file directory, read from the file.
class TiffDirectory {
public:
  TiffDirectory(const unsigned char* b, size_t n, const File& f) : f(f) {
    if (n < 8) return;
    le = b[0] == 'I';
    const uint64_t at = u32(b + 4);
    unsigned char c[2];
    if (at < 8 || at + 2 > f.size || !f.read(at, c, 2)) return;
    entries = u16(c);
    if (entries == 0 || at + 2 + 12 * uint64_t(entries) + 4 > f.size) return;
    dir.resize(12 * size_t(entries));
    whole = f.read(at + 2, dir.data(), dir.size());
  }
  // Whether the directory is there, and every value it points at lies within the file.
  bool complete() const {
    if (!whole) return false;
    static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    for (unsigned k = 0; k < entries; ++k) {
      const unsigned char* e = entry(k);
      unsigned type = u16(e + 2);
      uint64_t bytes = uint64_t(type < 13 ? sizes[type] : 0) * u32(e + 4);
      if (bytes > 4 && (u32(e + 8) > f.size || bytes > f.size - u32(e + 8))) return false;
    }
    return true;
  }
  // The values of a SHORT or LONG tag into `out` (at most 65536 of them); false when the
  // tag is absent or not of those types.
  bool values(unsigned tag, std::vector<uint64_t>& out) const {
    out.clear();
    for (unsigned k = 0; whole && k < entries; ++k) {
      const unsigned char* e = entry(k);
      if (u16(e) != tag) continue;
      unsigned type = u16(e + 2), width = type == 3 ? 2 : type == 4 ? 4 : 0;
      uint32_t count = u32(e + 4);
      if (width == 0 || count == 0 || count > (1u << 16)) return false;
      std::vector<unsigned char> raw(size_t(count) * width);
      if (raw.size() <= 4)
        std::memcpy(raw.data(), e + 8, raw.size());
      else if (u32(e + 8) + uint64_t(raw.size()) > f.size ||
               !f.read(u32(e + 8), raw.data(), raw.size()))
        return false;
      for (uint32_t i = 0; i < count; ++i)
        out.push_back(width == 2 ? u16(raw.data() + 2 * i) : u32(raw.data() + 4 * i));
      return true;
    }
    return false;
  }

private:
  const unsigned char* entry(unsigned k) const { return dir.data() + 12 * size_t(k); }
  unsigned u16(const unsigned char* p) const { return le ? le16(p) : be16(p); }
  uint32_t u32(const unsigned char* p) const { return le ? le32(p) : be32(p); }

  const File& f;
  bool le = true, whole = false;
  unsigned entries = 0;
  std::vector<unsigned char> dir;
};

// TIFF: its first directory, and the strips (or tiles) it lists, lie within the file.
bool tiff_complete(const unsigned char* b, size_t n, const File& f) {
  TiffDirectory d(b, n, f);
  if (!d.complete()) return false;
  std::vector<uint64_t> offsets, counts;
  for (unsigned tags : {273u * 1000 + 279, 324u * 1000 + 325}) {
    if (!d.values(tags / 1000, offsets) || !d.values(tags % 1000, counts)) continue;
    if (offsets.size() != counts.size()) return false;
    for (size_t i = 0; i < offsets.size(); ++i)
      if (offsets[i] > f.size || counts[i] > f.size - offsets[i]) return false;
  }
  return true;
}

// Whether POV-Ray reads a TIFF's samples: 8 or 16 bits each (BitsPerSample, 1 when
// absent), unsigned integers (SampleFormat 1, the default).
bool tiff_samples_read(const unsigned char* b, size_t n, const File& f) {
  TiffDirectory d(b, n, f);
  std::vector<uint64_t> v;
  if (!d.values(258, v)) return false;
  for (uint64_t bits : v)
    if (bits != 8 && bits != 16) return false;
  if (d.values(339, v))
    for (uint64_t format : v)
      if (format != 1) return false;
  return true;
}

// Whether the whole file is there: POV-Ray stops the render at an image it cannot read to
// its end. b[0 .. n) is the start of the file. JPEG: its end marker at the end. GIF: its
// trailer byte. BMP, TGA and PPM: at least the pixels their headers declare (a compressed
// TGA is taken as it is). TIFF: its first directory and the strips it lists.
bool complete(ImageKind kind, const unsigned char* b, size_t n, const File& f) {
  const uint64_t size = f.size;
  switch (kind) {
  case ImageKind::png: return png_complete(f);
  case ImageKind::jpeg: {
    // Some writers pad the file after the end marker.
    unsigned char tail[1024];
    const size_t k = static_cast<size_t>(std::min<uint64_t>(sizeof tail, size));
    if (!f.read(size - k, tail, k)) return false;
    size_t end = k;
    while (end > 2 && tail[end - 1] != 0xd9) --end;
    return end >= 2 && tail[end - 2] == 0xff && tail[end - 1] == 0xd9 && size > 4;
  }
  case ImageKind::gif: {
    unsigned char last = 0;
    return size > 13 && f.read(size - 1, &last, 1) && last == 0x3b;
  }
  case ImageKind::bmp: {
    Bmp h;
    if (!bmp_header(b, n, h)) return false;
    if (h.compression != 0) return h.offset < size;
    uint64_t row = (uint64_t(h.width) * h.depth + 31) / 32 * 4;
    return h.offset <= size && row * uint64_t(h.height) <= size - h.offset;
  }
  case ImageKind::tga: {
    unsigned type = b[2];
    if (type >= 9) return size > 18;
    uint64_t width = b[12] | unsigned(b[13]) << 8, height = b[14] | unsigned(b[15]) << 8;
    uint64_t palette = b[1] ? uint64_t(b[5] | unsigned(b[6]) << 8) * ((b[7] + 7) / 8) : 0;
    return 18 + uint64_t(b[0]) + palette + width * height * ((b[16] + 7) / 8) <= size;
  }
  case ImageKind::pgm:
  case ImageKind::ppm: {
    uint64_t v[3];
    size_t at;
    if (!ppm_header(b, n, v, at)) return false;
    if (b[1] == '2' || b[1] == '3') return true;
    uint64_t channels = b[1] == '6' ? 3 : 1, bytes = v[2] > 255 ? 2 : 1;
    return at < size && v[0] * v[1] * channels * bytes <= size - at - 1;
  }
  case ImageKind::tiff: return tiff_complete(b, n, f);
  case ImageKind::none: break;
  }
  return false;
}

// Why POV-Ray cannot read an image of a kind it otherwise reads; null when it can: it
// reads JPEG in grey and in colour, not CMYK; BMP of 1, 4, 8, 24 and 32 bits a pixel,
// plain or run-length coded, not with bit fields, with its rows from the bottom up; TIFF
// of 8 or 16 bits a sample (POV-Ray stops at fewer bits, or floating ones).
const char* unread_kind(ImageKind kind, const unsigned char* b, size_t n, const File& f) {
  if (kind == ImageKind::jpeg && jpeg_components(b, n) == 4)
    return "a CMYK JPEG, which POV-Ray does not read";
  Bmp h;
  if (kind == ImageKind::bmp && bmp_header(b, n, h)) {
    if (h.depth != 1 && h.depth != 4 && h.depth != 8 && h.depth != 24 && h.depth != 32)
      return "a BMP of a depth POV-Ray does not read (it reads 1, 4, 8, 24 and 32 bits)";
    if (h.compression > 2)
      return "a BMP with bit fields or other coding, which POV-Ray does not read";
    if (h.top_down) return "a BMP with its rows from the top down, which POV-Ray does not read";
  }
  if (kind == ImageKind::tiff && !tiff_samples_read(b, n, f))
    return "a TIFF of samples POV-Ray does not read (it reads 8 or 16 bits of whole numbers)";
  return nullptr;
}

} // namespace

ImageInfo read_image_info(const std::string& path, const char*& why) {
  ImageInfo info;
  why = nullptr;
  // Only a plain file: a device or a pipe may never end, or never begin.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return info;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "not a plain file";
    return info;
  }
  // The headers that tell the type lie at the start; a JPEG's frame header follows its
  // metadata, which may be long. The rest is read only where a check needs it.
  const File f{fd, uint64_t(st.st_size)};
  static unsigned char head[1 << 16];
  const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof head, f.size));
  if (!f.read(0, head, n)) {
    why = "cannot be read";
  } else {
    info = sniff_image(head, n);
    if (info.kind == ImageKind::none) {
      why = "not an image POV-Ray reads (PNG, JPEG, GIF, TGA, PPM, PGM, BMP or TIFF)";
    } else if (!complete(info.kind, head, n, f)) {
      why = "truncated or damaged";
      info.kind = ImageKind::none;
    } else if (const char* no = unread_kind(info.kind, head, n, f)) {
      why = no;
      info.kind = ImageKind::none;
    }
  }
  ::close(fd);
  return info;
}

const char* image_keyword(ImageKind kind) {
  switch (kind) {
  case ImageKind::png: return "png";
  case ImageKind::jpeg: return "jpeg";
  case ImageKind::gif: return "gif";
  case ImageKind::tga: return "tga";
  case ImageKind::ppm: return "ppm";
  case ImageKind::pgm: return "pgm";
  case ImageKind::bmp: return "bmp";
  case ImageKind::tiff: return "tiff";
  case ImageKind::none: break;
  }
  return "";
}

namespace {

void put32(std::vector<unsigned char>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<unsigned char>(x >> s));
}

bool write_chunk(FILE* f, const char* type, const unsigned char* data, size_t n) {
  std::vector<unsigned char> head;
  put32(head, static_cast<uint32_t>(n));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(0, head.data() + 4, 4);
  if (n) crc = crc32(crc, data, static_cast<uInt>(n));
  std::vector<unsigned char> tail;
  put32(tail, static_cast<uint32_t>(crc));
  return std::fwrite(head.data(), 1, 8, f) == 8 && (n == 0 || std::fwrite(data, 1, n, f) == n) &&
         std::fwrite(tail.data(), 1, 4, f) == 4;
}

} // namespace

bool write_png(const std::string& path, int width, int height, int components,
               const int32_t* pixels) {
  static const unsigned char colour_type[5] = {0, 0, 4, 2, 6};
  if (width <= 0 || height <= 0 || components < 1 || components > 4) return false;
  // PNG rows run from the top down, SFImage's from the bottom up; each row starts with
  // its filter byte (0, none).
  const size_t row = 1 + size_t(width) * components;
  std::vector<unsigned char> raw(row * height);
  for (int y = 0; y < height; ++y) {
    unsigned char* r = raw.data() + row * (height - 1 - y);
    *r++ = 0;
    for (int x = 0; x < width; ++x) {
      uint32_t p = static_cast<uint32_t>(pixels[size_t(y) * width + x]);
      for (int c = components - 1; c >= 0; --c) *r++ = static_cast<unsigned char>(p >> (8 * c));
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packed_size);
  if (compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK)
    return false;
  std::vector<unsigned char> ihdr;
  put32(ihdr, static_cast<uint32_t>(width));
  put32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, colour_type[components], 0, 0, 0});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  bool ok =
      std::fwrite(signature, 1, 8, f) == 8 && write_chunk(f, "IHDR", ihdr.data(), ihdr.size()) &&
      write_chunk(f, "IDAT", packed.data(), packed_size) && write_chunk(f, "IEND", nullptr, 0);
  ok = std::fclose(f) == 0 && ok;
  return ok;
}
