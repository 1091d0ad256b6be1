// The layouts of the shared command block, one struct per command and, where a word means one
// thing on the way in and another on the way back, one per direction: a Request holds what the
// client writes before the code, a Reply what the server leaves for it. Every layout is 32-bit
// words in native byte order from byte 0, where the code sits; words a layout leaves to others
// are `unused`. The client is another process, so each offset is pinned where it is declared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace audiosrv {

// Word 0 of every command: the code, overwritten with an acknowledgement, the codec's tag or a
// negative status.
struct CommandWord {
  int32_t code;
};
static_assert(offsetof(CommandWord, code) == 0x00);

// Written once at start-up, past the words any command uses.
struct ServerStamp {
  int32_t code;
  int32_t commandWords[20];
  int32_t processId;
};
static_assert(offsetof(ServerStamp, processId) == 0x54);

constexpr uint32_t kPidOffset = offsetof(ServerStamp, processId);

// CMD_SELECT: the tag asked for; the reply holds it again when the table lists it, else 0.
struct SelectCommand {
  int32_t code;
  int32_t tag;
};
static_assert(offsetof(SelectCommand, tag) == 0x04);

// CMD_OPEN, the server's own words; the codec's follow in its own open layouts.
struct OpenRequest {
  int32_t code;
  int32_t unused04;
  int32_t inputSegmentId;  // read until a segment is attached, then ignored
};
static_assert(offsetof(OpenRequest, inputSegmentId) == 0x08);

struct OpenReply {
  int32_t code;
  int32_t outputSegmentId;
  int32_t pcmBudget;  // the most PCM bytes one decode writes
  int32_t cleared;    // 0 after every successful open, whichever the codec
};
static_assert(offsetof(OpenReply, outputSegmentId) == 0x04);
static_assert(offsetof(OpenReply, pcmBudget) == 0x08);
static_assert(offsetof(OpenReply, cleared) == 0x0c);

// WMA Pro open: the stream's description, thirteen words from 0x20.
struct WmaProOpenRequest {
  int32_t code;
  int32_t unused04[7];
  int32_t optionBits;         // low 16 bits
  int32_t outputChannelMask;  // with option 0x1
  int32_t sampleRate;
  int32_t channels;
  int32_t bitRate;  // bits per second
  int32_t validBits;
  int32_t formatTag;
  int32_t channelMask;     // low 16 bits, sign-extended
  int32_t encoderOptions;  // 16 bits
  int32_t blockAlign;      // bytes of one packet
  int32_t containerBits;
  int32_t advancedEncoderOptions;  // 16 bits
  int32_t advancedEncoderOptions2;
};
static_assert(offsetof(WmaProOpenRequest, optionBits) == 0x20);
static_assert(offsetof(WmaProOpenRequest, outputChannelMask) == 0x24);
static_assert(offsetof(WmaProOpenRequest, sampleRate) == 0x28);
static_assert(offsetof(WmaProOpenRequest, channels) == 0x2c);
static_assert(offsetof(WmaProOpenRequest, bitRate) == 0x30);
static_assert(offsetof(WmaProOpenRequest, validBits) == 0x34);
static_assert(offsetof(WmaProOpenRequest, formatTag) == 0x38);
static_assert(offsetof(WmaProOpenRequest, channelMask) == 0x3c);
static_assert(offsetof(WmaProOpenRequest, encoderOptions) == 0x40);
static_assert(offsetof(WmaProOpenRequest, blockAlign) == 0x44);
static_assert(offsetof(WmaProOpenRequest, containerBits) == 0x48);
static_assert(offsetof(WmaProOpenRequest, advancedEncoderOptions) == 0x4c);
static_assert(offsetof(WmaProOpenRequest, advancedEncoderOptions2) == 0x50);

// WMA Pro open, on success: the PCM the decoder will write.
struct WmaProOpenReply {
  int32_t code;
  int32_t unused04[4];
  int32_t sampleRate;
  int32_t channels;
  int32_t containerBits;
  int32_t packetSizeBits;  // bits needed to write a packet's size in bits
};
static_assert(offsetof(WmaProOpenReply, sampleRate) == 0x14);
static_assert(offsetof(WmaProOpenReply, channels) == 0x18);
static_assert(offsetof(WmaProOpenReply, containerBits) == 0x1c);
static_assert(offsetof(WmaProOpenReply, packetSizeBits) == 0x20);

// WMA Pro decode: one packet at the start of the input segment (0 bytes: the end of input).
struct WmaProDecodeRequest {
  int32_t code;
  int32_t unused04;
  int32_t inputBytes;
  int32_t feedState;  // as the previous decode left it
};
static_assert(offsetof(WmaProDecodeRequest, inputBytes) == 0x08);
static_assert(offsetof(WmaProDecodeRequest, feedState) == 0x0c);

struct WmaProDecodeReply {
  int32_t code;
  int32_t sampleFrames;  // or -1
  int32_t feedState;
};
static_assert(offsetof(WmaProDecodeReply, sampleFrames) == 0x04);
static_assert(offsetof(WmaProDecodeReply, feedState) == 0x08);

struct WmaProFlushRequest {
  int32_t code;
  int32_t unused04;
  int32_t resetRequest;  // the flush acts only when this is 1
};
static_assert(offsetof(WmaProFlushRequest, resetRequest) == 0x08);

