// The AAC side of the H.264 stream player: reading an AudioSpecificConfig and writing the 7-byte
// ADTS header that lets a raw player decode bare AAC frames.
#ifndef VIREO_HOST_AACADTS_H
#define VIREO_HOST_AACADTS_H

#include <stddef.h>
#include <stdint.h>

namespace glint {

struct AacAudioConfig {
  uint32_t objectType = 0;
  uint32_t frequencyIndex = 0;
  // Only when frequencyIndex is the escape (15).
  uint32_t explicitFrequency = 0;
  uint32_t channelConfig = 0;
  bool valid = false;
};

// The escape that puts a 24-bit frequency in the configuration instead of a table index.
const uint32_t kAacExplicitFrequencyIndex = 15;
// The ADTS header without CRC.
const uint32_t kAdtsHeaderSize = 7;
// The largest frame an ADTS header can describe (13-bit length, header included).
const uint32_t kAdtsMaxFrameLength = 0x1FFF;

// Reads the object type, frequency and channel configuration; false (config untouched) when the
// bytes end first.
bool ReadAacAudioConfig(const uint8_t* data, size_t length, AacAudioConfig* config);

// The ADTS profile of an object type (1 main -> 0, 2 LC and 5 SBR -> 1, 3 SSR -> 2); -1 for types
// ADTS cannot carry.
int32_t AdtsProfileForObjectType(uint32_t objectType);

// Writes bits most significant first into a buffer that grows as needed.
class AdtsBitWriter {
 public:
  AdtsBitWriter() = default;
  ~AdtsBitWriter();
  AdtsBitWriter(const AdtsBitWriter&) = delete;
  AdtsBitWriter& operator=(const AdtsBitWriter&) = delete;

  void Reset() { m_bitCount = 0; }
  // False when the buffer cannot grow.
  bool Put(uint32_t value, uint32_t bits);
  const uint8_t* Bytes() const { return m_bytes; }
  size_t BitCount() const { return m_bitCount; }

  // The header of one frame of payloadLength bytes; false when the frame does not fit the
  // 13-bit length or the profile has no ADTS form.
  bool WriteHeader(const AacAudioConfig& config, uint32_t payloadLength);

 private:
  uint8_t* m_bytes = nullptr;
  size_t m_capacity = 0;
  size_t m_bitCount = 0;
};

}  // namespace glint

#endif
