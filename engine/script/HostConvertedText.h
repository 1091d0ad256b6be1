// Text that only the host can convert: native code-page text to and from Unicode through
// the host's character-encoding callbacks, the string factories that follow the player's
// SWF version and code page, and URL encoding of variable values.
#ifndef VIREO_SCRIPT_HOSTCONVERTEDTEXT_H
#define VIREO_SCRIPT_HOSTCONVERTEDTEXT_H

#include <cstdint>

class Allocator;
class GlintString;
class GlintString16;
struct PlayerTextServices;

// Each returns a new string from the allocator; see the .cpp for what failures give.
char* PlatformUTF8FromMBCS(Allocator* allocator, const PlayerTextServices* player, const char* text, int encoding,
                           int flag);
char* CreateMBCSFromUTF8(Allocator* allocator, const PlayerTextServices* player, const char* text, int flag);
GlintString16* PlatformUTF8FromMBCS_GlintString16(Allocator* allocator, const PlayerTextServices* player,
                                                  const char* text);
GlintString16* CreateGlintString16(Allocator* allocator, const PlayerTextServices* player, const char* text);
GlintString16* CreateGlintString16(Allocator* allocator, const PlayerTextServices* player, const uint16_t* units,
                                   int count, bool swap);
double GlintStringCharCodeAt(const GlintString& string, int i);

char* CreateUTF8FromMBCS(Allocator* allocator, const PlayerTextServices* player, const char* text, int encoding,
                         int flag);
char* CreateStringFromMBCS(Allocator* allocator, const PlayerTextServices* player, const char* text, int version,
                           int encoding, int flag);
char* CreateStringFromUTF8(Allocator* allocator, const PlayerTextServices* player, const char* text, int version,
                           int flag);
char* CreateString(Allocator* allocator, const PlayerTextServices* player, const char* text, int version, bool native);

void UrlEncode(GlintString& out, const PlayerTextServices* player, const char* text, int version, bool spaceAsPlus,
               bool useCodePage);
void PlayerSelection(const PlayerTextServices* player, int flag);

#endif
