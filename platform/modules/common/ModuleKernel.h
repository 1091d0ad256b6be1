// The kernel a stand-in module was handed at load, kept by the module's own glue.
#ifndef VIREO_PLATFORM_MODULEKERNEL_H
#define VIREO_PLATFORM_MODULEKERNEL_H

#include "kx/core/IKXKernel.h"

namespace vireo_platform {

// Null until the kernel has called IKXModule_KXModule_PutKernel.
kx::core::IKXKernel* ModuleKernel();

}  // namespace vireo_platform

// Declared here so a module's unload can hand the kernel its closing null.
KX_MODULE_EXPORT void IKXModule_KXModule_PutKernel(kx::core::IKXKernel* kernel);

#endif
