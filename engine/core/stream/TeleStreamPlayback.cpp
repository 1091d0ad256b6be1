// A NetStream's per-tick playback: stream switches and the decompressor they need, data
// messages and metadata, engine decoding with frame dropping, and the host decoder's external
// buffering.
#include "core/stream/TeleStreamPlayback.h"

#include "core/CorePlayer.h"
#include "core/ScriptThread.h"
#include "core/display/SObject.h"
#include "core/display/VideoCodec.h"
#include "core/swf/SCharacter.h"
#include "media/FileSocket.h"
#include "net/rtmp/KPMessage.h"
#include "foundation/OwnedText.h"
#include "net/amf/KPScriptVariableParser.h"
#include "render/BitmapStore.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cstring>

namespace {

// Plays a stream's queued messages tick by tick. UpdateAudioVideo takes what is due from the live
// queue or the smart queue, and either decodes it in the engine or hands it to the host's decoder,
// moving the stream's time along. A message that starts another stream sets streamChanged; a later
// tick then runs UpdateNewStream, which reads the metadata, replaces the decompressor where needed
// and configures it before more is decoded. Calls that deliver data or status can end play mode,
// so mode is tested again after them.
constexpr uint8_t kAvcCodec = 7;
constexpr uint32_t kNoTime = 0xFFFFFFFFu;
// Codec indexes a decompressor is asked about, at most.
constexpr uint32_t kMaxCodecTypes = 32;
// The most pictures an H.264 decoder holds back for reordering.
constexpr uint8_t kMaxDelayedPictures = 16;
// Held-back pictures follow the stream's frame interval; a gap longer than this between two
// video messages is no interval, and one that is not known yet counts as 40 ms.
constexpr uint32_t kMaxDelayedPictureSpanMs = 1000;
constexpr uint32_t kDefaultDelayedPictureSpanMs = 40;

// A missing or empty message gives 0. In a video message the high four bits are the frame type and
// the low four the codec; in an audio message the whole byte describes the format.
uint8_t FirstByte(const KPMessage* m) { return m && m->data && m->getMsgLen() > 0 ? m->data[0] : 0; }
// A key frame that holds a picture: an H.264 sequence header or end of sequence carries the
// key-frame type too but shows nothing, so the frames before it must not be dropped for it.
bool IsKeyFrame(const KPMessage* m) {
  // Frame type 1 is a key frame. For H.264 the second byte must also be 1: the bytes 0x17 0x01
  // pass, while 0x17 0x00 (a header) and 0x27 0x01 (not a key frame) do not.
  if (!m || !m->data || m->getMsgLen() == 0 || (m->data[0] >> 4) != 1) return false;
  if ((m->data[0] & 0x0F) != kAvcCodec) return true;
  return m->getMsgLen() > 1 && m->data[1] == 1;
}
// Wrap-aware: a is at or after b.
bool NotBeforeTime(uint32_t a, uint32_t b) { return int32_t(a - b) >= 0; }

}  // namespace

// --- Time.

void TeleStreamPlayback::SetSubscribeTime(uint32_t timeMs) {
  // The all-ones value means there is no time to take over, so the stream's time stays.
  if (timeMs == kNoTime) return;
  // While the reader skips to a seek's target the stream stands at the target: the frames from
  // the key frame on are decoded only to build its picture (the first of them shows while the
  // queue fills). A download the seek started again at the key frame comes at the network's
  // pace, and with their times ns.time stood at the key frame until the reader got there.
  if (skipToTarget && fileSocket && !NotBeforeTime(timeMs, seekTime)) timeMs = seekTime;
  const double seconds = double(timeMs) / 1000.0;
  // In buffered play the time only moves forward: at 5.0 s a message of 4800 ms changes nothing.
  // With timeResetPending set, the same message moves the time back to 4.8 s.
  if (bufferTime && mode == kModePlay && !timeResetPending) {
    if (seconds > subscribeTime) subscribeTime = seconds;
    return;
  }
  subscribeTime = seconds;
  // While the queue is closed the flag stays set, so the next time may step back as well.
  if (!queue.Closed()) timeResetPending = 0;
}

double TeleStreamPlayback::getTime() {
  // With external buffering, messages are handed over ahead of what is seen, so the host's
  // position is the time to report and subscribeTime is only the fallback.
  if (ExternalBuffering() && videoDecompressor) {
    const int32_t position = videoDecompressor->GetVideoPosition();
    // The host's end of stream (-1) is no position.
    if (position < 0) return subscribeTime;
    if (seekBase == -1 && position < 0) return 0;
    // A position below the start of the current stretch counts as that start: with seekBase 12000,
    // a position of 300 is reported as 12.0 s.
    const int64_t shown = position < seekBase ? seekBase : position;
    return double(shown) / 1000.0;
  }
  return subscribeTime;
}

