// The sound format nibble: the high four bits of an audio message's first byte (the audio tag
// byte of RTMP and FLV), which are also the coding of a movie's own sounds and of the mixer's
// sound format word. The low four bits of the tag byte give the rate code, 16-bit samples and
// stereo.
#ifndef VIREO_NET_AUDIOTAGFORMAT_H
#define VIREO_NET_AUDIOTAGFORMAT_H

#include <cstdint>

namespace sound_format {

constexpr int kCodingNative = 0;  // linear samples in the platform's byte order
constexpr int kCodingAdpcm = 1;
constexpr int kCodingMp3 = 2;
constexpr int kCodingLittleEndian = 3;  // linear samples, little-endian
constexpr int kCodingAac = 10;
constexpr int kCodingMp3At8k = 14;
constexpr int kCodingDevice = 15;  // a sound the device plays itself

// The low nibble of a tag byte for 44,100-Hz 16-bit stereo.
constexpr uint8_t kTag44kStereo16 = 0x0F;

// The coding of an audio tag byte.
inline int TagCoding(uint8_t tag) { return tag >> 4; }
// The tag byte of a coding with the low nibble given.
constexpr uint8_t TagByte(int coding, uint8_t low) { return uint8_t((coding << 4) | (low & 0x0F)); }

}  // namespace sound_format

#endif
