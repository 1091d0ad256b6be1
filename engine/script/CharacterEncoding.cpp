// Calls into the host's CharacterEncoding group with the result rules the engine relies on.
#include "script/CharacterEncoding.h"

#include "script/PlayerTextServices.h"
#include "script/ReturnString.h"

// Forwards two text conversions to the host's callbacks and filters what comes back. Arguments are
// checked before the callback, so a null argument answers 0 even when the callback is missing too,
// and a host that reports 1 but leaves the wrapper null also yields 0.
int PX_SI_ConvertCStringToUTF16String(const PlayerTextServices* player, const char* text, ZI_ReturnString* result) {
  if (!player || !text || !result) return 0;
  if (!player->convertCStringToUTF16String) return -1;
  int answer = player->convertCStringToUTF16String(player->host, text, result);
  return ReturnString::IsWrapperNull(result) ? 0 : answer;
}

int PX_SI_ConvertUTF16StringToCString(const PlayerTextServices* player, const uint16_t* text, ZI_ReturnString* result) {
  if (!player || !text || !result) return 0;
  if (!player->convertUTF16StringToCString) return -1;
  int answer = player->convertUTF16StringToCString(player->host, text, result);
  return ReturnString::IsWrapperNull(result) ? 0 : answer;
}
