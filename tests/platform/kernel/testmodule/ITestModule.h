// Interface of the test module library the kernel tests load by name.
#ifndef VIREO_TESTS_ITESTMODULE_H
#define VIREO_TESTS_ITESTMODULE_H

#include "kx/core/IKXKernel.h"

class ITestModule : public kx::core::IKXModule {
 public:
  // The kernel the module was handed before its load.
  virtual kx::core::IKXKernel* GetLoadKernel() = 0;
  // Whether the module got the "IIO" module while it was loading (a nested acquisition).
  virtual bool HoldsIO() = 0;
  // Whether asking for itself while loading gave null, as it should.
  virtual bool SelfAcquireWasRefused() = 0;
};

#endif
