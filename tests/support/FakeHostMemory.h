// Connects a FakeHost to the engine's memory seams: the host memory callbacks of the
// platform globals and the error callback of the platform player.
#ifndef VIREO_TESTS_SUPPORT_FAKEHOSTMEMORY_H
#define VIREO_TESTS_SUPPORT_FAKEHOSTMEMORY_H

#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"

inline void* FakeHostMalloc(void* host, uint16_t units, PlatformGlobals*) { return static_cast<FakeHost*>(host)->Malloc(units); }
inline void FakeHostFree(void* host, void* block) { static_cast<FakeHost*>(host)->Free(block); }
inline void FakeHostError(void* host, int code) { static_cast<FakeHost*>(host)->NotifyError(code); }

// Gives the globals the host's memory and the player, and the player the host's error callback.
inline void ConnectFakeHost(FakeHost* host, PlatformGlobals* globals, PlatformPlayer* player) {
  globals->hostMemoryMalloc = FakeHostMalloc;
  globals->hostMemoryFree = FakeHostFree;
  globals->host = host;
  globals->platformPlayer = player;
  if (player) player->SetHostErrorCallback(FakeHostError, host);
}

#endif