// Tells by how many milliseconds the stream's time is ahead of the host's position: 10.5 s against
// 10200 gives 300. Without a decompressor or a position it is 0. UpdateAudioVideo uses it to hold
// back the stop event until the host has nearly caught up.
int32_t TeleStreamPlayback::getTimeDrift() {
  if (!videoDecompressor) return 0;
  const int32_t position = videoDecompressor->GetVideoPosition();
  if (position < 0) return 0;
  return int32_t(int64_t(subscribeTime * 1000.0) - position);
}

void TeleStreamPlayback::SetBufferTimeMs(uint32_t ms) {
  if (ms == bufferTime) return;
  // The old value is needed at the end, because messages change queues only when the time crosses
  // zero: 0 to 500 moves them to the smart queue, 500 to 0 moves them to the live queue, and 500
  // to 1000 moves none.
  const uint32_t before = bufferTime;
  bufferTime = ms;
  InitSmartQueue(ms, false);
  BufferTimeChanged();
  if (fileSocket) queue.SetStreamToDry();
  MoveQueuedMessages(before, ms);
}

// --- Stream changes.

bool TeleStreamPlayback::HasVideoCodecChanged(KPMessage* m) {
  // Only the codec bits count, so a key frame followed by an inter frame of the same codec is no
  // change. An empty message is no change either.
  return m && m->getMsgLen() > 0 && m->data && (FirstByte(m) & 0x0F) != videoCodecByte;
}

bool TeleStreamPlayback::HasAudioCodecChanged(KPMessage* m) {
  // The whole byte is compared, so a new sample rate or channel count is a new sound even when the
  // codec stays the same.
  return m && m->getMsgLen() > 0 && m->data && FirstByte(m) != audioCodecByte;
}

bool TeleStreamPlayback::HasVideoStreamChanged(KPMessage* m) {
  if (!m) return false;
  // A message at or after an announced switch belongs to the new stream even when its codec is the
  // old one. Zero means that no switch is announced.
  if (switchTime && NotBeforeTime(m->getMsgTime(), switchTime)) return true;
  return HasVideoCodecChanged(m);
}

bool TeleStreamPlayback::HasAudioStreamChanged(KPMessage* m) {
  if (!m) return false;
  if (switchTime && NotBeforeTime(m->getMsgTime(), switchTime)) return true;
  return HasAudioCodecChanged(m);
}

bool TeleStreamPlayback::IsCriticalMessage(KPMessage* m) {
  // The second byte tells the H.264 packet type, so a shorter message cannot be judged. Types 0
  // (sequence header) and 2 (end of sequence) show no picture but matter to the decoder, which is
  // why the frame dropping in UpdateAudioVideo does not discard them.
  if (!m || !m->data || m->getMsgLen() <= 1) return false;
  if ((m->data[0] & 0x0F) != kAvcCodec) return false;
  return m->data[1] == 0 || m->data[1] == 2;
}

// Recognises the server's notice of a stream switch: the string "onPlayStatus" followed by an
// object whose code is one of two values. Only then is switchTime set and true returned; any other
// message leaves the state as it was.
bool TeleStreamPlayback::ReadTransactionTime(KPMessage* message) {
  if (!message || !message->data || !player) return false;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  ScriptRuntime* runtime = ops ? ops->Runtime() : nullptr;
  if (!runtime) return false;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  KPScriptVariableParser reader(message->data, message->getMsgLen(), ops, false);
  OwnedAtom name(malloc);
  OwnedAtom value(malloc);
  reader.GetAnonymousVar(&*name, false);
  if (reader.Failed() || !name->IsString()) return false;
  OwnedText text(ops->Malloc(), ops->ToString(*name));
  if (!text.Get() || std::strcmp(text.Get(), "onPlayStatus") != 0) return false;
  reader.GetAnonymousVar(&*value, false);
  if (reader.Failed() || !value->IsObject()) return false;
  ScriptVariable* code = value->GetScriptObject()->FindVariable("code");
  if (!code || !code->value.IsString()) return false;
  OwnedText codeText(ops->Malloc(), ops->ToString(code->value));
  if (!codeText.Get()) return false;
  const bool complete = std::strcmp(codeText.Get(), "NetStream.Play.TransitionComplete") == 0;
  const bool switched = std::strcmp(codeText.Get(), "NetStream.Play.Switch") == 0;
  if (!complete && !switched) return false;
  // The host was already told that the stream ended. Its decoder is reset and the end notice
  // withdrawn, so that messages of the next stream can play and their end can be notified again.
  if (switched && queue.Dry() && endNotified && videoDecompressor) {
    videoDecompressor->DispatchCommand(VideoDecompressor::kCommandReset, 0);
    hostFrames.Clear();
    endNotified = 0;
  }
  uint32_t at = message->getMsgTime();
  // A notice without a time takes that of the first queued audio message, else of the first video
  // message. The result is at least 1, because a switchTime of 0 would read as no switch.
  if (at == 0) {
    KPMessage* audio = queue.Peek(kSlotAudio, 0);
    KPMessage* video = queue.Peek(kSlotVideo, 0);
    at = audio ? audio->getMsgTime() : video ? video->getMsgTime() : 1;
    if (at == 0) at = 1;
  }
  switchTime = at;
  return true;
}

// --- The decompressor.

