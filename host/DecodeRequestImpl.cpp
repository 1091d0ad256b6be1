// One image request of the stage: what the decoder module reads of it, its completion reports
// from the decoder's thread, its scale, and the plane over the engine's buffer it decodes into.
#include "DecodeRequestImpl.h"

#include <math.h>

#include "KXMemory.h"

namespace glint {

namespace imagedecoder = kx::ddk::imagedecoder;
namespace marquee = kx::marquee;

namespace {

const char kTemporaryPlaneName[] = "QVIDMTempPlane";

// A plane over the engine's image buffer: only its pixels and their layout mean anything.
class TemporaryTargetPlane final : public marquee::Plane {
 public:
  TemporaryTargetPlane(uint32_t width, uint32_t height, marquee::ColorFormat format, uint8_t* pixels, uint32_t rowBytes)
      : m_width(width), m_height(height), m_format(format), m_pixels(pixels), m_rowBytes(rowBytes) {}
  ~TemporaryTargetPlane() override {}

  const char* GetName() override { return kTemporaryPlaneName; }
  uint32_t GetWidth() override { return m_width; }
  uint32_t GetHeight() override { return m_height; }
  marquee::ColorFormat GetColorFormat() override { return m_format; }
  uint32_t GetStride() override { return m_rowBytes; }
  bool IsOffscreen() override { return true; }
  void* Lock() override { return m_pixels; }
  void Unlock(uint32_t) override {}
  kx::core::KXError Flush(int32_t, int32_t, int32_t, int32_t) override { return kx::core::KXError_OK; }
  uint32_t GetLockCount() override { return 0; }
  uint32_t GetFlushCount() override { return 0; }
  bool GetFlushedRect(marquee::PlaneRect*) override { return false; }
  void ResetFlushedRect() override {}

