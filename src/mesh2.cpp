// The mesh2 form of a mesh: number keys, the table of distinct corners, and the
// MeshWriter's passes that fill it and write the mesh from it.
#include "mesh2.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "extent.h"
#include "material.h"
#include "meshbuild.h"
#include "pov.h"

// ---------------------------------------------------------------------------------------
// Number keys.

namespace {

constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int exact_powers = 22; // 10^k is a double exactly up to here

uint32_t make_key(bool negative, uint32_t digits, int exponent) {
  return (negative ? 1u << 31 : 0u) | uint32_t(exponent + 512) << 20 | digits;
}

// The digits and exponent from the %e text of the number, for the numbers whose
// rounding the quick way cannot be sure of.
uint32_t key_from_text(bool negative, double a) {
  char b[40];
  auto r = std::to_chars(b, b + sizeof b, a, std::chars_format::scientific, 5);
  // "d.dddde[+-]xx"
  uint32_t digits = uint32_t(b[0] - '0');
  for (int k = 2; k < 7; ++k) digits = digits * 10 + uint32_t(b[k] - '0');
  int exponent = 0;
  std::from_chars(b + (b[8] == '+' ? 9 : 8), r.ptr, exponent);
  return make_key(negative, digits, exponent);
}

} // namespace

uint32_t number_key(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = bits >> 63;
  const int biased = int(bits >> 52) & 0x7ff;
  if (biased == 0 || biased == 0x7ff) {
    if ((bits << 1) == 0) return make_key(negative, 0, -512);
    // Not finite: written as the largest number or 0 (format_number).
    if (biased == 0x7ff)
      return std::isnan(v) ? make_key(false, 0, -512) : number_key(std::copysign(1.79769e308, v));
    return key_from_text(negative, std::fabs(v)); // below the normal range
  }
  const double a = std::fabs(v);
  // a lies in [2^(e2-1), 2^e2); the estimate of the power of ten of its first digit is
  // that power, or one below.
  const int e2 = biased - 1022;
  int exponent = ((e2 - 1) * 78913) >> 18;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int k = 5 - exponent;
    if (k > exact_powers || k < -exact_powers) break;
    // One rounding: the scaled number is within a relative 2^-53 of the exact one.
    const double scaled = k >= 0 ? a * powers_of_ten[k] : a / powers_of_ten[-k];
    if (scaled >= 1e6) {
      ++exponent;
      continue;
    }
    const int64_t whole = int64_t(scaled);
    const double part = scaled - double(whole);
    if (whole < 100000 || std::fabs(part - 0.5) < 1e-6) break; // too close to call
    uint32_t digits = uint32_t(whole) + (part > 0.5 ? 1 : 0);
    if (digits == 1000000) digits = 100000, ++exponent;
    return make_key(negative, digits, exponent);
  }
  return key_from_text(negative, a);
}

double key_number(uint32_t key) {
  const uint32_t digits = key & 0xfffff;
  const int k = int((key >> 20) & 0x3ff) - 512 - 5;
  double a;
  if (digits == 0) {
    a = 0;
  } else if (k >= 0 && k <= exact_powers) {
    a = digits * powers_of_ten[k];
  } else if (k < 0 && k >= -exact_powers) {
    a = digits / powers_of_ten[-k];
  } else {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, digits);
    *r.ptr++ = 'e';
    r = std::to_chars(r.ptr, b + sizeof b, k);
    std::from_chars(b, r.ptr, a);
  }
  return key >> 31 ? -a : a;
}

