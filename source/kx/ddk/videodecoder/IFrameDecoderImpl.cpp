// The decoder factory.
#include "IFrameDecoderImpl.h"

#include <android/log.h>

#include "VideoDecoderH264.h"
#include "VideoDecoderOn2VP6.h"
#include "VideoDecoderSorenson.h"
#include "kx/core/IKXKernel.h"

namespace kx {
namespace ddk {
namespace videodecoder {

namespace {

const char kHardwareModuleName[] = "IHWFrameDecoder";

}  // namespace

IFrameDecoderImpl::IFrameDecoderImpl() {
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  if (kernel != nullptr) m_hardwareModule = static_cast<IHWFrameDecoder*>(kernel->AcquireModule(kHardwareModuleName));
  // A machine without a hardware decoder is an ordinary one: every decoder then decodes in
  // software. Said once, at info level, so that playing video shows no error.
  if (m_hardwareModule == nullptr)
    __android_log_print(ANDROID_LOG_INFO, "IFDImpl",
                        "no hardware video decoder (module %s): video is decoded in software", kHardwareModuleName);
}

IFrameDecoderImpl::~IFrameDecoderImpl() {
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  if (m_hardwareModule != nullptr && kernel != nullptr) kernel->ReleaseModule(m_hardwareModule);
}

VideoDecoder* IFrameDecoderImpl::CreateDecoder(DecoderType type) {
  switch (type) {
    case DecoderType_Sorenson:
      return new VideoDecoderSorenson(m_hardwareModule);
    case DecoderType_On2VP6:
      return new VideoDecoderOn2VP6(m_hardwareModule);
    case DecoderType_H264:
      return new VideoDecoderH264(m_hardwareModule);
    default:
      return nullptr;
  }
}

void IFrameDecoderImpl::DestroyDecoder(VideoDecoder* decoder) { delete decoder; }

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx
