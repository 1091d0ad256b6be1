// Which sound codings exist and which host decoder each needs, and the two rate families.
#include "media/SoundFormat.h"

namespace sound_format {

// The answer depends on the coding nibble alone, so rate, sample size and channel bits neither
// help nor hurt. The device sound word, coding 15, counts as not valid because no decoder code
// exists for it.
bool IsValidFormat(uint32_t word) { return CodecCode(word & 0xFF) != 0; }

uint32_t CodecCode(uint32_t formatByte) {
  switch (Coding(formatByte)) {
    case kCodingNative:
      return kCodecNative;
    case kCodingAdpcm:
      return kCodecAdpcm;
    case kCodingMp3:
    case kCodingMp3At8k:
      return kCodecMp3;
    case kCodingLittleEndian:
      return kCodecLittleEndian;
    case kCodingAac:
      return kCodecAac;
    default:
      return 0;
  }
}

bool IsEightKFamily(int32_t rate) { return rate == 8000 || rate == 16000 || rate == 32000; }

bool IsElevenKFamily(int32_t rate) { return rate == 5512 || rate == 11025 || rate == 22050 || rate == 44100; }

// A rate outside both families, such as 48,000, gives false with any partner.
bool IsDifferentSampleRateGroup(int32_t rateA, int32_t rateB) {
  return (IsEightKFamily(rateA) && IsElevenKFamily(rateB)) || (IsElevenKFamily(rateA) && IsEightKFamily(rateB));
}

// The codes make shifted counts meet in base units: 32,000 Hz is code 2, shift 1, so 64,000 per
// second. An unknown rate also gives 0.
int RateCodeOfRate(int32_t rate) {
  switch (rate) {
    case 11025:
    case 16000:
      return 1;
    case 22050:
    case 32000:
      return 2;
    case 44100:
      return 3;
    default:
      return 0;
  }
}

int KiloHertz(int32_t rate) {
  switch (rate) {
    case 5512:
      return 5;
    case 11025:
      return 11;
    case 22050:
      return 22;
    case 44100:
      return 44;
    case 8000:
      return 8;
    case 16000:
      return 16;
    case 32000:
      return 32;
    default:
      return 0;
  }
}

}  // namespace sound_format