int key_text(uint32_t key, char* b) {
  int k = 0;
  if (key >> 31) b[k++] = '-';
  uint32_t digits = key & 0xfffff;
  if (digits == 0) {
    b[k++] = '0';
    return k;
  }
  const int exponent = int((key >> 20) & 0x3ff) - 512;
  char d[6];
  for (int i = 5; i >= 0; --i, digits /= 10) d[i] = char('0' + digits % 10);
  int last = 5; // the last digit that is not a trailing zero
  while (last > 0 && d[last] == '0') --last;
  if (exponent >= 0 && exponent < 6) {
    for (int i = 0; i <= exponent; ++i) b[k++] = d[i];
    if (last > exponent) b[k++] = '.';
    for (int i = exponent + 1; i <= last; ++i) b[k++] = d[i];
  } else if (exponent < 0 && exponent >= -4) {
    b[k++] = '0';
    b[k++] = '.';
    for (int i = exponent; i < -1; ++i) b[k++] = '0';
    for (int i = 0; i <= last; ++i) b[k++] = d[i];
  } else {
    b[k++] = d[0];
    if (last > 0) b[k++] = '.';
    for (int i = 1; i <= last; ++i) b[k++] = d[i];
    b[k++] = 'e';
    b[k++] = exponent < 0 ? '-' : '+';
    const int a = exponent < 0 ? -exponent : exponent;
    if (a < 10) b[k++] = '0';
    k += int(std::to_chars(b + k, b + k + 4, a).ptr - (b + k));
  }
  return k;
}

// ---------------------------------------------------------------------------------------
// The table of distinct keys.

void KeyTable::clear(int w) {
  width = w;
  count = 0;
  slot_bits = 10;
  slots.assign(size_t(1) << slot_bits, none);
  std::fill(std::begin(recent), std::end(recent), none);
}

uint64_t KeyTable::hash(const uint32_t* k) const { return key_hash(k, width); }

