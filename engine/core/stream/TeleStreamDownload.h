// The download side of a NetStream that plays an HTTP file: the URL stream that brings the
// file (known by its id, so a stream the player has let go is simply not found), and, when
// the loader movie fills a ring of buffers, the calls through which the file reader's ring
// restarts the download at a byte position and hands buffers back to the host.
#ifndef VIREO_CORE_TELESTREAMDOWNLOAD_H
#define VIREO_CORE_TELESTREAMDOWNLOAD_H

#include "core/MovieDownload.h"
#include "media/CyclingMemIO.h"

#include <cstdint>

class CorePlayer;
class ScriptPlayer;
class URLStream;
struct StreamBufferAnswer;

// The sink of a NetStream's download: a loader movie of the player's own that the NetStream
// reads, which may hold the stream's close back while its reader reads the loader's ring.
class NetStreamDownloadSink final : public MovieDownload {
 public:
  NetStreamDownloadSink(CorePlayer* player, URLStream* stream) : MovieDownload(player, stream) {}
  bool HoldClose(URLStream* stream) override;

 protected:
  ScriptPlayer* OpenConsumer(URLStream* stream) override;
};

class TeleStreamDownload final : public BufferRingOwner {
 public:
  explicit TeleStreamDownload(CorePlayer* player) : player_(player) {}

  void Attach(URLStream* stream);
  void Detach() { streamId_ = 0; }
  bool Is(const URLStream* stream) const;
  // The URL stream, while the player still has it.
  URLStream* Stream() const;

  bool HasURLStream() override { return streamId_ != 0; }
  bool URLStreamLive() override;
  bool RequestStreamSeek(int64_t position) override;
  void ResetStreamBuffers() override;
  void GiveBufferBack(uint8_t* buffer) override;

  // The host's count of loaded bytes for the download; -1 without a live stream.
  int64_t HostBytesLoaded();
  bool BufferPool(uint32_t* bufferSize, uint32_t* slotCount);

 private:
  // A buffer the movie offers the host goes into the stream's own buffer record.
  void OfferToHost(URLStream* stream, const StreamBufferAnswer& answer);

  CorePlayer* player_;
  int32_t streamId_ = 0;
};

#endif
