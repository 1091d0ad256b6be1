// The fixed-point transform of every size class against a double-precision type-IV cosine
// transform, on the plain path and on the path that scales a loud spectrum down and back up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cook/CookTables.h"
#include "cook/CookTransform.h"

namespace audiosrv {
namespace cook_transform_test {

// sum_k x[k] cos(pi / n (i + 1/2)(k + 1/2)), the transform the rotations and the FFT compute.
std::vector<double> cosineTransform(const std::vector<int32_t>& x) {
  int n = static_cast<int>(x.size());
  std::vector<double> out(n);
  for (int i = 0; i < n; ++i) {
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += x[k] * std::cos(M_PI / n * (i + 0.5) * (k + 0.5));
    out[i] = sum;
  }
  return out;
}

double snrDb(const std::vector<double>& reference, const int32_t* got) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    signal += reference[i] * reference[i];
    noise += (reference[i] - got[i]) * (reference[i] - got[i]);
  }
  return 10 * std::log10(signal / (noise > 0 ? noise : 1e-30));
}

TEST(CookTransform, MatchesTheCosineTransformInEverySizeClassOnBothPaths) {
  const struct {
    int sizeClass;
    int n;
    int32_t amplitude;
    bool plain;
  } cases[] = {
      {0, 256, 1 << 12, true},  {1, 512, 1 << 12, true},  {2, 1024, 1 << 12, true},
      {0, 256, 1 << 24, false}, {1, 512, 1 << 24, false}, {2, 1024, 1 << 24, false},
  };
  std::mt19937 random(46);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    SCOPED_TRACE(c.plain ? "plain" : "scaled");
    std::uniform_int_distribution<int32_t> value(-c.amplitude, c.amplitude);
    std::vector<int32_t> spectrum(c.n);
    int32_t largest = 0;
    for (int32_t& v : spectrum) {
      v = value(random);
      largest = std::max(largest, std::abs(v));
    }
    int exponent = cook::spectrumExponent(c.n, largest);
    EXPECT_EQ(c.plain, exponent > cook::kPlainTransformExponent);
    std::vector<int32_t> out(c.n);
    cook::inverseTransform(cook::kTransformTables[c.sizeClass], c.n, spectrum.data(), exponent, out.data());
    EXPECT_GE(snrDb(cosineTransform(spectrum), out.data()), c.plain ? 65.0 : 90.0);
  }
}

TEST(CookTransform, AFullScaleSpectrumSaturatesInsteadOfWrapping) {
  // Every coefficient at the limit with one sign pattern puts the whole energy into few
  // samples; they must come out at the limit with their sign, not wrapped around.
  const int n = 256;
  std::vector<int32_t> spectrum(n);
  for (int k = 0; k < n; ++k) spectrum[k] = std::cos(M_PI / n * 0.5 * (k + 0.5)) >= 0 ? 0x3FFFFFFF : -0x3FFFFFFF;
  std::vector<int32_t> out(n);
  cook::inverseTransform(cook::kTransformTables[0], n, spectrum.data(), cook::spectrumExponent(n, 0x3FFFFFFF),
                         out.data());
  EXPECT_EQ(0x3FFFFFFF, out[0]);
  std::vector<double> reference = cosineTransform(spectrum);
  for (int i = 0; i < n; ++i) {
    if (std::abs(reference[i]) >= 0x3FFFFFFF) {
      EXPECT_EQ(reference[i] > 0 ? 0x3FFFFFFF : -0x3FFFFFFF, out[i]) << i;
    }
  }
}

}  // namespace cook_transform_test
}  // namespace audiosrv