bool KeyTable::same(const uint32_t* a, const uint32_t* b) const {
  for (int i = 0; i < width; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The slots are taken from the hash's high bits, the recent keys from its low ones.
uint32_t KeyTable::find(const uint32_t* k) {
  const uint64_t h = hash(k);
  uint32_t& r = recent[h & ((1u << recent_bits) - 1)];
  if (r != none && same(key(r), k)) return r;
  const size_t mask = slots.size() - 1;
  for (size_t s = size_t(h >> (64 - slot_bits));; s = (s + 1) & mask) {
    const uint32_t i = slots[s];
    if (i == none) return none;
    if (same(key(i), k)) return r = i;
  }
}

uint32_t KeyTable::add(const uint32_t* k) {
  const uint64_t h = hash(k);
  uint32_t& r = recent[h & ((1u << recent_bits) - 1)];
  if (r != none && same(key(r), k)) return r;
  const size_t mask = slots.size() - 1;
  size_t s = size_t(h >> (64 - slot_bits));
  for (;; s = (s + 1) & mask) {
    const uint32_t i = slots[s];
    if (i == none) break;
    if (same(key(i), k)) return r = i;
  }
  const uint32_t i = count;
  const size_t block_words = (size_t(1) << block_bits) * width;
  if ((i >> block_bits) == blocks.size()) blocks.emplace_back();
  std::vector<uint32_t>& block = blocks[i >> block_bits];
  if (block.size() < block_words) block.resize(block_words);
  std::memcpy(block.data() + size_t(i & block_mask) * width, k, sizeof(uint32_t) * width);
  ++count;
  slots[s] = i;
  r = i;
  // At most three quarters full.
  if (4 * size_t(count) > 3 * slots.size()) grow();
  return i;
}

void KeyTable::grow() {
  ++slot_bits;
  slots.assign(size_t(1) << slot_bits, none);
  const size_t mask = slots.size() - 1;
  for (uint32_t i = 0; i < count; ++i) {
    size_t s = size_t(hash(key(i)) >> (64 - slot_bits));
    while (slots[s] != none) s = (s + 1) & mask;
    slots[s] = i;
  }
}

// ---------------------------------------------------------------------------------------
// Spools.

Spool::~Spool() {
  if (file) std::fclose(file);
}

void Spool::clear() {
  head.clear();
  if (file) std::fclose(file);
  file = nullptr;
  no_file = false;
  buffer.clear();
  buffer_at = buffer_end = 0;
  at = 0;
  error = false;
}

void Spool::put(const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (!file && !no_file && head.size() + n > memory_bytes) {
    file = std::tmpfile();
    no_file = !file;
  }
  if (!file) {
    // In memory: within the limit, or without a temporary file.
    if (head.capacity() < memory_bytes) head.reserve(memory_bytes);
    head.insert(head.end(), p, p + n);
    return;
  }
  buffer.insert(buffer.end(), p, p + n);
  if (buffer.size() >= buffer_bytes) write_buffer();
}

void Spool::write_buffer() {
  if (std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) error = true;
  buffer.clear();
}

void Spool::rewind() {
  at = 0;
  if (!file) return;
  // The first rewind ends the writing.
  if (buffer_end == 0 && !buffer.empty()) write_buffer();
  buffer_at = buffer_end = 0;
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) error = true;
}

void Spool::get(void* bytes, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(bytes);
  while (n > 0) {
    size_t k;
    if (at < head.size()) {
      k = std::min(n, head.size() - at);
      std::memcpy(p, head.data() + at, k);
      at += k;
    } else if (buffer_at < buffer_end) {
      k = std::min(n, buffer_end - buffer_at);
      std::memcpy(p, buffer.data() + buffer_at, k);
      buffer_at += k;
    } else {
      buffer.resize(buffer_bytes);
      buffer_at = 0;
      buffer_end = file ? std::fread(buffer.data(), 1, buffer_bytes, file) : 0;
      if (buffer_end == 0) {
        error = true;
        std::memset(p, 0, n);
        return;
      }
      continue;
    }
    p += k;
    n -= k;
  }
}

// ---------------------------------------------------------------------------------------
// The window of recent corners.

void CornerWindow::clear(int w) {
  width = w;
  count = 0;
  in_current = 0;
  older_first = current_first = 0;
  if (recent.empty() || ++epoch == 0) {
    recent.assign(size_t(1) << recent_bits, Recent{{}, none, 0});
    epoch = 1;
  }
  places = 1024;
  ring.resize(size_t(places) * width);
  current.assign(2 * size_t(places), empty);
  older.clear();
}

uint64_t CornerWindow::hash(const uint32_t* k) const { return key_hash(k, width); }

// The slot of `key` in `slots`, or the empty slot where it would go; null for no slots.
uint64_t* CornerWindow::find(std::vector<uint64_t>& slots, const uint32_t* k, uint64_t h) {
  if (slots.empty()) return nullptr;
  const size_t mask = slots.size() - 1;
  const uint32_t tag = uint32_t(h);
  for (size_t s = size_t(h >> 40) & mask;; s = (s + 1) & mask) {
    uint64_t& n = slots[s];
    if (n == empty) return &n;
    if (uint32_t(n >> 32) != tag) continue;
    const uint32_t* e = ring_key(uint32_t(n));
    int i = 0;
    while (i < width && e[i] == k[i]) ++i;
    if (i == width) return &n;
  }
}

void CornerWindow::insert(uint32_t n, uint64_t h) {
  if (in_current == span) {
    // The current corners turn older; the older ones leave the window.
    current.swap(older);
    current.assign(2 * size_t(span), empty);
    in_current = 0;
    older_first = current_first;
    current_first = n;
  } else if (2 * (size_t(in_current) + 1) > current.size()) {
    // Twice the slots, the numbers placed again.
    std::vector<uint64_t> grown(2 * current.size(), empty);
    grown.swap(current);
    for (uint64_t m : grown) {
      if (m == empty) continue;
      const uint32_t* key = ring_key(uint32_t(m));
      *find(current, key, hash(key)) = m;
    }
  }
  *find(current, ring_key(n), h) = uint64_t(uint32_t(h)) << 32 | n;
  ++in_current;
}

uint32_t CornerWindow::number(const uint32_t* k, bool& fresh) {
  const uint64_t h = hash(k);
  Recent& r = recent[h & ((1u << recent_bits) - 1)];
  if (r.epoch == epoch && r.n >= older_first && r.n != none) {
    int i = 0;
    while (i < width && r.key[i] == k[i]) ++i;
    if (i == width) {
      fresh = false;
      return r.n;
    }
  }
  const uint32_t n = look_up(k, h, fresh);
  std::memcpy(r.key, k, sizeof(uint32_t) * width);
  r.n = n;
  r.epoch = epoch;
  return n;
}

// The number of `key` (hash h) in the window, or the next one.
uint32_t CornerWindow::look_up(const uint32_t* k, uint64_t h, bool& fresh) {
  fresh = false;
  const uint64_t* e = find(current, k, h);
  if (*e != empty) return uint32_t(*e);
  const uint64_t* old = find(older, k, h);
  if (old && *old != empty) return uint32_t(*old);
  fresh = true;
  if (count == places && places < 2 * span) {
    // The ring has not turned yet: every corner keeps its place.
    places *= 2;
    ring.resize(size_t(places) * width);
  }
  const uint32_t n = count++;
  std::memcpy(ring.data() + size_t(n & (places - 1)) * width, k, sizeof(uint32_t) * width);
  insert(n, h);
  return n;
}

// ---------------------------------------------------------------------------------------
// The store of the faces.

void FaceStore::clear() {
  bytes.clear();
  last_corner = last_texture = 0;
}

void FaceStore::put(uint32_t i, uint32_t& last) {
  // The difference, taken modulo 2^32, with its sign in the lowest bit.
  const uint32_t d = i - last;
  uint32_t z = (d << 1) ^ uint32_t(-(d >> 31));
  last = i;
  do {
    bytes.put_byte(uint8_t(z & 0x7f) | (z > 0x7f ? 0x80 : 0));
    z >>= 7;
  } while (z);
}

void FaceStore::rewind() {
  bytes.rewind();
  last_corner = last_texture = 0;
}

uint32_t FaceStore::get(uint32_t& last) {
  uint32_t z = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    const uint8_t b = bytes.get_byte();
    z |= uint32_t(b & 0x7f) << shift;
    if (!(b & 0x80)) break;
  }
  const uint32_t d = (z >> 1) ^ uint32_t(-(z & 1));
  return last += d;
}

