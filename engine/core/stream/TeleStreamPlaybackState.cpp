// The playback's life and controls: starting anew and stopping, seek and pause of a file,
// the host's pause, the clips that play the stream's sound and show its video, and the kept
// AAC configuration of a server stream.
#include "core/stream/TeleStreamPlayback.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/ScriptThread.h"
#include "core/display/SObject.h"
#include "core/display/VideoCodec.h"
#include "core/swf/SCharacter.h"
#include "media/FileSocket.h"
#include "media/PlatformSoundMix.h"
#include "media/SoundFormat.h"
#include "net/rtmp/KPMessage.h"

#include <android/log.h>

#include <cmath>

// Runs a stream's playback state from reset to release. Seek and Pause move the clock fields
// (seekTime, frozenTime, timeResetPending) together with the queues, file reader, decompressor and
// mixer, so a change to one usually needs the others. The host's pause goes through Pause too,
// with a flag remembering who paused. Audio clips sit in a small array and the video clip in
// videoThread, both linked back to the stream, and the shown video object holds its own counted
// reference to the decompressor. Video must therefore be detached before the decompressor is
// released.
TeleStreamPlayback::TeleStreamPlayback(CorePlayer* owner)
    : player(owner), allocator(owner ? owner->MainAllocator() : nullptr), queue(this) {
  queue.StreamBegin();
  ClearMetaData();
}

TeleStreamPlayback::~TeleStreamPlayback() = default;

// DetachVideo takes back the video object's reference only while that object's decompressor equals
// videoDecompressor. ReleaseDecompressor nulls that member, so running it first would leave the
// object holding the old decompressor.
void TeleStreamPlayback::ReleasePlayback() {
  DetachAllAudio();
  if (videoThread) DetachVideo(videoThread, true);
  ReleaseDecompressor();
  queue.ReleaseSound();
  queue.Clear(true);
  liveQueue.Clear();
}

void TeleStreamPlayback::ClearTrackers() {
  for (int i = 0; i < kTrackerCount; ++i) {
    // The video playback tracker keeps its contents through a stop; the others start empty.
    if (i == kTrackVideoPlayback) continue;
    trackers[i].Clear();
  }
  droppedFrames = 0;
}

void TeleStreamPlayback::ClearMetaData() {
  metadata = IVideoMetaDataStruct{};
  metadata.duration = -1;
  metadataSeen = 0;
}

void TeleStreamPlayback::InitSmartQueue(uint32_t ms, bool clear) {
  queue.SetBufferTime(ms);
  if (clear) {
    liveDelayAccumulator = 0;
    queue.Clear(true);
    if (mode == kModePlay) usingLiveQueue = 0;
  }
  if (mode == kModePublish) DropUnsentMedia();
}

void TeleStreamPlayback::ResetPlayback(bool closeQueue) {
  // Runs while mode still holds the mode being left: InitSmartQueue drops unsent media for a
  // publishing stream and leaves the live queue for a playing one. Setting kModeIdle earlier would
  // skip both.
  InitSmartQueue(bufferTime, true);
  queue.Clear(closeQueue);
  liveQueue.Clear();
  switchTime = 0;
  subscribeTime = 0;
  timeResetPending = 1;
  firstFrameMark = 0;
  endNotified = 0;
  stopRaised = 0;
  seekNotified = 0;
  mode = kModeIdle;
  hostPaused = 0;
  hostPausedIt = 0;
  ClearMetaData();
  audioCodecByte = kNoCodec;
  videoCodecByte = kNoCodec;
}

void TeleStreamPlayback::StopPlayback() {
  queue.ReleaseSound();
  paused = 0;
  fps = CurrentFps();
  // The attached video shows nothing from now on.
  if (videoThread) {
    SObject* object = GetSObject();
    if (object && object->video) {
      object->video->clear = 1;
      object->FreeCache();
      object->Modify();
    }
  }
  // The video lets go of the stream.
  if (videoThread) DetachVideo(videoThread, true);
  ReleaseDecompressor();
  ClearTrackers();
}

void TeleStreamPlayback::ReleaseDecompressor() {
  // The member is emptied before the reference is dropped, so nothing reached from DecRef can find
  // the old decompressor through this stream.
  VideoDecompressor* old = videoDecompressor;
  videoDecompressor = nullptr;
  externalFlags = 0;
  hostFrames.Clear();
  if (old) old->DecRef();
}

void TeleStreamPlayback::UpdateDataMessages() {
  queue.DataBound().Drops().Settle();
  liveQueue.DataBound().Drops().Settle();
  for (int i = 0; i < kMaxDataMessagesPerTick; ++i) {
    // The mode is read again before each message, so a message whose handling ends play also ends
    // the loop. The fixed limit keeps a long backlog from holding up one tick.
    if (mode != kModePlay || !UpdateDataMessage(false, 0)) break;
  }
}

// --- Status.

void TeleStreamPlayback::NoteStatus(const char* code) {
  // The queue's buffer events compare against these texts; keep the caller's static text.
  lastStatus = code;
}

