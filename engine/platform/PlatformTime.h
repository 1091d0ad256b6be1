// The engine's wall clock, exported for the host.
#ifndef VIREO_PLATFORM_PLATFORMTIME_H
#define VIREO_PLATFORM_PLATFORMTIME_H

#include "public/ZI_Fncs.h"

#include <cstdint>

// Milliseconds (seconds x 1000 + microseconds / 1000), wrapping at 32 bits, and the same
// in seconds. They keep C++ linkage so that they never clash with the host module's own
// C-linkage SI_GetTime.
ZI_EXPORT uint32_t SI_GetTime();
ZI_EXPORT uint32_t SI_GetApproxTime();

#endif
