// The mesh2 form of a mesh: each distinct corner written once, the triangles as indexes.
//
// Two corners are the same when their texts are: a number is known by the key of its
// text (six significant digits, as format_number writes it), so that corners whose
// numbers differ only beyond the written digits are shared too, and corners whose texts
// differ never are. The corners are numbered in a CornerWindow, and the keys of the new
// ones and the triangles' numbers wait in spools until the mesh2 is written; the colours
// sit in a KeyTable. The MeshWriter's mesh2 pass (mesh2.cpp) uses them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// A hash of a key of `width` 32-bit words, for the tables of keys below.
inline uint64_t key_hash(const uint32_t* k, int width) {
  uint64_t h = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < width; ++i) {
    h = (h ^ k[i]) * 0xbf58476d1ce4e5b9u;
    h ^= h >> 31;
  }
  return h * 0x94d049bb133111ebu;
}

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

// Bytes written once and then read back in order, as often as needed: in memory up to
// a limit, beyond it in a temporary file, so that a mesh of any size costs a bounded
// amount of memory. Without a temporary file the bytes stay in memory.
class Spool {
public:
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();
  void clear();
  // May throw std::bad_alloc.
  void put(const void* bytes, size_t n);
  void put_byte(uint8_t b) {
    // Most bytes go where there is room for them.
    if (file ? buffer.size() + 1 < buffer_bytes
             : head.size() < memory_bytes && head.size() < head.capacity()) {
      (file ? buffer : head).push_back(b);
      return;
    }
    put(&b, 1);
  }
  // Reading from the beginning.
  void rewind();
  void get(void* bytes, size_t n);
  uint8_t get_byte() {
    if (at < head.size()) return head[at++];
    if (buffer_at < buffer_end) return buffer[buffer_at++];
    uint8_t b;
    get(&b, 1);
    return b;
  }
  // A write or read of the temporary file failed (what was read is then zeros).
  bool failed() const { return error; }

private:
  static constexpr size_t memory_bytes = size_t(1) << 19;
  static constexpr size_t buffer_bytes = size_t(1) << 16;
  void write_buffer();
  std::vector<uint8_t> head;            // the first bytes
  FILE* file = nullptr;                 // the bytes after them
  bool no_file = false;                 // no temporary file could be made: all stay in head
  std::vector<uint8_t> buffer;          // bytes on their way to or from the file
  size_t buffer_at = 0, buffer_end = 0; // while reading: the bytes of the buffer not read
  size_t at = 0;                        // the reading position in head
  bool error = false;
};

// The numbers of the corners met so far, by key, numbered from 0 in the order they came:
// the distinct corners within a window of the most recent new ones. The keys of the last
// 2 x span new corners are kept in a ring, corner n at place n; two generations of hash
// slots hold their numbers, the current one those numbered since the last turn, the older
// one those of the span before; every `span` new corners the current one turns older. So
// a corner met again before `span` new corners came after it is always found (a strip of
// triangles up to that many corners wide shares all its corners), and memory stays
// bounded however large the mesh; a corner met again after longer is numbered anew, which
// only costs its text twice. (Meshes list their triangles so that neighbours come close
// together: strips, rows, fans.)
class CornerWindow {
public:
  static constexpr uint32_t none = UINT32_MAX;
  // A position, a normal, and room for a texture coordinate.
  static constexpr int max_width = 8;
  static constexpr uint32_t span = 1u << 16;
  // Empties the window for keys of `width` words (at most max_width).
  void clear(int width);
  // The number of `key`; when it is new (`fresh` is set) the next number. May throw
  // std::bad_alloc.
  uint32_t number(const uint32_t* key, bool& fresh);
  // How many corners have been numbered.
  uint32_t size() const { return count; }

private:
  uint64_t hash(const uint32_t* key) const;
  const uint32_t* ring_key(uint32_t n) const {
    return ring.data() + size_t(n & (places - 1)) * width;
  }
  // A slot holds a corner's number in its low word and the low word of its key's hash
  // in its high one, so that a probe passes other keys without reading them.
  static constexpr uint64_t empty = UINT64_MAX;
  uint64_t* find(std::vector<uint64_t>& slots, const uint32_t* key, uint64_t h);
  void insert(uint32_t n, uint64_t h);
  uint32_t look_up(const uint32_t* key, uint64_t h, bool& fresh);
  std::vector<uint32_t> ring;           // `places` keys of `width` words
  uint32_t places = 0;                  // grows to 2 x span
  std::vector<uint64_t> current, older; // corners by hash; empty where none
  uint32_t in_current = 0;              // the corners numbered since the last turn
  // The numbers the window holds: from older_first on (those in `older` up to
  // current_first, from it on those in `current`).
  uint32_t older_first = 0, current_first = 0;
  int width = 3;
  uint32_t count = 0;
  // The corner met last for each value of the hash's low bits, with its key: the corners
  // of a mesh are mostly met again within a few triangles or a row of them, and are found
  // here without the tables. An entry counts for the mesh whose `epoch` it has while its
  // number is still in the window, which then holds the same number for that key.
  struct Recent {
    uint32_t key[max_width];
    uint32_t n;
    uint32_t epoch;
  };
  static constexpr int recent_bits = 13;
  std::vector<Recent> recent;
  uint32_t epoch = 0;
};

// The triangles of a mesh2 as their corner and texture numbers, kept between the pass
// that numbers the corners and the writing of face_indices, which comes after the
// vectors. Each number is stored as its difference from the one before it of its kind
// (corners, textures), in seven-bit groups: neighbouring triangles share corners, so most
// differences are small and take a byte or two.
class FaceStore {
public:
  void clear();
  void put_corner(uint32_t i) { put(i, last_corner); }
  void put_texture(uint32_t i) { put(i, last_texture); }
  // Reading from the beginning, in the order the numbers were put.
  void rewind();
  uint32_t corner() { return get(last_corner); }
  uint32_t texture() { return get(last_texture); }
  bool failed() const { return bytes.failed(); }

private:
  void put(uint32_t i, uint32_t& last);
  uint32_t get(uint32_t& last);
  Spool bytes;
  uint32_t last_corner = 0, last_texture = 0;
};
