// Where a NetStream's media comes from, linked to its connection: on a connection to no server
// a local file or a progressive download (the file reader and the download's URL stream); on
// a connection to a streaming server its message channels, its stream id, the commands script
// sends the server, and what the server sends the stream. It fills the playback below it; the
// script object above it (TeleStream) is what script sees.
#ifndef VIREO_CORE_TELESTREAMSOURCE_H
#define VIREO_CORE_TELESTREAMSOURCE_H

#include "core/stream/TeleStreamDownload.h"
#include "core/stream/TeleStreamPlayback.h"
#include "net/rtmp/TeleStreamLink.h"

#include <cstdint>

class KPChunkOutputStream;
class KPMessageStream;
class ScriptAtom;
class ScriptObject;
class TelePlayer;
class TeleSocket;
class URLStream;

class TeleStreamSource : public TeleStreamPlayback, public TeleStreamLink {
 public:
  static constexpr int kChannelCount = 4;
  static constexpr int kMaxCommandMessagesPerTick = 16;
  static constexpr int kMaxAmfValues = 64;

  // --- TeleStreamLink: the connection's calls.
  uint32_t LinkStreamId() const override { return streamId; }
  void LinkUpdateDataMessages() override { UpdateDataMessages(); }
  bool LinkUpdateAudioVideo() override;
  void LinkAppendNextFileMessages() override { AppendNextFileMessages(); }
  void LinkReceiveMessage(KPMessage* message) override;
  void LinkPauseOrResume(bool pause) override { PauseOrResume(pause); }
  bool LinkIsRenderingByHWVDec(void* rectangle) override { return IsRenderingByHWVDec(rectangle); }
  // The connection went: the stream stops and forgets it; it lives on with its object.
  void LinkSocketGone() override;
  void LinkProcessCmdMessages() override;
  void LinkLogMessage(const KPMessage* message) override;
  void LinkControlEvent(uint16_t event) override;
  void LinkUnansweredError(ScriptAtom* info) override { ServerStatus(info); }

  // True on a connection to a streaming server (it has a transport).
  bool ServerConnection() const;
  // True on a connection to no server (file playback); false without a connection.
  bool NullConnection() const;
  // Method 201: the server's id for the stream; held messages for it are taken over.
  void SetStreamId(uint32_t id);
  uint32_t StreamId() const { return streamId; }
  KPMessageStream* Channel(int slot) const { return slot >= 0 && slot < kChannelCount ? channels[slot] : nullptr; }
  TeleSocket* Connection() const { return linkSocket; }
  ScriptObject* ScriptObj() const { return scriptObject; }

  // A command of script (method 202), argv as the native gets them: on a server connection it
  // goes to the server, on a connection to no server it works on the file.
  void Command(const char* name, ScriptAtom* argv, int argc);
  // One command message of the server for this stream.
  void ProcessCmdMessage(KPMessage* message);
  // The table of command names and their handlers, with the handlers (TeleStreamCommands.cpp);
  // nested, so that the handlers reach the stream's state.
  struct Commands;

  // Plays a local file or a progressive download (connection to no server); false when the
  // URL is not taken.
  bool Play(const char* url);
  void Close();
  void Reset(bool makeReader, bool closeQueue);
  void KillUrlStreams();
  // A progressive download: the request for the URL (the NetStream object is its target),
  // the URL stream that brings it, its bytes, and its end. DownloadClosed answers whether the
  // URL stream's close waits until the stream lets it go (its reader reads the loader's ring).
  void AddURLRequest(const char* url);
  void AttachURLStream(URLStream* stream);
  void PushDownloadData(const uint8_t* data, int32_t length, int64_t total, bool newBuffer);
  bool DownloadClosed(URLStream* stream, int64_t total, bool ring);
  void DownloadEnded(int64_t total, bool success);
  // The loader's ring goes while the reader reads it in place: the reader goes first.
  void DownloadRingGone();
  bool SetDelayUrlStreamClose(URLStream* stream);
  bool DownloadRequested() const { return loadPending != 0; }

  // --- PlaybackStreamOwner: the services of the source.
  void* StartThread(void (*entry)(void*), void* argument) override;
  bool StreamBufferPool(uint32_t* bufferSize, uint32_t* bufferCount) override;
  BufferRingOwner* RingOwner() override { return &download; }
  bool URLStreamLive() override { return download.URLStreamLive(); }
  void NotifyBufferEmptied(uint8_t* buffer) override { download.GiveBufferBack(buffer); }
  int64_t HostBytesLoaded() override { return download.HostBytesLoaded(); }
  void CloseStream() override { Close(); }

 protected:
  TeleStreamSource(CorePlayer* player, ScriptObject* object);
  ~TeleStreamSource();

  // The playback's questions.
  bool FromServer() const override { return ServerConnection(); }
  void BufferTimeChanged() override { SendBufferLength(); }
  void DropUnsentMedia() override;
  void ServerAudioStarts(KPMessage* audio, bool newDecompressor) override;

  // The server's stream goes with the object: it is deleted on the server, and the messages
  // the transport holds for its id are dropped.
  void DeleteOnServer();
  // Server streams: the message channels on the connection's chunk writer.
  void SetupChannels(TeleSocket* connection);
  void ReleaseChannels();
  bool SendStreamCommand(const char* name, uint32_t transactionId, ScriptAtom* args, int argc, bool onConnection);
  void SendBufferLength();
  // The stream's onStatus with a status object of the server; an error nobody handles goes
  // to the connection.
  void ServerStatus(ScriptAtom* info);
  TelePlayer* Tele() const;
  // The stream goes: closed, deleted on the server, its channels and download let go, and
  // unlinked from its connection.
  void LeaveSource();

  ScriptObject* scriptObject;
  // Set while the stream calls into script.
  int scriptDepth = 0;
  uint8_t deleting = 0;

 private:
  uint32_t streamId = 0;
  // The download: requested and not yet opened; its URL stream's close held back.
  uint8_t loadPending = 0;
  uint8_t delayUrlClose = 0;
  uint8_t recorded = 0;
  // A recorded stream's media times against the play's start or a seek's target (leadBase), looked
  // at in the first media after each (leadPending); serverLead is added to the buffer length the
  // server is told, and quietSeek keeps the answer to the seek that restarts it from the script
  // (see RestartWithRecordingsLead).
  uint8_t leadPending = 0;
  uint8_t quietSeek = 0;
  uint32_t leadBase = 0;
  uint32_t serverLead = 0;
  bool RestartWithRecordingsLead(uint32_t mediaTime);
  TeleStreamDownload download;
  // Server streams: one message channel per slot (audio, video, data and commands, type 31),
  // registered with the connection's chunk writer.
  KPMessageStream* channels[kChannelCount] = {};
  KPChunkOutputStream* channelWriter = nullptr;
};

#endif
