// A WAV file that grows as an output plays; its header is kept valid after every write.
#ifndef VIREO_PLATFORM_WAVRECORDER_H
#define VIREO_PLATFORM_WAVRECORDER_H

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace vireo_platform {

class WavRecorder {
 public:
  // Null when the file cannot be created.
  static WavRecorder* Create(const std::string& path, uint32_t rate, uint32_t bits, uint32_t channels);
  ~WavRecorder();

  // Appends PCM in the output's format, scaled by volume (0..100).
  void Append(const void* samples, uint32_t bytes, uint32_t volume);
  // Appends silence (zero samples, 128 for 8 bits), up to what the file's sizes can count.
  void AppendSilence(uint64_t bytes);
  // Cuts the samples back to the first bytes (nothing when it holds no more).
  void Truncate(uint64_t bytes);

 private:
  WavRecorder(FILE* file, uint32_t bits) : file_(file), bits_(bits) {}
  void WriteHeader(uint32_t rate, uint32_t channels);
  void UpdateSizes();

  FILE* file_;
  uint32_t bits_;
  uint32_t dataBytes_ = 0;
};

}  // namespace vireo_platform

#endif
