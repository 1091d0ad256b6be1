// The download side of a NetStream's buffer ring: the URL stream that loads the video, the
// movie whose buffer pool the host fills, and the host calls that restart the download and
// take buffers back. The NetStream owns one and hands it to its CyclingMemIO.
#ifndef VIREO_PLATFORM_URLSTREAMBUFFERRING_H
#define VIREO_PLATFORM_URLSTREAMBUFFERRING_H

#include "media/CyclingMemIO.h"
#include "public/ZI_Fncs.h"

class PlatformPlayer;
class URLStream;
struct StreamBufferAnswer;

class URLStreamBufferRing : public BufferRingOwner {
 public:
  explicit URLStreamBufferRing(PlatformPlayer* player) : player(player) {}
  virtual ~URLStreamBufferRing() = default;

  // The URL stream the NetStream loads through; null when it has none (any more).
  void Attach(URLStream* stream) { urlStream = stream; }

  bool HasURLStream() override { return urlStream != nullptr; }
  bool URLStreamLive() override;
  bool RequestStreamSeek(int64_t position) override;
  void ResetStreamBuffers() override;
  void GiveBufferBack(uint8_t* buffer) override;

 private:
  // A buffer the movie offers the host (a free one for a waiting request, or the current one
  // after a reset) goes to the host's stream.
  void OfferToHost(const StreamBufferAnswer& answer);

  PlatformPlayer* player;
  URLStream* urlStream = nullptr;
  ZI_NetworkBufferInfo bufferInfo = {};
};

#endif
