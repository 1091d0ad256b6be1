// Copies and releases of ZI_Text records, and the conversion of engine text into one for
// the host.
#ifndef VIREO_PLATFORM_ZI_TEXTHELPERS_H
#define VIREO_PLATFORM_ZI_TEXTHELPERS_H

#include "public/ZI_Text.h"

class Allocator;
struct PlayerTextServices;

// Engine text (code-page text before SWF 6, UTF-8 after) in the host's encoding, copied
// into the player's main allocator; null for a null text or when conversion or memory fails.
ZI_Text* ZI_Text_New(const PlayerTextServices* player, const char* text);
ZI_Text* ZI_Text_Copy(Allocator* allocator, const ZI_Text* text);
void ZI_Text_DeleteMemberVariables(ZI_Text* text);
void ZI_Text_Delete(ZI_Text* text);

#endif
