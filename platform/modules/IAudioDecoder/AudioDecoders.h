// The module's two families of decoders: PCM of our own, compressed kinds by libavcodec.
#ifndef VIREO_PLATFORM_AUDIODECODERS_H
#define VIREO_PLATFORM_AUDIODECODERS_H

#include "kx/ddk/audiodecoder/IAudioDecoder.h"

namespace vireo_platform {

kx::ddk::audiodecoder::IDecoder* CreatePcmDecoder(bool littleEndian, uint32_t bits, uint32_t channels);
kx::ddk::audiodecoder::IDecoder* CreateLibavDecoder(kx::ddk::audiodecoder::DecoderType type, uint32_t rate,
                                                    uint32_t bits, uint32_t channels);
void DestroyAudioDecoder(kx::ddk::audiodecoder::IDecoder* decoder);

// Decoders the module made delete through this base.
class OwnedDecoder : public kx::ddk::audiodecoder::IDecoder {
 public:
  virtual ~OwnedDecoder() {}
};

}  // namespace vireo_platform

#endif
