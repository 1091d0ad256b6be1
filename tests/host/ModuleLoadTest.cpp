// The module as the kernel loads it: libIGlintLib acquired by name, its base directory choice and
// log lines, its module object's answers, and its unload; and the entry glue's kernel rule.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "HostTestSupport.h"
#include "ModuleGlue.h"
#include "kx/core/glintlib/IGlintLib.h"

using kx::core::IKXKernel;
using kx::core::glintlib::IGlintLib;

namespace {

class TempDirectory {
 public:
  TempDirectory() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/vireo-host-XXXXXX";
    const char* made = mkdtemp(pattern);
    // A failed mkdtemp leaves the path empty, since a constructor cannot use a fatal assertion.
    // Tests check for that before they build paths on it, and the destructor then removes nothing.
    path_ = made != nullptr ? made : "";
  }
  ~TempDirectory() {
    if (!path_.empty() && system(("rm -rf '" + path_ + "'").c_str()) != 0)
      ADD_FAILURE() << "could not remove " << path_;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool Writable(const char* path) { return access(path, W_OK) == 0; }

class ModuleLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { kernel = HostTestKernel(); }
  // The variable belongs to the whole process, so it is cleared here, which also runs after a
  // failed assertion. Otherwise the next test would load the module with this one's directory.
  void TearDown() override { unsetenv("VIREO_BASE_DIR"); }

  // Loads the module with stderr captured; the log lines are kept in log.
  IGlintLib* Load() {
    // The capture has to begin before the module is acquired, because the base directory lines are
    // logged while it loads.
    testing::internal::CaptureStderr();
    kx::core::IKXModule* module = kernel->AcquireModule("IGlintLib");
    log = testing::internal::GetCapturedStderr();
    // A null module stays null through the cast, so callers can test the result directly.
    return static_cast<IGlintLib*>(module);
  }

  IKXKernel* kernel = nullptr;
  std::string log;
};

TEST_F(ModuleLoadTest, LoadsFromTheModuleDirectoryAndTakesTheConfiguredBaseDirectory) {
  TempDirectory base;
  ASSERT_FALSE(base.path().empty());
  setenv("VIREO_BASE_DIR", base.path().c_str(), 1);
  // Taken before the load and compared after the last release, so a kernel block still held after
  // the unload shows as a difference.
  size_t blocksBefore = kx::core::KXKernel_GetLiveBlockCount();

  IGlintLib* module = Load();
  ASSERT_NE(module, nullptr);
  EXPECT_NE(log.find("I/IGlintLibImpl: base directory " + base.path() + " (from VIREO_BASE_DIR)\n"), std::string::npos)
      << log;
  // The store is made at load: its limits are written with their defaults.
  EXPECT_NE(log.find("I/IGlintLibImpl: shared-object store " + base.path() + "/shared-objects\n"), std::string::npos)
      << log;
  EXPECT_EQ(access((base.path() + "/shared-objects/database.conf").c_str(), R_OK), 0);
  EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;

  EXPECT_EQ(module->GetSupportedColorFormats(), 1u);
  char version[16];
  // The return value is the full text's length without its terminator, whatever the buffer holds.
  // Sixteen bytes take all nine characters of "Vireo_3.1"; five bytes take "Vire" and a
  // terminator, and the answer is still 9.
  EXPECT_EQ(module->GetDevezIredadVersion(version, sizeof version), 9u);
  EXPECT_STREQ(version, "Vireo_3.1");
  char cut[5];
  EXPECT_EQ(module->GetDevezIredadVersion(cut, sizeof cut), 9u);
  EXPECT_STREQ(cut, "Vire");
  module->DestroyGlintInstance(nullptr);

  // The second acquire adds a reference to the same object, so two releases are needed before the
  // block count is compared.
  EXPECT_EQ(kernel->AcquireModule("IGlintLib"), module);  // counted, not loaded twice
  EXPECT_EQ(kernel->ReleaseModule(module), kx::core::KXError_OK);
  EXPECT_EQ(kernel->ReleaseModule(module), kx::core::KXError_OK);
  EXPECT_EQ(kx::core::KXKernel_GetLiveBlockCount(), blocksBefore);
}

TEST_F(ModuleLoadTest, OpensTheSharedObjectStoreThatExists) {
  TempDirectory base;
  ASSERT_EQ(mkdir((base.path() + "/shared-objects").c_str(), 0700), 0);
  setenv("VIREO_BASE_DIR", base.path().c_str(), 1);

  IGlintLib* module = Load();
  ASSERT_NE(module, nullptr);
  EXPECT_NE(log.find("I/IGlintLibImpl: shared-object store " + base.path() + "/shared-objects\n"), std::string::npos)
      << log;
  EXPECT_EQ(kernel->ReleaseModule(module), kx::core::KXError_OK);
}

TEST_F(ModuleLoadTest, AnUnusableConfiguredDirectoryFallsBackToTheDeviceDefaults) {
  // Where one of the defaults is writable, as it can be for root, the module would not reach the
  // last fallback and the expected lines would differ.
  if (Writable("/system/etc") || Writable("/data/data/com.android.parlorbox/"))
    GTEST_SKIP() << "a default base directory is writable on this machine";
  setenv("VIREO_BASE_DIR", "/nonexistent/vireo-base", 1);

  IGlintLib* module = Load();
  ASSERT_NE(module, nullptr);
  const std::string expected =
      "W/IGlintLibImpl: VIREO_BASE_DIR=/nonexistent/vireo-base does not exist or is not writable; using the "
      "defaults\n"
      "E/IGlintLibImpl: YELLOW ALERT: IGlintLibImpl::IGlintLibImpl() - /system/etc/ does not exist or is not "
      "writable\n"
      "E/IGlintLibImpl: RED ALERT: IGlintLibImpl::IGlintLibImpl() - /data/data/com.android.parlorbox does not "
      "exist or is not writable\n"
      "I/IGlintLibImpl: base directory /data/data/com.android.parlorbox/ (not writable)\n";
  // Only the start of the log is compared, so the order of the four lines is fixed while later
  // lines may follow.
  EXPECT_EQ(log.substr(0, expected.size()), expected) << log;
  EXPECT_EQ(kernel->ReleaseModule(module), kx::core::KXError_OK);
}

TEST_F(ModuleLoadTest, AcquiringAnAbsentModuleGivesNull) {
  // This name begins with that of a real module, so a lookup that matched on a prefix would fail
  // here.
  EXPECT_EQ(kernel->AcquireModule("IGlintLibAbsent"), nullptr);
  EXPECT_EQ(kernel->AcquireModule("INoSuchModule"), nullptr);
}

// The parts linked into this test share the module's entry glue.
TEST_F(ModuleLoadTest, TheFirstKernelHandedOverStays) {
  ASSERT_EQ(IKXKernel::GetKernel(), kernel);
  // Only the address of this integer is used, as a pointer that differs from the real kernel. It
  // must not be dereferenced, so the test relies on the glue keeping the first kernel.
  int other = 0;
  IKXModule_KXModule_PutKernel(reinterpret_cast<IKXKernel*>(&other));
  EXPECT_EQ(IKXKernel::GetKernel(), kernel);
  IKXModule_IGlintLib_ModuleUnload(nullptr);  // only hands over the closing null
  EXPECT_EQ(IKXKernel::GetKernel(), kernel);
}

}  // namespace
