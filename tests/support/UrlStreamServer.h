// Serves the engine's URL streams from responses held in memory, the way a host's network
// side would, through the engine's public URL-stream notices: each step takes every open
// stream one notice further (opened with the response headers, the final URL, one block of
// at most chunkSize bytes into the buffer the engine handed out, closed with the response's
// close kind and status; a missing file closes as a failure with 404 before any open).
// A stream whose buffers the engine has all filled waits until it offers one again; a seek
// the engine asks for serves the file again from that offset, also after it was served whole.
// Every request the engine made is recorded with the fields of its request record, and every
// stream the engine cancelled.
#ifndef VIREO_TESTS_SUPPORT_URLSTREAMSERVER_H
#define VIREO_TESTS_SUPPORT_URLSTREAMSERVER_H

#include "public/ZI_Fncs.h"
#include "support/FakeHost.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CorePlayer;

class UrlStreamServer {
 public:
  struct Request {
    uint16_t id = 0;
    std::string url;     // scheme, host and path (with the query)
    std::string method;  // "POST" with request data, else "GET"
    std::string body;
    std::string headers;         // the header string handed to the host, empty when none
    ZI_URLStreamInfo info = {};  // the record as it came (its texts valid only for the call)
    std::string playerVersion;
  };

  // One scripted answer.
  struct Response {
    std::string body;
    // Response headers in order; a null-valued header ("received nothing") is written as
    // a name with kMissing as its value.
    std::vector<std::pair<std::string, std::string>> headers;
    int32_t status = 200;
    int32_t closeKind = ZI_URLStreamCloseNormal;
    // Reported after the open, before the first block, when not empty.
    std::string finalUrl;
    // Close as soon as the open was answered (no data at all), with closeKind.
    bool closeAfterOpen = false;
  };
  static constexpr const char* kMissing = "\x01missing";

  explicit UrlStreamServer(FakeHost* host);
  ~UrlStreamServer();
  UrlStreamServer(const UrlStreamServer&) = delete;
  UrlStreamServer& operator=(const UrlStreamServer&) = delete;

  // The file served for the URL (scheme, host and path): status 200, no headers.
  void Put(const std::string& url, const std::string& bytes);
  void Respond(const std::string& url, const Response& response) { responses_[url] = response; }
  // Takes every stream not yet finished one notice further: false when none was left.
  bool Step(CorePlayer* player);
  // The next step of the stream fails it (the host's connection dropped).
  void FailNext(uint16_t id) { failing_.push_back(id); }
  // The stream gets nothing more: it stays open until the player ends it.
  void Hold(uint16_t id) { holding_.push_back(id); }
  // The host reports that the URL was redirected to finalUrl, once the stream is open and
  // before its first bytes.
  void Redirect(const std::string& url, const std::string& finalUrl) { redirects_[url] = finalUrl; }
  // Forgets every request, stream and file (a new player starts).
  void Reset();

  size_t chunkSize = 4;
  std::vector<Request> requests;
  std::vector<uint16_t> cancelled;  // ids the engine cancelled, in order
  // What the engine answered, per stream id: the open's ok word, and whether a data notice
  // got no next buffer.
  std::map<uint16_t, int16_t> openAnswers;
  std::map<uint16_t, bool> refusedData;
  // The engine's seeks (stream id, byte offset) and the ids it offered a buffer again.
  std::vector<std::pair<uint16_t, int64_t>> seeks;
  std::vector<uint16_t> buffersOffered;
  // Not empty: every seek is refused.
  std::string refuseSeeks;

 private:
  struct Serving {
    uint16_t id = 0;
    PX_Object* player = nullptr;
    const Response* response = nullptr;  // null: nothing at that URL
    size_t sent = 0;
    bool opened = false;
    bool done = false;
    bool finalReported = false;
    ZI_NetworkBufferInfo* buffer = nullptr;
    std::string redirect;  // from Redirect, reported as the final URL
  };
  void Finish(Serving& serving, int32_t kind, int32_t status);

  FakeHost* host_;
  std::map<std::string, Response> responses_;
  std::map<std::string, std::string> redirects_;
  std::vector<Serving> serving_;
  std::vector<uint16_t> failing_;
  std::vector<uint16_t> holding_;
};

#endif
