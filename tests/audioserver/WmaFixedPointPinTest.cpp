// The fixed-point stages of the WMA Pro decoder pinned by a hash of their exact output over
// generated inputs, saturating ones included: the inverse MDCT at every length and both rates,
// the scale restore at every shift, the windowed overlap, the inverse channel transforms and the
// inverse quantisation, and the 16-bit hand-out with and without a mixing matrix. The real streams
// (WmaPcmPinTest) reach only the values an encoder produces; these inputs reach the saturation
// and shift limits too, so a faster form of any stage must give the same value bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "wmapro/WmaImdct.h"
#include "wmapro/WmaOutput.h"
#include "wmapro/WmaReconstruct.h"

namespace audiosrv {
namespace {

struct Fnv {
  uint64_t hash = 1469598103934665603ull;
  void add(uint32_t value) {
    for (int i = 0; i < 4; ++i) hash = (hash ^ ((value >> (8 * i)) & 0xff)) * 1099511628211ull;
  }
  void add(const int32_t* values, size_t count) {
    for (size_t i = 0; i < count; ++i) add(static_cast<uint32_t>(values[i]));
  }
};

// Kinds of input: moderate values, the full 32-bit range, and runs of the two extremes.
std::vector<int32_t> generated(std::mt19937& random, size_t count, int kind) {
  // Straight from the generator's words, whose sequence the standard fixes (the distributions'
  // are the library's own).
  std::vector<int32_t> values(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t word = static_cast<uint32_t>(random());
    switch (kind) {
      case 0:
        values[i] = static_cast<int32_t>(word % ((1u << 25) + 1)) - (1 << 24);
        break;
      case 1:
        values[i] = static_cast<int32_t>(word);
        break;
      default:
        values[i] = (word & 1) ? INT32_MAX : INT32_MIN;
        break;
    }
  }
  return values;
}

TEST(WmaFixedPointPin, InverseTransformAndOverlap) {
  std::mt19937 random(80);
  Fnv transformed;
  Fnv portable;
  Fnv twoLanes;
  Fnv overlapped;
  for (int32_t length = 32; length <= 2048; length *= 2) {
    for (int kind = 0; kind < 3; ++kind) {
      for (int halfRate = 0; halfRate < 2; ++halfRate) {
        std::vector<int32_t> buffer = generated(random, static_cast<size_t>(length / 2 + length), kind);
        const int32_t coded = halfRate ? length / 2 : length;
        std::vector<int32_t> copy = buffer;
        EXPECT_TRUE(
            wmaInverseMdctAs(copy.data() + length / 2, length, coded, halfRate != 0, WmaTransformForm::kInteger));
        portable.add(copy.data(), copy.size());
        copy = buffer;
        EXPECT_TRUE(
            wmaInverseMdctAs(copy.data() + length / 2, length, coded, halfRate != 0, WmaTransformForm::kTwoLanes));
        twoLanes.add(copy.data(), copy.size());
        EXPECT_TRUE(wmaInverseMdct(buffer.data() + length / 2, length, coded, halfRate != 0));
        transformed.add(buffer.data(), buffer.size());
        std::vector<int32_t> second = generated(random, buffer.size(), kind);
        const int32_t previous = kind == 0 ? length : (length > 64 ? length / 4 : length);
        wmaOverlapPair(buffer.data() + length / 2 - previous / 2, second.data() + length / 2 - previous / 2, previous,
                       length);
        overlapped.add(buffer.data(), buffer.size());
        overlapped.add(second.data(), second.size());
      }
    }
  }
  EXPECT_EQ(transformed.hash, 0x52f8671fef5f9ca9ull);
  EXPECT_EQ(portable.hash, 0x52f8671fef5f9ca9ull);
  EXPECT_EQ(twoLanes.hash, 0x52f8671fef5f9ca9ull);
  EXPECT_EQ(overlapped.hash, 0x80127420e9cb811full);
}

TEST(WmaFixedPointPin, ScaleRestoreAtEveryShift) {
  std::mt19937 random(81);
  Fnv restored;
  for (int32_t accumulated = -70; accumulated <= 70; accumulated += 3) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<int32_t> values = generated(random, 64, kind);
      values[0] = INT32_MIN;
      values[1] = INT32_MAX;
      values[2] = 0;
      values[3] = -1;
      values[4] = 1;
      const WmaChannelScale scale{accumulated, kind * 3, WmaBandGain{0, 0}};
      wmaRestoreScale(values.data(), static_cast<int32_t>(values.size()), scale);
      restored.add(values.data(), values.size());
    }
  }
  EXPECT_EQ(restored.hash, 0xfda3d1360733f2feull);
}