// ---------------------------------------------------------------------------------------
// The MeshWriter's mesh2 passes.

namespace {

// One mesh is written at a time: its corners (the keys of each new one wait in
// new_corners), its colours and its faces.
CornerWindow corner_window;
Spool new_corners;
KeyTable colour_table;
FaceStore face_store;

// The keys of recently met vectors, and with `Reads` the numbers POV-Ray reads for them
// (null without), found again by their bits: a corner that several triangles share is
// keyed once while it stays in the table.
template <bool Reads> class VectorKeys {
public:
  const double* keys(const double* v, uint32_t* key) {
    uint64_t bits[3];
    std::memcpy(bits, v, sizeof bits);
    uint64_t h = bits[0] * 0x9e3779b97f4a7c15u ^ bits[1] * 0xc2b2ae3d27d4eb4fu ^
                 bits[2] * 0x165667b19e3779f9u;
    h ^= h >> 29;
    Entry& e = table[(h * 0x94d049bb133111ebu) >> (64 - size_bits)];
    if (!e.used || std::memcmp(e.bits, bits, sizeof bits) != 0) {
      std::memcpy(e.bits, bits, sizeof bits);
      for (int r = 0; r < 3; ++r) {
        e.key[r] = number_key(v[r]);
        if (Reads) e.read[r] = key_number(e.key[r]);
      }
      e.used = true;
    }
    std::memcpy(key, e.key, sizeof e.key);
    return Reads ? e.read : nullptr;
  }

private:
  struct Entry {
    uint64_t bits[3];
    double read[3];
    uint32_t key[3];
    bool used = false;
  };
  static constexpr int size_bits = 12;
  Entry table[size_t(1) << size_bits];
};

VectorKeys<true> position_keys;
VectorKeys<false> normal_keys, colour_keys;

void vector_key(const double* v, uint32_t* key) {
  for (int r = 0; r < 3; ++r) key[r] = number_key(v[r]);
}

// "<x,y,z>" (or "<u,v>") of the numbers that three (two) keys stand for.
void write_key_vector(const uint32_t* key, int components = 3) {
  char b[3 * 32 + 4];
  size_t k = 0;
  b[k++] = '<';
  for (int r = 0; r < components; ++r) {
    if (r) b[k++] = ',';
    k += key_text(key[r], b + k);
  }
  b[k++] = '>';
  out << std::string_view(b, k);
}

void write_index(uint32_t i) {
  char b[12];
  auto r = std::to_chars(b, b + sizeof b, i);
  out << std::string_view(b, r.ptr - b);
}

} // namespace

