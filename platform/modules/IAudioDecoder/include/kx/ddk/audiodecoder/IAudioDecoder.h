// The audio decoder module: decoders that turn sound data (PCM, ADPCM, MP3, AAC) into PCM
// samples on request, stretch by stretch.
#ifndef KX_DDK_AUDIODECODER_IAUDIODECODER_H
#define KX_DDK_AUDIODECODER_IAUDIODECODER_H

#include <stddef.h>
#include <stdint.h>

#include "kx/core/IKXModule.h"

namespace kx {
namespace ddk {
namespace audiodecoder {

enum DecoderType : uint32_t {
  kDecoderPcmNative = 0,
  kDecoderPcmLittleEndian = 1,
  kDecoderAdpcm = 2,
  kDecoderMp3 = 3,
  kDecoderAac = 4,
};

// One decoder: produces samples at the stream's own rate, of the size (8-bit unsigned or
// 16-bit signed, native order) and channel count it was made for.
class IDecoder {
 public:
  // Hands over the next data; skip samples are dropped at its start. Without reset the
  // decoder's state carries on from the previous data.
  virtual void Setup(const void* data, uint32_t length, uint32_t skip, bool reset) = 0;
  // Writes up to samples frames to destination (null: drops them); returns frames produced.
  virtual int32_t Decode(void* destination, uint32_t samples) = 0;

 protected:
  virtual ~IDecoder() {}
};

class IAudioDecoder : public kx::core::IKXModule {
 public:
  // Fills up to capacity types; returns how many the module has.
  virtual uint32_t GetSupportedDecoderTypes(DecoderType* types, uint32_t capacity) = 0;
  // Null for an unknown type, a bad rate, bits other than 8 or 16, channels other than 1 or 2.
  virtual IDecoder* CreateDecoder(DecoderType type, uint32_t rate, uint32_t bits, uint32_t channels) = 0;
  // Null is ignored.
  virtual void DestroyDecoder(IDecoder* decoder) = 0;
};

}  // namespace audiodecoder
}  // namespace ddk
}  // namespace kx

#endif
