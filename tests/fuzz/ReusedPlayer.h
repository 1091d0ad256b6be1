// One player kept for every input of a fuzz body: laying a host block per input would cost far
// more than the input. What one input leaves in the player (halted, bad data, errors) is
// cleared before the next. Shared by the fuzz bodies' headers.
#ifndef VIREO_TESTS_FUZZ_REUSEDPLAYER_H
#define VIREO_TESTS_FUZZ_REUSEDPLAYER_H

#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"

#include <cstddef>

namespace fuzzrig {

class ReusedPlayer {
 public:
  explicit ReusedPlayer(size_t blockSize) : block_(&host_, blockSize) {
    if (block_.InitGlobals()) player_ = block_.CreatePlayer();
  }
  // The player, cleared of what the last input left; null when it could not be made.
  PlatformPlayer* Player() {
    if (!player_) return nullptr;
    ClearHalt(player_);
    host_.ClearErrors();
    return player_;
  }

 private:
  FakeHost host_;
  PlayerHost block_;
  PlatformPlayer* player_ = nullptr;
};

}  // namespace fuzzrig

#endif
