// Whole files as bytes for tests: any path, or a file of the test folder's data directory.
#ifndef VIREO_TESTS_SUPPORT_TESTFILES_H
#define VIREO_TESTS_SUPPORT_TESTFILES_H

#include <cstdint>
#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

#ifdef VIREO_TEST_DATA_DIR
// A file of <this test folder>/data.
inline std::vector<uint8_t> ReadTestData(const std::string& name) {
  return ReadFileBytes(std::string(VIREO_TEST_DATA_DIR) + "/" + name);
}
#endif

#endif
