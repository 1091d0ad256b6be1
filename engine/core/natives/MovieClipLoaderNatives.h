// The MovieClipLoader natives: loading a movie into a clip or level with listeners told of
// each step, the progress of such a load, and unloading.
#ifndef VIREO_CORE_NATIVES_MOVIECLIPLOADERNATIVES_H
#define VIREO_CORE_NATIVES_MOVIECLIPLOADERNATIVES_H

#include <cstdint>

class NativeInfo;

constexpr uint8_t kNativeKindMovieClipLoader = 22;

void MovieClipLoaderDispatchProc(NativeInfo* info);

#endif
