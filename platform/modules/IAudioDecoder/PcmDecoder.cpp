// PCM "decoding": frames copied from the data, 16-bit samples put into native order when
// the data is little-endian.
#include <string.h>

#include <new>

#include "AudioDecoders.h"

namespace vireo_platform {
namespace {

// Serves PCM frames straight from the caller's buffer: Setup keeps the pointer and counts the
// frames, and Decode copies the next ones and moves the position on. Setup copies nothing, so the
// data must stay readable until the last Decode that uses it.
class PcmDecoder final : public OwnedDecoder {
 public:
  PcmDecoder(bool littleEndian, uint32_t bits, uint32_t channels)
      : m_littleEndian(littleEndian), m_frameBytes(bits / 8 * channels), m_sixteen(bits == 16) {}

  void Setup(const void* data, uint32_t length, uint32_t skip, bool reset) override {
    (void)reset;
    m_data = static_cast<const uint8_t*>(data);
    // Only whole frames count: at 4 bytes a frame, 1002 bytes give 250 frames and the last 2 bytes
    // are left out.
    m_frames = data != nullptr ? length / m_frameBytes : 0;
    // Clamped so that m_frames - m_position in Decode cannot wrap below zero.
    m_position = skip < m_frames ? skip : m_frames;
  }

  int32_t Decode(void* destination, uint32_t samples) override {
    uint32_t count = samples < m_frames - m_position ? samples : m_frames - m_position;
    if (destination != nullptr && count > 0) {
      uint8_t* out = static_cast<uint8_t*>(destination);
      const uint8_t* in = m_data + size_t(m_position) * m_frameBytes;
      size_t bytes = size_t(count) * m_frameBytes;
      if (m_sixteen && m_littleEndian) {
        for (size_t i = 0; i + 1 < bytes; i += 2) {
          int16_t value = int16_t(uint16_t(in[i]) | uint16_t(in[i + 1]) << 8);
          memcpy(out + i, &value, 2);
        }
      } else {
        memcpy(out, in, bytes);
      }
    }
    // Moves on for a null destination too, which is how frames are dropped.
    m_position += count;
    return int32_t(count);
  }

 private:
  bool m_littleEndian;
  uint32_t m_frameBytes;
  bool m_sixteen;
  const uint8_t* m_data = nullptr;
  uint32_t m_frames = 0;
  uint32_t m_position = 0;
};

}  // namespace

kx::ddk::audiodecoder::IDecoder* CreatePcmDecoder(bool littleEndian, uint32_t bits, uint32_t channels) {
  return new (std::nothrow) PcmDecoder(littleEndian, bits, channels);
}

}  // namespace vireo_platform
