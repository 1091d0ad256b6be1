// Module entry of the host adapter: the load and unload exports the kernel calls (the kernel
// itself is kept by the shared module glue).
#include "IGlintLibImpl.h"
#include "KXMemory.h"
#include "ModuleGlue.h"

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IGlintLib_ModuleLoad() { return KX_NEW glint::IGlintLibImpl(); }

KX_MODULE_EXPORT void IKXModule_IGlintLib_ModuleUnload(kx::core::IKXModule* module) {
  glint::KXDelete(module);
  IKXModule_KXModule_PutKernel(nullptr);
}
