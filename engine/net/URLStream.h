// A loading stream between a request and the movie that consumes it: the request's URL and
// target, the sandbox of whoever asked for it, and the steps that hand its bytes over.
#ifndef VIREO_NET_URLSTREAM_H
#define VIREO_NET_URLSTREAM_H

#include "net/ASyncManager.h"

#include <cstdint>

class Allocator;
class MovieClipLoaderRecord;
class ScriptObject;
class ScriptPlayer;
class SecurityContext;

// What a stream's requester was: its sandbox (held with a reference) and what the request is
// for (0 to 3; only purpose 3 may end on a scripting URL).
class UrlStreamSecurity {
 public:
  static constexpr int32_t kPurposeChecked = 0;  // the sandbox must allow the final URL
  static constexpr int32_t kPurposeTrusted = 1;
  static constexpr int32_t kPurposeSound = 2;
  static constexpr int32_t kPurposeBrowser = 3;  // browser interaction: may end on a scripting URL

  UrlStreamSecurity(SecurityContext* context, int32_t purpose);
  ~UrlStreamSecurity();

  SecurityContext* context;
  int32_t purpose;

 private:
  UrlStreamSecurity(const UrlStreamSecurity&) = delete;
  UrlStreamSecurity& operator=(const UrlStreamSecurity&) = delete;
};

class URLStream : public NetworkASync {
 public:
  // Load flags.
  static constexpr uint32_t kLoadVariables = 0x80;
  static constexpr uint32_t kQueueFinalUrlCheck = 0x20;
  static constexpr uint32_t kLoadAssets = 0x100;  // a library movie other movies import from

  URLStream(CorePlayer* player, ASyncManager* manager);
  ~URLStream() override;
  URLStream* ToURLStream() override { return this; }

  // Keeps copies of the request URL and of the clip path the stream loads into (null for a
  // level), and takes the security over (null for an unchecked stream; freed here even on
  // failure). False when memory runs out.
  bool Initialize(const char* requestUrl, const char* clipPath, UrlStreamSecurity* streamSecurity);

  // Whether the stream loads level 0.
  bool IsRootMovieStream() const;

  // The host pushes the bytes itself (stream feed): the steps run at once, not queued.
  // StreamOpen makes the consumer (the movie of the target level, or a movie loaded into the
  // target clip); false when there is none or the stream is deleted. StreamWrite hands the
  // block to the movie in the buffers it offers; false when the movie stops taking bytes.
  // StreamClose completes the movie's load.
  bool StreamOpen(bool now);
  bool StreamWrite(const uint8_t* data, int32_t length);
  void StreamClose(bool now);
  void RegisterHttpStreamManager(void* manager, void* context) {
    httpStreamManager = manager;
    httpStreamContext = context;
  }
  // Lets go of the consumer (the stream is given up or done with it).
  void DetachMovie();

  // What a load for a script object or a loader carries to its consumer (taken over: the
  // object's hard reference, the record). A loader movie made for a data load is the
  // stream's: it goes with the stream.
  void SetLoadRequester(ScriptObject* object, MovieClipLoaderRecord* loader);
  bool SetExtra(const char* text);
  // The host's stream ended: the consumer completes (its data delivered) and the loader
  // hears of it; StreamDestroy: the load failed.
  void StreamDestroy();
  bool OwnsMovie() const { return ownsMovie_; }
  ScriptObject* requesterObject = nullptr;  // hard reference until a loader movie takes it
  MovieClipLoaderRecord* clipLoader = nullptr;
  char* extra = nullptr;  // request header lines
  int64_t bytesLoaded = 0;
  bool writeRefused = false;  // the movie took less than it was given: the load cannot go on
  static constexpr int32_t kHttpOk = 200;

  uint16_t hostStreamId = 0;
  uint16_t pendingEventCount = 0;  // close and destroy events queued and not yet destroyed
  ScriptPlayer* consumingMovie = nullptr;
  uint32_t loadFlags = 0;
  uint8_t streamKind = 0;
  int32_t targetLevel = -1;  // the level the stream loads, -1 when its target is not a level
  char* url = nullptr;         // the request URL
  char* targetPath = nullptr;  // the clip the stream loads into, null for a level
  UrlStreamSecurity* security = nullptr;
  uint8_t opened = 0;
  void* httpStreamManager = nullptr;
  void* httpStreamContext = nullptr;

 private:
  // The consumer a new stream feeds: the movie of its level or a movie loaded into its clip.
  void FindPlayer();

  Allocator* allocator_ = nullptr;
  // A movie loaded into a clip lives as long as something shows or feeds it: the stream
  // holds it until it is done.
  bool holdsMovie_ = false;
  // A loader movie the stream made for a data load.
  bool ownsMovie_ = false;
  // Makes the loader movie of a variables or data load.
  void OpenLoaderMovie();
  // The length the load is expected to reach, for progress reports.
  double ExpectedTotal() const;
};

#endif