bool TeleStreamPlayback::CreateVideoDecompressor(KPMessage* message, SObject* object) {
  // A call without a message asks for the decompressor of a stream that has only sound.
  const int32_t codec = message ? int32_t(FirstByte(message) & 0x0F) : kAudioOnlyCodec;
  if (videoDecompressor) {
    // The list of handled codecs ends at the first negative answer. A decompressor that handles
    // the codec is kept and true is returned, so a caller that must know whether a new one was
    // made has to compare the pointers, as UpdateNewStream does.
    for (uint32_t i = 0; i < kMaxCodecTypes; ++i) {
      const int32_t handled = videoDecompressor->VideoMessageCodecType(i);
      if (handled < 0) break;
      if (handled == codec) return true;
    }
  }
  // The object's video holds a reference of its own, so it is given back and the pointer cleared
  // before the stream lets go of the decompressor.
  if (object && object->video && object->video->decompressor == videoDecompressor && videoDecompressor) {
    object->video->decompressor = nullptr;
    videoDecompressor->DecRef();
  }
  ReleaseDecompressor();
  videoDecompressor = VideoCodec::CreateKopekDecompressor(player, codec);
  if (object && object->video) {
    if (videoDecompressor) {
      // The object may still show the decompressor of something else; that reference is given back
      // before the new one is stored with its own AddRef.
      if (object->video->decompressor) object->video->decompressor->DecRef();
      videoDecompressor->AddRef();
      object->video->decompressor = videoDecompressor;
      object->video->clear = 0;
    } else {
      object->video->clear = 1;
      object->Modify();
    }
  }
  if (videoDecompressor) videoDecompressor->SendMetaData(&metadata);
  return videoDecompressor != nullptr;
}

void TeleStreamPlayback::SendVolume(bool apply) {
  if (!videoDecompressor || !player) return;
  // The volume comes from the first audio consumer. Without one it is 100, and a local flag
  // reports that nothing changed.
  ScriptThread* thread = audioConsumerCount ? audioConsumers[0].thread : nullptr;
  uint8_t unchanged = 0;
  const int32_t volume = thread ? thread->soundXform.volume : 100;
  videoDecompressor->SendVolume(volume, thread ? &thread->soundXformChanged : &unchanged, player->Sound().Volume(),
                                player->Sound().VolumeChanged(), apply);
}

void TeleStreamPlayback::NoteVideoDecoded(const KPMessage* message) {
  if (message->type != KPMessage::kTypeVideo) return;
  const uint32_t time = message->getMsgTime();
  const uint32_t span = time - lastVideoTime;
  // Messages at 1000 and 1040 ms give a span of 40. Equal times and gaps above the limit are
  // ignored, and so is a step back in time, since the unsigned difference then becomes huge. Once
  // the held-back pictures have been finished, the gap to the next message is not measured.
  if (delayedPicturesDone == 0 && span > 0 && span <= kMaxDelayedPictureSpanMs) videoFrameSpan = span;
  lastVideoTime = time;
  // A newly decoded message starts the count of held-back pictures afresh, with the first due one
  // frame interval from now.
  delayedPictures = 0;
  delayedPicturesDone = 0;
  delayedPictureDue = Now() + (videoFrameSpan ? videoFrameSpan : kDefaultDelayedPictureSpanMs);
}

void TeleStreamPlayback::ShowDelayedPicture() {
  // Runs when a tick has no frame to show, and brings out at most one picture the decoder still
  // holds. It does nothing once the decoder has run out, until another video message is decoded.
  if (delayedPicturesDone || !videoDecompressor || paused || !fileSocket) return;
  // The end of the file, not a download that stalls: the reader is at the end, and every
  // message it read has been played.
  if (!fileSocket->AtEnd() || fileSocket->RingCount() != 0 || !queue.Dry() || queue.Peek(kSlotVideo, 0)) return;
  const uint32_t now = Now();
  if (!NotBeforeTime(now, delayedPictureDue)) return;
  SObject* object = GetSObject();
  // Reaching the limit or getting no picture ends the series, so later ticks stop asking the
  // decoder.
  if (delayedPictures >= kMaxDelayedPictures || !videoDecompressor->ShowDelayedPicture(object, this)) {
    delayedPicturesDone = 1;
    return;
  }
  ++delayedPictures;
  // The next picture is timed from now and not from the last due time, so a late tick does not
  // make the remaining pictures follow in a rush.
  delayedPictureDue = now + (videoFrameSpan ? videoFrameSpan : kDefaultDelayedPictureSpanMs);
  frameShown = 1;
  if (object) {
    if (object->video && object->video->clear) object->video->clear = 0;
    object->Modify();
    object->FreeCache();
  }
}

