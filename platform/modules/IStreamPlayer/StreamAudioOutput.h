// Where the raw stream player's decoded audio goes: the seam between the player and the
// platform's sound output.
#ifndef VIREO_PLATFORM_STREAMAUDIOOUTPUT_H
#define VIREO_PLATFORM_STREAMAUDIOOUTPUT_H

#include <stddef.h>
#include <stdint.h>

namespace vireo_platform {

class StreamAudioOutput {
public:
    virtual ~StreamAudioOutput() {}
    // Interleaved 16-bit samples; the format is given with every call and may change once the
    // stream's first frame is known.
    virtual void Write(const int16_t* samples, size_t frames, int32_t sampleRate, int32_t channels) = 0;
    // No more samples will come for this stream.
    virtual void Finish() = 0;
};

// Null when the platform's sound output cannot be had; the audio is then decoded and dropped.
StreamAudioOutput* OpenStreamAudioOutput();

}  // namespace vireo_platform

#endif
