// The entry points of the host adapter module, as the kernel finds them by name.
#ifndef VIREO_HOST_MODULEGLUE_H
#define VIREO_HOST_MODULEGLUE_H

#include "kx/core/ModuleKernelGlue.h"

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IGlintLib_ModuleLoad();
KX_MODULE_EXPORT void IKXModule_IGlintLib_ModuleUnload(kx::core::IKXModule* module);

#endif
