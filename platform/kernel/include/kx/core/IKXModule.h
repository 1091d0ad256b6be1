// Base of every framework module, and the entry points a module library exports to the kernel.
#ifndef KX_CORE_IKXMODULE_H
#define KX_CORE_IKXMODULE_H

namespace kx {
namespace core {

class IKXKernel;

// Only the destructor pair lives here, so a module's own operations start at its third virtual slot.
class IKXModule {
 public:
  virtual ~IKXModule() {}
};

// A module library libI<Name>.so exports, with C linkage:
//   void IKXModule_KXModule_PutKernel(kx::core::IKXKernel*);
//   kx::core::IKXModule* IKXModule_<Name>_ModuleLoad();
//   void IKXModule_<Name>_ModuleUnload(kx::core::IKXModule*);
// where <Name> is the full module name ("IFileSystem" gives libIFileSystem.so and
// IKXModule_IFileSystem_ModuleLoad).
typedef void (*KXModulePutKernelProc)(IKXKernel* kernel);
typedef IKXModule* (*KXModuleLoadProc)();
typedef void (*KXModuleUnloadProc)(IKXModule* module);

struct KXModuleEntryPoints {
  KXModulePutKernelProc putKernel;
  KXModuleLoadProc load;
  KXModuleUnloadProc unload;
};

}  // namespace core
}  // namespace kx

// Marks a module entry point: C linkage and visible even when the library hides its other symbols.
#define KX_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

#endif
