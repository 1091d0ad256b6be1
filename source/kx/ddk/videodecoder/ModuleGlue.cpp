// The kernel this module was handed at load.
#include "kx/core/IKXKernel.h"
#include "kx/core/IKXModule.h"

namespace {
kx::core::IKXKernel* g_kernel = nullptr;
}

// Hidden with the rest of the module, so the module answers with its own stored kernel.
kx::core::IKXKernel* kx::core::IKXKernel::GetKernel()
{
    return g_kernel;
}

// The first kernel stays for the life of the module; later calls (the null at unload) change nothing.
KX_MODULE_EXPORT void IKXModule_KXModule_PutKernel(kx::core::IKXKernel* kernel)
{
    if (g_kernel == nullptr)
        g_kernel = kernel;
}
