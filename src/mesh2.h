// The mesh2 form of a mesh: each distinct corner written once, the triangles as indexes.
//
// Two corners are the same when their texts are: a number is known by the key of its
// text (six significant digits, as format_number writes it), so that corners whose
// numbers differ only beyond the written digits are shared too, and corners whose texts
// differ never are. The distinct corners sit in a KeyTable: flat blocks of keys and a
// hash table of their numbers, no record per corner. The MeshWriter's mesh2 passes
// (mesh2.cpp) use both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The key of a number as format_number writes it: equal keys for equal texts, different
// keys for different texts. Bits 0-19: the six significant digits as a whole number
// (100000 .. 999999; 0 for zero), bits 20-29: the power of ten of the first digit, plus
// 512; bit 31: the sign (set for -0 too, which is written "-0").
uint32_t number_key(double v);
// The number the key's text stands for, as POV-Ray reads it: the double nearest to it.
double key_number(uint32_t key);
// The key's text, format_number's text of every number with that key, into b (at least
// 16 bytes); returns its length.
int key_text(uint32_t key, char* b);

// Distinct keys of `width` 32-bit words each, numbered from 0 in the order they came.
// The keys are kept in blocks, so that the table grows without copying them.
class KeyTable {
public:
  static constexpr uint32_t none = UINT32_MAX;
  static constexpr int max_width = 8;
  // Empties the table for keys of `width` words (at most max_width); keeps the blocks.
  void clear(int width);
  // The number of `key`, which is added when it is new. May throw std::bad_alloc.
  uint32_t add(const uint32_t* key);
  // The number of `key`; none when it is not in the table. (Not const: it remembers the
  // key among the recent ones.)
  uint32_t find(const uint32_t* key);
  uint32_t size() const { return count; }
  int key_width() const { return width; }
  const uint32_t* key(uint32_t i) const {
    return blocks[i >> block_bits].data() + size_t(i & block_mask) * width;
  }

private:
  static constexpr int block_bits = 14;
  static constexpr uint32_t block_mask = (1u << block_bits) - 1;
  static constexpr int recent_bits = 14;
  uint64_t hash(const uint32_t* key) const;
  bool same(const uint32_t* a, const uint32_t* b) const;
  void grow();

  int width = 3;
  uint32_t count = 0;
  int slot_bits = 0;
  std::vector<uint32_t> slots; // key numbers by hash; none where empty
  // The key last found for each value of the hash's low bits: a corner that the
  // triangles around it share is mostly found here, where its key is still in the cache.
  uint32_t recent[1 << recent_bits];
  std::vector<std::vector<uint32_t>> blocks;
};

// The triangles of a mesh2 as their corner and texture numbers, kept between the pass
// that numbers the corners and the writing of face_indices, which comes after the
// vectors. Each number is stored as its difference from the one before it of its kind
// (corners, textures), in seven-bit groups: neighbouring triangles share corners, so most
// differences are small and take a byte or two. The bytes sit in blocks of a fixed size,
// so that the store grows without copying.
class FaceStore {
public:
  void clear();
  void put_corner(uint32_t i) { put(i, last_corner); }
  void put_texture(uint32_t i) { put(i, last_texture); }
  // Reading from the beginning, in the order the numbers were put.
  void rewind();
  uint32_t corner() { return get(last_corner); }
  uint32_t texture() { return get(last_texture); }

private:
  static constexpr size_t block_size = size_t(1) << 20;
  void put(uint32_t i, uint32_t& last);
  uint32_t get(uint32_t& last);
  std::vector<std::vector<uint8_t>> blocks;
  size_t used = 0; // bytes, over all blocks
  size_t at = 0;   // the reading position
  uint32_t last_corner = 0, last_texture = 0;
};
