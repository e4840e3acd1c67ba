// The mesh2 form of a mesh: number keys, the table of distinct corners, and the
// MeshWriter's passes that fill it and write the mesh from it.
#include "mesh2.h"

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
  // The text never holds an infinity or a NaN (format_number).
  if (!std::isfinite(v)) v = std::isnan(v) ? 0.0 : std::copysign(1.79769e308, v);
  const bool negative = std::signbit(v);
  const double a = std::fabs(v);
  if (a == 0) return make_key(negative, 0, -512);
  int e2;
  std::frexp(a, &e2);
  // At most one below the power of ten of the first digit.
  int exponent = int(std::floor((e2 - 1) * 0.30102999566398120));
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int k = 5 - exponent;
    if (k > exact_powers || k < -exact_powers) break;
    // One rounding: the scaled number is within a relative 2^-53 of the exact one.
    const double scaled = k >= 0 ? a * powers_of_ten[k] : a / powers_of_ten[-k];
    if (scaled >= 1e6) {
      ++exponent;
      continue;
    }
    const double whole = std::floor(scaled), part = scaled - whole;
    if (std::fabs(part - 0.5) < 1e-6 || whole < 1e5) break; // too close to call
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

// ---------------------------------------------------------------------------------------
// The table of distinct keys.

void KeyTable::clear(int w) {
  width = w;
  count = 0;
  slot_bits = 10;
  slots.assign(size_t(1) << slot_bits, none);
}

size_t KeyTable::slot_of(const uint32_t* k) const {
  uint64_t h = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < width; ++i) {
    h = (h ^ k[i]) * 0xbf58476d1ce4e5b9u;
    h ^= h >> 31;
  }
  return size_t((h * 0x94d049bb133111ebu) >> (64 - slot_bits));
}

