// Module entry of the host adapter: the kernel it was handed and the exports the kernel calls.
#include "IGlintLibImpl.h"
#include "KXMemory.h"
#include "ModuleGlue.h"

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

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IGlintLib_ModuleLoad()
{
    return KX_NEW glint::IGlintLibImpl();
}

KX_MODULE_EXPORT void IKXModule_IGlintLib_ModuleUnload(kx::core::IKXModule* module)
{
    glint::KXDelete(module);
    IKXModule_KXModule_PutKernel(nullptr);
}
