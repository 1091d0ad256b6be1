// The runner's own reading and writing of the --wav file: an empty recording made before the
// movie plays (the sound output replaces it once something sounds), and how much sound the file
// holds afterwards, for the summary.
#ifndef VIREO_TOOLS_RUNNER_WAVFILE_H
#define VIREO_TOOLS_RUNNER_WAVFILE_H

#include <cstdint>
#include <string>

namespace runner {

// Replaces the file with a valid WAV file of no samples (44,100 Hz, 16-bit stereo); false with
// the reason in error when it cannot be written.
bool WriteEmptyWav(const std::string& path, std::string* error);

struct WavContents {
  bool read = false;  // a WAV file with a PCM format and a data chunk
  uint32_t rate = 0;  // sample frames per second
  uint32_t channels = 0;
  uint32_t bits = 0;
  uint64_t frames = 0;  // sample frames in its data chunk
  double Seconds() const { return rate != 0 ? double(frames) / rate : 0; }
};

WavContents ReadWav(const std::string& path);

}  // namespace runner

#endif
