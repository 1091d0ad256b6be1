// URL stream state and the stream-feed steps: the request it carries and the bytes it hands
// to its sink.
#include "net/url/URLStream.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/security/SecurityContext.h"
#include "net/socket/NetworkPlayer.h"
#include "net/url/DownloadSink.h"
#include "net/url/UrlResolution.h"

#include <cstring>
#include <strings.h>

UrlStreamSecurity::UrlStreamSecurity(SecurityContext* requester, int32_t streamPurpose)
    : context(requester), purpose(streamPurpose) {
  if (context) context->AddRef();
}

UrlStreamSecurity::~UrlStreamSecurity() {
  if (context) context->Release();
}

URLStream::URLStream(NetworkPlayer* owner, ASyncManager* manager) : NetworkASync(owner, manager) {
  if (owner) allocator_ = owner->NetworkAllocator();
}

URLStream::~URLStream() {
  // The sink lets go of its consumer and of what the request carried.
  AllocatorDelete(sink_);
  sink_ = nullptr;
  DetachMovie();
  FreeResponseHeaders();
  AllocatorFree(bufferInfo);
  AllocatorFree(url);
  AllocatorFree(targetPath);
  AllocatorFree(extra);
  AllocatorDelete(security);
}

void URLStream::SetSink(DownloadSink* downloadSink) {
  if (sink_ == downloadSink) return;
  AllocatorDelete(sink_);
  sink_ = downloadSink;
}

bool URLStream::SetExtra(const char* text) {
  AllocatorFree(extra);
  extra = text && allocator_ ? CreateStr(allocator_, text) : nullptr;
  return !text || extra;
}

bool URLStream::Initialize(const char* requestUrl, const char* clipPath, UrlStreamSecurity* streamSecurity) {
  AllocatorDelete(security);
  security = streamSecurity;
  if (!allocator_ || !requestUrl) return false;
  AllocatorFree(url);
  AllocatorFree(targetPath);
  url = CreateStr(allocator_, requestUrl);
  targetPath = clipPath ? CreateStr(allocator_, clipPath) : nullptr;
  return url && (!clipPath || targetPath);
}

void URLStream::DetachMovie() {
  if (sink_) sink_->Detach(this);
  consumingMovie = nullptr;
}

void URLStream::FindPlayer() {
  if (!consumingMovie && sink_) sink_->FindConsumer(this);
}

bool URLStream::StreamOpen(bool now) {
  (void)now;
  if (deleted || !player || !sink_) return false;
  // The level or clip is opened when its data arrives, so that what it shows stays until then.
  FindPlayer();
  if (!consumingMovie) return false;
  opened = 1;
  complete = 0;
  sink_->Opened(this);
  return true;
}

bool URLStream::StreamWrite(const uint8_t* data, int32_t length) {
  if (deleted || !opened || !consumingMovie || !sink_ || sink_->Halted() || !data || length <= 0) return false;
  int32_t room = 0;
  uint8_t* at = sink_->OfferRoom(this, &room);
  int32_t sent = 0;
  // The sink offers its buffers piece by piece; each piece is handed over as it fills.
  while (at && room > 0 && sent < length) {
    int32_t n = room < length - sent ? room : length - sent;
    std::memcpy(at, data + sent, size_t(n));
    sent += n;
    at = sink_->TakeBytes(this, n, &room);
    if (sink_->Halted()) break;
  }
  if (sink_->Halted()) return false;
  writeRefused = sent < length;
  bytesLoaded += sent;
  sink_->Progress(this, false);
  return sent == length && !sink_->Halted();
}

void URLStream::StreamClose(bool now) {
  (void)now;
  const bool live = !deleted && consumingMovie && sink_ && !sink_->Halted();
  // A NetStream whose reader reads the loader's ring holds the stream until it lets go.
  if (live && !deferredRelease_ && (loadFlags & kLoadNetStream) && sink_->HoldClose(this)) {
    deferredClose_ = kDeferredClose;
    return;
  }
  // Closed, the stream is done: its id finds nothing more and the registry frees it.
  complete = 1;
  deleted = 1;
  if (live) {
    sink_->Finished(this);
    return;
  }
  DetachMovie();
}

void URLStream::KeepPendingClose() {
  complete = 0;
  deleted = 0;
  closePending_ = true;
}

bool URLStream::TakePendingClose() {
  if (!closePending_) return false;
  closePending_ = false;
  complete = 1;
  deleted = 1;
  return true;
}