// One subframe of `channels` channels through block scaling, a channel transform and the inverse
// quantisation, with scale factors that reach gains far outside the table.
TEST(WmaFixedPointPin, ReconstructionOfGeneratedSubframes) {
  std::mt19937 random(82);
  Fnv rebuilt;
  const int32_t bandEnds[4] = {16, 64, 200, 256};
  const int32_t matrix[9] = {1 << 30, -(1 << 29), 1 << 28, 1 << 29, 1 << 30, -(1 << 30), -(1 << 30), 1 << 27, 1 << 30};
  const uint8_t bandFlags[4] = {1, 0, 1, 1};
  for (int round = 0; round < 24; ++round) {
    const int kind = round % 3;
    const int32_t channels = round % 2 ? 2 : 3;
    std::vector<std::vector<int32_t>> values;
    std::vector<std::vector<int32_t>> factors;
    WmaReconChannel recon[3];
    for (int32_t c = 0; c < channels; ++c) {
      values.push_back(generated(random, 256 + 8, kind == 2 ? 1 : kind));
      for (int32_t& v : values.back()) v >>= (round % 5) * 5;
      factors.push_back({static_cast<int32_t>(random() % 60), static_cast<int32_t>(random() % 60),
                         static_cast<int32_t>(random() % 60), static_cast<int32_t>(random() % 60)});
    }
    for (int32_t c = 0; c < channels; ++c) {
      recon[c] = WmaReconChannel{};
      recon[c].coefficients = values[c].data();
      recon[c].transmitted = true;
      recon[c].isLfe = c == 2;
      recon[c].quantStep = -200 + round * 30;
      recon[c].scaleFactorStep = 1 + round % 4;
      recon[c].maxScaleFactor = 60;
      recon[c].scaleFactors = factors[c].data();
    }
    WmaReconGroup group{};
    group.channelCount = channels;
    for (int32_t c = 0; c < channels; ++c) group.channels[c] = c;
    group.transform = channels == 2 ? WmaGroupTransform::kRotation45 : WmaGroupTransform::kMatrix;
    group.matrix = matrix;
    group.bandTransformed = bandFlags;
    WmaReconSubframe subframe{};
    subframe.length = 256;
    subframe.codedLength = round % 4 == 3 ? 128 : 256;
    subframe.bandCount = 4;
    subframe.bandEnds = bandEnds;
    subframe.lfeCutoff = 12;
    subframe.headroom = wmaHeadroomLimit(channels);
    subframe.initialShift = round % 2 ? 5 : 0;
    subframe.channelCount = channels;
    subframe.channels = recon;
    subframe.groupCount = 1;
    subframe.groups = &group;
    const int32_t status = wmaReconstructSubframe(subframe);
    rebuilt.add(static_cast<uint32_t>(status));
    for (int32_t c = 0; c < channels; ++c) {
      rebuilt.add(values[c].data(), 256);
      rebuilt.add(static_cast<uint32_t>(recon[c].scale.accumulatedShift));
      rebuilt.add(static_cast<uint32_t>(recon[c].scale.wholeBits));
    }
  }
  EXPECT_EQ(rebuilt.hash, 0x00b5875d4ec27a16ull);
}

TEST(WmaFixedPointPin, SixteenBitHandOut) {
  std::mt19937 random(83);
  Fnv written;
  for (int32_t channels = 1; channels <= 6; ++channels) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<std::vector<int32_t>> buffers;
      const int32_t* pointers[kWmaMaxChannels];
      for (int32_t c = 0; c < channels; ++c) {
        buffers.push_back(generated(random, 300, kind));
        for (int32_t& v : buffers.back()) v >>= kind == 0 ? 6 : 0;
        pointers[c] = buffers.back().data();
      }
      for (int mix = 0; mix < 3; ++mix) {
        for (int32_t bits : {16, 24}) {
          WmaMixingState mixing;
          wmaMixingReset(&mixing, channels);
          std::vector<int32_t> matrix(static_cast<size_t>(channels * channels));
          for (int32_t& m : matrix) m = static_cast<int32_t>(static_cast<int64_t>(random() % (3u << 30)) - (1 << 30));
          if (mix >= 1) wmaMixingNextFrame(&mixing, matrix.data());
          for (int32_t& m : matrix) m = static_cast<int32_t>(static_cast<int64_t>(random() % (3u << 30)) - (1 << 30));
          if (mix == 2) wmaMixingNextFrame(&mixing, matrix.data());
          std::vector<int16_t> out(static_cast<size_t>(channels) * 200);
          wmaWritePcm(WmaPcmSource{pointers, channels, 7, bits}, &mixing, out.data(), 150);
          wmaWritePcm(WmaPcmSource{pointers, channels, 157, bits}, &mixing, out.data() + 150 * channels, 50);
          for (int16_t s : out) written.add(static_cast<uint16_t>(s));
        }
      }
    }
  }
  EXPECT_EQ(written.hash, 0xa6d5be05dcc690edull);
}

}  // namespace
}  // namespace audiosrv
