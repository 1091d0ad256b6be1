// The player's sinks of URL streams: what a stream's bytes fill is a movie (a level's, a
// clip's, a library's, a data load's loader, a Sound's file or a NetStream's download), and
// the sink does what the player does around it: opening the level or clip when the data
// arrives, the MovieClipLoader's notices, the data object's onHTTPStatus, completion and
// failure. One sink per stream, made by whoever starts the stream (LoadStreams::Start).
#ifndef VIREO_CORE_MOVIEDOWNLOAD_H
#define VIREO_CORE_MOVIEDOWNLOAD_H

#include "net/url/DownloadSink.h"

#include <cstdint>

class Allocator;
class CorePlayer;
class MovieClipLoaderRecord;
class ScriptObject;
class ScriptPlayer;

class MovieDownload : public DownloadSink {
 public:
  // The sink a stream of these load flags needs (the stream's flags and target are set;
  // forObject: the load fills a script object); null when memory runs out.
  static MovieDownload* Create(CorePlayer* player, URLStream* stream, bool forObject);
  // The player's sink of a stream; every sink the player installs is a MovieDownload.
  static MovieDownload* Of(const URLStream* stream);

  ~MovieDownload() override;

  // What a load for a script object or a loader carries to its consumer (taken over: the
  // object's hard reference, the record).
  void SetLoadRequester(ScriptObject* object, MovieClipLoaderRecord* loader);
  // The sink holds something of the script state: the requester, a loader, or a loader
  // movie of its own.
  bool HoldsScriptState() const { return requester_ || clipLoader_ || ownsMovie_; }

  bool Halted() const override;
  void FindConsumer(URLStream* stream) override;
  void Opened(URLStream* stream) override;
  uint8_t* OfferRoom(URLStream* stream, int32_t* room) override;
  uint8_t* TakeBytes(URLStream* stream, int32_t length, int32_t* room) override;
  void Progress(URLStream* stream, bool quietWhenHalted) override;
  void SetContentLength(URLStream* stream, int64_t length) override;
  void StopHost(URLStream* stream) override;
  bool HoldClose(URLStream* stream) override;
  void Finished(URLStream* stream) override;
  void FindFailedConsumer(URLStream* stream) override;
  void Failed(URLStream* stream) override;
  void Detach(URLStream* stream) override;

  MovieDownload(const MovieDownload&) = delete;
  MovieDownload& operator=(const MovieDownload&) = delete;

 protected:
  MovieDownload(CorePlayer* player, URLStream* stream);
  // Finds or makes the movie the stream fills; null when there is none.
  virtual ScriptPlayer* OpenConsumer(URLStream* stream) = 0;
  // Makes a loader movie of the player's own (a data load's, a policy file's, a NetStream
  // download's), which goes with the stream; movieFlag marks what it loads.
  ScriptPlayer* OpenLoaderMovie(URLStream* stream, uint32_t movieFlag);
  // A movie loaded into a clip lives as long as something shows or feeds it: the stream
  // holds it until it is done.
  void HoldMovie(ScriptPlayer* movie);
  // The hard reference to the requesting object, handed over to the caller.
  ScriptObject* TakeRequester();
  // A loader movie made for the load is the stream's: it goes with the stream.
  void OwnMovie() { ownsMovie_ = true; }

  CorePlayer* player_;
  Allocator* allocator_;
  URLStream* stream_;
  ScriptObject* requester_ = nullptr;  // hard reference until a loader movie takes it

 private:
  // The length the load is expected to reach, for progress reports.
  double ExpectedTotal(const URLStream* stream) const;
  // A variables load of an XML or LoadVars object (no MovieClipLoader, not from a local file,
  // content of version 8 and later) tells the object the HTTP status: onHTTPStatus.
  void SendHTTPStatusNotification(URLStream* stream);

  MovieClipLoaderRecord* clipLoader_ = nullptr;
  bool holdsMovie_ = false;
  bool ownsMovie_ = false;
};

#endif
