// Placeholder of the Cook decoder until it is built: every open fails, so the operations never
// reach the other entries.
#include "cook/CookDecoder.h"

namespace audiosrv {

bool cookOpen(const CookOpenParams&) { return false; }

int32_t cookFrameBytes() { return 0; }

int32_t cookDecode(const uint8_t*, int32_t, uint8_t*, uint32_t, int32_t* pcmBytes) {
  *pcmBytes = 0;
  return 0;
}

void cookClose() {}

}  // namespace audiosrv