// The keys of a triangle's corners: position, then normal (when the mesh has normals).
struct MeshWriter::CornerKeys {
  uint32_t key[3][CornerWindow::max_width];
  double read[3][3]; // the positions as POV-Ray reads them
};

void MeshWriter::begin_corners() {
  pass = Pass::corners;
  faces = 0;
  face_store.clear();
  new_corners.clear();
  retake = false;
  started = false;
  colour_table.clear(clear ? 4 : 3);
}

bool MeshWriter::next_mesh2_pass() {
  switch (pass) {
  case Pass::before: begin_corners(); return true;
  case Pass::corners:
    if (out_of_memory) {
      err("Ran out of memory\n");
      break;
    }
    if (retake) {
      // A smooth triangle came after flat ones, whose corners then need normals too.
      normals = true;
      begin_corners();
      return true;
    }
    if (new_corners.failed() || face_store.failed()) {
      err("Error: a temporary file for a mesh could not be written; the mesh is left out\n");
      break;
    }
    if (faces == 0) break;
    write_head();
    write_faces();
    end_mesh2();
    if (new_corners.failed() || face_store.failed())
      err("Error: a temporary file for a mesh could not be read back; the mesh is incomplete\n");
    break;
  case Pass::declarations:
  case Pass::mesh:
  case Pass::done: break;
  }
  pass = Pass::done;
  return false;
}

// The keys of t's corners; false when POV-Ray would leave t out, and when t is the first
// smooth triangle after flat ones (then the pass is taken again).
bool MeshWriter::corner_keys(const MeshTriangle& t, CornerKeys& k) {
  for (int q = 0; q < 3; ++q) {
    const double* read = position_keys.keys(t.corner[q].position, k.key[q]);
    std::copy(read, read + 3, k.read[q]);
  }
  if (!povray_keeps_read_triangle(k.read[0], k.read[1], k.read[2])) return false;
  if (!started) {
    normals = normals || t.smooth;
    corner_window.clear(corner_width());
    started = true;
  }
  if (t.smooth && !normals) {
    retake = true;
    return false;
  }
  if (textured)
    for (int q = 0; q < 3; ++q) {
      k.key[q][uv_from()] = number_key(t.corner[q].uv[0]);
      k.key[q][uv_from() + 1] = number_key(t.corner[q].uv[1]);
    }
  if (!normals) return true;
  if (t.smooth) {
    for (int q = 0; q < 3; ++q) normal_keys.keys(t.corner[q].normal, k.key[q] + 3);
    return true;
  }
  // A flat triangle among smooth ones: its three corners get one normal, which POV-Ray
  // takes for a flat triangle and shades with its own face normal.
  double F[3] = {0, 0, 1};
  face_normal(k.read[0], k.read[1], k.read[2], true, F);
  for (int q = 0; q < 3; ++q) vector_key(F, k.key[q] + 3);
  return true;
}

void MeshWriter::share_corners(const MeshTriangle& t) {
  if (retake || out_of_memory) return;
  CornerKeys k;
  if (!corner_keys(t, k)) return;
  try {
    const int width = corner_width();
    for (int q = 0; q < 3; ++q) {
      bool fresh;
      face_store.put_corner(corner_window.number(k.key[q], fresh));
      if (fresh) new_corners.put(k.key[q], sizeof(uint32_t) * width);
    }
    // Colours per vertex: a texture for each corner, which POV-Ray blends across the
    // triangle.
    const int textures = colours == MeshColours::per_vertex ? 3 : colours == MeshColours::per_face;
    for (int q = 0; q < textures; ++q) {
      uint32_t c[4];
      colour_keys.keys(t.corner[q].colour, c);
      if (clear) c[3] = number_key(t.corner[q].colour[3]);
      face_store.put_texture(colour_table.add(c));
    }
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
    return;
  }
  ++faces;
}

