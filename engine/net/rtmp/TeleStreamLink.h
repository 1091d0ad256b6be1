// What a streaming connection needs of each of its NetStreams. The streams themselves live in
// the player core; the connection only links them, routes their messages and runs their
// per-tick steps through this interface.
#ifndef VIREO_NET_TELESTREAMLINK_H
#define VIREO_NET_TELESTREAMLINK_H

#include <cstdint>

class KPMessage;
class ScriptAtom;
class TeleSocket;

class TeleStreamLink {
 public:
  // The server's id for the stream; 0 while it is not known (a stream of a connection to no
  // server keeps 0).
  virtual uint32_t LinkStreamId() const = 0;

  // The per-tick steps, in the order the connection runs them for every stream.
  // Command messages of the stream (at most 16 a tick).
  virtual void LinkProcessCmdMessages() {}
  // Data messages (at most 17 a tick).
  virtual void LinkUpdateDataMessages() {}
  // Audio and video; true when any work was done.
  virtual bool LinkUpdateAudioVideo() { return false; }
  // Next messages of a file the stream plays (connection to no server).
  virtual void LinkAppendNextFileMessages() {}

  // A message the server sent for this stream; the stream takes it over.
  virtual void LinkReceiveMessage(KPMessage* message) = 0;
  // Every message with a nonzero stream id that arrives is shown to every stream of the
  // connection first (statistics); the message stays the connection's.
  virtual void LinkLogMessage(const KPMessage* message) { (void)message; }
  // A user control event about this stream (one for which IsRtmpStreamEvent holds:
  // net/rtmp/RtmpUserControl.h).
  virtual void LinkControlEvent(uint16_t event) { (void)event; }
  // An error reply of the server to a command of this stream whose responder had no
  // onStatus: the stream reports it (TeleSocket::DeliverReply).
  virtual void LinkUnansweredError(ScriptAtom* info) { (void)info; }

  // The host pauses or resumes the player: a playing stream pauses or resumes with it.
  virtual void LinkPauseOrResume(bool pause) { (void)pause; }
  // The host asks whether a stream's video is shown by its hardware decoder; true with the
  // output rectangle (x, y, w, h) filled.
  virtual bool LinkIsRenderingByHWVDec(void* rectangle) {
    (void)rectangle;
    return false;
  }

  // The connection goes away (closed, its object died, the player is destroyed): the stream
  // must stop using it. After this call the connection never touches the stream again, so
  // the stream may delete itself here.
  virtual void LinkSocketGone() = 0;

  // Kept by the connection: its list of streams.
  TeleStreamLink* nextLink = nullptr;
  TeleSocket* linkSocket = nullptr;

 protected:
  ~TeleStreamLink() = default;
};

#endif