bool TeleStreamPlayback::DecompressVideoMessage(KPMessage* message, bool clearCache, bool withoutObject) {
  if (!message) return false;
  trackers[kTrackVideoPlayback].LogPlaybackData(message->getMsgLen(), message->getMsgTime(), KPMessage::kTypeVideo);
  if (!videoDecompressor) return false;
  NoteVideoDecoded(message);
  SObject* object = withoutObject ? nullptr : GetSObject();
  if (!object) {
    // Later frames build on this one, so it is decoded even when no object shows it. The false
    // result tells the caller that no object got a picture.
    videoDecompressor->DecompressVideoMessage(nullptr, message, this);
    return false;
  }
  videoDecompressor->DecompressVideoMessage(object, message, this);
  // Only pictures drawn by the engine need the object redrawn here; those the host shows are not
  // in the engine's pixels.
  if (!(externalFlags & (IVideoConfig_HostRenders | IVideoConfig_OutsideBitmap))) {
    if (object->video && object->video->clear) {
      object->video->clear = 0;
    }
    object->Modify();
  }
  if (clearCache) object->FreeCache();
  return true;
}

// The result says whether the caller may remove the message. Zero means the host did not take it,
// so it must stay at the front of the queue and be offered again; a message that is neither audio
// nor video counts as taken.
int TeleStreamPlayback::SendExternalBufferingData(KPMessage* message) {
  if (!message || !videoDecompressor) return 0;
  const bool audio = message->type == KPMessage::kTypeAudio;
  if (!audio && message->type != KPMessage::kTypeVideo) return 1;
  int taken = 0;
  // Sound goes to the host in any case, video only when the host shows the pictures. Otherwise the
  // engine decodes the video at once and the message counts as taken.
  if (audio || (externalFlags & (IVideoConfig_HostRenders | IVideoConfig_OutsideBitmap))) {
    taken = videoDecompressor->DecompressData(message, this);
    if (taken) {
      if (!audio) {
        trackers[kTrackVideoPlayback].LogPlaybackData(message->getMsgLen(), message->getMsgTime(), message->type);
        if (!IsCriticalMessage(message)) hostFrames.Handed(message->getMsgTime());
        // The host has a picture to show: the video's area, opaque black until now, is drawn
        // again and lets the host's picture through.
        SObject* object = GetSObject();
        if (object && object->video && object->video->decompressor == videoDecompressor && object->videoFrame < 0) {
          object->videoFrame = 0;
          object->Modify();
        }
      } else if (message->getMsgLen() > 0) {
        trackers[kTrackAudioPlayback].LogPlaybackData(message->getMsgLen(), message->getMsgTime(), message->type);
      }
    }
  } else {
    DecompressVideoMessage(message, false, false);
    taken = 1;
  }
  // The host takes no more while paused and has reached the start of the stretch, so the one frame
  // allowed during a pause is done. Later ticks then return early until another is asked for.
  if (!taken && paused && fileSocket && videoDecompressor->GetVideoPosition() >= seekBase) {
    fileSocket->SetPausedFramePending(false);
  }
  return taken;
}

// --- Data messages and metadata.

