// URL requests, layers and the processing of URL stream events. Placeholders until the
// request queue and the stream processors are built: nothing is queued, so there is
// nothing to run, flush or clear.
#include "core/CorePlayer.h"

void CorePlayer::DoURLRequests(int flush) { (void)flush; }
void CorePlayer::RemoveSetActiveURLRequest() {}
// Loads go through the request queue, which does not exist yet: no load is started.
bool CorePlayer::LoadLayer(const char* url, int32_t level, const char* pageUrl, uint32_t pageValue) {
  (void)url;
  (void)level;
  (void)pageUrl;
  (void)pageValue;
  return false;
}
void CorePlayer::ClearScript() {}
void CorePlayer::DelayedUrlStreamOpen_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::DelayedUrlStreamCheckFinalURL_ProcessEvent(URLStream* stream, const char* url) {
  (void)stream;
  (void)url;
}
void CorePlayer::DelayedUrlStreamWrite_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::DelayedUrlStreamClose_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::DelayedUrlStreamDestroy_ProcessEvent(DelayedEvent* event) { (void)event; }
void CorePlayer::UrlStreamCloseNotify(URLStream* stream) { (void)stream; }
char* CorePlayer::ResolveURL(const char* url) {
  (void)url;
  return nullptr;
}
char* CorePlayer::ResolveBrowserURL(const char* url) {
  (void)url;
  return nullptr;
}
char* CorePlayer::ResolveURL2(const char* url) {
  (void)url;
  return nullptr;
}
