// A WAV file that grows as an output plays; its header is kept valid after every write.
#ifndef VIREO_PLATFORM_WAVRECORDER_H
#define VIREO_PLATFORM_WAVRECORDER_H

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace vireo_platform {

class WavRecorder {
 public:
  // Null when the file cannot be created. With timesPath, the times the recording's runs were
  // heard at go to that file too (see NoteRun).
  static WavRecorder* Create(const std::string& path, uint32_t rate, uint32_t bits, uint32_t channels,
                             const std::string& timesPath = std::string());
  ~WavRecorder();

  // Appends PCM in the output's format, scaled by volume (0..100).
  void Append(const void* samples, uint32_t bytes, uint32_t volume);
  // The next sample frame appended is heard at this time of the output's clock (nanoseconds): a
  // line "<time> <frame>" in the times file, if there is one.
  void NoteRun(int64_t heardAt);
  // Appends silence (zero samples, 128 for 8 bits), up to what the file's sizes can count.
  void AppendSilence(uint64_t bytes);
  // Cuts the samples back to the first bytes (nothing when it holds no more).
  void Truncate(uint64_t bytes);

 private:
  WavRecorder(FILE* file, uint32_t bits, uint32_t channels) : file_(file), bits_(bits), channels_(channels) {}
  void WriteHeader(uint32_t rate, uint32_t channels);
  void UpdateSizes();

  FILE* file_;
  FILE* times_ = nullptr;
  uint32_t bits_;
  uint32_t channels_;
  uint32_t dataBytes_ = 0;
};

}  // namespace vireo_platform

#endif