bool TeleStreamPlayback::UpdateDataMessage(bool byTime, uint32_t limit) {
  // Takes one data message, delivers it and reads its metadata. With byTime set, messages up to
  // and including limit are taken whether or not they are due; otherwise the smart queue decides.
  // The message is owned here once popped and is deleted at the end.
  KPMessage* message = nullptr;
  if (usingLiveQueue) {
    // The live queue's data messages go at once.
    message = liveQueue.PopFirst(kSlotData);
  } else if (!bufferTime) {
    return false;
  } else if (byTime) {
    KPMessage* first = queue.Peek(kSlotData, 0);
    // The added 1 makes the limit inclusive: with limit 2000 a message at 2000 is taken and one at
    // 2001 stays.
    if (first && !NotBeforeTime(first->getMsgTime(), limit + 1)) message = queue.PopFrontForce(kSlotData);
  } else if (paused && !justSeeked) {
    // A pause holds data messages back, except for one right after a seek; justSeeked is cleared
    // below.
    return false;
  } else {
    message = queue.PopFront(kSlotData, TInAvSmartQueue::kNone);
  }
  justSeeked = 0;
  if (!message) return false;
  SetSubscribeTime(message->getMsgTime());
  trackers[kTrackData].LogDataTransfer(Now(), message->getMsgLen(), KPMessage::kTypeData);
  if (message->type == KPMessage::kTypeData && message->data) {
    DeliverDataMessage(message->data, message->getMsgLen());
    // The metadata record follows "onMetaData" with an object argument.
    ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
    ScriptRuntime* runtime = ops ? ops->Runtime() : nullptr;
    if (runtime) {
      ChunkMalloc* malloc = runtime->chunkMalloc;
      KPScriptVariableParser reader(message->data, message->getMsgLen(), ops, false);
      OwnedAtom name(malloc);
      OwnedAtom value(malloc);
      reader.GetAnonymousVar(&*name, false);
      OwnedText text(ops->Malloc(), !reader.Failed() && name->IsString() ? ops->ToString(*name) : nullptr);
      if (text.Get() && std::strcmp(text.Get(), "onMetaData") == 0) {
        reader.GetAnonymousVar(&*value, false);
        if (!reader.Failed() && value->IsObject()) {
          ScriptObject* data = value->GetScriptObject();
          auto number = [&](const char* key, bool* found) -> double {
            ScriptVariable* v = data->FindVariable(key);
            *found = v != nullptr;
            if (!v) return 0;
            const double d = ops->ToNumber(v->value, false);
            // NaN fails d == d, and values outside the 32-bit range fail the bounds. Both become
            // 0, so the integer conversions below stay defined, while found still says that the
            // key exists.
            return d == d && d > -2147483648.0 && d < 2147483647.0 ? d : 0;
          };
          bool found = false;
          // Clearing the record would lose the rates, so they are saved and put back. They are
          // replaced only when one of them is still 0 and the message brings an audio rate.
          const uint32_t keepTotal = metadata.totalDataRate;
          const uint32_t keepAudio = metadata.audioDataRate;
          ClearMetaData();
          metadataTime = message->getMsgTime();
          const double duration = number("duration", &found);
          // Seconds become milliseconds: 12.5 gives 12500, and 3000000 is capped at 2147483647. A
          // missing duration is -1, which differs from a given 0.
          metadata.duration = found ? int32_t(duration * 1000.0 > 2147483647.0 ? 2147483647 : duration * 1000.0) : -1;
          metadata.totalDataRate = keepTotal;
          metadata.audioDataRate = keepAudio;
          const double audioRate = number("audiodatarate", &found);
          if ((metadata.totalDataRate == 0 || metadata.audioDataRate == 0) && found) {
            bool videoFound = false;
            const double videoRate = number("videodatarate", &videoFound);
            metadata.audioDataRate = uint32_t(audioRate > 0 ? audioRate : 0);
            // An audio rate of 128 and a video rate of 800 give a total of 928; a negative or
            // missing rate counts as 0.
            metadata.totalDataRate = uint32_t((audioRate > 0 ? audioRate : 0) + (videoRate > 0 ? videoRate : 0));
            metadata.hasAudio = 1;
          }
          number("audiocodecid", &found);
          if (found) metadata.hasAudio = 1;
          const double width = number("width", &found);
          metadata.width = uint32_t(width > 0 ? width : 0);
          const double height = number("height", &found);
          metadata.height = uint32_t(height > 0 ? height : 0);
          bool rate = false;
          number("framerate", &rate);
          // Both dimensions, or the mere presence of a frame rate, are taken as a sign of video.
          if ((metadata.width && metadata.height) || rate) metadata.hasVideo = 1;
          metadataSeen = 1;
        }
      }
    }
  }
  KPMessage::DeleteKPMessage(message);
  return true;
}

void TeleStreamPlayback::UpdateMetaData(uint32_t limit) {
  // Delivers data up to the limit until the metadata has been seen. The count bounds the work of
  // one tick, and a delivery that ends play mode stops it.
  for (int i = 0; i < kMaxDataMessagesPerTick && !metadataSeen; ++i) {
    if (!UpdateDataMessage(true, limit)) break;
    if (mode != kModePlay) return;
  }
  if (!metadataSeen) ClearMetaData();
  if (metadata.totalDataRate == 0) {
    const int64_t size = fileSocket ? fileSocket->TotalSize() : -1;
    if (size > 0 && metadata.duration > 0) {
      // Bytes times 8 over milliseconds gives kilobits per second: 10000000 bytes in 80000 ms is
      // 1000. Without a known size and duration the queue's own measure is used.
      metadata.totalDataRate = uint32_t(size * 8 / metadata.duration);
    } else {
      metadata.totalDataRate = queue.GetAudioVideoBitrate();
    }
  }
  metadata.streamed = fileSocket ? 0 : 1;
  metadata.embedded = 0;
  metadata.preroll = bufferTime;
  if (queue.Peek(kSlotAudio, 0)) metadata.hasAudio = 1;
  if (queue.Peek(kSlotVideo, 0)) metadata.hasVideo = 1;
}

// The host makes its decoder when it is asked how it plays the stream: every new decompressor
// is asked, with the stream's sound format, before it decodes.
void TeleStreamPlayback::ConfigureDecompressor(uint8_t audioFormat, SObject* object, bool engineDecodes) {
  if (!videoDecompressor) return;
  uint32_t flags = 0;
  if (!videoDecompressor->QueryVideoConfigFlags(audioFormat, &flags)) {
    const uint32_t config = player ? player->EmbeddedVideo().mediaConfig : 0;
    // Without an answer from the decompressor the flags come from the player's configuration: bit
    // 26 becomes flag bit 1 and bit 27 becomes flag bit 3, so both set give 10.
    flags = ((config >> 26) & 1) << 1 | ((config >> 27) & 1) << 3;
  }
  // Nothing of a stream the engine decodes reaches the host's buffers, so the host shows none
  // of its pictures, and its playback position is no time of the stream.
  if (engineDecodes)
    flags &= ~uint32_t(IVideoConfig_ExternalBuffering | IVideoConfig_HostRenders | IVideoConfig_OutsideBitmap);
  externalFlags = flags;
  // An unplayable stream loses its decompressor here, so callers must test videoDecompressor again
  // afterwards.
  if (flags & IVideoConfig_Unplayable) {
    if (object && object->video && object->video->decompressor == videoDecompressor) {
      object->video->decompressor = nullptr;
      videoDecompressor->DecRef();
    }
    ReleaseDecompressor();
  } else if (object && object->video && (flags & (IVideoConfig_HostRenders | IVideoConfig_OutsideBitmap))) {
    // The surfaces above count the video shown outside the engine's pixels once.
    EnterVideoOverlay(object);
    object->video->mode = flags;
    object->Modify();
  }
  if (videoDecompressor && (flags & IVideoConfig_ExternalBuffering)) {
    // A host that buffers gets the volume right away, before any sound message is handed to it.
    SendVolume(true);
    if (object && (flags & (IVideoConfig_HostRenders | IVideoConfig_OutsideBitmap))) {
      videoDecompressor->SetVideoRectangle(object, nullptr);
    }
  }
}

