// The WMA Pro decoder as its codec operations reach it: open with the stream's parameters, feed
// packets through the two-slot input queue, reset and close.
#pragma once

#include <cstdint>
#include <memory>

namespace audiosrv {

struct WmaProOpenParams {
  uint16_t optionBits;
  uint32_t outputChannelMask;
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t averageBytesPerSecond;
  uint32_t bitsPerSample;
  uint32_t formatTag;
  int32_t channelMask;
  uint16_t encoderOptions;
  uint32_t blockAlign;
  uint32_t containerBytes;
  uint16_t advancedEncoderOptions;
  uint32_t advancedEncoderOptions2;
};

struct WmaProOutputFormat {
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t containerBytes;
};

class WmaDecoderState;

// One WMA Pro decoder as the codec operations hold it: nothing until an open succeeds, and what
// that open made until close, the next open or its own end.
class WmaProDecoder {
 public:
  WmaProDecoder();
  WmaProDecoder(const WmaProDecoder&) = delete;
  WmaProDecoder& operator=(const WmaProDecoder&) = delete;
  ~WmaProDecoder();

 private:
  friend bool wmaProOpen(WmaProDecoder& decoder, const WmaProOpenParams& params, WmaProOutputFormat* format);
  friend int32_t wmaProDecode(WmaProDecoder& decoder, const uint8_t* packet, int32_t bytes, int32_t* feedState,
                              uint8_t* pcm, uint32_t pcmCapacity);
  friend void wmaProReset(WmaProDecoder& decoder);
  friend void wmaProClose(WmaProDecoder& decoder);

  std::unique_ptr<WmaDecoderState> state_;
};

// True when the decoder is ready; `format` then describes the PCM it writes.
bool wmaProOpen(WmaProDecoder& decoder, const WmaProOpenParams& params, WmaProOutputFormat* format);

// Hands one packet (`bytes` 0 announces the end of input) and the feed state to the input queue
// and runs the decoder into `pcm` (at most `pcmCapacity` bytes). Returns the sample frames
// written or -1; `feedState` receives the new feed state.
int32_t wmaProDecode(WmaProDecoder& decoder, const uint8_t* packet, int32_t bytes, int32_t* feedState, uint8_t* pcm,
                     uint32_t pcmCapacity);

// Empties both input slots and resets the decoder.
void wmaProReset(WmaProDecoder& decoder);

// Releases the decoder and both input slots; does nothing when none is open.
void wmaProClose(WmaProDecoder& decoder);

}  // namespace audiosrv
