// The WMA Pro client session of the tests (see WmaProSession.h).
#include "WmaProSession.h"

#include "CommandBlock.h"

namespace audiosrv_test {

bool openWma(AudioClient& c, const WmaOpenWords& w) {
  const int32_t words[] = {w.options,       w.outputMask, w.rate,        w.channels,       w.bitRate,
                           w.validBits,     w.formatTag,  w.channelMask, w.encoderOptions, w.blockAlign,
                           w.containerBits, w.advanced,   w.advanced2};
  for (uint32_t i = 0; i < 13; ++i) c.setWord(0x20 + 4 * i, words[i]);
  return c.command(audiosrv::kCmdOpen, {{0x08, c.inputId()}});
}

}  // namespace audiosrv_test
