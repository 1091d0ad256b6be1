// The chunked URL stream server of the load tests.
#include "support/UrlStreamServer.h"

#include "core/CorePlayer.h"
#include "net/URLStream.h"

#include <algorithm>

UrlStreamServer::UrlStreamServer(FakeHost* host) : host_(host) {
  host_->openURLStream = [this](PX_Object*, ZI_URLStreamInfo* info, uint16_t id) -> int16_t {
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    Request request;
    request.id = id;
    request.url = text(info->scheme) + text(info->host) + text(info->path);
    request.method = info->postData ? "POST" : "GET";
    if (info->postData) request.body.assign(info->postData, size_t(info->postDataLength));
    request.headers = text(info->extra);
    requests.push_back(request);
    auto found = files_.find(request.url);
    auto redirect = redirects_.find(request.url);
    serving_.push_back({id, found == files_.end() ? nullptr : &found->second});
    if (redirect != redirects_.end()) serving_.back().finalUrl = &redirect->second;
    return 1;
  };
}

UrlStreamServer::~UrlStreamServer() { host_->openURLStream = nullptr; }

void UrlStreamServer::Reset() {
  requests.clear();
  files_.clear();
  redirects_.clear();
  serving_.clear();
  failing_.clear();
  holding_.clear();
  chunks_.clear();
}

void UrlStreamServer::Put(const std::string& url, const std::string& bytes) { files_[url] = bytes; }

bool UrlStreamServer::Step(CorePlayer* player) {
  bool queued = false;
  for (Serving& serving : serving_) {
    if (serving.done || std::find(holding_.begin(), holding_.end(), serving.id) != holding_.end()) continue;
    URLStream* stream = player->Events().FindStream(serving.id);
    if (!stream) {
      serving.done = true;
      continue;
    }
    queued = true;
    const bool fail = std::find(failing_.begin(), failing_.end(), serving.id) != failing_.end();
    if (!serving.file || fail) {
      player->Events().UrlStreamDestroy_QueueEvent(stream);
      serving.done = true;
    } else if (!serving.opened) {
      player->UrlStreamOpen_QueueEvent(stream);
      serving.opened = true;
    } else if (serving.finalUrl) {
      player->UrlStreamCheckFinalURL_QueueEvent(stream, serving.finalUrl->c_str());
      serving.finalUrl = nullptr;
    } else if (serving.sent < serving.file->size()) {
      chunks_.push_back(serving.file->substr(serving.sent, chunkSize));
      serving.sent += chunks_.back().size();
      player->Events().UrlStreamWrite_QueueEvent(stream, &chunks_.back()[0], uint32_t(chunks_.back().size()), 0);
    } else {
      player->Events().UrlStreamClose_QueueEvent(stream);
      serving.done = true;
    }
  }
  return queued;
}
