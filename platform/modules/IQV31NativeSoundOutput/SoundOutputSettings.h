// The stand-in platform's sound output settings, read from the environment when needed.
#ifndef VIREO_PLATFORM_SOUNDOUTPUTSETTINGS_H
#define VIREO_PLATFORM_SOUNDOUTPUTSETTINGS_H

#include <stdint.h>

#include <string>

namespace vireo_platform {

// Whether the rate is one of the seven output rates and allowed by the rate setting.
bool IsAllowedOutputRate(uint32_t rate);
// The most outputs that may live at once (no setting: no limit).
uint32_t OutputLimit();
// Whether buffers play as soon as they are queued instead of in real time.
bool PlaysAtOnce();
// The WAV file name for the n-th recording output (1 is the first); empty when none is set.
std::string RecordingName(uint32_t ordinal);
// The file the times a recording's runs were heard at go to: the recording's name with ".times"
// when the setting asks for them, else empty.
std::string RecordingTimesName(const std::string& recording);

}  // namespace vireo_platform

#endif
