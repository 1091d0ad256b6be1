// The kernel a framework module of the product was handed at load. Each module (the host adapter,
// the video decoder module) compiles this file into itself, so each keeps its own kernel.
#include "ModuleKernelGlue.h"

#include "kx/core/IKXModule.h"

namespace {
kx::core::IKXKernel* g_kernel = nullptr;
}

// Hidden with the rest of the module, so the module answers with its own stored kernel.
kx::core::IKXKernel* kx::core::IKXKernel::GetKernel() { return g_kernel; }

// The first kernel stays for the life of the module; later calls (the null at unload) change nothing.
KX_MODULE_EXPORT void IKXModule_KXModule_PutKernel(kx::core::IKXKernel* kernel) {
  if (g_kernel == nullptr) g_kernel = kernel;
}
