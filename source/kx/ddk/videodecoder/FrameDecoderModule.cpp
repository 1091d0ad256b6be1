// Entry points of the video decoder module that the kernel calls.
#include "IFrameDecoderImpl.h"
#include "kx/core/ModuleKernelGlue.h"

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IFrameDecoder_ModuleLoad() {
  return new kx::ddk::videodecoder::IFrameDecoderImpl();
}

KX_MODULE_EXPORT void IKXModule_IFrameDecoder_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