void TeleStreamPlayback::HostStatus(const char* code) {
  if (player && player->Host()) player->Host()->FLVStatus(code);
}

// --- Seek and pause of a file.

void TeleStreamPlayback::Seek(double target) {
  // One seek at a time: seekNotified, set below, turns further seeks away until it is cleared, as
  // ResetPlayback does.
  if (mode != kModePlay || !fileSocket || seekNotified) return;
  if (std::isnan(target) || std::isinf(target) || target < 0) return;
  // The target is in milliseconds and rounds to the nearest: 1500.4 gives 1500, 1500.5 gives 1501.
  // Anything above 2147483647 is held there, so the conversion cannot overflow.
  const double rounded = std::floor(target + 0.5);
  const uint32_t ms = rounded > 2147483647.0 ? 2147483647u : uint32_t(rounded);
  // getTime is in seconds, so 12.5 becomes 12500. The position is taken before the queues and
  // seekTime change, because SeekRefused returns to it.
  const double standing = getTime() * 1000.0;
  seekOrigin = standing > 0 && standing < 2147483647.0 ? uint32_t(standing) : 0;
  firstFrameMark = 0;
  if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandSeek, ms);
  hostFrames.Clear();
  queue.Clear(false);
  liveQueue.Clear();
  fileSocket->Clear();
  seekTime = ms;
  // Resuming restarts the clock at frozenTime, so a seek made while paused has to move it, or play
  // would go on from the old position.
  if (paused) frozenTime = ms;
  timeResetPending = 1;
  seekNotified = 1;
  fileSocket->RequestSeek();
  fileSocket->SetPausedFramePending(true);
  endNotified = 0;
  stopRaised = 0;
  firstFrameMark = 1;
}

void TeleStreamPlayback::SeekRefused() {
  seekTime = seekOrigin;
  if (paused) frozenTime = seekOrigin;
  // A host decoder that was told of the target starts again where the stream goes on.
  if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandSeek, seekOrigin);
  hostFrames.Clear();
}

// A negative flag toggles, 0 resumes and a positive one pauses. Asking for the state already held
// skips both branches but still sets firstFrameMark and clears endNotified.
void TeleStreamPlayback::Pause(int flag) {
  if (mode != kModePlay) return;
  const bool pause = flag < 0 ? !paused : flag != 0;
  CoreSoundMix* mixer = Mixer();
  if (pause && !paused) {
    if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandPause, 0);
    // Seconds to milliseconds: a subscribeTime of 12.5 freezes the clock at 12500, which is where
    // the resume branch starts it again.
    frozenTime = uint32_t(subscribeTime * 1000.0);
    HostStatus("NetStream.Play.Pause");
    if (mixer && queue.Channel()) mixer->PauseSound(queue.Channel());
    if (fileSocket) fileSocket->SetPausedFramePending(true);
    __android_log_print(ANDROID_LOG_DEBUG, "TS", "\nVideoPaused");
  } else if (!pause && paused) {
    if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandResume, 0);
    HostStatus("NetStream.Play.Resume");
    // While the queue is still buffering the clock is not started here.
    if (!queue.Buffering()) queue.StartClockAt(frozenTime);
    // Running again before the mixer resumes: reopening the device pulls sound at once, and
    // a stream still marked paused would hand it silence and lose its place in the sound.
    paused = 0;
    if (mixer) mixer->ResumeDeviceSound(MixPlayer());
    if (queue.Channel()) queue.Channel()->paused = 0;
    __android_log_print(ANDROID_LOG_DEBUG, "TS", "\nVideoResumed");
  }
  paused = pause ? 1 : 0;
  firstFrameMark = 1;
  endNotified = 0;
}

void TeleStreamPlayback::PauseOrResume(bool pause) {
  if (mode == kModeIdle) return;
  if (fileSocket && httpDownload) return;
  // A repeated host pause must stop here. The first one left paused at 1, so a second would set
  // hostPausedIt to 0 and the host's resume would no longer wake the stream.
  if (pause == (hostPaused != 0)) return;
  hostPaused = pause ? 1 : 0;
  __android_log_print(ANDROID_LOG_DEBUG, "TS", "PauseOrResume");
  __android_log_print(ANDROID_LOG_DEBUG, "TS", "TeleStream::PauseOrResume - DispatchProc");
  // A stream the script paused stays paused through the host's pause and resume: only a
  // stream the host paused is resumed by it.
  if (pause) {
    hostPausedIt = paused ? 0 : 1;
    if (hostPausedIt) Pause(1);
  } else if (hostPausedIt) {
    hostPausedIt = 0;
    Pause(0);
  }
}

// --- Consumers.

