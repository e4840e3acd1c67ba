// The pieces of the mesh2 form: number keys against the written text, the table of
// distinct keys, the store of face numbers.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "extent.h"
#include "mesh2.h"
#include "parser.h"
#include "pov.h"
#include "support.h"

namespace {

std::string text(double v) {
  char b[32];
  return std::string(b, format_number(b, v));
}

// Numbers of every kind: round ones, the six-digit rounding ties of random digits and
// their neighbours on both sides, the ends of the range, zeros of both signs.
std::vector<double> numbers() {
  std::vector<double> v = {
      0.0,  -0.0, 1,      -1,      0.5,          999999.5, 9999995,      1e-5,
      1e5,  1e6,  123456, 1234565, 0.0001234565, 1e-310,   -4.9e-324,    1.7976931348623157e308,
      1e22, 1e23, 1e-22,  1e-23,   2.5e-17,      99999.95, 0.99999949999};
  std::mt19937_64 rng(31);
  for (int k = 0; k < 20000; ++k) {
    // d.ddddd5 x 10^e: exactly halfway in decimal, near it in binary.
    char b[40];
    int e = int(rng() % 80) - 40;
    std::snprintf(b, sizeof b, "%d.%05d5e%d", int(1 + rng() % 9), int(rng() % 100000), e);
    double x;
    std::from_chars(b, b + std::strlen(b), x);
    if (k % 2) x = -x;
    v.push_back(x);
    v.push_back(std::nextafter(x, 0.0));
    v.push_back(std::nextafter(x, 2 * x));
    // And a number anywhere.
    v.push_back(std::ldexp(double(rng() >> 11), int(rng() % 200) - 150));
  }
  return v;
}

TEST(NumberKey, EqualExactlyWhenTheTextsAre) {
  const std::vector<double> v = numbers();
  for (size_t i = 0; i < v.size(); ++i) {
    const uint32_t key = number_key(v[i]);
    // The number the key stands for is written as the number itself.
    ASSERT_EQ(text(key_number(key)), text(v[i])) << v[i];
    // And the key's own text is that text.
    char b[16];
    ASSERT_EQ(std::string(b, key_text(key, b)), text(v[i])) << v[i];
    if (i > 0) {
      ASSERT_EQ(key == number_key(v[i - 1]), text(v[i]) == text(v[i - 1]))
          << v[i] << " " << v[i - 1];
    }
  }
}

TEST(NumberKey, NotFiniteAsWritten) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(number_key(inf), number_key(1.79769e308));
  EXPECT_EQ(number_key(-inf), number_key(-1.79769e308));
  EXPECT_EQ(number_key(std::nan("")), number_key(0.0));
  EXPECT_NE(number_key(0.0), number_key(-0.0)); // "0" and "-0"
}

