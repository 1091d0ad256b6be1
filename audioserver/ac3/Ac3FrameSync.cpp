// AC-3 frame start search of the adapter (see Ac3FrameSync.h).
#include "ac3/Ac3FrameSync.h"

namespace audiosrv {
namespace {

// A/52 frame sizes in 16-bit words: a row per sample-rate code (48, 44.1, 32 kHz), a column per
// frame-size code.
constexpr uint16_t kFrameWords[3][38] = {
    {64,  64,  80,  80,  96,  96,  112, 112, 128, 128, 160, 160, 192, 192,  224,  224,  256,  256,  320,
     320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280},
    {69,  70,  87,  88,  104, 105, 121, 122, 139, 140, 174, 175, 208, 209,  243,  244,  278,  279,  348,
     349, 417, 418, 487, 488, 557, 558, 696, 697, 835, 836, 975, 976, 1114, 1115, 1253, 1254, 1393, 1394},
    {96,  96,  120, 120, 144, 144, 168, 168, 192, 192,  240,  240,  288,  288,  336,  336,  384,  384,  480,
     480, 576, 576, 672, 672, 768, 768, 960, 960, 1152, 1152, 1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920},
};

// The bit-stream id byte of 72 and up carries an id above 8, which is not plain AC-3.
constexpr uint8_t kFirstForeignIdByte = 72;

uint16_t syncAt(const uint8_t* bytes, int32_t e) { return static_cast<uint16_t>(bytes[e] << 8 | bytes[e + 1]); }

}  // namespace

uint32_t ac3FrameWords(uint8_t sizeByte) {
  unsigned rateCode = sizeByte >> 6;
  unsigned sizeCode = sizeByte & 0x3f;
  if (rateCode >= 3 || sizeCode >= 38) return 0;
  return kFrameWords[rateCode][sizeCode];
}

FrameSearch findFrameStart(const uint8_t* bytes, int32_t count, uint16_t* lockedSync) {
  int32_t e = 0;
  for (; e < count - 1; ++e) {
    uint16_t sync = syncAt(bytes, e);
    if (sync != kSyncStreamOrder && sync != kSyncSwapped) continue;
    if (*lockedSync != kSyncNone && sync != *lockedSync) continue;
    if (e + 5 >= count) return {false, e};
    bool swapped = sync == kSyncSwapped;
    uint8_t sizeByte = swapped ? bytes[e + 5] : bytes[e + 4];
    uint8_t idByte = swapped ? bytes[e + 4] : bytes[e + 5];
    uint32_t words = ac3FrameWords(sizeByte);
    if (idByte >= kFirstForeignIdByte || words == 0) continue;
    int64_t frameBytes = static_cast<int64_t>(words) * 2;
    if (*lockedSync == kSyncNone && frameBytes < static_cast<int64_t>(count) - e - 2 &&
        syncAt(bytes, e + static_cast<int32_t>(frameBytes)) == sync) {
      *lockedSync = sync;
    }
    return {true, e};
  }
  return {false, e};
}

}  // namespace audiosrv
