// The mixer's view of its platform part.
#include "media/CoreSoundMix.h"

#include "media/PlatformSoundMix.h"

PlatformSoundMix* CoreSoundMix::Platform() { return static_cast<PlatformSoundMix*>(this); }
