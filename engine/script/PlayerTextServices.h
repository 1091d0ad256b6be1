// What the engine's text helpers need of the platform player: its code page, the SWF
// version that governs new strings, the text settings, and the host's character-encoding
// callbacks. PlatformPlayer::TextServices fills one from the player and its copy of the
// host's table; tests may fill one by hand.
#ifndef VIREO_SCRIPT_PLAYERTEXTSERVICES_H
#define VIREO_SCRIPT_PLAYERTEXTSERVICES_H

#include "public/ZI_Text.h"

#include <cstdint>

class Allocator;

struct PlayerTextServices {
  // The player handle, given first to every callback.
  PX_Object* host = nullptr;
  ZI_ConvertCStringToUTF16StringFunc convertCStringToUTF16String = nullptr;
  ZI_ConvertUTF16StringToCStringFunc convertUTF16StringToCString = nullptr;
  // The native code page; 0 is unset and counts as 1.
  uint16_t codePage = 0;
  // The SWF version of the running code or of the active movie.
  int swfVersion = 0;
  // Creation flag 0x400: the host exchanges UTF-16 text instead of native C strings.
  bool hostUsesUTF16 = false;
  // The player's main allocator.
  Allocator* mainAllocator = nullptr;

  int EffectiveCodePage() const { return codePage ? codePage : 1; }
  uint16_t HostEncoding() const { return hostUsesUTF16 ? ZI_UTF16EncodingForm : ZI_CStringEncodingForm; }
};

#endif
