// The kit's reading of an AC-3 frame's sync information and bit-stream information, in stream
// byte order: what it needs to size, describe and report a frame before libavcodec decodes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ac3kit {

struct Ac3FrameHeader {
  uint32_t frameBytes;
  int32_t sampleRate;
  int32_t bitRate;
  int32_t channels;  // full-range channels plus the low-frequency channel
  uint32_t extendedBsi;
};

enum class ByteOrder { kStream, kSwapped, kNone };

// The byte order of a sync word at the start of `bytes`, kNone when there is none.
ByteOrder syncOrder(const uint8_t* bytes, size_t count);

// The frame size in bytes from the sync information (`sizeByte` holds the sample-rate code and
// the frame-size code); 0 when the codes name no frame size.
uint32_t frameBytesOf(uint8_t sizeByte);

// Reads the header of a whole frame in stream order; false when it is not a frame this kit
// decodes (bit-stream id above 8, reserved codes, or fields running past the frame).
bool readFrameHeader(const uint8_t* frame, size_t count, Ac3FrameHeader* header);

}  // namespace ac3kit
