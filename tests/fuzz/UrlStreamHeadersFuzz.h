// The host half of the URL-stream fuzz target: arbitrary response header lines (and body bytes)
// to the host's two header consumers: the curl URL stream's header callback (status lines, the
// seven reported headers) and the root movie download's request (status, length, the movie
// buffer sized and grown from them). Bit 0 of the first byte chooses the consumer; the rest is
// split into lines after each '\n'.
#ifndef VIREO_TESTS_FUZZ_URLSTREAMHEADERSFUZZ_H
#define VIREO_TESTS_FUZZ_URLSTREAMHEADERSFUZZ_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "HttpConnection.h"
#include "IGlintLibImpl.h"
#include "ModuleGlue.h"
#include "VireoMainstage.h"
#include "VireoURLStream.h"
#include "kx/core/KXKernelHost.h"

namespace urlstreamheadersfuzz {

struct Host {
  kx::core::IKXKernel* kernel = nullptr;
  glint::IGlintLibImpl* library = nullptr;
  glint::VireoMainstage* stage = nullptr;
  glint::SimpleMemoryWatchdog* watchdog = nullptr;

  Host() {
    kernel = kx::core::KXKernel_GetKernel();
    IKXModule_KXModule_PutKernel(kernel);
    setenv("VIREO_BASE_DIR", "/tmp", 0);
    library = new glint::IGlintLibImpl();
    stage = static_cast<glint::VireoMainstage*>(library->CreateGlintInstance(nullptr));
    watchdog = new glint::SimpleMemoryWatchdog(kernel);
    // Each stream acquires and releases the byte-cache module; held here, it stays loaded, so
    // that its coverage counters stay mapped for the fuzzer.
    kernel->AcquireModule("IIO");
  }
};

inline Host& TheHost() {
  static Host host;
  return host;
}

template <typename Consume>
void ForEachLine(const uint8_t* data, size_t size, Consume consume) {
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      consume(reinterpret_cast<const char*>(data + start), i + 1 - start);
      start = i + 1;
    }
  }
  if (start < size) consume(reinterpret_cast<const char*>(data + start), size - start);
}

inline void FuzzHeaderLines(const uint8_t* data, size_t size) {
  Host& host = TheHost();
  if (size == 0 || host.stage == nullptr) return;
  uint8_t selector = data[0];
  ++data;
  --size;
  if ((selector & 1) == 0) {
    glint::VireoCurlNetURLStream stream(host.stage, 1);
    ForEachLine(data, size, [&](const char* line, size_t length) { stream.ConsumeHeaderLine(line, length); });
  } else {
    uint8_t* movie = nullptr;
    glint::SWFLoadRequest request(host.kernel, host.watchdog, &movie);
    // Lines up to the first empty one are headers; the rest is body.
    bool body = false;
    ForEachLine(data, size, [&](const char* line, size_t length) {
      if (!body && (length == 1 || (length == 2 && line[0] == '\r'))) {
        body = true;
        return;
      }
      if (body)
        request.ConsumeBodyData(reinterpret_cast<const uint8_t*>(line), length);
      else
        request.ConsumeHeaderLine(line, length);
    });
    // The movie is the bytes received, all inside its buffer.
    if (request.GetLength() != 0 && movie == nullptr) __builtin_trap();
    if (movie != nullptr && request.GetLength() != 0) {
      volatile uint8_t last = movie[request.GetLength() - 1];
      (void)last;
    }
    if (movie != nullptr) host.watchdog->Free(movie, __FILE__, __LINE__);
  }
}

}  // namespace urlstreamheadersfuzz

#endif