bool TeleStreamPlayback::UpdateNewStream(uint32_t switchPoint) {
  // Audio and video before the switch point that belong to the old stream go.
  for (int slot = kSlotAudio; slot <= kSlotVideo; ++slot) {
    for (KPMessage* m = queue.Peek(slot, 0); m && !NotBeforeTime(m->getMsgTime(), switchPoint);
         m = queue.Peek(slot, 0)) {
      // An old time alone does not condemn a message: one that already shows the new stream's
      // codec ends the loop and is kept.
      const bool starts = slot == kSlotAudio ? HasAudioStreamChanged(m) : HasVideoStreamChanged(m);
      if (starts) break;
      KPMessage::DeleteKPMessage(queue.PopFrontForce(slot));
    }
  }
  UpdateMetaData(switchPoint);
  if (mode != kModePlay) return false;
  // Too little is queued to start the new stream. Setting streamChanged again brings a later tick
  // back here, unless the queue is dry and nothing more is to be waited for.
  if (queue.GetBufferLength(kSlotAll) <= kSwitchWaitMs && !queue.Dry()) {
    streamChanged = 1;
    return false;
  }
  // Leading messages of a slot that still carry the old codec while the next one has the
  // new one belong to the stream before the switch.
  if (switchPoint != 0) {
    for (int slot = kSlotAudio; slot <= kSlotVideo; ++slot) {
      auto changed = [&](KPMessage* m) {
        return slot == kSlotAudio ? HasAudioCodecChanged(m) : HasVideoCodecChanged(m);
      };
      for (KPMessage* m = queue.Peek(slot, 0); m; m = queue.Peek(slot, 0)) {
        KPMessage* next = queue.Peek(slot, 1);
        // With recorded codec 2 and queued codecs 2, 7, 7, the first message is dropped and the
        // loop stops at the two that agree. The last message of a slot is always kept, as it has
        // none to compare with.
        if (!next || changed(m) == changed(next)) break;
        KPMessage::DeleteKPMessage(queue.PopFrontForce(slot));
      }
    }
  }
  queue.ReleaseSound();
  KPMessage* video = queue.Peek(kSlotVideo, 0);
  KPMessage* audio = queue.Peek(kSlotAudio, 0);
  bool made = false;
  SObject* object = GetSObject();
  if (video) {
    // The host's decoder is set up with the sound format as well, so sound that changed or
    // vanished forces a new decompressor even when the video codec is the same.
    if (audioCodecByte != kNoCodec && (!audio || FirstByte(audio) != audioCodecByte)) {
      if (object && object->video && object->video->decompressor == videoDecompressor && videoDecompressor) {
        object->video->decompressor = nullptr;
        videoDecompressor->DecRef();
      }
      ReleaseDecompressor();
    }
    audioCodecByte = kNoCodec;
    // The old decompressor is held until the comparison: a new one could otherwise take its
    // freed block and look like the old one.
    VideoDecompressor* before = videoDecompressor;
    if (before) before->AddRef();
    videoCodecByte = FirstByte(video) & 0x0F;
    CreateVideoDecompressor(video, object);
    made = videoDecompressor && videoDecompressor != before;
    if (before) before->DecRef();
  } else if (audio) {
    const bool audioChanged = audioCodecByte != kNoCodec && FirstByte(audio) != audioCodecByte;
    // For a stream with only sound, a decompressor made for video or for another sound format is
    // replaced; one that already plays this format is kept.
    if (videoCodecByte != kNoCodec || audioChanged || !videoDecompressor) {
      if (object && object->video && object->video->decompressor == videoDecompressor && videoDecompressor) {
        object->video->decompressor = nullptr;
        videoDecompressor->DecRef();
      }
      ReleaseDecompressor();
      videoDecompressor = VideoCodec::CreateKopekDecompressor(player, kAudioOnlyCodec);
      videoCodecByte = kNoCodec;
      made = videoDecompressor != nullptr;
    }
    if (!videoDecompressor) {
      externalFlags = 0;
      if (videoThread) DetachVideo(videoThread, true);
    } else {
      videoDecompressor->SendMetaData(&metadata);
    }
  }
  // getTime reports no position before the switch point from a new decompressor.
  if (made) seekBase = switchPoint;
  if (videoDecompressor) {
    // From here on this is the format that later messages are compared with; kNoCodec records that
    // the stream has no sound yet.
    audioCodecByte = audio ? FirstByte(audio) : kNoCodec;
    if (audio && !fileSocket) ServerAudioStarts(audio, made);
    ConfigureDecompressor(audio ? FirstByte(audio) : 0, object);
  }
  // Reached when no decompressor could be made or ConfigureDecompressor gave it up. The scripts
  // are told of the end in its usual order before the stream closes.
  if (!videoDecompressor) {
    DoOnStatus("NetStream.Buffer.Flush", "status", nullptr);
    DoOnStatus("NetStream.Buffer.Empty", "status", nullptr);
    DoOnStatus("NetStream.Play.Stop", "status", nullptr);
    CloseStream();
    return false;
  }
  return true;
}

