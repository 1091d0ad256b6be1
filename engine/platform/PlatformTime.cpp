// The engine's wall clock from gettimeofday.
#include "platform/PlatformTime.h"

#include <sys/time.h>

uint32_t SI_GetTime() {
  timeval now = {};
  gettimeofday(&now, nullptr);
  return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_usec) / 1000u);
}

uint32_t SI_GetApproxTime() { return SI_GetTime() / 1000u; }
