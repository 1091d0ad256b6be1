// Wires a DlArena to the fake host the way the engine's host interface does: the grow
// callback takes host memory in 32 KB units, the free callback gives it back, and running
// out of memory is reported to the host as error 1.
#ifndef VIREO_TESTS_SUPPORT_ARENAHOST_H
#define VIREO_TESTS_SUPPORT_ARENAHOST_H

#include <cstddef>

#include "foundation/DlArena.h"
#include "support/FakeHost.h"

class ArenaHost {
 public:
  static constexpr int kOutOfMemoryError = 1;

  explicit ArenaHost(FakeHost* host) : host_(host) {}
  ArenaHost(const ArenaHost&) = delete;
  ArenaHost& operator=(const ArenaHost&) = delete;

  // Makes an arena over block and installs the out-of-memory handler and the callbacks.
  DlArena* CreateArena(void* block, size_t size);

  // Whether the player may take host memory beyond its block (creation flag bit 8).
  void SetHostMemoryAllowed(bool allowed) { host_memory_allowed_ = allowed; }

  size_t hostMemoryTaken() const { return host_memory_taken_; }
  int growCalls() const { return grow_calls_; }
  FakeHost* host() const { return host_; }

  static void* GrowCallback(void* userData, size_t size, size_t* sizeGot);
  static void FreeCallback(void* userData, void* block);
  static void OutOfMemory(void* userData);

 private:
  void* TakeHostMemory(size_t size, size_t* sizeGot);

  FakeHost* host_;
  bool host_memory_allowed_ = true;
  size_t host_memory_taken_ = 0;
  int grow_calls_ = 0;
};

#endif
