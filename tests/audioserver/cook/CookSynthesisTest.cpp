// Windowing, overlap and gain control of one channel against a double-precision model: the
// plain path, a frame's own first gain level, and the earlier frame's levels held and
// interpolated across segments, with saturation at the 16-bit limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cook/CookSynthesis.h"
#include "cook/CookTables.h"

namespace audiosrv {
namespace cook_synthesis_test {

// Checks synthesizeChannel sample by sample against model(), which redoes the windowing, overlap
// and gain in doubles. Each case synthesizes two frames through one channel state: the first only
// leaves its overlap behind, and the second is compared. Frame length 256 goes with entry 0 of
// kTransformTables, so the two must change together.
constexpr int kN = 256;

// Exponents of two at the segment borders. The model reads entries 0 to 8, the ends of eight
// segments of 32 samples.
struct Levels {
  int8_t values[cook::kGainPoints];
};

// The lapped transform's two halves of a frame, read from its cosine samples.
double ownHalf(const std::vector<int32_t>& c, int i) { return i < kN / 2 ? c[kN / 2 - 1 - i] : c[i - kN / 2]; }
// Reads only the upper half of the cosine samples, c[128] to c[255], while ownHalf reads only the
// lower half. So one frame's data splits cleanly between its own output and the next frame's.
double overlapHalf(const std::vector<int32_t>& c, int i) { return i < kN / 2 ? -c[i + kN / 2] : c[3 * kN / 2 - 1 - i]; }

std::vector<double> model(const std::vector<int32_t>& before, const std::vector<int32_t>& now, const Levels& current,
                          const Levels& earlier) {
  const int32_t* window = cook::kTransformTables[0].window;
  std::vector<double> out(kN);
  for (int i = 0; i < kN; ++i) {
    // Window entries are fractions of 2^31; the earlier frame uses the same window mirrored.
    double w = window[i] / 2147483648.0;
    double wBack = window[kN - 1 - i] / 2147483648.0;
    // The current frame's first level scales only its own half, before the overlap is joined in.
    // The earlier levels below scale the sum.
    double sum = ownHalf(now, i) * w * std::pow(2.0, current.values[0]) - overlapHalf(before, i) * wBack;
    int segment = i / (kN / 8);
    int j = i % (kN / 8);
    int from = earlier.values[segment];
    int to = earlier.values[segment + 1];
    // The exponent is interpolated, not the factor. Going from -2 to 0 in segment 6, sample 208
    // has j = 16, exponent -1 and factor 0.5.
    sum *= std::pow(2.0, from + (to - from) * static_cast<double>(j) / (kN / 8));
    // Rounds down after the division by 32, then clamps to 16 bits.
    out[i] = std::clamp(std::floor(sum / 32), -32768.0, 32767.0);
  }
  return out;
}

TEST(CookSynthesis, MatchesTheModelWithAndWithoutGainChanges) {
  const Levels none = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
  const struct {
    const char* what;
    Levels current;
    Levels earlier;
    int32_t amplitude;
  } cases[] = {
      {"no gain changes", none, none, 1 << 20},
      {"the frame's own first level scales its half", {{2, 2, 0, 0, 0, 0, 0, 0, 0}}, none, 1 << 20},
      {"earlier levels held, then rising across one segment", none, {{-2, -2, -2, -2, -2, -2, -2, 0, 0}}, 1 << 20},
      {"earlier levels falling and rising", none, {{0, -1, -1, 3, 3, -7, 0, 0, 0}}, 1 << 18},
      {"a loud frame raised past the 16-bit limits saturates",
       {{8, 0, 0, 0, 0, 0, 0, 0, 0}},
       {{8, 8, 8, 8, 8, 8, 8, 8, 8}},
       1 << 26},
  };
  // One generator serves all the cases in turn, so adding or moving a row changes the samples of
  // the rows after it.
  std::mt19937 random(46);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::uniform_int_distribution<int32_t> value(-c.amplitude, c.amplitude);
    std::vector<int32_t> before(kN), now(kN);
    for (int32_t& v : before) v = value(random);
    for (int32_t& v : now) v = value(random);
    cook::CookChannelState state;
    // Zeroed state means the first frame overlaps with silence.
    std::memset(&state, 0, sizeof state);
    std::vector<int16_t> pcm(kN);
    cook::synthesizeChannel(state, cook::kTransformTables[0], kN, before.data(), none.values, none.values, pcm.data(),
                            1);
    // Overwrites the first frame's PCM; only the overlap kept in state carries over.
    cook::synthesizeChannel(state, cook::kTransformTables[0], kN, now.data(), c.current.values, c.earlier.values,
                            pcm.data(), 1);
    std::vector<double> expected = model(before, now, c.current, c.earlier);
    int saturated = 0;
    for (int i = 0; i < kN; ++i) {
      // Two steps of slack cover the rounding of the fixed-point path.
      ASSERT_NEAR(expected[i], pcm[i], 2.0) << i;
      saturated += std::abs(expected[i]) >= 32767;
    }
    // Picks out the loud row by its first level of 8 and makes sure that over 128 samples really
    // reach a limit.
    if (c.current.values[0] == 8) {
      EXPECT_GT(saturated, kN / 2);
    }
  }
}

}  // namespace cook_synthesis_test
}  // namespace audiosrv