// --- The tick.

int TeleStreamPlayback::UpdateAudioVideo() {
  frameShown = 0;
  if (mode != kModePlay) return 0;
  // A paused file does no work, except for the single frame a seek still has to show.
  if (paused && fileSocket && !fileSocket->PausedFramePending()) return 0;
  KPMessage* show = nullptr;
  if (usingLiveQueue) {
    PlayLiveSound();
    show = TakeLiveFrame();
  } else if (bufferTime) {
    if (streamChanged) {
      KPMessage* audio = queue.Peek(kSlotAudio, 0);
      KPMessage* video = queue.Peek(kSlotVideo, 0);
      bool fromAudio = false;
      uint32_t switchPoint = 0;
      bool found = false;
      // Sound is looked at first, so when both slots start a new stream the audio message's time
      // becomes the switch point.
      if (audio && HasAudioStreamChanged(audio)) {
        switchPoint = audio->getMsgTime();
        fromAudio = true;
        found = true;
      } else if (video && HasVideoStreamChanged(video)) {
        switchPoint = video->getMsgTime();
        found = true;
      }
      if (!found && !audio && !video) return 0;
      const int slot = fromAudio || !video ? kSlotAudio : kSlotVideo;
      // Waits until the slot holds enough to start with, unless the queue is dry or has stopped
      // buffering.
      if (queue.GetBufferLength(slot) <= kSwitchWaitMs && !queue.Dry() && queue.Buffering()) return 0;
      switchTime = 0;
      // Cleared before UpdateNewStream, which sets it again when it has to wait for more messages.
      streamChanged = 0;
      if (found && !UpdateNewStream(switchPoint)) return 0;
      if (mode != kModePlay) return 0;
    }
    queue.DoOnstatus();
    if (mode != kModePlay) return 0;
    if (ExternalBuffering()) {
      SendVolume(false);
      // The bound keeps one tick finite even when the host takes everything it is offered.
      for (int i = 0; i < 4096; ++i) {
        KPMessage* audio = queue.Peek(kSlotAudio, 0);
        KPMessage* video = queue.Peek(kSlotVideo, 0);
        if (!audio && !video) {
          // A queue closed until the server answers a seek or a resume is no end of the stream,
          // though the server may say it ran dry before it starts again.
          if (queue.Dry() && !paused && !queue.Closed()) {
            if (!endNotified && videoDecompressor) {
              __android_log_print(ANDROID_LOG_DEBUG, "TS", "\n>>(-- EOF Notified!!)");
              videoDecompressor->DispatchCommand(VideoDecompressor::kCommandEndOfStream, 0);
              endNotified = 1;
            }
            // The stop event waits until the host has nearly played what it was given, and is
            // raised once.
            if (!stopRaised && getTimeDrift() < int32_t(kStopDriftMs)) {
              stopRaised = 1;
              DoOnStatus("NetStream.Play.Stop", "status", nullptr);
            }
          }
          break;
        }
        // The earlier message goes first, and at equal times the video does: audio at 1000 is
        // taken before video at 1001, but not before video at 1000.
        const bool takeAudio = audio && (!video || NotBeforeTime(video->getMsgTime(), audio->getMsgTime() + 1));
        KPMessage* next = takeAudio ? audio : video;
        if (takeAudio ? HasAudioStreamChanged(next) : HasVideoStreamChanged(next)) {
          streamChanged = 1;
          break;
        }
        subscribeTime = double(next->getMsgTime()) / 1000.0;
        // The message was only peeked at, so a refused one is still at the front for the next
        // tick.
        if (!SendExternalBufferingData(next)) break;
        KPMessage::DeleteKPMessage(queue.PopFrontForce(takeAudio ? kSlotAudio : kSlotVideo));
      }
    } else {
      KPMessage* audio = queue.Peek(kSlotAudio, 0);
      if (audio && HasAudioStreamChanged(audio)) {
        streamChanged = 1;
        return 0;
      }
      queue.CleanSoundState();
      if (queue.SoundFailed()) {
        // Nothing plays the sound: its messages go as they come due, so the stream still ends.
        for (int i = 0; i < 4096; ++i) {
          KPMessage* due = queue.PopFront(kSlotAudio, TInAvSmartQueue::kNone);
          if (!due) break;
          KPMessage::DeleteKPMessage(due);
        }
      }
      const int state = queue.SoundState();
      // Sound that is queued but has not started holds the pictures back, so that they do not run
      // ahead of it. The test below lets them through when the sound failed, the audio clock runs,
      // there is no decompressor yet or the stream is paused.
      const bool soundPending = (state & TInAvSmartQueue::kSoundAppended) && !(state & TInAvSmartQueue::kSoundStarted);
      if (queue.SoundFailed() || !soundPending || queue.AudioClockRunning() || !videoDecompressor || paused) {
        int32_t n = MaxVideoFramesToProcess();
        if (n < 1) n = 1;
        KPMessage* first = queue.Peek(kSlotVideo, 0);
        if (first && HasVideoStreamChanged(first)) {
          streamChanged = 1;
          return 0;
        }
        // The frame shown during a pause is taken whatever the clock says, and nothing is skipped
        // to reach it.
        const bool forced = paused && fileSocket && fileSocket->PausedFramePending();
        KPMessage* frame =
            forced ? queue.PopFrontForce(kSlotVideo) : queue.PopFront(kSlotVideo, TInAvSmartQueue::kNone);
        const uint32_t clock = queue.GetVideoClock();
        while (frame) {
          KPMessage* next = queue.Peek(kSlotVideo, 0);
          // A frame that starts another stream does not count as due, so catching up never crosses
          // a switch.
          const bool nextDue = next && NotBeforeTime(clock, next->getMsgTime()) && !HasVideoStreamChanged(next);
          if (!queue.Buffering() && !forced && !IsCriticalMessage(frame) && nextDue) {
            // A key frame already due makes the frames before it pointless.
            bool keyAhead = false;
            for (int k = 0; k < 1024; ++k) {
              KPMessage* m = queue.Peek(kSlotVideo, k);
              if (!m || !NotBeforeTime(clock, m->getMsgTime())) break;
              if (IsKeyFrame(m)) {
                keyAhead = true;
                break;
              }
            }
            if (keyAhead) {
              // With the clock at 1000 and frames at 900, 940 and a key frame at 980, the first
              // two are deleted undecoded, droppedFrames grows by 2 and the key frame is shown.
              KPMessage::DeleteKPMessage(frame);
              ++droppedFrames;
              frame = queue.PopFrontForce(kSlotVideo);
              continue;
            }
          }
          // Without a key frame ahead, late frames are decoded to keep up: with n at 3 and frames
          // due at 900, 920, 940 and 960, the first two are decoded and counted as dropped, 940 is
          // shown and 960 waits for the next tick.
          if (n <= 1 || !nextDue || forced) break;
          DecompressVideoMessage(frame, false, false);
          KPMessage::DeleteKPMessage(frame);
          ++droppedFrames;
          --n;
          frame = queue.PopFrontForce(kSlotVideo);
        }
        show = frame;
        if (!show) ShowDelayedPicture();
      }
    }
    SetSubscribeTime(queue.GetLastMsgTime());
    queue.DoOnstatus();
    if (mode != kModePlay) {
      // The frame has already left the queue, so it must be deleted here when the stream stops
      // playing.
      KPMessage::DeleteKPMessage(show);
      return 0;
    }
  }
  // A new buffer time is applied only after the queue work above, since it sets the smart queue up
  // anew and may move messages. The frame in show is already out of the queue and is not affected.
  if (pendingBufferTime) {
    SetBufferTimeMs(pendingBufferTime);
    pendingBufferTime = 0;
  }
  int decoded = 0;
  if (show) {
    frameShown = 1;
    SetSubscribeTime(show->getMsgTime());
    decoded = DecompressVideoMessage(show, true, false) ? 1 : 0;
    // While skipping to a seek's target, frames before frozenTime do not complete the paused
    // picture: with 5000, a frame at 4800 leaves it pending and one at 5040 ends it. The clock
    // then starts at the frame really shown.
    if (paused && fileSocket && fileSocket->PausedFramePending() &&
        (!skipToTarget || NotBeforeTime(show->getMsgTime(), frozenTime))) {
      queue.StartClockAt(show->getMsgTime());
      frozenTime = show->getMsgTime();
      fileSocket->SetPausedFramePending(false);
    }
    KPMessage::DeleteKPMessage(show);
  }
  if (ExternalBuffering()) {
    // The host shows the pictures: they count as it reaches them.
    hostFrames.CountInto(&fps, videoDecompressor ? videoDecompressor->GetVideoPosition() : 0, Now());
  } else {
    fps.CalculateCurrentFps(frameShown != 0, Now());
  }
  return decoded;
}

void TeleStreamPlayback::AppendNextFileMessages() {
  if (fileSocket) fileSocket->AppendNextMessage();
}

bool TeleStreamPlayback::IsRenderingByHWVDec(void* rectangle) {
  // Paused and ended streams answer false even though their decompressor may still exist.
  if (!videoDecompressor || paused || endNotified) return false;
  return videoDecompressor->IsUsedHWDecoder(rectangle) != 0;
}
