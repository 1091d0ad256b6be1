// The kernel entry point every framework module of the product exports: the kernel hands itself
// over at load and a module's unload hands back a null.
#ifndef VIREO_KX_CORE_MODULEKERNELGLUE_H
#define VIREO_KX_CORE_MODULEKERNELGLUE_H

#include "kx/core/IKXKernel.h"

KX_MODULE_EXPORT void IKXModule_KXModule_PutKernel(kx::core::IKXKernel* kernel);

#endif
