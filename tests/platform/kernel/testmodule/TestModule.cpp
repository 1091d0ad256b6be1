// A module library for the kernel tests: it reports its load and unload through the kernel's
// trace output, and acquires another module while loading.
#include "ITestModule.h"

namespace {

kx::core::IKXKernel* g_kernel = nullptr;

class TestModule final : public ITestModule {
 public:
  TestModule() {
    m_io = g_kernel->AcquireModule("IIO");
    m_selfRefused = g_kernel->AcquireModule("IKXTestModule") == nullptr;
    g_kernel->Trace("test module loaded\n");
  }
  ~TestModule() override {
    if (m_io != nullptr) g_kernel->ReleaseModule(m_io);
    g_kernel->Trace("test module unloaded\n");
  }

  kx::core::IKXKernel* GetLoadKernel() override { return g_kernel; }
  bool HoldsIO() override { return m_io != nullptr; }
  bool SelfAcquireWasRefused() override { return m_selfRefused; }

 private:
  kx::core::IKXModule* m_io = nullptr;
  bool m_selfRefused = false;
};

}  // namespace

KX_MODULE_EXPORT void IKXModule_KXModule_PutKernel(kx::core::IKXKernel* kernel) {
  if (g_kernel == nullptr) g_kernel = kernel;
}

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IKXTestModule_ModuleLoad() { return new TestModule(); }

KX_MODULE_EXPORT void IKXModule_IKXTestModule_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
