// Writing a memory plane out as an 8-bit RGBA PNG file through libpng.
#ifndef VIREO_PLATFORM_PLANEPNG_H
#define VIREO_PLATFORM_PLANEPNG_H

#include "MemoryPlane.h"

namespace vireo_platform {

kx::core::KXError WritePlaneAsPNG(MemoryPlane& plane, const char* path);

}  // namespace vireo_platform

#endif
