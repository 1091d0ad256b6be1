// The source of a NetStream of a streaming server: its four message channels on the
// connection's chunk writer, its stream id, the commands it sends the server, its status
// events, and the messages and control events the connection routes to it.
#include "core/stream/TeleStreamSource.h"

#include "core/CorePlayer.h"
#include "core/display/VideoCodec.h"
#include "foundation/Allocator.h"
#include "foundation/OwnedText.h"
#include "media/SoundFormat.h"
#include "net/security/EnterSecurityContext.h"
#include "net/rtmp/KPChunkStream.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/KPMessageStream.h"
#include "net/rtmp/RtmpUserControl.h"
#include "net/amf/KPScriptVariableParser.h"
#include "net/rtmp/TSocketIO.h"
#include "net/rtmp/TelePlayer.h"
#include "net/rtmp/TeleSocket.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cmath>
#include <cstring>

namespace {

// Weights and priorities of the channels for audio, video, data and commands, type 31.
constexpr uint32_t kChannelWeights[TeleStreamSource::kChannelCount] = {100, 1, 10, 10};
constexpr int32_t kAudioChannelMaximum = 1000;
constexpr uint32_t kAudioChannelDropCount = 500;
// A recorded stream whose media start this much later than where the play started is sent late by
// some servers (see RestartWithRecordingsLead).
constexpr uint32_t kRecordingLeadMs = 1000;

}  // namespace

bool TeleStreamSource::ServerConnection() const {
  return linkSocket && !linkSocket->IsNullConnection() && linkSocket->Transport() != nullptr;
}

// --- Channels.

void TeleStreamSource::SetupChannels(TeleSocket* connection) {
  TSocketIO* transport = connection && !connection->IsNullConnection() ? connection->Transport() : nullptr;
  if (!transport || channelWriter) return;
  KPChunkOutputStream* writer = &transport->Writer();
  Allocator* heap = Heap();
  channelWriter = writer;
  for (int slot = 0; slot < kChannelCount; ++slot) {
    auto* channel = AllocatorNew<KPMessageStream>(heap, heap);
    if (!channel) return;
    if (!channel->SetContext(connection, this, writer)) {
      AllocatorDelete(channel);
      return;
    }
    if (slot == kSlotAudio) {
      channel->maximumLength = kAudioChannelMaximum;
      channel->dropCount = kAudioChannelDropCount;
    }
    writer->Register(channel->Context(), kChannelWeights[slot], slot);
    channels[slot] = channel;
  }
}

void TeleStreamSource::ReleaseChannels() {
  for (KPMessageStream*& channel : channels) {
    if (!channel) continue;
    if (channelWriter && channel->Context()) channelWriter->Unregister(channel->Context());
    AllocatorDelete(channel);
    channel = nullptr;
  }
  channelWriter = nullptr;
}

void TeleStreamSource::SetStreamId(uint32_t id) {
  streamId = id;
  for (KPMessageStream* channel : channels) {
    if (channel) channel->UpdateStreamId();
  }
  if (!ServerConnection() || id == 0) return;
  // Messages the server sent before the stream knew its id were kept by the transport.
  TSocketIO* transport = linkSocket->Transport();
  for (uint32_t i = 0; i < TSocketIO::kMaxPrematureMessages && transport; ++i) {
    KPMessage* held = transport->GetPrematureMessage(id);
    if (!held) break;
    LinkReceiveMessage(held);
  }
  SendBufferLength();
}

void TeleStreamSource::SendBufferLength() {
  if (!ServerConnection() || streamId == 0) return;
  const uint32_t told = bufferTime > 0xFFFFFFFFu - serverLead ? 0xFFFFFFFFu : bufferTime + serverLead;
  const uint8_t bytes[kRtmpSetBufferLengthLength] = {uint8_t(kRtmpSetBufferLength >> 8),
                                                     uint8_t(kRtmpSetBufferLength),
                                                     uint8_t(streamId >> 24),
                                                     uint8_t(streamId >> 16),
                                                     uint8_t(streamId >> 8),
                                                     uint8_t(streamId),
                                                     uint8_t(told >> 24),
                                                     uint8_t(told >> 16),
                                                     uint8_t(told >> 8),
                                                     uint8_t(told)};
  linkSocket->Transport()->Writer().SendUserCtrlMsg(bytes, sizeof(bytes));
}

