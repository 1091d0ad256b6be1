// What the stream-input fuzz body does with one input: the bytes reach a movie through the
// host's buffers in pieces (sized from the input's last byte, with a known or unknown
// length, as a movie load, as text for an object or into a video ring), every tick's scan runs, the load is
// completed; then the same bytes are handed over whole and as a library buffer. Shared by
// the libFuzzer target and the replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_STREAMINPUTFUZZ_H
#define VIREO_TESTS_FUZZ_STREAMINPUTFUZZ_H

#include "core/ScriptPlayer.h"
#include "fuzz/ReusedPlayer.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace swffuzz {

inline void StreamInto(ScriptPlayer* movie, const uint8_t* data, size_t size, size_t piece, bool lengthKnown) {
  movie->streamHostId = 1;
  int32_t room = 0;
  uint8_t* at = movie->InitStreamBuffer(lengthKnown ? int64_t(size) : -1, &room);
  size_t sent = 0;
  while (at && sent < size) {
    size_t n = std::min({piece, size_t(room), size - sent});
    if (n == 0) break;
    std::memcpy(at, data + sent, n);
    sent += n;
    at = movie->HandleStreamWriteData(nullptr, int32_t(n), &room);
    movie->HandleStreamWriteDelayedActions();
  }
  movie->movieFlags |= ScriptPlayer::kDataComplete;
  movie->ProcessScript();
}

inline void FuzzStreamInput(const uint8_t* data, size_t size) {
  // Room for a progressive-video ring of eleven 128 KB buffers.
  static fuzzrig::ReusedPlayer rig(size_t(4) << 20);
  PlatformPlayer* player = rig.Player();
  if (!player || size == 0 || size > size_t(1) << 24) return;
  uint8_t control = data[size - 1];
  static const size_t kPieces[] = {1, 2, 3, 7, 26, 27, 64, 1000, 4096};
  size_t piece = kPieces[control % (sizeof(kPieces) / sizeof(kPieces[0]))];
  bool lengthKnown = (control & 0x10) == 0;

  {
    auto movie = std::make_unique<ScriptPlayer>(1, player);
    if (control & 0x20) {
      movie->hasLoadTarget = true;
      movie->loadTargetIsObject = true;
    }
    if (control & 0x40) movie->loadFlags = ScriptPlayer::kLoadProgressiveVideo;
    StreamInto(movie.get(), data, size, piece, lengthKnown);
  }
  {
    auto movie = std::make_unique<ScriptPlayer>(2, player);
    movie->PushWholeSWF(data, int32_t(size), ScriptPlayer::kBorrow);
  }
  {
    auto movie = std::make_unique<ScriptPlayer>(3, player);
    movie->PushNatLibDataBuf(data, int32_t(size));
  }
}

}  // namespace swffuzz

#endif
