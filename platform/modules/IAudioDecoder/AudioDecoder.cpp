// IAudioDecoder: hands out decoders of the five kinds the engine asks for.
#include <new>

#include "AudioDecoders.h"
#include "ModuleKernel.h"

namespace vireo_platform {
namespace {

using namespace kx::ddk::audiodecoder;

// Lists the supported decoder kinds and creates decoders for them, sending PCM requests to one
// factory and ADPCM, MP3 and AAC to the libavcodec one. A decoder goes back through
// DestroyDecoder, which deletes it as an OwnedDecoder. The load and unload functions at the end
// create and delete the module object itself.
class AudioDecoderModule final : public IAudioDecoder {
 public:
  uint32_t GetSupportedDecoderTypes(DecoderType* types, uint32_t capacity) override {
    static const DecoderType kTypes[] = {kDecoderPcmNative, kDecoderPcmLittleEndian, kDecoderAdpcm, kDecoderMp3,
                                         kDecoderAac};
    uint32_t count = sizeof(kTypes) / sizeof(kTypes[0]);
    // Fills only what fits but reports the full count: a capacity of 2 writes the two PCM kinds
    // and returns 5, and null types just asks for the count.
    for (uint32_t i = 0; types != nullptr && i < capacity && i < count; ++i) types[i] = kTypes[i];
    return count;
  }

  IDecoder* CreateDecoder(DecoderType type, uint32_t rate, uint32_t bits, uint32_t channels) override {
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate == 0 || rate > 192000) return nullptr;
    switch (type) {
      case kDecoderPcmNative:
      case kDecoderPcmLittleEndian:
        return CreatePcmDecoder(type == kDecoderPcmLittleEndian, bits, channels);
      case kDecoderAdpcm:
      case kDecoderMp3:
      case kDecoderAac:
        return CreateLibavDecoder(type, rate, bits, channels);
      default:
        return nullptr;
    }
  }

  void DestroyDecoder(IDecoder* decoder) override { DestroyAudioDecoder(decoder); }
};

}  // namespace

// The cast is unchecked, so the decoder must derive from OwnedDecoder, whose virtual destructor
// runs the concrete one; null is ignored.
void DestroyAudioDecoder(kx::ddk::audiodecoder::IDecoder* decoder) { delete static_cast<OwnedDecoder*>(decoder); }

}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IAudioDecoder_ModuleLoad() {
  return new (std::nothrow) vireo_platform::AudioDecoderModule();
}

KX_MODULE_EXPORT void IKXModule_IAudioDecoder_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
