// The Video object's natives: the script side of a video placed on the stage, its size and
// drawing options, and the stream attached to it.
#ifndef VIREO_CORE_NATIVES_VIDEONATIVES_H
#define VIREO_CORE_NATIVES_VIDEONATIVES_H

#include <cstdint>

class NativeInfo;

constexpr uint8_t kNativeKindVideo = 17;

void VideoDispatchProc(NativeInfo* info);

#endif