TEST(KeyTable, NumbersTheDistinctKeysInOrder) {
  KeyTable table;
  table.clear(3);
  std::mt19937 rng(5);
  std::vector<uint32_t> first; // the number each key got
  const int n = 100000;        // enough to grow the table many times
  for (int i = 0; i < n; ++i) {
    const uint32_t key[3] = {uint32_t(i), uint32_t(i * 7), 0};
    ASSERT_EQ(table.add(key), uint32_t(i));
  }
  for (int k = 0; k < 3 * n; ++k) {
    const uint32_t i = rng() % n;
    const uint32_t key[3] = {i, i * 7, 0};
    ASSERT_EQ(table.add(key), i);
    ASSERT_EQ(table.find(key), i);
  }
  const uint32_t absent[3] = {1, 2, 3};
  EXPECT_EQ(table.find(absent), KeyTable::none);
  EXPECT_EQ(table.size(), uint32_t(n));
  EXPECT_EQ(table.key(n - 1)[1], uint32_t((n - 1) * 7));
  // Emptied for keys of another width.
  table.clear(6);
  const uint32_t wide[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(table.find(wide), KeyTable::none);
  EXPECT_EQ(table.add(wide), 0u);
}

TEST(CornerWindow, FindsEveryCornerMetAgainWithinTheWindow) {
  CornerWindow window;
  window.clear(6);
  // Each key comes again `distance` new keys later (a strip of that width), far more keys
  // than the window holds in all.
  const uint32_t distance = CornerWindow::span, n = 300000;
  auto key = [](uint32_t i, uint32_t* k) {
    for (int w = 0; w < 6; ++w) k[w] = i * 2654435761u + uint32_t(w);
  };
  uint32_t k[6];
  bool fresh;
  for (uint32_t i = 0; i < n; ++i) {
    key(i, k);
    ASSERT_EQ(window.number(k, fresh), i);
    ASSERT_TRUE(fresh);
    if (i >= distance) {
      key(i - distance, k);
      ASSERT_EQ(window.number(k, fresh), i - distance) << i;
      ASSERT_FALSE(fresh);
    }
  }
  EXPECT_EQ(window.size(), n);
  // Met again long after, a corner is numbered anew.
  key(0, k);
  EXPECT_EQ(window.number(k, fresh), n);
  EXPECT_TRUE(fresh);
  // Emptied: the first key is new again.
  window.clear(3);
  key(0, k);
  EXPECT_EQ(window.number(k, fresh), 0u);
  EXPECT_TRUE(fresh);
}

TEST(Spool, GivesBackWhatWasPutBeyondItsMemory) {
  Spool spool;
  std::vector<uint8_t> bytes(3 << 20); // several times what it keeps in memory
  std::mt19937 rng(2);
  for (uint8_t& b : bytes) b = uint8_t(rng());
  for (int round = 0; round < 2; ++round) {
    spool.clear();
    for (size_t at = 0, n = 1; at < bytes.size(); at += n, n = n % 1000 + 7)
      spool.put(bytes.data() + at, std::min(n, bytes.size() - at));
    // Read twice, in pieces of other sizes.
    for (int pass = 0; pass < 2; ++pass) {
      spool.rewind();
      std::vector<uint8_t> back(bytes.size());
      for (size_t at = 0, n = 5; at < back.size(); at += n, n = n % 3000 + 11) {
        if (n == 1) {
          back[at] = spool.get_byte();
        } else {
          spool.get(back.data() + at, std::min(n, back.size() - at));
        }
      }
      ASSERT_FALSE(spool.failed());
      ASSERT_TRUE(back == bytes) << round << " " << pass;
    }
  }
  // Reading past the end fails, with zeros.
  uint8_t extra = 1;
  spool.get(&extra, 1);
  EXPECT_TRUE(spool.failed());
  EXPECT_EQ(extra, 0);
}

TEST(FaceStore, GivesBackWhatWasPut) {
  FaceStore store;
  store.clear();
  std::mt19937 rng(9);
  std::vector<uint32_t> corners, textures;
  for (int k = 0; k < 500000; ++k) {
    // Mostly near the last one, sometimes anywhere, the ends of the range included.
    uint32_t c = k % 97 == 0 ? uint32_t(rng()) : k % 89 == 0 ? UINT32_MAX - 1 : rng() % 1000 + k;
    corners.push_back(c);
    store.put_corner(c);
    if (k % 3 == 0) {
      textures.push_back(k % 5 == 0 ? 0u : uint32_t(rng() % 70000));
      store.put_texture(textures.back());
    }
  }
  store.rewind();
  size_t t = 0;
  for (size_t k = 0; k < corners.size(); ++k) {
    ASSERT_EQ(store.corner(), corners[k]) << k;
    if (k % 3 == 0) {
      ASSERT_EQ(store.texture(), textures[t++]) << k;
    }
  }
}

// The extent -f frames, of a scene written in one mesh form.
Extent framed(const std::string& scene, bool triangles) {
  const std::string path = testing::TempDir() + "mesh2_" + std::to_string(::getpid()) + ".wrl";
  std::ofstream(path, std::ios::binary) << "#VRML V2.0 utf8\n" << scene;
  ParserObject parser;
  EXPECT_EQ(parser.parse(path.c_str()), 0);
  frame_objects = true;
  triangle_meshes = triangles;
  EXPECT_EQ(do_POV_output(parser.scene(), "in.wrl", nullptr), 0);
  frame_objects = false;
  triangle_meshes = false;
  std::remove(path.c_str());
  return written_extent();
}

// A mesh2 grows the extent by each distinct corner it writes, as POV-Ray reads it: the
// box of the triangle form but for the rounding to six digits of the Extrusion's corners.
TEST(Mesh2, FramedLikeTheTriangleForm) {
  const std::string scene =
      "Transform { rotation 0 0 1 0.5 translation 1 2 3 children [\n"
      "  Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, "
      "0 1 2.5 ] }\n"
      "    coordIndex [ 0 1 2 -1 0 2 3 ] creaseAngle 1 } }\n"
      "  Shape { geometry Extrusion { spine [ 0 0 0, 0 2 0, 1 3 0 ] } } ] }\n";
  const Extent a = framed(scene, false), b = framed(scene, true);
  ASSERT_FALSE(a.empty());
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(a.lo[i], b.lo[i], 1e-5) << i;
    EXPECT_NEAR(a.hi[i], b.hi[i], 1e-5) << i;
  }
}

} // namespace
