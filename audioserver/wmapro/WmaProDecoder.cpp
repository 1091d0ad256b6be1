// Placeholder of the WMA Pro decoder until it is built: every open fails, so the operations
// never reach the other entries.
#include "wmapro/WmaProDecoder.h"

namespace audiosrv {

bool wmaProOpen(const WmaProOpenParams&, WmaProOutputFormat*) { return false; }

int32_t wmaProDecode(const uint8_t*, int32_t, int32_t* feedState, uint8_t*, uint32_t) {
  *feedState = 1;
  return -1;
}

void wmaProReset() {}

void wmaProClose() {}

}  // namespace audiosrv
