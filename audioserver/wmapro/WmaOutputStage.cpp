// The silent stand-in of the WMA Pro output stage.
#include "wmapro/WmaOutputStage.h"

#include <cstring>

namespace audiosrv {

uint32_t WmaSilentOutput::handOut(WmaDecoderContext& ctx, uint8_t* pcm, uint32_t maxFrames) {
  uint32_t frames = ready_ < maxFrames ? ready_ : maxFrames;
  std::memset(pcm, 0, static_cast<size_t>(frames) * ctx.output.channels * ctx.output.containerBytes);
  ready_ -= frames;
  return frames;
}

}  // namespace audiosrv
