// The kernel handed to the linked-in module parts before any test runs, and the test data reader.
#include "HostTestSupport.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "ModuleGlue.h"

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadHostData(const char* name) { return ReadBytes(std::string(VIREO_TEST_DATA_DIR) + "/" + name); }

std::vector<int16_t> AsSamples(const uint8_t* bytes, size_t count) {
  std::vector<int16_t> samples(count / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(uint16_t(bytes[2 * i]) | uint16_t(bytes[2 * i + 1]) << 8);
  return samples;
}

std::vector<int16_t> WavSamples(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  return bytes.size() < 44 ? std::vector<int16_t>() : AsSamples(bytes.data() + 44, bytes.size() - 44);
}

double SignalToNoise(const std::vector<int16_t>& expected, const int16_t* got) {
  double signal = 0;
  double noise = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    signal += double(expected[i]) * expected[i];
    double d = double(got[i]) - expected[i];
    noise += d * d;
  }
  return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

kx::core::IKXKernel* HostTestKernel() {
  static kx::core::IKXKernel* kernel = [] {
    kx::core::IKXKernel* k = kx::core::KXKernel_GetKernel();
    IKXModule_KXModule_PutKernel(k);
    return k;
  }();
  return kernel;
}

namespace {
// Static initialisation hands the kernel over before main, so no test sees the parts without it.
kx::core::IKXKernel* const g_handedOver = HostTestKernel();
}  // namespace
