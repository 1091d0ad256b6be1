// Embedded video tags: DefineVideoStream and VideoFrame.
#ifndef VIREO_TOOLS_SWF_VIDEOTAGS_H
#define VIREO_TOOLS_SWF_VIDEOTAGS_H

#include <cstdint>

#include "swf/SwfTag.h"

namespace swf {

struct VideoStreamDefinition {
  uint16_t id = 1;
  uint16_t frameCount = 0;
  uint16_t width = 0;   // pixels
  uint16_t height = 0;  // pixels
  uint8_t flags = 0;    // deblocking (bits 1-3) and smoothing (bit 0)
  uint8_t codecId = 2;
};

Tag DefineVideoStream(const VideoStreamDefinition& stream);
Tag VideoFrame(uint16_t streamId, uint16_t frameNumber, Bytes data);

}  // namespace swf

#endif
