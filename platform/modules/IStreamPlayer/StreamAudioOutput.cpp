// The raw stream player's audio output: none yet on this platform, so decoded audio is dropped.
#include "StreamAudioOutput.h"

namespace vireo_platform {

StreamAudioOutput* OpenStreamAudioOutput()
{
    return nullptr;
}

}  // namespace vireo_platform
