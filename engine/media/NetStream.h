// What the video decompressor's message path needs of the NetStream whose messages it
// decodes: a host decoder that takes several messages for one picture (H.264 NAL units)
// reads on through the stream's playback queue, and a message the host hands back goes into
// that queue again. The NetStream implements it; tests give one over a plain queue.
#ifndef VIREO_MEDIA_NETSTREAM_H
#define VIREO_MEDIA_NETSTREAM_H

#include <cstdint>

class Allocator;
class KPMessage;

class NetStream {
 public:
  // The allocator of the stream's messages.
  virtual Allocator* MessageAllocator() = 0;
  // Queues a message the host gave back (the queue owns it from now on).
  virtual void RequeueMessage(KPMessage* message) = 0;
  // The first queued video message, without taking it; null when none is queued.
  virtual KPMessage* PeekVideoMessage() = 0;
  // Takes the first queued video message out and deletes it.
  virtual void DropFrontVideoMessage() = 0;
  // Has the stream's file reader move its next message into the queue; false without one.
  virtual bool AppendNextFileMessage() = 0;
  // The configuration flags of the stream's decoder (IVideoConfig_*).
  virtual uint32_t ExternalFlags() = 0;

 protected:
  ~NetStream() = default;
};

#endif
