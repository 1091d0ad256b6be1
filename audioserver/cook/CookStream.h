// The Cook stream as its codec operations reach it: open from the codec data, decode one frame
// at a time, close.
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

namespace cook {
struct CookStreamState;
}

// One Cook stream: nothing until an open succeeds. It owns what the open made, which close, the
// next open or its own end releases.
class CookStream {
 public:
  CookStream() = default;
  CookStream(const CookStream&) = delete;
  CookStream& operator=(const CookStream&) = delete;
  ~CookStream();

 private:
  friend bool cookOpen(CookStream& stream, const CookOpenParams& params);
  friend int32_t cookFrameBytes(const CookStream& stream);
  friend int32_t cookDecode(CookStream& stream, const uint8_t* frame, int32_t outputChannels, uint8_t* pcm,
                            uint32_t pcmCapacity, int32_t* pcmBytes);
  friend void cookClose(CookStream& stream);

  cook::CookStreamState* state_ = nullptr;
};

// True when the stream is ready to decode; replaces what the stream had open.
bool cookOpen(CookStream& stream, const CookOpenParams& params);

// The frame size in bytes given at open, which every decode reads from the input segment.
int32_t cookFrameBytes(const CookStream& stream);

// Decodes the frame at `frame` (the frame size given at open; left as it is) into `pcm` (at most
// `pcmCapacity` bytes) for `outputChannels` channels. Returns the frame size in bytes, or -1 when
// nothing is open; `pcmBytes` receives the PCM bytes written.
int32_t cookDecode(CookStream& stream, const uint8_t* frame, int32_t outputChannels, uint8_t* pcm, uint32_t pcmCapacity,
                   int32_t* pcmBytes);

// Releases what the stream has open; does nothing when nothing is.
void cookClose(CookStream& stream);

}  // namespace audiosrv
