// Delayed socket notifications that a plain socket does nothing with.
#include "net/GlintNetSocket.h"

#include "foundation/Allocator.h"

void GlintNetSocket::DelayedOnReceive(char* text) { AllocatorFree(text); }
