// The picture matching the runner's picture tests rely on, built optimised in its own library:
// the frame it finds and the PSNR it reports are those of a plain comparison of every byte with
// every frame, over pictures larger than its summing blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MediaReference.h"

namespace mediareferencetest {

using Bytes = std::vector<uint8_t>;

// The PSNR as its definition reads, in doubles.
double PlainPsnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double error = 0;
  for (size_t i = 0; i < a.size(); ++i) error += (double(a[i]) - double(b[i])) * (double(a[i]) - double(b[i]));
  error /= double(a.size());
  return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
}

// A picture of n bytes from a simple generator, so every case has its own content.
Bytes Noise(size_t n, uint32_t seed) {
  Bytes out(n);
  for (uint8_t& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return out;
}

// The picture with every byte in [from, to) moved by delta (kept within 0..255).
Bytes Moved(Bytes picture, size_t from, size_t to, int delta) {
  for (size_t i = from; i < to && i < picture.size(); ++i)
    picture[i] = uint8_t(std::min(255, std::max(0, picture[i] + delta)));
  return picture;
}

struct MatchCase {
  const char* name;
  Bytes picture;
  std::vector<Bytes> frames;
  int frame;  // the frame BestMatch must name, -1 for none
};

TEST(MediaReferenceTest, BestMatchNamesTheFirstFrameOfHighestPsnrAsAPlainComparisonDoes) {
  const size_t n = 320 * 240 * 3;  // three and a half summing blocks
  const Bytes a = Noise(n, 1);
  const Bytes b = Noise(n, 2);
  const std::vector<MatchCase> cases = {
      {"the same frame", a, {b, a, Moved(a, 0, n, 3)}, 1},
      {"the nearer of two moved frames", a, {Moved(a, 0, n, 9), Moved(a, 0, n, 2), b}, 1},
      // Equal in the first block and far off after it, against a frame off a little throughout:
      // leaving a frame early must not decide on the first block alone.
      {"a frame that goes wrong late", a, {Moved(a, 70000, n, 120), Moved(a, 0, n, 4)}, 1},
      {"a frame that goes wrong in the last bytes", a, {Moved(a, 0, n, 1), Moved(a, n - 3, n, 200)}, 1},
      {"equal frames: the first", a, {b, Moved(a, 5, 50, 7), Moved(a, 5, 50, 7)}, 1},
      {"frames of another size are left out", a, {Bytes(n - 3, 0), Moved(a, 0, n, 30), Bytes(n + 3, 0)}, 1},
      {"no frame of the size", a, {Bytes(100, 0)}, -1},
      {"no frame at all", a, {}, -1},
      // Every byte off by 255: a PSNR of 0, which no match has.
      {"as far as can be", Bytes(n, 0), {Bytes(n, 255)}, -1},
      {"an empty picture", Bytes(), {Bytes()}, -1},
  };
  for (const MatchCase& c : cases) {
    mediareference::Reference reference;
    reference.rgb = c.frames;
    const mediareference::Match m = mediareference::BestMatch(c.picture, reference);
    EXPECT_EQ(m.frame, c.frame) << c.name;
    if (c.frame >= 0) {
      const double plain = PlainPsnr(c.picture, c.frames[size_t(c.frame)]);
      EXPECT_EQ(m.psnr, plain) << c.name;
      EXPECT_EQ(mediareference::Psnr(c.picture, c.frames[size_t(c.frame)]), plain) << c.name;
      // No frame before it is as good, none after it better.
      for (size_t i = 0; i < c.frames.size(); ++i) {
        const double other = PlainPsnr(c.picture, c.frames[i]);
        if (i < size_t(c.frame)) {
          EXPECT_LT(other, plain) << c.name << ", frame " << i;
        } else {
          EXPECT_LE(other, plain) << c.name << ", frame " << i;
        }
      }
      // The sampled search finds a frame of the same quality here.
      EXPECT_EQ(mediareference::BestMatchSampled(c.picture, reference).psnr, plain) << c.name;
    }
  }
}

}  // namespace mediareferencetest
