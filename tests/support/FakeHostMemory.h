// Connects a FakeHost to player globals laid by hand: the globals' handle names the host,
// the engine copies the host's callback table, and the player runs on the host's clock.
#ifndef VIREO_TESTS_SUPPORT_FAKEHOSTMEMORY_H
#define VIREO_TESTS_SUPPORT_FAKEHOSTMEMORY_H

#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"

inline uint32_t FakeHostTime(PX_Object* player) { return FakeHost::From(player)->GetTime(); }

// Copies the host's table unless a copy is there, hands the clock over, and records the
// player when there is one.
inline void ConnectFakeHost(FakeHost* host, PlatformGlobals* globals, PlatformPlayer* player) {
  globals->handle.host = host->HostObject();
  if (!globals->HasCallbacks()) globals->InitCallbacks(host->Table());
  globals->SetClockForTesting(FakeHostTime);
  if (player) globals->SetPlayer(player);
}

#endif
