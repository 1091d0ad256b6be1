// One image the stage decodes: the decoder module asks it about the image and reports its
// progress to it; the manager moves it through its states.
#ifndef VIREO_HOST_DECODEREQUESTIMPL_H
#define VIREO_HOST_DECODEREQUESTIMPL_H

#include "VireoImageDecoderManager.h"

namespace glint {

class VireoImageDecoderManager::DecodeRequestImpl final : public kx::ddk::imagedecoder::DecodeRequest {
 public:
  DecodeRequestImpl(VireoImageDecoderManager* manager, PX_Object* player, uint32_t id,
                    kx::ddk::imagedecoder::ImageType type, const uint8_t* data, uint32_t length, bool synchronous);
  // Destroys the decoder's request first (waiting while it decodes), then the target plane.
  ~DecodeRequestImpl() override;

  bool CreateDecoderRequest(kx::ddk::imagedecoder::IImageDecoder* decoder);
  kx::ddk::imagedecoder::ImageDecoderRequest* GetDecoderRequest() const { return m_decoderRequest; }

  // DecodeRequest.
  kx::ddk::imagedecoder::ImageType GetImageType() override { return m_type; }
  const uint8_t* GetData() override { return m_data; }
  uint32_t GetDataLength() override { return m_length; }
  kx::marquee::Plane* GetTargetPlane() override { return m_targetPlane; }
  uint32_t GetWidth() override { return m_width; }
  uint32_t GetHeight() override { return m_height; }
  uint32_t GetScaleFactor() override { return m_scale; }
  void GetUnscaledDims(uint32_t* width, uint32_t* height) override;
  kx::marquee::ColorFormat GetColorFormat() override { return m_colorFormat; }
  bool HasAlpha() override { return m_alpha != 0; }
  kx::marquee::MemoryWatchdog* GetMemoryWatchdog() override { return m_watchdog; }
  void NotifyImageHeaderDecodeComplete(kx::ddk::imagedecoder::DecodeResult result, uint32_t width, uint32_t height,
                                       kx::marquee::ColorFormat format, bool alpha) override;
  void NotifyImageDataDecodeComplete(kx::ddk::imagedecoder::DecodeResult result) override;
  kx::marquee::Plane* GetScaledUpTargetPlane() override;
  void DestroyOffscreenPlane(kx::marquee::Plane* plane) override;

  // The JPEG scale rule, applied to the header's size.
  void ApplyScaleRule();
  // Asks the engine for the buffer at the (scaled) size and makes the plane over it.
  bool GenerateTargetPlane(const ImageEngineEntries& engine);
  void DestroyTargetPlane();

  PX_Object* GetPlayer() const { return m_player; }
  uint32_t GetId() const { return m_id; }
  bool IsSynchronous() const { return m_synchronous != 0; }
  kx::ddk::imagedecoder::DecodeResult GetResult() const { return m_result; }
  // State, read and written under the manager's mutex for asynchronous requests.
  uint8_t GetState() const { return m_state; }
  void SetState(uint8_t state) { m_state = state; }

 private:
  void Complete(kx::ddk::imagedecoder::DecodeResult result, uint8_t doneState, bool data);

  VireoImageDecoderManager* m_manager;
  PX_Object* m_player;
  uint32_t m_id;
  kx::ddk::imagedecoder::ImageType m_type;
  const uint8_t* m_data;
  uint32_t m_length;
  uint8_t m_synchronous;
  kx::marquee::Plane* m_targetPlane = nullptr;
  bool m_targetIsTemporary = false;
  kx::ddk::imagedecoder::DecodeResult m_result = kx::ddk::imagedecoder::kDecodeResult_NotDone;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_scale = 1;
  uint32_t m_unscaledWidth = 0;
  uint32_t m_unscaledHeight = 0;
  kx::marquee::ColorFormat m_colorFormat = kx::marquee::kColorFormat_Unknown;
  uint8_t m_state = kStateNew;
  kx::ddk::imagedecoder::ImageDecoderRequest* m_decoderRequest = nullptr;
  kx::ddk::imagedecoder::IImageDecoder* m_decoder = nullptr;
  uint8_t m_alpha = 0;
  kx::marquee::MemoryWatchdog* m_watchdog;
};

}  // namespace glint

#endif