void URLStream::ReleaseDeferredClose() {
  const uint8_t deferred = deferredClose_;
  deferredClose_ = 0;
  if (!deferred || deleted) return;
  deferredRelease_ = true;
  if (deferred == kDeferredClose) {
    StreamClose(true);
  } else {
    StreamDestroy();
  }
}

void URLStream::StreamDestroy() {
  if (deleted) return;
  complete = 1;
  deleted = 1;
  if (!player || !sink_ || sink_->Halted()) {
    DetachMovie();
    return;
  }
  if (!consumingMovie) sink_->FindFailedConsumer(this);
  // What the reader already has of the file plays on: the loader's ring stays until the
  // NetStream lets the stream go.
  if (consumingMovie && !deferredRelease_ && (loadFlags & kLoadNetStream) && sink_->HoldClose(this)) {
    TerminateHost();
    // Held, the stream stays findable until the NetStream lets it go.
    complete = 0;
    deleted = 0;
    deferredClose_ = kDeferredDestroy;
    return;
  }
  sink_->Failed(this);
}

void URLStream::StreamSetContentLength(int64_t length) {
  if (sink_) sink_->SetContentLength(this, length);
}

void URLStream::TerminateHost() {
  if (sink_) sink_->StopHost(this);
}

void URLStream::StreamWritten(int32_t length) {
  if (deleted || !opened || !consumingMovie || !sink_ || sink_->Halted() || length <= 0) return;
  bytesLoaded += length;
  sink_->Progress(this, true);
}

void URLStream::FreeResponseHeaders() {
  for (uint16_t i = 0; i < headerCount; ++i) {
    AllocatorFree(headerNames[i]);
    AllocatorFree(headerValues[i]);
  }
  AllocatorFree(headerNames);
  AllocatorFree(headerValues);
  headerNames = nullptr;
  headerValues = nullptr;
  headerCount = 0;
}

bool URLStream::CopyResponseHeaders(const ZI_URLStreamHeaderInfo* headers) {
  FreeResponseHeaders();
  if (!headers || !headers->names || !headers->values || headers->count == 0 || !allocator_) return true;
  // The count is the host's word: at most as many entries as the kept count can hold are
  // read, and only those with a name and a value are kept.
  const uint32_t offered = headers->count < 0xFFFF ? headers->count : 0xFFFF;
  uint32_t count = 0;
  for (uint32_t i = 0; i < offered; ++i) {
    if (headers->names[i] && headers->values[i]) ++count;
  }
  if (count == 0) return true;
  headerNames = static_cast<char**>(AllocatorAlloc(allocator_, count * sizeof(char*)));
  headerValues = static_cast<char**>(AllocatorAlloc(allocator_, count * sizeof(char*)));
  if (!headerNames || !headerValues) {
    FreeResponseHeaders();
    return false;
  }
  for (uint32_t i = 0; i < offered && headerCount < count; ++i) {
    const char* name = headers->names[i];
    const char* value = headers->values[i];
    if (!name || !value) continue;
    char* nameCopy = CreateStr(allocator_, name);
    char* valueCopy = CreateStr(allocator_, value);
    if (!nameCopy || !valueCopy) {
      AllocatorFree(nameCopy);
      AllocatorFree(valueCopy);
      return false;
    }
    headerNames[headerCount] = nameCopy;
    headerValues[headerCount] = valueCopy;
    ++headerCount;
  }
  return true;
}

const char* URLStream::getHeaderValue(const char* name) const {
  if (!name) return nullptr;
  for (uint16_t i = 0; i < headerCount; ++i) {
    if (strcasecmp(headerNames[i], name) == 0) return headerValues[i];
  }
  return nullptr;
}

namespace {

// A non-negative decimal number, blanks around it allowed; -1 for anything else (a sign, a
// fraction, other text, a value beyond 64 bits).
int64_t ParseLength(const char* text) {
  if (!text) return -1;
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return -1;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const int digit = *text - '0';
    if (value > (INT64_MAX - digit) / 10) return -1;
    value = value * 10 + digit;
  }
  while (*text == ' ' || *text == '\t') ++text;
  return *text ? -1 : value;
}

}  // namespace

int64_t URLStream::GetContentLength() const {
  const char* text = getHeaderValue("Content-Length");
  if (!text) text = getHeaderValue("Content-size");
  const int64_t length = ParseLength(text);
  return length < 0 ? 0 : length;
}

bool URLStream::RequestIsLocalFile() const {
  if (!url || !allocator_) return false;
  return UrlResolution(allocator_, url, nullptr, false, nullptr).protocolType == UrlResolution::kProtocolFile;
}
