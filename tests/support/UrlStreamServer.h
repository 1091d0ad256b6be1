// Serves the engine's URL streams from files held in memory, in chunks of a chosen size, the
// way a host's network side would: each step queues the next event of every open stream
// (open, one chunk, close; a missing file fails the stream). Every request the engine made
// is recorded: URL, method, body and header string.
#ifndef VIREO_TESTS_SUPPORT_URLSTREAMSERVER_H
#define VIREO_TESTS_SUPPORT_URLSTREAMSERVER_H

#include "support/FakeHost.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class CorePlayer;

class UrlStreamServer {
 public:
  struct Request {
    uint16_t id = 0;
    std::string url;      // scheme, host and path (with the query)
    std::string method;   // "POST" with request data, else "GET"
    std::string body;
    std::string headers;  // the header string handed to the host, empty when none
  };

  explicit UrlStreamServer(FakeHost* host);
  ~UrlStreamServer();
  UrlStreamServer(const UrlStreamServer&) = delete;
  UrlStreamServer& operator=(const UrlStreamServer&) = delete;

  // The file served for the URL (scheme, host and path).
  void Put(const std::string& url, const std::string& bytes);
  // Queues the next event of every stream not yet finished: false when none was left.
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

 private:
  struct Serving {
    uint16_t id;
    const std::string* file;  // null: nothing at that URL
    size_t sent = 0;
    bool opened = false;
    bool done = false;
    const std::string* finalUrl = nullptr;  // still to be reported
  };

  FakeHost* host_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> redirects_;
  std::vector<Serving> serving_;
  std::vector<uint16_t> failing_;
  std::vector<uint16_t> holding_;
  // Chunks handed to the engine stay here until it read them.
  std::deque<std::string> chunks_;
};

#endif
