// Modules by name: absent and malformed names, a module library loaded from VIREO_MODULE_PATH with
// reference counting and unloading, nested acquisition during a load, and in-process modules.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "kx/core/KXKernelHost.h"
#include "testmodule/ITestModule.h"

using namespace kx::core;

namespace {

// AcquireModule takes bare names, so these full paths serve only the IsLoaded probes.
const std::string kTestModulePath = std::string(VIREO_TEST_MODULE_DIR) + "/libIKXTestModule.so";
const std::string kIOModulePath = std::string(VIREO_MODULE_DIR) + "/libIIO.so";

// RTLD_NOLOAD makes dlopen hand back a handle only when the library is already resident, so
// probing does not load it. A successful probe still adds a reference, which dlclose must give
// back, or the library would stay mapped after its last release.
bool IsLoaded(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = KXKernel_GetKernel();
    // The literals join into a three-entry list: a directory that does not exist, an empty entry
    // between the two colons, and the real test directory. A load succeeds only if the search gets
    // past the first two.
    setenv(kKXModulePathVariable, "/nonexistent-dir::" VIREO_TEST_MODULE_DIR, 1);
    // The lambda captures nothing so that it converts to a plain function pointer; the string to
    // append to travels as the context argument.
    KXKernel_SetTraceSink([](void* context, const char* text) { *static_cast<std::string*>(context) += text; }, &trace);
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture's trace string, so it is detached before the
    // fixture is destroyed.
    KXKernel_SetTraceSink(nullptr, nullptr);
    unsetenv(kKXModulePathVariable);
  }

  IKXKernel* kernel = nullptr;
  std::string trace;
};

TEST_F(ModuleTest, AbsentOrMalformedNamesGiveNull) {
  const char* names[] = {"INoSuchModule",    "", "../IKXTestModule", "IKX/TestModule", "IKXTestModule.so",
                         "IName With Blanks"};
  for (const char* name : names) EXPECT_EQ(kernel->AcquireModule(name), nullptr) << name;
  EXPECT_EQ(kernel->AcquireModule(nullptr), nullptr);
  EXPECT_EQ(kernel->ReleaseModule(nullptr), KXError_InvalidParameters);
  EXPECT_EQ(trace, "");  // looking for an absent module is not an error
}

TEST_F(ModuleTest, ALibraryIsLoadedOnceCountedAndUnloadedWithItsLastRelease) {
  // Starting unloaded is a precondition: otherwise the later checks could not tell this test's
  // load from an earlier one.
  ASSERT_FALSE(IsLoaded(kTestModulePath));
  IKXModule* first = kernel->AcquireModule("IKXTestModule");
  ASSERT_NE(first, nullptr);
  ITestModule* module = static_cast<ITestModule*>(first);
  EXPECT_EQ(module->GetLoadKernel(), kernel);
  EXPECT_TRUE(module->HoldsIO());  // found beside the kernel library
  EXPECT_TRUE(module->SelfAcquireWasRefused());
  EXPECT_TRUE(IsLoaded(kTestModulePath));
  EXPECT_TRUE(IsLoaded(kIOModulePath));

  // The second acquisition gives the same pointer and raises the count to 2. The release after it
  // leaves 1, so the library stays and the trace still holds a single load line.
  EXPECT_EQ(kernel->AcquireModule("IKXTestModule"), first);
  EXPECT_EQ(kernel->ReleaseModule(first), KXError_OK);
  EXPECT_TRUE(IsLoaded(kTestModulePath));
  EXPECT_EQ(trace, "test module loaded\n");

  // This release takes the count from 1 to 0. The I/O library goes as well, although the test
  // never acquired it directly.
  EXPECT_EQ(kernel->ReleaseModule(first), KXError_OK);
  EXPECT_FALSE(IsLoaded(kTestModulePath));
  EXPECT_FALSE(IsLoaded(kIOModulePath));
  EXPECT_EQ(trace, "test module loaded\ntest module unloaded\n");
  // The pointer is stale by now and is passed only as a value to look up; it must not be
  // dereferenced here.
  EXPECT_EQ(kernel->ReleaseModule(first), KXError_NotFound);

  // A later acquisition loads it afresh.
  IKXModule* again = kernel->AcquireModule("IKXTestModule");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(kernel->ReleaseModule(again), KXError_OK);
  EXPECT_FALSE(IsLoaded(kTestModulePath));
}

TEST_F(ModuleTest, ThreadsAcquiringAndReleasingTogetherLeaveNothingLoaded) {
  auto churn = [](void* argument) {
    IKXKernel* kernel = static_cast<IKXKernel*>(argument);
    for (int i = 0; i < 20; ++i) {
      IKXModule* module = kernel->AcquireModule("IKXTestModule");
      // Every successful acquisition is paired with one release, so after up to 4 x 20 = 80 pairs
      // the count is back at zero.
      if (module != nullptr) kernel->ReleaseModule(module);
    }
  };
  KXThread* threads[4];
  for (KXThread*& thread : threads) {
    thread = kernel->CreateThread();
    ASSERT_EQ(kernel->StartThread(thread, "churn", churn, kernel), KXError_OK);
  }
  for (KXThread* thread : threads) {
    // All four threads must be joined before the final check, because a running one could still
    // hold a reference.
    EXPECT_EQ(kernel->JoinThread(thread, kKXTimeInfinite), KXError_OK);
    kernel->DestroyThread(thread);
  }
  EXPECT_FALSE(IsLoaded(kTestModulePath));
}

// An in-process module that counts its loads and unloads.
struct InProcess {
  // The state is static because the entry points are plain functions with no context argument.
  static int loads;
  static int unloads;
  static IKXKernel* kernel;
  class Module : public IKXModule {};
  static void PutKernel(IKXKernel* k) {
    // Only the first kernel handed over is kept.
    if (kernel == nullptr) kernel = k;
  }
  static IKXModule* Load() {
    ++loads;
    return new Module();
  }
  static void Unload(IKXModule* module) {
    ++unloads;
    delete module;
  }
};
int InProcess::loads = 0;
int InProcess::unloads = 0;
IKXKernel* InProcess::kernel = nullptr;

TEST_F(ModuleTest, ARegisteredModuleIsServedFromInsideTheProcess) {
  // The counters outlive a single test run, so they are reset for repeated runs.
  InProcess::loads = 0;
  InProcess::unloads = 0;
  KXModuleEntryPoints entryPoints = {InProcess::PutKernel, InProcess::Load, InProcess::Unload};
  ASSERT_EQ(KXKernel_RegisterModule("IInProcess", entryPoints), KXError_OK);
  IKXModule* module = kernel->AcquireModule("IInProcess");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(InProcess::kernel, kernel);
  EXPECT_EQ(kernel->AcquireModule("IInProcess"), module);
  EXPECT_EQ(InProcess::loads, 1);
  // Two references are out at this point, and unregistering is refused until both are returned.
  EXPECT_EQ(KXKernel_UnregisterModule("IInProcess"), KXError_Usage);  // still loaded

  kernel->ReleaseModule(module);
  kernel->ReleaseModule(module);
  // Two releases answer two acquisitions, and only the second one unloads.
  EXPECT_EQ(InProcess::unloads, 1);
  EXPECT_EQ(KXKernel_UnregisterModule("IInProcess"), KXError_OK);
  EXPECT_EQ(kernel->AcquireModule("IInProcess"), nullptr);
  EXPECT_EQ(KXKernel_UnregisterModule("IInProcess"), KXError_NotFound);
  EXPECT_EQ(KXKernel_RegisterModule("bad/name", entryPoints), KXError_InvalidParameters);
}

}  // namespace
