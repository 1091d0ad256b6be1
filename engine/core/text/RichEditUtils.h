// Where a field's text takes its movie and font from when nothing else names them: this player
// keeps no default movie or font of its own, so each is the one the caller gives.
#ifndef VIREO_CORE_TEXT_RICHEDITUTILS_H
#define VIREO_CORE_TEXT_RICHEDITUTILS_H

#include <cstdint>

class ScriptPlayer;

namespace RichEditUtils {

inline ScriptPlayer* GetDefaultPlayer(ScriptPlayer* movie) { return movie; }
inline uint16_t GetDefaultFontTag(uint16_t fontId) { return fontId; }

}  // namespace RichEditUtils

#endif
