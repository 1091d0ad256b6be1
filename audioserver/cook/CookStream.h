// The Cook stream as its codec operations reach it: open from the codec data, decode one frame
// at a time, close. One stream exists at a time.
#pragma once

#include <cstdint>

namespace audiosrv {

struct CookOpenParams {
  const uint8_t* codecData;
  int32_t codecDataBytes;
  int32_t frameBytes;
  int32_t channels;
  int32_t sampleRate;
};

// True when the stream is ready to decode; replaces a stream already open.
bool cookOpen(const CookOpenParams& params);

// The frame size in bytes given at open, which every decode reads from the input segment.
int32_t cookFrameBytes();

// Decodes the frame at `frame` (unmasked in place) into `pcm` (at most `pcmCapacity` bytes) for
// `outputChannels` channels. Returns the frame size in bytes, or -1 with no stream; `pcmBytes`
// receives the PCM bytes written.
int32_t cookDecode(uint8_t* frame, int32_t outputChannels, uint8_t* pcm, uint32_t pcmCapacity, int32_t* pcmBytes);

// Releases the stream; does nothing when none is open.
void cookClose();

}  // namespace audiosrv
