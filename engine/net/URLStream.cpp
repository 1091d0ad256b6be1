// URL stream queries the player core relies on.
#include "net/URLStream.h"

#include "core/ScriptPlayer.h"

bool URLStream::IsRootMovieStream() const { return consumingMovie && consumingMovie->level == 0; }
