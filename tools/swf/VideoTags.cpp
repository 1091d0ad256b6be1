// Writes the embedded video tags.
#include "swf/VideoTags.h"

namespace swf {

// Both functions append fixed fields in the order the SWF format expects, then wrap the bytes
// under their tag code.
Tag DefineVideoStream(const VideoStreamDefinition& s) {
  ByteWriter w;
  w.U16(s.id);
  w.U16(s.frameCount);
  w.U16(s.width);
  w.U16(s.height);
  w.U8(s.flags);
  w.U8(s.codecId);
  return BytesTag(kTagDefineVideoStream, w.Take());
}

Tag VideoFrame(uint16_t streamId, uint16_t frameNumber, Bytes data) {
  ByteWriter w;
  w.U16(streamId);
  w.U16(frameNumber);
  // No payload length is written before the data.
  w.Raw(data);
  return BytesTag(kTagVideoFrame, w.Take());
}

}  // namespace swf
