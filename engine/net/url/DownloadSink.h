// Where a URL stream's bytes go. The stream knows the request and the host's side of the
// transfer; what the bytes fill (a level's movie, a clip's, a data load's loader, a NetStream's
// download, a Sound's file) and everything the player does around it is the sink's. The
// player makes a sink for each stream it starts; the stream calls nothing else of the player.
#ifndef VIREO_NET_DOWNLOADSINK_H
#define VIREO_NET_DOWNLOADSINK_H

#include <cstdint>

class URLStream;

class DownloadSink {
 public:
  virtual ~DownloadSink() = default;

  // The player stopped: nothing more is written into the sink, nor told.
  virtual bool Halted() const = 0;
  // Finds or makes what the stream fills and names it as the stream's consumer; it stays
  // without one when there is nothing to fill.
  virtual void FindConsumer(URLStream* stream) = 0;
  // The stream opened into its consumer: the consumer takes the load's flags and its loader
  // hears of the start.
  virtual void Opened(URLStream* stream) = 0;

  // The room the consumer offers for the next bytes (null when it takes none), and, once
  // length bytes were copied into it, the next room (null when it takes no more).
  virtual uint8_t* OfferRoom(URLStream* stream, int32_t* room) = 0;
  virtual uint8_t* TakeBytes(URLStream* stream, int32_t length, int32_t* room) = 0;
  // Bytes arrived (stream->bytesLoaded counts them): the consumer and its loader hear of the
  // progress. quietWhenHalted: a player that stopped meanwhile is told nothing more.
  virtual void Progress(URLStream* stream, bool quietWhenHalted) = 0;
  // The total length the consumer is told the load will reach.
  virtual void SetContentLength(URLStream* stream, int64_t length) = 0;
  // Cancels the host's transfer once; a load the player cannot start without stops it.
  virtual void StopHost(URLStream* stream) = 0;

  // The consumer still reads what came so far (a NetStream's ring): it lets the stream go
  // itself later (URLStream::ReleaseDeferredClose). False when the close goes on now.
  virtual bool HoldClose(URLStream* stream) = 0;
  // The transfer ended: the consumer completes and lets go of the stream (DetachMovie),
  // unless it waits for the sandbox's word on where its data came from
  // (URLStream::KeepPendingClose).
  virtual void Finished(URLStream* stream) = 0;
  // The load failed: a consumer that was never opened but must hear of it is found first
  // (FindFailedConsumer); Failed tells it and its loader and lets go of it.
  virtual void FindFailedConsumer(URLStream* stream) = 0;
  virtual void Failed(URLStream* stream) = 0;
  // Lets go of the consumer; the stream names none after.
  virtual void Detach(URLStream* stream) = 0;
};

#endif
