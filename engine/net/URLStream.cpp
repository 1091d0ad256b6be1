// URL stream queries the player core relies on.
#include "net/URLStream.h"

#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"

#include <cstring>

bool URLStream::IsRootMovieStream() const { return consumingMovie && consumingMovie->level == 0; }

bool URLStream::StreamOpen(bool now) {
  (void)now;
  if (deleted || !player) return false;
  // The level is opened when its data arrives, so that what it shows stays until then.
  if (!consumingMovie && targetLevel >= 0) consumingMovie = player->OpenLayer(targetLevel, false);
  if (!consumingMovie) return false;
  consumingMovie->loadFlags = loadFlags;
  consumingMovie->streamHostId = uint16_t(id);
  opened = 1;
  complete = 0;
  return true;
}

bool URLStream::StreamWrite(const uint8_t* data, int32_t length) {
  ScriptPlayer* movie = consumingMovie;
  if (deleted || !opened || !movie || !player || player->halted || !data || length <= 0) return false;
  int32_t room = 0;
  // The length is left unknown: the movie's header, not the block, says how long it is, so a
  // movie cut short is found when the load completes. The movie takes the block in pieces
  // of its write buffer.
  uint8_t* at = movie->writePtr ? movie->writePtr : movie->InitStreamBuffer(-1, &room);
  if (movie->writePtr && at == movie->writePtr) room = movie->writeRoom;
  int32_t sent = 0;
  // The movie offers its buffers piece by piece; each piece is handed over as it fills.
  while (at && room > 0 && sent < length) {
    int32_t n = room < length - sent ? room : length - sent;
    std::memcpy(at, data + sent, size_t(n));
    sent += n;
    at = movie->HandleStreamWriteData(this, n, &room);
    if (player->halted) return false;
  }
  movie->HandleStreamWriteDelayedActions();
  return sent == length && !player->halted;
}

void URLStream::StreamClose(bool now) {
  (void)now;
  ScriptPlayer* movie = consumingMovie;
  bool live = !deleted && movie && player && !player->halted;
  // Closed, the stream is done: its id finds nothing more and the registry frees it.
  complete = 1;
  deleted = 1;
  if (!live) return;
  movie->movieFlags |= ScriptPlayer::kDataComplete;
  movie->ProcessScript();
  movie->PushDataComplete();
  movie->streamHostId = 0;
  player->UrlStreamCloseNotify(this);
}
