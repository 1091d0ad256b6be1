// The scripted URL stream server of the load tests, speaking the engine's public notices.
#include "support/UrlStreamServer.h"

#include "core/CorePlayer.h"
#include "net/url/URLStream.h"

#include <algorithm>
#include <cstring>

// Plays the network side for the engine under test: callbacks installed on the FakeHost record
// each request and queue a Serving, and Step later moves every queued stream on by one notice.
// Nothing is sent from inside the open callback, so a test decides when data flows by calling
// Step. The response and the redirect are looked up when the stream opens, so both must be
// registered before the engine asks for the URL. The callbacks capture this object, so the host
// must outlive it.
UrlStreamServer::UrlStreamServer(FakeHost* host) : host_(host) {
  host_->openURLStream = [this](PX_Object* player, ZI_URLStreamInfo* info, uint16_t id) -> int16_t {
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    Request request;
    request.id = id;
    request.url = text(info->scheme) + text(info->host) + text(info->path);
    request.method = info->postData ? "POST" : "GET";
    if (info->postData) request.body.assign(info->postData, size_t(info->postDataLength));
    request.headers = text(info->extra);
    request.info = *info;
    request.playerVersion = text(info->playerVersion);
    requests.push_back(request);
    auto found = responses_.find(request.url);
    Serving serving;
    serving.id = id;
    serving.player = player;
    // Points into the map, whose nodes stay put when other URLs are added. Null is not refused
    // here: the open still returns 1 and Step closes the stream with 404.
    serving.response = found == responses_.end() ? nullptr : &found->second;
    auto redirect = redirects_.find(request.url);
    if (redirect != redirects_.end()) serving.redirect = redirect->second;
    serving_.push_back(serving);
    return 1;
  };
  host_->cancelURLStream = [this](PX_Object*, uint16_t id) {
    cancelled.push_back(id);
    // A cancelled stream hears nothing more from the host.
    for (Serving& serving : serving_) {
      if (serving.id == id) serving.done = true;
    }
  };
  host_->seekURLStreamFLV = [this](PX_Object*, uint16_t id, int64_t position, ZI_NetworkBufferInfo* buffer) -> int32_t {
    seeks.push_back({id, position});
    for (Serving& serving : serving_) {
      if (serving.id != id || !serving.response || !refuseSeeks.empty()) continue;
      // An offset equal to the body size is accepted: seeking to 10 in a 10-byte body leaves
      // nothing to send, so an opened stream goes on to its close.
      if (position < 0 || size_t(position) > serving.response->body.size()) return 0;
      // Served again from the offset, also after the first serving ended.
      serving.sent = size_t(position);
      serving.done = false;
      if (buffer) serving.buffer = buffer;
      return 1;
    }
    return 0;
  };
  host_->loadURLStreamBuffer = [this](PX_Object*, uint16_t id, ZI_NetworkBufferInfo* buffer) {
    buffersOffered.push_back(id);
    for (Serving& serving : serving_) {
      if (serving.id == id && buffer) serving.buffer = buffer;
    }
  };
  // Reports the serving offset, not a count of bytes delivered: right after a seek to 100 it
  // answers 100.
  host_->flvGetBytesLoaded = [this](PX_Object*, uint16_t id) -> int64_t {
    for (const Serving& serving : serving_) {
      if (serving.id == id) return int64_t(serving.sent);
    }
    return 0;
  };
}

UrlStreamServer::~UrlStreamServer() {
  host_->openURLStream = nullptr;
  host_->cancelURLStream = nullptr;
  host_->seekURLStreamFLV = nullptr;
  host_->loadURLStreamBuffer = nullptr;
  host_->flvGetBytesLoaded = nullptr;
}

// Servings hold pointers into responses_, so the two are emptied together. The host callbacks and
// chunkSize are kept.
void UrlStreamServer::Reset() {
  requests.clear();
  cancelled.clear();
  openAnswers.clear();
  refusedData.clear();
  seeks.clear();
  buffersOffered.clear();
  refuseSeeks.clear();
  responses_.clear();
  redirects_.clear();
  serving_.clear();
  failing_.clear();
  holding_.clear();
}