void MeshWriter::write_faces() {
  const int deep = base + 2 * ii;
  const int textures = colours == MeshColours::per_vertex ? 3 : colours == MeshColours::per_face;
  face_store.rewind();
  // Each face's line after its indentation is made here and written at once.
  char b[128];
  for (int64_t f = 0; f < faces; ++f) {
    char* p = b;
    *p++ = '<';
    for (int q = 0; q < 3; ++q) {
      if (q) *p++ = ',';
      p = std::to_chars(p, b + sizeof b, face_store.corner()).ptr;
    }
    *p++ = '>';
    for (int q = 0; q < textures; ++q) {
      *p++ = ',';
      *p++ = ' ';
      p = std::to_chars(p, b + sizeof b, face_store.texture()).ptr;
    }
    if (f + 1 < faces) *p++ = ',';
    *p++ = '\n';
    out.blanks(deep) << std::string_view(b, size_t(p - b));
  }
}

// The distinct corners' positions (from word 0 of their keys) or normals (from word 3).
void MeshWriter::write_vectors(const char* name, int from, int components) {
  const int inner = base + ii, deep = base + 2 * ii;
  const uint32_t n = corner_window.size();
  const size_t width = corner_width();
  out.blanks(inner) << name << " {\n";
  out.blanks(deep);
  write_index(n);
  out << ",\n";
  new_corners.rewind();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t corner[CornerWindow::max_width];
    new_corners.get(corner, sizeof(uint32_t) * width);
    const uint32_t* key = corner + from;
    out.blanks(deep);
    write_key_vector(key, components);
    out << (i + 1 < n ? ",\n" : "\n");
    // Each distinct position grows the framed extent once, as POV-Ray reads it.
    if (from == 0 && extent_wanted) {
      const double p[3] = {key_number(key[0]), key_number(key[1]), key_number(key[2])};
      extent.add(p);
    }
  }
  out.blanks(inner) << "}\n";
}

// The texture of colour i: the text of its entry in the texture_list, or of its
// declaration when it has two layers, which the list then names.
std::string_view MeshWriter::colour_texture(uint32_t i, bool& layered) const {
  const uint32_t* key = colour_table.key(i);
  const double rgb[3] = {key_number(key[0]), key_number(key[1]), key_number(key[2])};
  return coloured_texture(rgb, &layered, clear ? key_number(key[3]) : -1);
}

void MeshWriter::write_textures() {
  const int inner = base + ii, deep = base + 2 * ii;
  const uint32_t n = colour_table.size();
  bool layered;
  // POV-Ray needs a declared texture before the mesh.
  for (uint32_t i = 0; i < n; ++i) {
    std::string_view text = colour_texture(i, layered);
    if (layered) out << "#declare t_" << int(i) << " = " << text << "\n";
  }
  out.blanks(base) << "mesh2 {\n";
  write_corner_vectors();
  out.blanks(inner) << "texture_list {\n";
  out.blanks(deep);
  write_index(n);
  out << ",\n";
  for (uint32_t i = 0; i < n; ++i) {
    std::string_view text = colour_texture(i, layered);
    out.blanks(deep);
    if (layered)
      out << "texture { t_" << int(i) << " }";
    else
      out << text;
    out << (i + 1 < n ? ",\n" : "\n");
  }
  out.blanks(inner) << "}\n";
}

// The distinct corners' positions, normals and texture coordinates, one of each per
// corner: POV-Ray then takes face_indices for normal_indices and uv_indices too.
void MeshWriter::write_corner_vectors() {
  write_vectors("vertex_vectors", 0);
  if (normals) write_vectors("normal_vectors", 3);
  if (textured) write_vectors("uv_vectors", uv_from(), 2);
}

void MeshWriter::write_head() {
  const int inner = base + ii, deep = base + 2 * ii;
  if (colours != MeshColours::none) {
    write_textures();
  } else {
    out.blanks(base) << "mesh2 {\n";
    write_corner_vectors();
  }
  out.blanks(inner) << "face_indices {\n";
  out.blanks(deep) << int(faces) << ",\n";
}

void MeshWriter::end_mesh2() {
  const int inner = base + ii;
  out.blanks(inner) << "}\n";
  out.blanks(inner) << Placed{written_transformation} << "\n";
  // With colours the material's finish is inside every texture already.
  if (colours == MeshColours::none && !finish.empty()) out.blanks(inner) << finish << "\n";
  out.blanks(base) << "}\n";
  kept_one = true;
  extent.add_to_scene();
}
