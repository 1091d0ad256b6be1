// A server stream whose buffer time is 0 plays through the live queue: every frame that came
// is due, the tick shows the last and decodes the ones before it without showing them, and
// the time they span is counted as live delay. Its sound goes to the smart queue, whose sound
// channel plays it as it comes. Changing the buffer time between 0 and a positive value moves
// the queued data and video messages across.
#include "core/stream/TeleStreamPlayback.h"

#include "core/display/SObject.h"
#include "core/display/VideoCodec.h"
#include "net/rtmp/KPMessage.h"

namespace {
// Data messages move first, then video, each in its order.
const int kMovedSlots[] = {kSlotData, kSlotVideo};
}  // namespace

void TeleStreamPlayback::ProcessDataMessage(KPMessage* message) {
  if (!message) return;
  liveQueue.Append(message);
  usingLiveQueue = 1;
}

void TeleStreamPlayback::ProcessVideoMessage(KPMessage* message) {
  if (!message) return;
  liveQueue.Append(message);
  usingLiveQueue = 1;
}

KPMessage* TeleStreamPlayback::TakeLiveFrame() {
  KPMessage* show = nullptr;
  for (int i = 0; i < kMaxLiveFramesPerTick; ++i) {
    KPMessage* frame = liveQueue.PopFirst(kSlotVideo);
    if (!frame) break;
    // A frame of another codec needs its own decompressor, set up as a new stream's.
    if (frame->getMsgLen() > 0 && frame->data && (frame->data[0] & 0x0F) != videoCodecByte) {
      videoCodecByte = frame->data[0] & 0x0F;
      SObject* object = GetSObject();
      if (CreateVideoDecompressor(frame, object)) {
        // Decoded here frame by frame, whatever the host would do with a buffered stream.
        KPMessage* audio = queue.Peek(kSlotAudio, 0);
        ConfigureDecompressor(audio && audio->data && audio->getMsgLen() > 0 ? audio->data[0] : 0, object, true);
      }
    }
    if (show) {
      const int32_t gap = int32_t(frame->getMsgTime() - show->getMsgTime());
      if (gap > 0) liveDelayAccumulator += uint32_t(gap);
      DecompressVideoMessage(show, false, true);
      KPMessage::DeleteKPMessage(show);
    }
    show = frame;
  }
  return show;
}

void TeleStreamPlayback::PlayLiveSound() {
  // The channel pulls only sound of the stream's recorded format: a new format is a new sound.
  KPMessage* audio = queue.Peek(kSlotAudio, 0);
  if (audio && HasAudioCodecChanged(audio)) {
    queue.ReleaseSound();
    audioCodecByte = audio->data[0];
  }
  queue.CleanSoundState();
  if (!queue.SoundFailed()) return;
  // Nothing plays the sound: its messages go, so that they do not pile up.
  while (KPMessage* dropped = queue.PopFrontForce(kSlotAudio)) KPMessage::DeleteKPMessage(dropped);
}

void TeleStreamPlayback::MoveQueuedMessages(uint32_t before, uint32_t after) {
  if (before == 0 && after != 0) {
    // Into the smart queue, data first; it takes them when the live queue was in use.
    if (usingLiveQueue) queue.Reopen();
    for (int slot : kMovedSlots) {
      while (KPMessage* message = liveQueue.PopFirst(slot)) queue.Append(message);
    }
    usingLiveQueue = 0;
  } else if (before != 0 && after == 0) {
    bool moved = false;
    for (int slot : kMovedSlots) {
      while (KPMessage* message = queue.PopFrontForce(slot)) {
        if (slot == kSlotVideo) liveQueue.KeyFrameDecoded();
        liveQueue.Append(message);
        moved = true;
      }
    }
    if (moved || (mode == kModePlay && FromServer())) usingLiveQueue = 1;
  }
}
