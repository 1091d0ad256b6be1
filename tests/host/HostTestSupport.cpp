// The kernel handed to the linked-in module parts before any test runs.
#include "HostTestSupport.h"

#include "ModuleGlue.h"

kx::core::IKXKernel* HostTestKernel()
{
    static kx::core::IKXKernel* kernel = [] {
        kx::core::IKXKernel* k = kx::core::KXKernel_GetKernel();
        IKXModule_KXModule_PutKernel(k);
        return k;
    }();
    return kernel;
}

namespace {
// Static initialisation hands the kernel over before main, so no test sees the parts without it.
kx::core::IKXKernel* const g_handedOver = HostTestKernel();
}  // namespace
