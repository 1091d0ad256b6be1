// The player's script limits and settings (PlayerSettings.h).
#include "core/PlayerSettings.h"

#include "foundation/CStringHelpers.h"

// Looks the text up in a table whose index is the mode stored: "sameDomain" gives 2 and "" gives
// 3, kAccessUnset.
bool PlayerSettings::SetOutboundScriptAccess(const char* text) {
  static const char* const kModes[] = {"always", "never", "sameDomain", ""};
  if (!text) return false;
  for (int32_t mode = 0; mode < 4; ++mode) {
    if (!StrEqual(text, kModes[mode])) continue;
    outboundScriptAccess_ = mode;
    return true;
  }
  return false;
}