// Replaces the whole response in place, so a stream already serving this URL continues with the
// new bytes from its current offset.
void UrlStreamServer::Put(const std::string& url, const std::string& bytes) {
  Response response;
  response.body = bytes;
  responses_[url] = response;
}

void UrlStreamServer::Finish(Serving& serving, int32_t kind, int32_t status) {
  // Set before the notice, so that a seek made during it, which clears done again, is not
  // overwritten.
  serving.done = true;
  ZI_URLStreamClosed(serving.player, serving.id, kind, status);
}

bool UrlStreamServer::Step(CorePlayer* player) {
  bool stepped = false;
  // A notice may make the engine request another stream: walk by index.
  for (size_t i = 0; i < serving_.size(); ++i) {
    Serving& serving = serving_[i];
    // Held streams are skipped before stepped is set, so Step returns false once only held or
    // finished ones remain.
    if (serving.done || std::find(holding_.begin(), holding_.end(), serving.id) != holding_.end()) continue;
    if (!player->Events().FindStream(serving.id)) {
      serving.done = true;
      continue;
    }
    stepped = true;
    const Response* response = serving.response;
    const bool fail = std::find(failing_.begin(), failing_.end(), serving.id) != failing_.end();
    // Tested before the open, so a missing file or a failed stream can close without ever having
    // been opened.
    if (!response || fail) {
      Finish(serving, 0, response ? 500 : 404);
    } else if (!serving.opened) {
      serving.opened = true;
      std::vector<const char*> names;
      std::vector<const char*> values;
      for (const auto& header : response->headers) {
        names.push_back(header.first.c_str());
        values.push_back(header.second == kMissing ? nullptr : header.second.c_str());
      }
      ZI_URLStreamHeaderInfo info = {uint32_t(names.size()), names.data(), values.data()};
      // Stays -1 in openAnswers if the engine leaves the word untouched.
      int16_t ok = -1;
      serving.buffer = ZI_URLStreamOpened(serving.player, serving.id, &info, &ok);
      openAnswers[serving.id] = ok;
      if (!serving.buffer) {
        serving.done = true;
      } else if (response->closeAfterOpen) {
        Finish(serving, response->closeKind, response->status);
      }
    } else if (!serving.finalReported && (!serving.redirect.empty() || !response->finalUrl.empty())) {
      serving.finalReported = true;
      const std::string& finalUrl = serving.redirect.empty() ? response->finalUrl : serving.redirect;
      ZI_URLStreamSetFinalURL(serving.player, serving.id, finalUrl.c_str(), 0);
    } else if (serving.sent < response->body.size() && !serving.buffer->buffer && serving.buffer->capacity == 0) {
      // The engine's buffers are all full: the stream waits until it offers one again.
    } else if (serving.sent < response->body.size() && serving.buffer->capacity > 0) {
      // One chunk a step, in as many buffers as the engine offers for it.
      size_t chunk = std::min(chunkSize, response->body.size() - serving.sent);
      // With chunkSize 4 and a 10-byte body, the steps send 4, 4 and 2 bytes; a buffer with
      // capacity 3 splits the first chunk into 3 and 1.
      while (chunk > 0 && serving.buffer && serving.buffer->capacity > 0) {
        size_t n = std::min(chunk, size_t(serving.buffer->capacity));
        std::memcpy(serving.buffer->buffer, response->body.data() + serving.sent, n);
        serving.buffer->filled = uint32_t(n);
        serving.sent += n;
        chunk -= n;
        serving.buffer = ZI_URLStreamDataLoaded(serving.player, serving.id, serving.buffer);
      }
      // No next buffer means the engine refused the data, and the stream ends without a close
      // notice.
      if (!serving.buffer) {
        refusedData[serving.id] = true;
        serving.done = true;
      }
    } else {
      // An empty body comes here straight after the open and any final URL, without a data notice.
      Finish(serving, response->closeKind, response->status);
    }
  }
  return stepped;
}
