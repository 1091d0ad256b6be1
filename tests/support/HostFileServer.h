// One in-memory file served to the engine through the host's FileAccess group, under one
// name, counting what the engine does with it. Installing it swaps the group in the
// globals' callback table; the server puts the original back when it goes.
#ifndef VIREO_TESTS_SUPPORT_HOSTFILESERVER_H
#define VIREO_TESTS_SUPPORT_HOSTFILESERVER_H

#include "platform/PlatformGlobals.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ServedFile {
  ServedFile() = default;
  explicit ServedFile(std::string fileName, std::vector<uint8_t> bytes = {})
      : name(std::move(fileName)), data(std::move(bytes)) {}

  std::string name;
  std::vector<uint8_t> data;
  int64_t pos = 0;
  int opens = 0;
  int closes = 0;
  int reads = 0;
};

class HostFileServer {
 public:
  HostFileServer(PlatformGlobals* globals, ServedFile* file);
  ~HostFileServer();
  HostFileServer(const HostFileServer&) = delete;
  HostFileServer& operator=(const HostFileServer&) = delete;

 private:
  PlatformGlobals* globals_;
  const void* hostGroup_;
};

#endif
