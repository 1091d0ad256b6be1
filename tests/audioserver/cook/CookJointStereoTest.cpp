// The joint-stereo stream against ffmpeg's decode, region by region in the lapped transform's
// domain. ffmpeg fills the zero coefficients of categories 5 and 6 and all of category 7 with
// random noise, which this decoder leaves at zero; every region coded in categories 0 to 4 (the
// split of coupled regions included) has to match closely.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cook/CookSideInfo.h"
#include "cook/CookStream.h"

namespace audiosrv {
namespace cook_joint_stereo_test {

constexpr int kN = 1024;
constexpr int kFrameBytes = 186;
constexpr int kRegions = 37;
constexpr int kCouplingStart = 6;
const uint8_t kCodecData[16] = {0x01, 0x00, 0x00, 0x03, 0x08, 0x00, 0x00, 0x25,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x05};
constexpr int kLastNoiselessCategory = 4;

std::vector<uint8_t> fixture(const char* name) {
  std::ifstream in(std::string(VIREO_COOK_FIXTURE_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Categories of each channel's regions in each frame, read with the decoder's own side
// information; -1 where a frame's side information does not decode.
std::vector<std::vector<int>> categoriesByFrame(const std::vector<uint8_t>& frames) {
  cook::CookDecoder* decoder = cook::createCookDecoder({kN, 2, kRegions, kFrameBytes * 8, 44100, kCouplingStart, 5});
  std::vector<std::vector<int>> out;
  static cook::CookRegionPlan plan;
  for (size_t at = 0; at + kFrameBytes <= frames.size(); at += kFrameBytes) {
    std::vector<uint8_t> frame(frames.begin() + at, frames.begin() + at + kFrameBytes);
    const uint8_t mask[4] = {0x37, 0xC5, 0x11, 0xF2};
    for (int i = 0; i < kFrameBytes; ++i) frame[i] ^= mask[i & 3];
    cook::CookBitReader bits(frame.data(), kFrameBytes, kFrameBytes * 8);
    int8_t levels[cook::kGainPoints];
    int coupling[20] = {};
    std::vector<int> categories(2 * kRegions, -1);
    if (cook::readGainRecord(bits, levels) && cook::readCouplingValues(bits, *decoder, coupling) &&
        cook::readRegionPlan(bits, *decoder, &plan)) {
      // Below the coupling start the channels' regions alternate; above it one coded region
      // feeds both channels.
      for (int r = 0; r < kRegions + kCouplingStart; ++r) {
        if (r < 2 * kCouplingStart) {
          categories[(r % 2) * kRegions + r / 2] = plan.categories[r];
        } else {
          categories[r - kCouplingStart] = categories[kRegions + r - kCouplingStart] = plan.categories[r];
        }
      }
    }
    out.push_back(categories);
  }
  cook::destroyCookDecoder(decoder);
  return out;
}

// The lapped transform's basis as it appears in two consecutive output frames: a frame's
// coefficient j reaches the output frame it is decoded in through `own` and the next one through
// `overlap`.
struct Basis {
  std::vector<double> own, overlap;
  double energy = 0;
  Basis() : own(static_cast<size_t>(kN) * kN), overlap(static_cast<size_t>(kN) * kN) {
    for (int j = 0; j < kN; ++j) {
      for (int i = 0; i < kN; ++i) {
        double w = std::sin((i + 0.5) * M_PI / (2 * kN));
        double wBack = std::sin((kN - 1 - i + 0.5) * M_PI / (2 * kN));
        own[static_cast<size_t>(j) * kN + i] = std::cos(M_PI / kN * (kN + i + 0.5 + kN / 2.0) * (j + 0.5)) * w;
        overlap[static_cast<size_t>(j) * kN + i] = -std::cos(M_PI / kN * (i + 0.5 + kN / 2.0) * (j + 0.5)) * wBack;
      }
    }
    for (int i = 0; i < kN; ++i) energy += own[i] * own[i] + overlap[i] * overlap[i];
  }
  double coefficient(const int16_t* first, const int16_t* second, int channel, int j) const {
    double sum = 0;
    for (int i = 0; i < kN; ++i) {
      sum += first[2 * i + channel] * own[static_cast<size_t>(j) * kN + i] +
             second[2 * i + channel] * overlap[static_cast<size_t>(j) * kN + i];
    }
    return sum / energy;
  }
};

TEST(CookJointStereo, RegionsCodedWithoutNoiseMatchTheReference) {
  std::vector<uint8_t> frames = fixture("cook_stereo.frames");
  std::vector<uint8_t> referenceBytes = fixture("cook_stereo.s16le");
  std::vector<int16_t> reference(referenceBytes.size() / 2);
  std::memcpy(reference.data(), referenceBytes.data(), referenceBytes.size());
  std::vector<std::vector<int>> categories = categoriesByFrame(frames);

  CookOpenParams params{kCodecData, sizeof kCodecData, kFrameBytes, 2, 44100};
  CookStream stream;
  ASSERT_TRUE(cookOpen(stream, params));
  std::vector<int16_t> ours;
  std::vector<int16_t> pcm(2 * kN);
  for (size_t at = 0; at + kFrameBytes <= frames.size(); at += kFrameBytes) {
    std::vector<uint8_t> frame(frames.begin() + at, frames.begin() + at + kFrameBytes);
    int32_t bytes = 0;
    cookDecode(stream, frame.data(), 2, reinterpret_cast<uint8_t*>(pcm.data()), static_cast<uint32_t>(pcm.size() * 2),
               &bytes);
    ours.insert(ours.end(), pcm.begin(), pcm.begin() + bytes / 2);
  }
  cookClose(stream);
  // Both drop the first two frames: output frame k carries frame k + 2's coefficients, and
  // frame k + 1's second half.
  ASSERT_EQ(reference.size(), ours.size());
  size_t outputFrames = ours.size() / (2 * kN);

  Basis basis;
  double signal = 0, error = 0;
  int regionsCompared = 0;
  for (size_t k = 0; k + 1 < outputFrames; ++k) {
    const std::vector<int>& frameCategories = categories[k + 2];
    for (int channel = 0; channel < 2; ++channel) {
      for (int region = 0; region < kRegions; ++region) {
        int category = frameCategories[channel * kRegions + region];
        if (category < 0 || category > kLastNoiselessCategory) continue;
        ++regionsCompared;
        for (int j = region * 20; j < region * 20 + 20; ++j) {
          double got = basis.coefficient(&ours[k * 2 * kN], &ours[(k + 1) * 2 * kN], channel, j);
          double want = basis.coefficient(&reference[k * 2 * kN], &reference[(k + 1) * 2 * kN], channel, j);
          signal += want * want;
          error += (got - want) * (got - want);
        }
      }
    }
  }
  EXPECT_GT(regionsCompared, 500);
  EXPECT_GE(10 * std::log10(signal / error), 60.0);
}

}  // namespace cook_joint_stereo_test
}  // namespace audiosrv
