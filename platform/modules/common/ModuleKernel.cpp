// Module glue shared by the stand-in modules: the kernel entry point that stores the kernel.
#include "ModuleKernel.h"

namespace vireo_platform {

namespace {
kx::core::IKXKernel* g_kernel = nullptr;
}

kx::core::IKXKernel* ModuleKernel() { return g_kernel; }

}  // namespace vireo_platform

// Hidden like the rest of the module, so each module answers with its own stored kernel.
kx::core::IKXKernel* kx::core::IKXKernel::GetKernel() { return vireo_platform::g_kernel; }

// The first kernel stays for the life of the module; later calls (the null at unload) change nothing.
KX_MODULE_EXPORT void IKXModule_KXModule_PutKernel(kx::core::IKXKernel* kernel) {
  if (vireo_platform::g_kernel == nullptr) vireo_platform::g_kernel = kernel;
}