bool TeleStreamSource::SendStreamCommand(const char* name, uint32_t transactionId, ScriptAtom* args, int argc,
                                         bool onConnection) {
  if (!ServerConnection() || !player) return false;
  KPMessageStream* target = onConnection ? linkSocket->CommandStream() : channels[kSlotData];
  ScriptOperations* ops = player->Scripts().ScriptOps();
  ScriptRuntime* runtime = ops ? ops->Runtime() : nullptr;
  if (!target || !runtime) return false;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  KPScriptVariableParser writer(ops, false);
  OwnedAtom value(malloc);
  value->SetString(malloc, name, runtime->swfVersion, runtime->codePage);
  writer.PutAnonymousVar(&*value, false);
  value->SetNumber(malloc, double(transactionId));
  writer.PutAnonymousVar(&*value, false);
  value->SetNull(malloc);
  writer.PutAnonymousVar(&*value, false);
  for (int i = 0; i < argc; ++i) writer.PutAnonymousVar(&args[i], false);
  if (writer.Failed()) return false;
  const uint32_t length = writer.parser.position;
  Allocator* heap = Heap();
  KPMessage* message = KPMessage::NewKPMessage(heap, length);
  if (!message) return false;
  if ((length && !message->data) || !message->setSize(heap, length)) {
    KPMessage::DeleteKPMessage(message);
    return false;
  }
  if (length) std::memcpy(message->data, writer.parser.buffer, length);
  message->type = KPMessage::kTypeCommand;
  message->setMsgLen(length);
  message->setMsgTime(Now());
  // The stream's own messages carry its id; those on the connection's stream too when they
  // are about this stream ("closeStream" of a stream going away), "deleteStream" does not.
  message->setStreamID(onConnection && std::strcmp(name, "closeStream") != 0 ? 0 : streamId);
  target->SendMessage(message);
  return true;
}

// --- What the connection routes to the stream.

void TeleStreamSource::LinkProcessCmdMessages() {
  for (int i = 0; i < kMaxCommandMessagesPerTick; ++i) {
    KPMessageStream* commands = channels[kSlotData];
    KPMessage* message = commands ? commands->GetMessage(KPMessage::kTypeCommand) : nullptr;
    if (!message) return;
    ProcessCmdMessage(message);
    KPMessage::DeleteKPMessage(message);
  }
}

void TeleStreamSource::LinkLogMessage(const KPMessage* message) {
  // Only this stream's own messages count in its statistics.
  if (!message || streamId == 0 || message->getStreamID() != streamId) return;
  const uint32_t now = Now();
  const uint32_t bytes = message->getMsgLen();
  trackers[kTrackAll].LogDataTransfer(now, bytes, message->type);
  const int tracker = message->type == KPMessage::kTypeAudio   ? kTrackAudio
                      : message->type == KPMessage::kTypeVideo ? kTrackVideo
                                                               : kTrackData;
  trackers[tracker].LogDataTransfer(now, bytes, message->type);
}

void TeleStreamSource::LinkControlEvent(uint16_t event) {
  switch (event) {
    case kRtmpStreamBegin:
      queue.StreamBegin();
      break;
    case kRtmpStreamEof:
    case kRtmpStreamDry:
      queue.SetStreamToDry();
      break;
    case kRtmpStreamIsRecorded:
      recorded = 1;
      if (bufferTime == 0) SetBufferTimeMs(TInAvSmartQueue::kDefaultBufferTime);
      break;
    case kRtmpBufferEmpty:
    case kRtmpBufferReady:
      trackers[kTrackAll].LogControlMessage(Now(), int16_t(event));
      break;
    default:
      break;
  }
}

