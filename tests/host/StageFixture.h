// What every test that drives the stage instance end to end stands on: the kernel, a scratch
// directory as the instance's base directory, the module and graphics driver acquired by name,
// files written into the directory, and the kernel's live blocks checked when the test ends.
#ifndef VIREO_TESTS_HOST_STAGEFIXTURE_H
#define VIREO_TESTS_HOST_STAGEFIXTURE_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "kx/core/glintlib/IGlintLib.h"
#include "kx/ddk/IGraphicsDriver.h"

class StageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = HostTestKernel();
    char pattern[] = "/tmp/vireo-stage-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
    setenv("VIREO_BASE_DIR", directory.c_str(), 1);
    blocksBefore = kx::core::KXKernel_GetLiveBlockCount();
    module = static_cast<kx::core::glintlib::IGlintLib*>(kernel->AcquireModule("IGlintLib"));
    ASSERT_NE(module, nullptr);
    driver = static_cast<kx::ddk::IGraphicsDriver*>(kernel->AcquireModule("IGraphicsDriver"));
    ASSERT_NE(driver, nullptr);
    parameters = kx::core::glintlib::GlintInstanceParameters();
    parameters.planeName = "stage";
  }

  void TearDown() override {
    DestroyInstance();
    if (driver != nullptr) kernel->ReleaseModule(driver);
    if (module != nullptr) kernel->ReleaseModule(module);
    EXPECT_EQ(kx::core::KXKernel_GetLiveBlockCount(), blocksBefore);
    for (const std::string& file : files) unlink(file.c_str());
    // The store the module made at load, with its files, and the process host's lock files.
    EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
    unsetenv("VIREO_BASE_DIR");
  }

  // Destroys the instance and its plane, if there are any.
  void DestroyInstance() {
    if (instance != nullptr) module->DestroyGlintInstance(instance);
    instance = nullptr;
    if (plane != nullptr) driver->DestroyPlane(plane);
    plane = nullptr;
  }

  // Writes the bytes to a file of the directory, removed when the test ends; its path.
  std::string WriteFile(const char* name, const std::string& bytes) {
    std::string path = directory + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
      if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
      fclose(file);
    }
    files.push_back(path);
    return path;
  }
  std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    return WriteFile(name, std::string(bytes.begin(), bytes.end()));
  }

  kx::core::IKXKernel* kernel = nullptr;
  kx::core::glintlib::IGlintLib* module = nullptr;
  kx::ddk::IGraphicsDriver* driver = nullptr;
  kx::core::glintlib::GlintInstance* instance = nullptr;
  kx::marquee::Plane* plane = nullptr;
  kx::core::glintlib::GlintInstanceParameters parameters;
  std::string directory;
  std::vector<std::string> files;
  size_t blocksBefore = 0;
};

#endif
