// The mesh builder's smoothing of vertices shared by very many triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "meshbuild.h"

namespace {

// The mean at the vertex for triangle t of the fan, taken one by one.
void one_by_one(const std::vector<double>& G, size_t t, double cos_crease, double* N) {
  CreaseMean mean(&G[3 * t], cos_crease);
  for (size_t s = 0; s < G.size() / 3; ++s)
    if (s != t) mean.take(&G[3 * s]);
  mean.result(N);
}

// Unit normals scattered about an axis, up to `spread` radians from it.
std::vector<double> scattered(size_t count, double spread, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> G;
  for (size_t k = 0; k < count; ++k) {
    double polar = spread * std::sqrt(u(rng)), around = 2 * M_PI * u(rng);
    double x = std::sin(polar) * std::cos(around), y = std::sin(polar) * std::sin(around),
           z = std::cos(polar);
    // turned off the z axis, so that no coordinate is special
    G.insert(G.end(), {0.8 * x + 0.6 * z, y, -0.6 * x + 0.8 * z});
  }
  return G;
}

// The same normals are counted as one by one: the means agree to their last bits.
TEST(LargeFan, CountsWhatCreaseMeanCounts) {
  struct Fan {
    size_t count;
    double spread, crease;
  };
  const Fan fans[] = {
      {300, 1e-9, 3},    {500, 0.3, 3},    {500, 0.3, 0.2},  {1000, 1.2, 0.5},
      {1000, M_PI, 0.8}, {800, M_PI, 2.5}, {600, 2.0, 1e-5}, {2000, 0.05, 0.02},
  };
  unsigned seed = 1;
  for (const Fan& f : fans) {
    std::vector<double> G = scattered(f.count, f.spread, seed++);
    const double c = std::cos(f.crease);
    LargeFan fan;
    fan.build(G.data(), f.count);
    for (size_t t = 0; t < f.count; t += 7) {
      double want[3], got[3];
      one_by_one(G, t, c, want);
      fan.mean(&G[3 * t], c, got);
      for (int r = 0; r < 3; ++r)
        ASSERT_NEAR(got[r], want[r], 1e-12) << f.count << " normals within " << f.spread
                                            << ", crease " << f.crease << ", triangle " << t;
    }
  }
}

// Around the centre of a flat polygon's fan every normal is the same: the means are
// exactly CreaseMean's.
TEST(LargeFan, EqualNormalsGiveExactlyTheSameMean) {
  for (double crease : {3.0, 0.5, 2e-5}) {
    std::vector<double> G;
    for (int k = 0; k < 5000; ++k) G.insert(G.end(), {0.48, -0.6, 0.64});
    LargeFan fan;
    fan.build(G.data(), G.size() / 3);
    for (size_t t : {size_t(0), size_t(1), size_t(2500), size_t(4999)}) {
      double want[3], got[3];
      one_by_one(G, t, std::cos(crease), want);
      fan.mean(&G[3 * t], std::cos(crease), got);
      for (int r = 0; r < 3; ++r) EXPECT_EQ(got[r], want[r]) << "crease " << crease;
    }
  }
}

} // namespace
