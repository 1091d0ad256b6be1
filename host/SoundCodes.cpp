// One table each for the rate codes and the codec identifiers, read in both directions.
#include "SoundCodes.h"

namespace glint {

namespace {

// Index + 1 is the rate code.
const uint32_t kRatesByCode[] = {5512, 11025, 22050, 44100, 8000, 16000, 32000};
const uint32_t kRateCodeCount = sizeof(kRatesByCode) / sizeof(kRatesByCode[0]);

// Index is the decoder type: PCM native order, PCM little-endian, ADPCM, MP3, AAC.
const uint32_t kCodecIdsByType[] = {0x1030000, 0x1030001, 0x1020000, 0x1010001, 0x1040000};
const uint32_t kDecoderTypeCount = sizeof(kCodecIdsByType) / sizeof(kCodecIdsByType[0]);

}  // namespace

uint16_t RateCodeForRate(uint32_t rate) {
  for (uint32_t i = 0; i < kRateCodeCount; ++i) {
    if (kRatesByCode[i] == rate) return uint16_t(i + 1);
  }
  return 0;
}

uint32_t RateForRateCode(uint32_t code) { return code >= 1 && code <= kRateCodeCount ? kRatesByCode[code - 1] : 0; }

uint32_t CodecIdForDecoderType(uint32_t type) { return type < kDecoderTypeCount ? kCodecIdsByType[type] : 0; }

bool DecoderTypeForCodecId(uint32_t codec, uint32_t* type) {
  for (uint32_t i = 0; i < kDecoderTypeCount; ++i) {
    if (kCodecIdsByType[i] == codec) {
      *type = i;
      return true;
    }
  }
  return false;
}

}  // namespace glint