bool KeyTable::same(const uint32_t* a, const uint32_t* b) const {
  for (int i = 0; i < width; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

uint32_t KeyTable::find(const uint32_t* k) const {
  const size_t mask = slots.size() - 1;
  for (size_t s = slot_of(k);; s = (s + 1) & mask) {
    const uint32_t i = slots[s];
    if (i == none || same(key(i), k)) return i;
  }
}

uint32_t KeyTable::add(const uint32_t* k) {
  const size_t mask = slots.size() - 1;
  size_t s = slot_of(k);
  for (;; s = (s + 1) & mask) {
    const uint32_t i = slots[s];
    if (i == none) break;
    if (same(key(i), k)) return i;
  }
  const uint32_t i = count;
  if ((i >> block_bits) == blocks.size()) blocks.emplace_back();
  std::vector<uint32_t>& block = blocks[i >> block_bits];
  if (block.size() < (size_t(1) << block_bits) * width)
    block.resize((size_t(1) << block_bits) * width);
  std::memcpy(block.data() + size_t(i & block_mask) * width, k, sizeof(uint32_t) * width);
  ++count;
  slots[s] = i;
  // At most three quarters full.
  if (4 * size_t(count) > 3 * slots.size()) grow();
  return i;
}

void KeyTable::grow() {
  ++slot_bits;
  slots.assign(size_t(1) << slot_bits, none);
  const size_t mask = slots.size() - 1;
  for (uint32_t i = 0; i < count; ++i) {
    size_t s = slot_of(key(i));
    while (slots[s] != none) s = (s + 1) & mask;
    slots[s] = i;
  }
}

// ---------------------------------------------------------------------------------------
// The MeshWriter's mesh2 passes.

namespace {

// One mesh is written at a time: its corners and its colours.
KeyTable corner_table, colour_table;

void vector_key(const double* v, uint32_t* key) {
  for (int r = 0; r < 3; ++r) key[r] = number_key(v[r]);
}

// "<x,y,z>" of the numbers that three keys stand for.
void write_key_vector(const uint32_t* key) {
  char b[3 * 32 + 4];
  size_t k = 0;
  b[k++] = '<';
  for (int r = 0; r < 3; ++r) {
    if (r) b[k++] = ',';
    k += format_number(b + k, key_number(key[r]));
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
  uint32_t key[3][6];
  double read[3][3]; // the positions as POV-Ray reads them
};

void MeshWriter::begin_corners() {
  pass = Pass::corners;
  faces = 0;
  retake = false;
  started = false;
  colour_table.clear(3);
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
    if (faces == 0) break;
    write_head();
    pass = Pass::faces;
    return true;
  case Pass::faces: end_mesh2(); break;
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
    vector_key(t.corner[q].position, k.key[q]);
    for (int r = 0; r < 3; ++r) k.read[q][r] = key_number(k.key[q][r]);
  }
  if (!povray_keeps_read_triangle(k.read[0], k.read[1], k.read[2])) return false;
  if (!started) {
    normals = normals || t.smooth;
    corner_table.clear(normals ? 6 : 3);
    started = true;
  }
  if (t.smooth && !normals) {
    retake = true;
    return false;
  }
  if (!normals) return true;
  if (t.smooth) {
    for (int q = 0; q < 3; ++q) vector_key(t.corner[q].normal, k.key[q] + 3);
    return true;
  }
  // A flat triangle among smooth ones: its three corners get one normal, which POV-Ray
  // takes for a flat triangle and shades with its own face normal.
  double F[3] = {0, 0, 1};
  face_normal(k.read[0], k.read[1], k.read[2], true, F);
  for (int q = 0; q < 3; ++q) vector_key(F, k.key[q] + 3);
  return true;
}

void MeshWriter::colour_key(const MeshTriangle& t, uint32_t* key) const {
  double rgb[3];
  face_colour(t, rgb);
  vector_key(rgb, key);
}

void MeshWriter::share_corners(const MeshTriangle& t) {
  if (retake || out_of_memory) return;
  CornerKeys k;
  if (!corner_keys(t, k)) return;
  try {
    for (int q = 0; q < 3; ++q) corner_table.add(k.key[q]);
    if (colours != MeshColours::none) {
      uint32_t c[3];
      colour_key(t, c);
      colour_table.add(c);
    }
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
    return;
  }
  ++faces;
}

void MeshWriter::write_face(const MeshTriangle& t) {
  CornerKeys k;
  if (!corner_keys(t, k)) return;
  const int deep = base + 2 * ii;
  out.blanks(deep) << '<';
  for (int q = 0; q < 3; ++q) {
    if (q) out << ',';
    write_index(corner_table.find(k.key[q]));
  }
  out << '>';
  if (colours != MeshColours::none) {
    uint32_t c[3];
    colour_key(t, c);
    out << ", ";
    write_index(colour_table.find(c));
  }
  out << (++written < faces ? ",\n" : "\n");
}

// The distinct corners' positions (from word 0 of their keys) or normals (from word 3).
void MeshWriter::write_vectors(const char* name, int from) {
  const int inner = base + ii, deep = base + 2 * ii;
  const uint32_t n = corner_table.size();
  out.blanks(inner) << name << " {\n";
  out.blanks(deep);
  write_index(n);
  out << ",\n";
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t* key = corner_table.key(i) + from;
    out.blanks(deep);
    write_key_vector(key);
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
  return coloured_texture(rgb, &layered);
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
  write_vectors("vertex_vectors", 0);
  if (normals) write_vectors("normal_vectors", 3);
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

void MeshWriter::write_head() {
  const int inner = base + ii, deep = base + 2 * ii;
  if (colours != MeshColours::none) {
    write_textures();
  } else {
    out.blanks(base) << "mesh2 {\n";
    write_vectors("vertex_vectors", 0);
    if (normals) write_vectors("normal_vectors", 3);
  }
  out.blanks(inner) << "face_indices {\n";
  out.blanks(deep) << int(faces) << ",\n";
  written = 0;
}

void MeshWriter::end_mesh2() {
  const int inner = base + ii;
  out.blanks(inner) << "}\n";
  out.blanks(inner) << current_transformation << "\n";
  // With colours the material's finish is inside every texture already.
  if (colours == MeshColours::none && !finish.empty()) out.blanks(inner) << finish << "\n";
  out.blanks(base) << "}\n";
  kept_one = true;
  extent.add_to_scene();
}
