// AudioSpecificConfig reading and ADTS header writing for the H.264 stream player's audio.
#include "AacAdts.h"

#include <string.h>

#include "KXMemory.h"

namespace glint {

namespace {

// Reads bits most significant first, and remembers running past the end.
class ConfigBitReader {
 public:
  // Null data counts as zero bits, so the first Take reports an overrun and never touches the
  // pointer.
  ConfigBitReader(const uint8_t* data, size_t length) : m_data(data), m_bits(data != nullptr ? length * 8 : 0) {}

  uint32_t Take(uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // The overrun flag is never cleared, so a caller can chain several reads and check once at
      // the end; the bits gathered so far are dropped for 0.
      if (m_position >= m_bits) {
        m_overrun = true;
        return 0;
      }
      // Position 10, for example, is in byte 1 and needs a shift of 5, as bit 7 of a byte comes
      // first.
      value = (value << 1) | ((m_data[m_position >> 3] >> (7 - (m_position & 7))) & 1u);
      ++m_position;
    }
    return value;
  }
  bool Overrun() const { return m_overrun; }

 private:
  const uint8_t* m_data;
  size_t m_bits;
  size_t m_position = 0;
  bool m_overrun = false;
};

const uint32_t kObjectTypeEscape = 31;

}  // namespace

bool ReadAacAudioConfig(const uint8_t* data, size_t length, AacAudioConfig* config) {
  ConfigBitReader reader(data, length);
  AacAudioConfig read;
  // The bytes 0x12 0x10 read as 00010 0100 0010: object type 2, frequency index 4, channel
  // configuration 2.
  read.objectType = reader.Take(5);
  if (read.objectType == kObjectTypeEscape) read.objectType = 32 + reader.Take(6);
  read.frequencyIndex = reader.Take(4);
  if (read.frequencyIndex == kAacExplicitFrequencyIndex) read.explicitFrequency = reader.Take(24);
  read.channelConfig = reader.Take(4);
  if (reader.Overrun()) return false;
  read.valid = true;
  *config = read;
  return true;
}

int32_t AdtsProfileForObjectType(uint32_t objectType) {
  switch (objectType) {
    case 1:
      return 0;
    case 2:
    case 5:
      return 1;
    case 3:
      return 2;
    default:
      return -1;
  }
}

AdtsBitWriter::~AdtsBitWriter() { KXMemFree(m_bytes); }

bool AdtsBitWriter::Put(uint32_t value, uint32_t bits) {
  // Rounds up to whole bytes: 12 bits held and 1 more need 2 bytes.
  size_t needed = (m_bitCount + bits + 7) / 8;
  if (needed > m_capacity) {
    size_t capacity = needed < 16 ? 16 : needed * 2;
    uint8_t* grown = static_cast<uint8_t*>(KX_MALLOC(capacity));
    // Leaving before the old buffer is touched keeps the bits written so far.
    if (grown == nullptr) return false;
    if (m_bytes != nullptr) memcpy(grown, m_bytes, m_capacity);
    KXMemFree(m_bytes);
    m_bytes = grown;
    m_capacity = capacity;
  }
  for (uint32_t i = bits; i-- > 0;) {
    size_t byte = m_bitCount >> 3;
    uint8_t mask = uint8_t(0x80u >> (m_bitCount & 7));
    // New memory and bytes kept across Reset hold old bits, and the loop only sets ones, so each
    // byte is cleared on entry.
    if ((m_bitCount & 7) == 0) m_bytes[byte] = 0;
    if ((value >> i) & 1u) m_bytes[byte] |= mask;
    ++m_bitCount;
  }
  return true;
}

bool AdtsBitWriter::WriteHeader(const AacAudioConfig& config, uint32_t payloadLength) {
  int32_t profile = AdtsProfileForObjectType(config.objectType);
  // Tested before Reset, so a refused frame leaves the previous header in place. The largest
  // payload is 8191 - 7 = 8184 bytes.
  if (profile < 0 || payloadLength > kAdtsMaxFrameLength - kAdtsHeaderSize) return false;
  Reset();
  // The && chain fixes the field order and stops at the first failed Put; the widths add up to 56
  // bits, the 7 header bytes.
  bool written = Put(0xFFF, 12)                          // sync word
                 && Put(0, 1) && Put(0, 2) && Put(1, 1)  // MPEG-4, layer 0, no CRC
                 && Put(uint32_t(profile), 2) && Put(config.frequencyIndex & 0xF, 4) && Put(0, 1) &&
                 Put(config.channelConfig & 0x7, 3) && Put(0, 4)  // original, home, two copyright bits
                 && Put(kAdtsHeaderSize + payloadLength, 13) && Put(0x7FF, 11) && Put(0, 2);
  return written;
}

}  // namespace glint
