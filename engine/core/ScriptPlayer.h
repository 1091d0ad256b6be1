// A movie: a timeline with the SWF data behind it; for now what the player core reads of
// it (level, version, frame interval, flag word) and the load step it calls.
#ifndef VIREO_CORE_SCRIPTPLAYER_H
#define VIREO_CORE_SCRIPTPLAYER_H

#include "core/ScriptThread.h"

#include <cstdint>

class ScriptObjectHandle;
class SoundStreamProcessor;

class ScriptPlayer : public ScriptThread {
 public:
  // Movie flags.
  static constexpr uint32_t kNoStreamSync = 0x800;
  static constexpr uint32_t kFontMovie = 0x10000;
  static constexpr uint32_t kOnLoadInitSent = 0x1000000;
  // Movie kinds.
  static constexpr int kImageLoad = 2;

  explicit ScriptPlayer(int level) : level(level) { movie = this; }

  // The whole movie has arrived: scans what is left of it.
  void PushDataComplete() {}

  int level;
  uint8_t version = 0;
  int32_t frameInterval = 0;  // ms per frame, from the header
  uint32_t movieFlags = 0;
  int movieKind = 0;
  uint16_t streamHostId = 0;  // the host stream that feeds a movie streaming sound
  SoundStreamProcessor* streamProcessor = nullptr;
  ScriptObjectHandle* movieClipLoader = nullptr;
};

#endif
