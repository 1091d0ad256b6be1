// libFuzzer target for the audio server's Cook decoder: random codec data and frames. The input
// is a 4-byte preamble (stream channel count, codec data length, frame size in two bytes), the
// codec data, then frames of that size decoded in turn for two or the stream's own channels.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cook/CookStream.h"

namespace {

constexpr uint32_t kCapacity = 0x30000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int channels = data[0] % 8;
  int codecDataBytes = data[1];
  int frameBytes = (data[2] | (data[3] << 8)) % 4096;
  data += 4;
  size -= 4;
  if (static_cast<size_t>(codecDataBytes) > size) return 0;
  std::vector<uint8_t> codecData(data, data + codecDataBytes);
  data += codecDataBytes;
  size -= codecDataBytes;
  audiosrv::CookOpenParams params{codecData.data(), codecDataBytes, frameBytes, channels, 44100};
  audiosrv::CookStream stream;
  if (!audiosrv::cookOpen(stream, params)) return 0;
  static std::vector<uint8_t> pcm(kCapacity);
  for (size_t at = 0, n = 0; frameBytes > 0 && at + frameBytes <= size; at += frameBytes, ++n) {
    std::vector<uint8_t> frame(data + at, data + at + frameBytes);
    int32_t pcmBytes = 0;
    audiosrv::cookDecode(stream, frame.data(), n % 2 ? 2 : channels, pcm.data(), kCapacity, &pcmBytes);
    if (pcmBytes < 0 || static_cast<uint32_t>(pcmBytes) > kCapacity) __builtin_trap();
  }
  audiosrv::cookClose(stream);
  return 0;
}