// Cook open: the codec data lies at the start of the input segment.
struct CookOpenRequest {
  int32_t code;
  int32_t unused04[3];
  int32_t codecDataBytes;
  int32_t frameBits;
  int32_t channels;
  int32_t sampleRate;
};
static_assert(offsetof(CookOpenRequest, codecDataBytes) == 0x10);
static_assert(offsetof(CookOpenRequest, frameBits) == 0x14);
static_assert(offsetof(CookOpenRequest, channels) == 0x18);
static_assert(offsetof(CookOpenRequest, sampleRate) == 0x1c);

// Cook decode: one frame of the size given at open, at the start of the input segment. The
// client's byte count at 0x08 is not read; the reply puts the frame size there.
struct CookDecodeCommand {
  int32_t code;
  int32_t pcmBytes;        // reply
  int32_t consumedBytes;   // reply
  int32_t outputChannels;  // request
};
static_assert(offsetof(CookDecodeCommand, pcmBytes) == 0x04);
static_assert(offsetof(CookDecodeCommand, consumedBytes) == 0x08);
static_assert(offsetof(CookDecodeCommand, outputChannels) == 0x0c);

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "the AC-3 set-up carries IEEE single-precision words");

// AC-3 open: the mode picks set-up (the configuration words) or stream information (the input
// byte count).
struct Ac3OpenRequest {
  int32_t code;
  int32_t unused04[3];
  int32_t inputBytes;  // stream information: bytes in the kit's input buffer
  int32_t mode;
  int32_t unused18[2];
  int32_t config1;
  int32_t config2;
  int32_t config3;
  int32_t config4;
  int32_t config7;
  int32_t config8;
  int32_t routing;
  float config9;
  float config10;
  float config6;
  int32_t config5;
  int32_t wideSamples;
};
static_assert(offsetof(Ac3OpenRequest, inputBytes) == 0x10);
static_assert(offsetof(Ac3OpenRequest, mode) == 0x14);
static_assert(offsetof(Ac3OpenRequest, config1) == 0x20);
static_assert(offsetof(Ac3OpenRequest, config2) == 0x24);
static_assert(offsetof(Ac3OpenRequest, config3) == 0x28);
static_assert(offsetof(Ac3OpenRequest, config4) == 0x2c);
static_assert(offsetof(Ac3OpenRequest, config7) == 0x30);
static_assert(offsetof(Ac3OpenRequest, config8) == 0x34);
static_assert(offsetof(Ac3OpenRequest, routing) == 0x38);
static_assert(offsetof(Ac3OpenRequest, config9) == 0x3c);
static_assert(offsetof(Ac3OpenRequest, config10) == 0x40);
static_assert(offsetof(Ac3OpenRequest, config6) == 0x44);
static_assert(offsetof(Ac3OpenRequest, config5) == 0x48);
static_assert(offsetof(Ac3OpenRequest, wideSamples) == 0x4c);

// AC-3 set-up: where the kit's input buffer lies in the input segment, written even when the
// set-up fails.
struct Ac3SetUpReply {
  int32_t code;
  int32_t unused04[6];
  int32_t inputOffset;
  int32_t inputBufferBytes;
};
static_assert(offsetof(Ac3SetUpReply, inputOffset) == 0x1c);
static_assert(offsetof(Ac3SetUpReply, inputBufferBytes) == 0x20);

struct Ac3StreamInfoReply {
  int32_t code;
  int32_t unused04[3];
  int32_t bitRate;
  int32_t sampleRate;
  int32_t channels;
  int32_t bytesUsed;
  int32_t consumed;
  int32_t initDone;
};
static_assert(offsetof(Ac3StreamInfoReply, bitRate) == 0x10);
static_assert(offsetof(Ac3StreamInfoReply, sampleRate) == 0x14);
static_assert(offsetof(Ac3StreamInfoReply, channels) == 0x18);
static_assert(offsetof(Ac3StreamInfoReply, bytesUsed) == 0x1c);
static_assert(offsetof(Ac3StreamInfoReply, consumed) == 0x20);
static_assert(offsetof(Ac3StreamInfoReply, initDone) == 0x24);

struct Ac3DecodeRequest {
  int32_t code;
  int32_t unused04;
  int32_t inputBytes;  // bytes in the kit's input buffer
};
static_assert(offsetof(Ac3DecodeRequest, inputBytes) == 0x08);

struct Ac3DecodeReply {
  int32_t code;
  int32_t pcmBytes;
  int32_t result;
  int32_t bytesUsed;
  int32_t consumed;  // or the bytes to skip before the next frame start
  int32_t done;
  int32_t sampleRate;
  uint32_t extendedBsi;
  int32_t bitRate;
};
static_assert(offsetof(Ac3DecodeReply, pcmBytes) == 0x04);
static_assert(offsetof(Ac3DecodeReply, result) == 0x08);
static_assert(offsetof(Ac3DecodeReply, bytesUsed) == 0x0c);
static_assert(offsetof(Ac3DecodeReply, consumed) == 0x10);
static_assert(offsetof(Ac3DecodeReply, done) == 0x14);
static_assert(offsetof(Ac3DecodeReply, sampleRate) == 0x18);
static_assert(offsetof(Ac3DecodeReply, extendedBsi) == 0x1c);
static_assert(offsetof(Ac3DecodeReply, bitRate) == 0x20);

}  // namespace audiosrv