 private:
  uint32_t m_width;
  uint32_t m_height;
  marquee::ColorFormat m_format;
  uint8_t* m_pixels;
  uint32_t m_rowBytes;
};

// The engine's buffers hold 32-bit premultiplied words; any other pixel size is not one this
// decoder can fill.
marquee::ColorFormat BufferColorFormat(const ZI_ImageBuffer& buffer) {
  return buffer.bytesPerPixel == 4 ? marquee::kColorFormat_ARGB8888_PM : marquee::kColorFormat_Unknown;
}

bool FormatHasAlpha(marquee::ColorFormat format) {
  return format == marquee::kColorFormat_ARGB8888 || format == marquee::kColorFormat_ARGB4444 ||
         format == marquee::kColorFormat_ARGB1555;
}

// The factor the engine draws the decoded pixels up by. Rounded rather than rounded up: a width
// that is not a multiple of the scale (3001 at a third is 1000) would otherwise be drawn a whole
// step too large, and beyond the largest scale the engine ignores the factor altogether.
uint32_t EngineScale(uint32_t unscaledWidth, uint32_t scaledWidth) {
  uint32_t scale = (unscaledWidth + scaledWidth / 2) / scaledWidth;
  if (scale < 1) return 1;
  return scale > VireoImageDecoderManager::kMaxScale ? VireoImageDecoderManager::kMaxScale : scale;
}

}  // namespace

VireoImageDecoderManager::DecodeRequestImpl::DecodeRequestImpl(VireoImageDecoderManager* manager, PX_Object* player,
                                                               uint32_t id, imagedecoder::ImageType type,
                                                               const uint8_t* data, uint32_t length, bool synchronous)
    : m_manager(manager),
      m_player(player),
      m_id(id),
      m_type(type),
      m_data(data),
      m_length(length),
      m_synchronous(synchronous ? 1 : 0),
      m_watchdog(manager->GetStage() != nullptr ? manager->GetStage()->GetMemoryWatchdog() : nullptr) {}

VireoImageDecoderManager::DecodeRequestImpl::~DecodeRequestImpl() {
  if (m_decoder != nullptr) m_decoder->DestroyDecodeRequest(m_decoderRequest);
  DestroyTargetPlane();
  if (m_targetIsTemporary) KXDelete(static_cast<TemporaryTargetPlane*>(m_targetPlane));
}

bool VireoImageDecoderManager::DecodeRequestImpl::CreateDecoderRequest(imagedecoder::IImageDecoder* decoder) {
  m_decoderRequest = decoder->CreateDecodeRequest(this);
  m_decoder = m_decoderRequest != nullptr ? decoder : nullptr;
  return m_decoderRequest != nullptr;
}

void VireoImageDecoderManager::DecodeRequestImpl::GetUnscaledDims(uint32_t* width, uint32_t* height) {
  *width = m_unscaledWidth;
  *height = m_unscaledHeight;
}

void VireoImageDecoderManager::DecodeRequestImpl::NotifyImageHeaderDecodeComplete(imagedecoder::DecodeResult result,
                                                                                  uint32_t width, uint32_t height,
                                                                                  marquee::ColorFormat format,
                                                                                  bool alpha) {
  if (!m_synchronous) m_manager->GetKernel()->LockMutex(m_manager->GetMutex());
  m_width = width;
  m_height = height;
  m_unscaledWidth = width;
  m_unscaledHeight = height;
  m_colorFormat = format;
  m_alpha = alpha ? 1 : 0;
  if (!m_synchronous) m_manager->GetKernel()->UnlockMutex(m_manager->GetMutex());
  Complete(result, kStateHeaderDecoded, false);
}

void VireoImageDecoderManager::DecodeRequestImpl::NotifyImageDataDecodeComplete(imagedecoder::DecodeResult result) {
  Complete(result, kStateDataDecoded, true);
}

// A synchronous request's owner waits on the event; an asynchronous one is looked at by the
// service pass, except while a cancel waits for it.
void VireoImageDecoderManager::DecodeRequestImpl::Complete(imagedecoder::DecodeResult result, uint8_t doneState,
                                                           bool data) {
  kx::core::IKXKernel* kernel = m_manager->GetKernel();
  if (m_synchronous) {
    m_result = result;
    m_state = doneState;
    kernel->SignalEvent(m_manager->GetEvent());
    return;
  }
  kernel->LockMutex(m_manager->GetMutex());
  m_result = result;
  if (m_state == kStateCancelling)
    kernel->SignalEvent(m_manager->GetEvent());
  else
    m_state = doneState;
  // The pixels of a cancelled decode are not wanted.
  if (data && result == imagedecoder::kDecodeResult_Cancelled) DestroyTargetPlane();
  kernel->UnlockMutex(m_manager->GetMutex());
}

void VireoImageDecoderManager::DecodeRequestImpl::ApplyScaleRule() {
  m_scale = 1;
  if (m_type == imagedecoder::kImageType_JPEG &&
      (m_width > VireoImageDecoderManager::kScaleStepPixels || m_height > VireoImageDecoderManager::kScaleStepPixels)) {
    const float step = 1.0f / float(VireoImageDecoderManager::kScaleStepPixels);
    uint32_t byWidth = uint32_t(ceilf(float(m_width) * step));
    uint32_t byHeight = uint32_t(ceilf(float(m_height) * step));
    uint32_t scale = byWidth > byHeight ? byWidth : byHeight;
    m_scale = scale < 1 ? 1 : scale > VireoImageDecoderManager::kMaxScale ? VireoImageDecoderManager::kMaxScale : scale;
  }
  m_unscaledWidth = m_width;
  m_unscaledHeight = m_height;
  m_width /= m_scale;
  m_height /= m_scale;
}

bool VireoImageDecoderManager::DecodeRequestImpl::GenerateTargetPlane(const ImageEngineEntries& engine) {
  ZI_ImageInfo info;
  info.alpha = uint16_t(FormatHasAlpha(m_colorFormat) || m_alpha != 0 ? 1 : 0);
  if (m_scale > 1 && m_decoderRequest != nullptr) {
    uint32_t width = 0;
    uint32_t height = 0;
    if (m_decoderRequest->GetScaledDims(m_scale, &width, &height) == kx::core::KXError_OK && width != 0 &&
        height != 0) {
      m_width = width;
      m_height = height;
      m_scale = EngineScale(m_unscaledWidth, m_width);
    }
  }
  // Sides beyond the record's 16 bits were refused at the header.
  if (m_width == 0 || m_height == 0 || m_width > 0xFFFF || m_height > 0xFFFF) return false;
  info.width = uint16_t(m_width);
  info.height = uint16_t(m_height);
  info.scale = uint16_t(m_scale);
  ZI_ImageBuffer* buffer = engine.getDecodeImageBuffer(m_player, m_id, &info);
  if (buffer == nullptr || buffer->rowBytes <= 0 || buffer->pixels == nullptr) return false;
  marquee::ColorFormat format = BufferColorFormat(*buffer);
  if (format == marquee::kColorFormat_Unknown || uint64_t(buffer->rowBytes) < uint64_t(m_width) * 4) return false;
  m_targetPlane = KX_NEW TemporaryTargetPlane(m_width, m_height, format, buffer->pixels, uint32_t(buffer->rowBytes));
  m_targetIsTemporary = m_targetPlane != nullptr;
  return m_targetPlane != nullptr;
}

// A temporary plane stays until the request goes: it only describes the engine's buffer.
void VireoImageDecoderManager::DecodeRequestImpl::DestroyTargetPlane() {
  if (m_targetPlane == nullptr || m_targetIsTemporary) return;
  if (m_manager->GetStage() != nullptr) m_manager->GetStage()->DestroyOffscreenPlane(m_targetPlane);
  m_targetPlane = nullptr;
}

marquee::Plane* VireoImageDecoderManager::DecodeRequestImpl::GetScaledUpTargetPlane() {
  MainstageServices* stage = m_manager->GetStage();
  if (stage == nullptr) return nullptr;
  return stage->CreateOffscreenPlane(m_unscaledWidth, m_unscaledHeight, marquee::kColorFormat_ARGB8888_PM);
}

void VireoImageDecoderManager::DecodeRequestImpl::DestroyOffscreenPlane(marquee::Plane* plane) {
  MainstageServices* stage = m_manager->GetStage();
  if (stage != nullptr && plane != nullptr) stage->DestroyOffscreenPlane(plane);
}

}  // namespace glint
