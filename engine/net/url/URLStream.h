// A loading stream between a request and what consumes it: the request's URL and target, the
// sandbox of whoever asked for it, the host's side of the transfer, and the steps that hand
// its bytes to the stream's sink.
#ifndef VIREO_NET_URLSTREAM_H
#define VIREO_NET_URLSTREAM_H

#include "net/socket/ASyncManager.h"
#include "public/ZI_Fncs.h"

#include <cstdint>

class Allocator;
class DownloadSink;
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
  static constexpr uint32_t kLoadPolicyFile = 0x20;  // a cross-domain policy file
  static constexpr uint32_t kLoadAssets = 0x100;     // a library movie other movies import from
  static constexpr uint32_t kHostFlag = 0x200;       // passed to the host (a remoting call)
  static constexpr uint32_t kLoadStreamSound = 0x800;
  static constexpr uint32_t kLoadAssetOfObject = 0x1000;  // with kLoadAssets: the target is the asset's owner
  static constexpr uint32_t kLoadNetStream = 0x4000;      // a NetStream's progressive download
  // Write event flags: the bytes are still to be copied into the movie (the stream feed), or
  // the host wrote them into the movie's own buffer and the movie took them already.
  static constexpr uint16_t kWriteCopy = 0;
  static constexpr uint16_t kWriteTaken = 1;
  // A NetStream download's bytes, written into the loader's buffer at the event's data: the
  // start of a new ring buffer, or more of the current one (or of a movie without a ring).
  static constexpr uint16_t kWriteNetStreamBuffer = 2;
  static constexpr uint16_t kWriteNetStreamMore = 3;
  // A streamed sound's bytes, where the host wrote them in the movie's ring.
  static constexpr uint16_t kWriteStreamSound = 4;

  URLStream(NetworkPlayer* player, ASyncManager* manager);
  ~URLStream() override;
  URLStream* ToURLStream() override { return this; }

  // Keeps copies of the request URL and of the clip path the stream loads into (null for a
  // level), and takes the security over (null for an unchecked stream; freed here even on
  // failure). False when memory runs out.
  bool Initialize(const char* requestUrl, const char* clipPath, UrlStreamSecurity* streamSecurity);

  // Takes the sink over (freed with the stream): what the bytes go into.
  void SetSink(DownloadSink* downloadSink);
  DownloadSink* Sink() const { return sink_; }

  // The host pushes the bytes itself (stream feed): the steps run at once, not queued.
  // StreamOpen has the sink find the consumer; false when there is none or the stream is
  // deleted. StreamWrite hands the block to the sink in the rooms it offers; false when it
  // stops taking bytes. StreamClose completes the load.
  bool StreamOpen(bool now);
  bool StreamWrite(const uint8_t* data, int32_t length);
  void StreamClose(bool now);
  void RegisterHttpStreamManager(void* manager, void* context) {
    httpStreamManager = manager;
    httpStreamContext = context;
  }
  // Lets go of the consumer (the stream is given up or done with it).
  void DetachMovie();
  // The total length the consumer is told.
  void StreamSetContentLength(int64_t length);
  // Cancels the host side once; a root movie awaited that got no data stops the player.
  void TerminateHost();
  // The host's buffer took length bytes straight into the consumer: what follows a write
  // (progress, the movie's scan, the loader's progress notice) on the tick.
  void StreamWritten(int32_t length);

  // Response headers the host reported with the open; null names or values are skipped.
  // False when memory ran out (the headers kept so far stay).
  bool CopyResponseHeaders(const ZI_URLStreamHeaderInfo* headers);
  // The value of the first header of that name (case ignored), or null.
  const char* getHeaderValue(const char* name) const;
  const char* GetContentType() const { return getHeaderValue("Content-Type"); }
  // "Content-Length", else "Content-size"; 0 when absent or not a non-negative decimal number.
  int64_t GetContentLength() const;
  static bool GetHttpStatusSuccess(int32_t status) { return status == 0 || (status >= 200 && status <= 299); }
  bool GetHttpStatusSuccess() const { return GetHttpStatusSuccess(httpStatus); }
  // The request URL's protocol is a local file.
  bool RequestIsLocalFile() const;

  bool SetExtra(const char* text);
  // The host's stream ended: the consumer completes (its data delivered) and the loader
  // hears of it; StreamDestroy: the load failed.
  void StreamDestroy();
  // A closed stream whose consumer still waits for the sandbox's word on where the data came
  // from keeps its consumer until then: KeepPendingClose (the sink, at the close) holds the
  // stream; TakePendingClose ends the wait once the word came and tells whether the stream
  // was waiting (it is then done, and its consumer is the caller's to let go of).
  bool ClosePending() const { return closePending_; }
  void KeepPendingClose();
  bool TakePendingClose();
  // A NetStream download whose close (or failure) the NetStream held back: it runs now.
  bool CloseDeferred() const { return deferredClose_ != 0; }
  void ReleaseDeferredClose();
  char* extra = nullptr;  // request header lines
  int64_t bytesLoaded = 0;
  bool writeRefused = false;  // the movie took less than it was given: the load cannot go on
  static constexpr int32_t kHttpOk = 200;

  uint16_t hostStreamId = 0;
  int32_t httpStatus = 0;  // the status the host closed the stream with
  uint8_t dead = 0;        // the host's data is no longer wanted (a destroy is queued)
  uint8_t openFailed = 0;  // the host side was cancelled (or never opened): cancel no more
  uint8_t finalUrlAccepted = 0;
  // The record the host fills (the movie's buffer, its capacity and the stream's kind).
  ZI_NetworkBufferInfo* bufferInfo = nullptr;
  uint32_t bufferRoom = 0;  // the capacity last offered in it (the host may not change it)
  uint16_t headerCount = 0;
  char** headerNames = nullptr;
  char** headerValues = nullptr;
  uint16_t pendingEventCount = 0;  // close and destroy events queued and not yet destroyed
  // The movie the sink fills: the sink names it, the player's code looks it up; the stream
  // only asks whether there is one.
  ScriptPlayer* consumingMovie = nullptr;
  uint32_t loadFlags = 0;
  uint8_t streamKind = 0;
  int32_t targetLevel = -1;    // the level the stream loads, -1 when its target is not a level
  char* url = nullptr;         // the request URL
  char* targetPath = nullptr;  // the clip the stream loads into, null for a level
  UrlStreamSecurity* security = nullptr;
  uint8_t opened = 0;
  void* httpStreamManager = nullptr;
  void* httpStreamContext = nullptr;

  // The consumer a new stream feeds, as the sink finds it.
  void FindPlayer();

 private:
  Allocator* allocator_ = nullptr;
  DownloadSink* sink_ = nullptr;
  bool closePending_ = false;
  static constexpr uint8_t kDeferredClose = 1;
  static constexpr uint8_t kDeferredDestroy = 2;
  uint8_t deferredClose_ = 0;
  bool deferredRelease_ = false;
  void FreeResponseHeaders();
};

#endif
