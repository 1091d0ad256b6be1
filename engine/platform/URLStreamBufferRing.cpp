// The buffer ring's host side.
#include "platform/URLStreamBufferRing.h"

#include "core/ScriptPlayer.h"
#include "net/url/URLStream.h"
#include "platform/PX_SI.h"

// Passes stream buffers between the host, which fills them, and the consuming movie, whose pool
// they come from. A seek goes straight to the host, while a reset or an emptied buffer goes to the
// movie first, which may answer with a buffer to offer. These paths check that the stream is live
// beforehand, because OfferToHost uses urlStream unchecked.
bool URLStreamBufferRing::URLStreamLive() { return urlStream && !urlStream->deleted && urlStream->consumingMovie; }

bool URLStreamBufferRing::RequestStreamSeek(int64_t position) {
  if (!URLStreamLive()) return false;
  return PX_SI_SeekURLStreamFLV(player, urlStream->hostStreamId, position, &bufferInfo) != 0;
}

void URLStreamBufferRing::ResetStreamBuffers() {
  StreamBufferAnswer answer;
  if (URLStreamLive() && urlStream->consumingMovie->OnBufferReset(&answer)) OfferToHost(answer);
}

void URLStreamBufferRing::GiveBufferBack(uint8_t* buffer) {
  StreamBufferAnswer answer;
  if (URLStreamLive() && urlStream->consumingMovie->NotifyBufferEmptied(buffer, &answer)) OfferToHost(answer);
}

void URLStreamBufferRing::OfferToHost(const StreamBufferAnswer& answer) {
  // A waiting request is answered in its own record; otherwise the ring's bufferInfo carries the
  // offer.
  ZI_NetworkBufferInfo* record = answer.request ? answer.request : &bufferInfo;
  record->buffer = answer.buffer;
  record->capacity = uint32_t(answer.size);
  record->filled = 0;
  PX_SI_LoadURLStreamBuffer(player, urlStream->hostStreamId, record);
}
