// The WMA Pro frame loop: one frame per call, from its header through its subframes to the
// next-frame flag, handing the finished frame to the output stage.
#pragma once

#include "wmapro/WmaDecoderContext.h"
#include "wmapro/WmaOutputStage.h"

namespace audiosrv {

struct WmaFrameLoopState {
  // Another frame starts in the current packet.
  bool nextFrame = false;
  uint32_t framesDecoded = 0;
};

// Returns kWmaOk with `samples` set when a frame was decoded, kWmaEndOfPacket when no further
// frame starts in this packet, or an error (broken data, needs more data).
WmaResult runWmaFrameLoop(WmaDecoderContext& ctx, WmaFrameLoopState& loop, WmaOutputStage& output, uint32_t* samples);

}  // namespace audiosrv
