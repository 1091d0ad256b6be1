// The adapter between the AC-3 codec operations and the AC-3 decoder kit: it creates and
// configures the kit, places the kit's memory (its input buffer inside the client's input
// segment), checks for a frame start before it lets the kit decode, and releases the memory.
#pragma once

#include <cstdint>

namespace audiosrv {

// Set-up values as the client gives them; a negative word (a float below 0.0) is not sent.
struct Ac3SetupParams {
  int32_t config1, config2, config3, config4, config7, config8;
  int32_t routing;  // nibble i: the output position of letter i of "LCRlrs"
  float config9, config10, config6;
  int32_t config5;
  int32_t wideSamples;  // non-zero: 24-bit samples in 32-bit words
};

struct Ac3SetupResult {
  int32_t inputOffset;  // of the kit's input buffer inside the input segment
  int32_t inputBytes;
};

struct Ac3StreamInfo {
  int32_t bytesUsed;
  int32_t consumed;
  int32_t initDone;
  int32_t sampleRate;
  int32_t channels;
  int32_t bitRate;
};

struct Ac3DecodeResult {
  const uint8_t* pcm;
  int32_t pcmBytes;
  int32_t bytesUsed;
  int32_t consumed;  // or the bytes to skip before the next frame start, or 1 after an error
  int32_t done;
  int32_t sampleRate;
  uint32_t extendedBsi;
  int32_t bitRate;
};

constexpr int32_t kAc3OutOfMemory = -0x8000;
constexpr uint32_t kAc3MaxInputBuffer = 3840;
constexpr int32_t kAc3MaxMemBlocks = 16;

struct Ac3MemBlockList {
  void* blocks[kAc3MaxMemBlocks];
  int32_t count;
};

// What one kit instance holds: all zero holds nothing.
struct Ac3AdapterState {
  void* handle;
  Ac3MemBlockList memory;
  const uint8_t* inputBuffer;  // inside the client segment, which the kit only reads
  uint32_t inputBufferBytes;
  const uint8_t* outputBuffer;
  uint16_t lockedSync;
};

// One kit instance as the codec operations hold it, from its set-up until close, the next set-up
// or its own end.
class Ac3Adapter {
 public:
  Ac3Adapter() = default;
  Ac3Adapter(const Ac3Adapter&) = delete;
  Ac3Adapter& operator=(const Ac3Adapter&) = delete;
  ~Ac3Adapter();

 private:
  friend int32_t ac3SetUp(Ac3Adapter& adapter, const Ac3SetupParams& params, const uint8_t* segment,
                          uint32_t segmentBytes, Ac3SetupResult* result);
  friend int32_t ac3StreamInformation(Ac3Adapter& adapter, int32_t bytes, Ac3StreamInfo* info);
  friend int32_t ac3Decode(Ac3Adapter& adapter, int32_t bytes, Ac3DecodeResult* result);
  friend void ac3Close(Ac3Adapter& adapter);
  friend uint32_t ac3InputBufferBytes(const Ac3Adapter& adapter);

  Ac3AdapterState state_{};
};

// Each returns 0 or the kit's negative code (kAc3OutOfMemory for the adapter's own failures).
int32_t ac3SetUp(Ac3Adapter& adapter, const Ac3SetupParams& params, const uint8_t* segment, uint32_t segmentBytes,
                 Ac3SetupResult* result);
int32_t ac3StreamInformation(Ac3Adapter& adapter, int32_t bytes, Ac3StreamInfo* info);
int32_t ac3Decode(Ac3Adapter& adapter, int32_t bytes, Ac3DecodeResult* result);
void ac3Close(Ac3Adapter& adapter);

// The size of the kit's input buffer placed by the last set-up, 0 when there is none.
uint32_t ac3InputBufferBytes(const Ac3Adapter& adapter);

}  // namespace audiosrv