void TeleStreamSource::LinkReceiveMessage(KPMessage* message) {
  if (!message) return;
  if (!ServerConnection()) {
    // Only streams of a streaming server take server messages.
    KPMessage::DeleteKPMessage(message);
    return;
  }
  const uint8_t type = message->type;
  if (type == KPMessage::kTypeAudio || type == KPMessage::kTypeVideo || type == KPMessage::kTypeData) {
    if (leadPending && type != KPMessage::kTypeData && message->getMsgLen() > 1 && !IsDecoderConfig(message)) {
      leadPending = 0;
      if (recorded && int32_t(message->getMsgTime() - leadBase) > int32_t(kRecordingLeadMs) &&
          RestartWithRecordingsLead(message->getMsgTime())) {
        KPMessage::DeleteKPMessage(message);
        return;
      }
    }
    if (type == KPMessage::kTypeAudio) KeepAacConfig(message);
    if (bufferTime > 0) {
      queue.Append(message);
    } else if (type == KPMessage::kTypeVideo) {
      ProcessVideoMessage(message);
    } else if (type == KPMessage::kTypeData) {
      ProcessDataMessage(message);
    } else {
      // A live stream's sound: the live queue keeps only pictures and data, and dropping the
      // sound would leave a stream played without a buffer silent. The smart queue's sound
      // channel plays it (the queue's own buffer time is never 0).
      queue.Append(message);
      usingLiveQueue = 1;
    }
    return;
  }
  KPMessageStream* channel = Channel(message->getMsgSlot());
  if (channel) {
    channel->ReceiveMsg(message);
  } else {
    KPMessage::DeleteKPMessage(message);
  }
}

// A server sends a recorded stream as far ahead of the time since the play's start (or a seek's
// target) as the buffer length it was told. nginx counts that time from the first time in the file,
// the decoder configurations' 0, not from the recording's first picture: a recording whose times
// start at 100 s gets its first frame and then nothing for 100 s, the picture standing while the
// clock runs, and a buffer length told later does not wake it. So the buffer length told covers the
// lead of the recording's media over where the play started, and the server is sought to that same
// start, which makes it send again at once with the new length: the recording comes at its pace
// from its first frame. The server's answer to that seek is not the script's (the stream made it),
// and what came before it is let go, as at a seek from script. False when nothing was sent.
bool TeleStreamSource::RestartWithRecordingsLead(uint32_t mediaTime) {
  if (!ServerConnection() || !player) return false;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  ScriptRuntime* runtime = ops ? ops->Runtime() : nullptr;
  if (!runtime) return false;
  serverLead = mediaTime - leadBase;
  SendBufferLength();
  OwnedAtom target(runtime->chunkMalloc);
  target->SetNumber(runtime->chunkMalloc, double(leadBase));
  seekTime = leadBase;
  quietSeek = 1;
  if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandSeek, seekTime);
  hostFrames.Clear();
  // The queue stays closed until the server's answer (stream begin) reopens it.
  queue.Clear(true);
  liveQueue.Clear();
  timeResetPending = 1;
  firstFrameMark = 1;
  return SendStreamCommand("seek", 0, &*target, 1, false);
}

// --- The playback's questions.

void TeleStreamSource::DropUnsentMedia() {
  // Nothing is published: what waits to go out is let go.
  if (channels[kSlotAudio]) channels[kSlotAudio]->ClearOutQueue();
  if (channels[kSlotVideo]) channels[kSlotVideo]->ClearOutQueue();
}

// A server's AAC stream: its configuration is kept, and a new decompressor for a stream that
// starts without one gets the kept one, in front of its first frame.
void TeleStreamSource::ServerAudioStarts(KPMessage* audio, bool newDecompressor) {
  if (!audio->data || audio->getMsgLen() < 2 || sound_format::TagCoding(audio->data[0]) != sound_format::kCodingAac) {
    return;
  }
  if (audio->data[1] == 0) {
    KeepAacConfig(audio);
  } else if (newDecompressor) {
    HandAacConfig(audio->getMsgTime(), streamId);
  }
}
