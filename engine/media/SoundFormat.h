// The sound format word and the rate units every part of the mixer shares: bit 0 stereo,
// bit 1 16-bit samples, bits 2-3 the rate code, bits 4-7 the coding of the sound. Lengths
// and positions are kept in base units: 44,100-Hz samples in the 11,025-Hz family and
// 64,000-Hz samples in the 8,000-Hz family; a sample count at a rate code shifted left by
// that code's shift gives base units.
#ifndef VIREO_MEDIA_SOUNDFORMAT_H
#define VIREO_MEDIA_SOUNDFORMAT_H

#include "net/rtmp/AudioTagFormat.h"

#include <cstdint>

namespace sound_format {

constexpr uint32_t kStereo = 0x1;
constexpr uint32_t kSixteenBit = 0x2;
constexpr uint32_t kRateMask = 0xC;
constexpr uint32_t kSampleMask = 0xF;       // the low nibble the mixer chooses
constexpr uint32_t kDeviceSoundWord = 240;  // coding 15 with nothing else: the host plays it

// The codings of the high nibble are the audio tag's (net/rtmp/AudioTagFormat.h).

// Host decoder codes per coding; 0 is listed by no host.
constexpr uint32_t kCodecNative = 0x1030000;
constexpr uint32_t kCodecAdpcm = 0x1020000;
constexpr uint32_t kCodecMp3 = 0x1010001;
constexpr uint32_t kCodecLittleEndian = 0x1030001;
constexpr uint32_t kCodecAac = 0x1040000;

constexpr int kRateShiftTable[4] = {3, 2, 1, 0};

inline int RateCode(uint32_t word) { return int((word >> 2) & 3u); }
inline int Shift(uint32_t word) { return kRateShiftTable[RateCode(word)]; }
inline int Coding(uint32_t word) { return int((word >> 4) & 15u); }
inline bool IsStereo(uint32_t word) { return (word & kStereo) != 0; }
inline bool IsSixteenBit(uint32_t word) { return (word & kSixteenBit) != 0; }
inline int Channels(uint32_t word) { return IsStereo(word) ? 2 : 1; }
inline int BytesPerSample(uint32_t word) { return IsSixteenBit(word) ? 2 : 1; }
inline int BytesPerFrame(uint32_t word) { return Channels(word) * BytesPerSample(word); }
// The value of silence in a sample of this format.
inline int Silence(uint32_t word) { return IsSixteenBit(word) ? 0 : 128; }

// Codings 0, 1, 2, 3, 10 and 14 can be decoded by some host.
bool IsValidFormat(uint32_t word);
// The host decoder code for a sound's format byte, 0 when none exists.
uint32_t CodecCode(uint32_t formatByte);

// Sample rates in Hz of both families and their kHz values used by the rate tables.
bool IsEightKFamily(int32_t rate);
bool IsElevenKFamily(int32_t rate);
// True when one rate is of the 8,000-Hz family and the other of the 11,025-Hz family.
bool IsDifferentSampleRateGroup(int32_t rateA, int32_t rateB);
// The rate code of a rate within its family (5,512 and 8,000 Hz: 0 ... 44,100 Hz: 3).
int RateCodeOfRate(int32_t rate);
// 5, 11, 22, 44, 8, 16 or 32; 0 for any other rate.
int KiloHertz(int32_t rate);

}  // namespace sound_format

#endif
