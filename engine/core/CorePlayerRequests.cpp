// URL requests and the processing of URL stream events. Placeholders until the request
// queue and the stream processors are built: nothing is queued, so there is nothing to run,
// flush or clear.
#include "core/CorePlayer.h"

#include "net/URLStream.h"

void CorePlayer::DoURLRequests(int flush) { (void)flush; }
void CorePlayer::RemoveSetActiveURLRequest() {}
void CorePlayer::DelayedUrlStreamOpen_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::DelayedUrlStreamCheckFinalURL_ProcessEvent(URLStream* stream, const char* url) {
  (void)stream;
  (void)url;
}
void CorePlayer::DelayedUrlStreamWrite_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::DelayedUrlStreamClose_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::DelayedUrlStreamDestroy_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::UrlStreamCloseNotify(URLStream* stream) {
  // A reopened level 0 waits for its new movie; once it is in, the tick lets it play.
  if (stream && stream->targetLevel == 0 && rootStreamPending && rootStreamState == 1) rootStreamState = 2;
}
