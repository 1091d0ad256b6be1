// The player's side of the URL streams that bring movies and data: starting one for a load,
// the host's events on it in the order the host made them, the sandbox's word on where a
// redirected load ended, and giving streams up when what they fill goes. It also follows the
// stream that brings level 0 a new movie.
#ifndef VIREO_CORE_LOADSTREAMS_H
#define VIREO_CORE_LOADSTREAMS_H

#include <cstdint>

class Allocator;
class CorePlayer;
class DelayedEvent;
class MovieClipLoaderRecord;
class ScriptPlayer;
class SecurityCallbackData;
class SecurityContext;
class URLRequest;
class URLStream;
class UrlStreamSecurity;

class LoadStreams {
 public:
  // What a URL stream tells the MovieClipLoader of its load (a and b: bytes loaded and
  // total for progress, the HTTP status for completion).
  static constexpr int kLoaderStart = 0;
  static constexpr int kLoaderProgress = 1;
  static constexpr int kLoaderComplete = 2;
  static constexpr int kLoaderNotFound = 3;
  static constexpr int kLoaderNeverCompleted = 4;
  // The stream that brings level 0 a new movie: none; level 0 was reopened and waits for
  // it; it closed with the movie in; it failed; it was requested.
  static constexpr uint16_t kRootStreamNone = 0;
  static constexpr uint16_t kRootStreamAwaited = 1;
  static constexpr uint16_t kRootStreamClosed = 2;
  static constexpr uint16_t kRootStreamFailed = 3;
  static constexpr uint16_t kRootStreamRequested = 4;

  explicit LoadStreams(CorePlayer* player) : player_(player) {}

  // Starts a URL stream that loads url into a level or (level -1) the clip a target path
  // names, or fills the request's script object; false when none was started. The stream
  // security is taken over as by LevelList::Load.
  bool Start(const char* url, int32_t level, const char* targetPath, URLRequest* request, UrlStreamSecurity* security);

  // The host's stream events, in the order the host made them. Each finds its stream by id:
  // a stream given up in between finds nothing and the event does nothing.
  void ProcessOpen(DelayedEvent* event);
  void ProcessFinalURL(URLStream* stream, const char* url);
  void ProcessWrite(DelayedEvent* event);
  void ProcessClose(DelayedEvent* event);
  void ProcessDestroy(DelayedEvent* event);
  void SetContentLength(URLStream* stream, int64_t length);
  void NotifyClipLoader(MovieClipLoaderRecord* loader, int what, double a, double b);
  static void FreeClipLoader(Allocator* allocator, MovieClipLoaderRecord* loader);

  // Cancels the host side once. A root movie awaited that got no data stops the player with
  // a stream error.
  void TerminateHost(URLStream* stream);
  // Tells the host to stop the stream, once.
  void CancelHost(URLStream* stream);
  // A stream whose movie goes must not write into it: it is given up, and the host stops.
  void GiveUp(URLStream* stream);
  void DetachStreamsOf(ScriptPlayer* movie);
  // A movie takes its bytes from one stream: a newer stream that opens it gives up the others
  // (the host stops filling buffers the movie is about to replace).
  void GiveUpOtherStreamsOf(ScriptPlayer* movie, URLStream* keep);
  // Every stream but those that load level 0.
  void GiveUpNonRootStreams();
  // Streams that fill script objects or report to loaders let go of them (the script state
  // they belong to is about to go).
  void GiveUpLoaderStreams();

  bool RootStreamPending() const { return rootStreamPending_; }
  uint16_t RootStreamState() const { return rootStreamState_; }
  void SetRootStream(bool pending, uint16_t state) {
    rootStreamPending_ = pending;
    rootStreamState_ = state;
  }
  void SetRootStreamPending(bool pending) { rootStreamPending_ = pending; }
  // A reopened level 0 waits for its new movie; once it is in, the tick lets it play.
  void RootStreamClosed(const URLStream* stream);
  // Whether the stream loads level 0.
  static bool IsRootMovieStream(const URLStream* stream);
  void RootStreamFailed(const URLStream* stream);

  // Set while a movie's bytes are handed over at once rather than streamed: a root movie
  // whose first frame is still incomplete then cannot wait for more. Stream writes clear it
  // for their duration.
  bool SynchronousLoad() const { return synchronousLoad_; }
  void SetSynchronousLoad(bool on) { synchronousLoad_ = on; }

  LoadStreams(const LoadStreams&) = delete;
  LoadStreams& operator=(const LoadStreams&) = delete;

 private:
  // Asks the host to open the stream; true when the host took the request.
  bool RequestStream(URLStream* stream, const char* url, const URLRequest* request);
  void AwaitTrust(URLStream* stream, SecurityContext* context, const char* url);
  static void TrustCallbackProc(SecurityCallbackData* record, bool allowed);
  // Ends a stream as failed: the host stops and the consumer hears the load failed.
  void Fail(URLStream* stream);

  CorePlayer* player_;
  bool rootStreamPending_ = false;
  uint16_t rootStreamState_ = kRootStreamNone;
  bool synchronousLoad_ = true;
};

#endif
