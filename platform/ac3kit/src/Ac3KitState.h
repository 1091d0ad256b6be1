// The kit's records inside the memory its caller hands over: the handle, the memory table and
// the state block, and the frame work that runs over them.
#pragma once

#include <cstdint>

#include "ac3kit/Ac3Kit.h"

namespace ac3kit {

constexpr uint32_t kInputBufferBytes = 3840;
// 1536 samples of 6 channels in 32-bit words: the most one frame produces.
constexpr uint32_t kOutputBufferBytes = 1536 * 6 * 4;
constexpr int32_t kBlockCount = 3;
constexpr int32_t kStateBlock = 0;
constexpr int32_t kInputBlock = 1;
constexpr int32_t kOutputBlock = 2;
constexpr int32_t kConfigCount = 20;
// libavcodec reads a few bytes past the end of a packet.
constexpr uint32_t kPacketPadding = 64;

struct MemTable {
  void* blocks[kBlockCount];
};

struct Handle {
  Ac3KitHandleHead head;
  uint32_t magic;
  int32_t config[kConfigCount];
  MemTable* memTable;
};

struct LiveDecoder;

struct State {
  uint32_t inputBytes;
  uint32_t consumed;
  uint32_t outputBytes;
  int32_t frameDone;
  bool endOfInput;
  bool initDone;
  int32_t sampleRate;
  int32_t channels;
  int32_t bitRate;
  LiveDecoder* decoder;
  // The frame in stream byte order, as libavcodec gets it.
  alignas(16) uint8_t frame[kInputBufferBytes + kPacketPadding];
};

// A fresh libavcodec decoder for a new state block. The kit keeps one decoder per process:
// its caller has no command to release one, so a new state releases the previous decoder.
LiveDecoder* startDecoder();

// One initialisation step over the input: skips to the first frame and learns the stream.
void initialiseStep(State& state, const uint8_t* input);

// Decodes the frame at the start of the input into the output buffer.
int32_t decodeFrame(Handle& handle, State& state, const uint8_t* input, uint8_t* output);

}  // namespace ac3kit