void TeleStreamPlayback::AddThread(ScriptThread* thread, AudioConsumerThreadList** slot) {
  if (!thread) return;
  for (int i = 0; i < audioConsumerCount; ++i) {
    // A clip is listed once; adding it again keeps its first slot and its place.
    if (audioConsumers[i].thread == thread) return;
  }
  if (audioConsumerCount == kMaxAudioConsumers) {
    // No room: the clip stays unattached.
    if (slot && *slot == this) *slot = nullptr;
    return;
  }
  // New consumers go first.
  for (int i = audioConsumerCount; i > 0; --i) audioConsumers[i] = audioConsumers[i - 1];
  audioConsumers[0] = AudioConsumer{thread, slot};
  ++audioConsumerCount;
}

void TeleStreamPlayback::DeleteThread(ScriptThread* thread) {
  for (int i = 0; i < audioConsumerCount; ++i) {
    if (audioConsumers[i].thread != thread) continue;
    // Copied out first, since closing the gap overwrites this entry. The slot is emptied only if
    // it still points here, so a clip that has moved to another stream keeps its new link.
    AudioConsumerThreadList** slot = audioConsumers[i].slot;
    for (int k = i; k + 1 < audioConsumerCount; ++k) audioConsumers[k] = audioConsumers[k + 1];
    --audioConsumerCount;
    if (slot && *slot == this) *slot = nullptr;
    return;
  }
}

void TeleStreamPlayback::DetachAllAudio() {
  // Going from the last entry down, each removal leaves the lower indexes valid and shifts
  // nothing.
  for (int i = audioConsumerCount - 1; i >= 0; --i) DeleteThread(audioConsumers[i].thread);
}

void TeleStreamPlayback::AddVideoThread(ScriptThread* thread) {
  if (!thread || thread == videoThread) return;
  if (videoThread) DetachVideo(videoThread, true);
  // A clip shows one stream at a time: its former stream detaches it first, taking its
  // decompressor back from the video object.
  if (thread->videoSource && thread->videoSource != this) thread->videoSource->DeleteVideoThread(thread);
  // Set before GetSObject is called, which finds the object through videoThread.
  videoThread = thread;
  thread->videoSource = this;
  SObject* object = GetSObject();
  if (object && object->video && videoDecompressor && object->video->decompressor != videoDecompressor) {
    if (object->video->decompressor) object->video->decompressor->DecRef();
    // This reference belongs to the video object; DetachVideo gives it back.
    videoDecompressor->AddRef();
    object->video->decompressor = videoDecompressor;
  }
}

// With touchObject false only the links between clip and stream are cut, and the display object is
// neither read nor changed. A thread other than the attached one is ignored.
void TeleStreamPlayback::DetachVideo(ScriptThread* thread, bool touchObject) {
  if (!thread || thread != videoThread) return;
  if (touchObject) {
    SObject* object = GetSObject();
    if (object && object->video && object->video->decompressor) {
      VideoDecompressor* held = object->video->decompressor;
      // Only this stream's decompressor is taken away; one set by another stream stays with the
      // object.
      if (held == videoDecompressor) {
        object->FreeCache();
        object->video->decompressor = nullptr;
        held->DecRef();
      }
    }
  }
  if (thread->videoSource == this) thread->videoSource = nullptr;
  videoThread = nullptr;
}

void TeleStreamPlayback::DeleteVideoThread(ScriptThread* thread) { DetachVideo(thread, true); }
void TeleStreamPlayback::ForgetVideoThread(ScriptThread* thread) { DetachVideo(thread, false); }

// Null unless the attached clip's root object is a video stream character, so callers check the
// result before using it.
SObject* TeleStreamPlayback::GetSObject() {
  SObject* object = videoThread ? videoThread->rootObject : nullptr;
  return object && object->character && object->character->kind == kCharacterVideoStream ? object : nullptr;
}

// --- AAC configuration of a server stream.

void TeleStreamPlayback::KeepAacConfig(KPMessage* audio) {
  if (!audio || !audio->data || audio->getMsgLen() < 2 ||
      sound_format::TagCoding(audio->data[0]) != sound_format::kCodingAac) {
    return;
  }
  // In FLV audio data the second byte of an AAC message is 0 for the decoder configuration and 1
  // for sound frames; only the former is kept.
  if (audio->data[1] != 0) return;
  // Cloned before the old one is freed, so a failed allocation leaves the previous configuration
  // in place.
  KPMessage* copy = audio->clone(Heap());
  if (!copy) return;
  FreeAacConfig();
  aacConfig = copy;
}

void TeleStreamPlayback::FreeAacConfig() {
  KPMessage::DeleteKPMessage(aacConfig);
  aacConfig = nullptr;
}

void TeleStreamPlayback::HandAacConfig(uint32_t firstAudioTime, uint32_t streamId) {
  if (!aacConfig) return;
  // A copy goes to the queue and the kept message stays for a later decompressor. The copy takes
  // the first frame's time and stream id, so it fits directly in front of that frame.
  KPMessage* copy = aacConfig->clone(Heap());
  if (!copy) return;
  copy->setMsgTime(firstAudioTime);
  copy->setStreamID(streamId);
  queue.Prepend(copy);
}
