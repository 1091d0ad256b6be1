// The player's script limits and settings: the recursion limit and script time-out the content
// sets (SetScriptLimits, capped at the defaults), the number of video frames a tick may
// process, the outbound script access mode and the zoom factor. The content and the host
// change them only through the setters, which keep the limits' caps.
#ifndef VIREO_CORE_PLAYERSETTINGS_H
#define VIREO_CORE_PLAYERSETTINGS_H

#include <cstdint>

class PlayerSettings {
 public:
  // The content may lower the limits, never raise them above these.
  static constexpr int32_t kMaxRecursionLimit = 256;
  static constexpr int32_t kMaxScriptTimeoutMs = 30000;
  // Outbound script access not given.
  static constexpr int32_t kAccessUnset = 3;

  PlayerSettings() = default;

  int32_t RecursionLimit() const { return recursionLimit_; }
  // Where the limit is kept, for the script machine to read on every call (ScriptMachineHost).
  const int32_t* RecursionLimitPlace() const { return &recursionLimit_; }
  int32_t ScriptTimeout() const { return scriptTimeout_; }
  // The content's limits: a depth above kMaxRecursionLimit or a time-out above
  // kMaxScriptTimeoutMs leaves that limit as it was.
  void SetScriptLimits(int32_t depth, int32_t seconds) {
    if (depth <= kMaxRecursionLimit) recursionLimit_ = depth;
    if (seconds * 1000 <= kMaxScriptTimeoutMs) scriptTimeout_ = seconds * 1000;
  }

  int32_t MaxVideoFramesToProcess() const { return maxVideoFramesToProcess_; }
  void SetMaxVideoFramesToProcess(int32_t count) { maxVideoFramesToProcess_ = count; }

  // 0 "always", 1 "never", 2 "sameDomain", 3 not given.
  int32_t OutboundScriptAccess() const { return outboundScriptAccess_; }
  // Sets outbound script access from "always", "never", "sameDomain" or "" (any case);
  // false, with the mode unchanged, for any other text.
  bool SetOutboundScriptAccess(const char* text);

  int32_t ZoomFactor() const { return zoomFactor_; }  // 16.16

  PlayerSettings(const PlayerSettings&) = delete;
  PlayerSettings& operator=(const PlayerSettings&) = delete;

 private:
  int32_t recursionLimit_ = kMaxRecursionLimit;
  int32_t scriptTimeout_ = kMaxScriptTimeoutMs;
  int32_t maxVideoFramesToProcess_ = 300;
  int32_t outboundScriptAccess_ = kAccessUnset;
  int32_t zoomFactor_ = 0x10000;
};

#endif
