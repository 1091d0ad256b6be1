#include "media/PlaybackQueue.h"

#include "foundation/Allocator.h"
#include "media/PlaybackStreamOwner.h"
#include "media/SoundFormat.h"
#include "media/StreamStatistics.h"
#include "media/VideoDecompressor.h"
#include "net/rtmp/KPMessage.h"
#include "public/ZI_Fncs.h"

#include <cstring>

namespace {

constexpr uint32_t kNone = TInAvSmartQueue::kNone;
// Video frame types of the first payload byte's high nibble.
constexpr uint8_t kFrameKey = 1;
constexpr uint8_t kFrameDisposable = 3;
constexpr uint8_t kFrameInfo = 5;
constexpr uint8_t kCodecAvc = 7;

uint8_t FrameType(const KPMessage* m) { return m->getMsgLen() > 0 && m->data ? uint8_t(m->data[0] >> 4) : 0; }

// An H.264 sequence header or end of sequence: the decoder must see it whatever its time.
bool IsCriticalMessage(const KPMessage* m) {
  if (m->getMsgLen() < 2 || !m->data || (m->data[0] & 0x0F) != kCodecAvc) return false;
  return m->data[1] == 0 || m->data[1] == 2;
}

// Time b is at or after time a on the wrapping 32-bit clock.
bool NotBefore(uint32_t b, uint32_t a) { return int32_t(b - a) >= 0; }

void LinkLast(KPMessage** first, KPMessage** last, int slot, KPMessage* m) {
  m->next = nullptr;
  if (last[slot]) {
    last[slot]->next = m;
  } else {
    first[slot] = m;
  }
  last[slot] = m;
}

KPMessage* UnlinkFirst(KPMessage** first, KPMessage** last, int slot) {
  KPMessage* m = first[slot];
  if (!m) return nullptr;
  first[slot] = m->next;
  if (!first[slot]) last[slot] = nullptr;
  m->next = nullptr;
  return m;
}

// The earliest first and latest last message time over the slots from..to; false when they
// are all empty.
bool TimeRange(KPMessage* const* first, KPMessage* const* last, int from, int to, uint32_t* earliest,
               uint32_t* latest) {
  bool any = false;
  for (int s = from; s <= to; ++s) {
    // A slot's decoder configuration counts no time until media follows it (see Append).
    const KPMessage* head = first[s];
    if (head && IsDecoderConfig(head)) head = head->next;
    if (!head) continue;
    const uint32_t a = head->getMsgTime();
    const uint32_t b = last[s]->getMsgTime();
    if (!any || !NotBefore(a, *earliest)) *earliest = a;
    if (!any || NotBefore(b, *latest)) *latest = b;
    any = true;
  }
  return any;
}

uint32_t SpanOf(KPMessage* const* first, KPMessage* const* last, int slot) {
  uint32_t earliest = 0;
  uint32_t latest = 0;
  const int from = slot == kSlotAll ? 0 : slot;
  const int to = slot == kSlotAll ? 3 : slot;
  if (!TimeRange(first, last, from, to, &earliest, &latest)) return 0;
  const uint32_t span = latest - earliest;
  return span == 0 || int32_t(span) < 0 ? 1 : span;
}

uint32_t BytesOf(KPMessage* const* first, int slot) {
  uint32_t total = 0;
  const int from = slot == kSlotAll ? 0 : slot;
  const int to = slot == kSlotAll ? 3 : slot;
  for (int s = from; s <= to; ++s) {
    for (const KPMessage* m = first[s]; m; m = m->next) total += m->getMsgLen();
  }
  return total;
}

void DeleteList(KPMessage* m) {
  while (m) {
    KPMessage* next = m->next;
    KPMessage::DeleteKPMessage(m);
    m = next;
  }
}

bool ValidSlot(int slot) { return slot >= 0 && slot < 4; }

// The samples an audio message holds: an MP3 payload's own count when its frames were
// found, else the block size of its format. (The message's property for PCM and ADPCM is
// the sample rate, not a count.)
uint32_t MessageSamples(KPMessage* m) {
  const uint32_t length = m->getMsgLen() < m->capacity ? m->getMsgLen() : m->capacity;
  if (length == 0 || !m->data) return 0;
  if (m->audioSamples == 0) m->UpdateAudioProperties();
  if (m->audioValid && m->audioSamples > 0) return m->audioSamples;
  CSound record;
  return TInAvSmartQueue::DoSetFormat(&record, m->data[0], int32_t(length) - 1, true);
}

}  // namespace

bool IsDecoderConfig(const KPMessage* m) {
  if (m->getMsgLen() < 2 || !m->data || m->data[1] != 0) return false;
  if (m->getMsgSlot() == kSlotVideo) return (m->data[0] & 0x0F) == kCodecAvc;
  return m->getMsgSlot() == kSlotAudio && sound_format::TagCoding(m->data[0]) == sound_format::kCodingAac;
}

bool QueuedDataBound::Admit(const KPMessage* m) {
  const uint32_t length = m->getMsgLen();
  if (messages > 0 && (messages >= kMaxMessages || bytes + length > kMaxBytes)) {
    drops.Count();
    return false;
  }
  ++messages;
  bytes += length;
  return true;
}

void QueuedDataBound::Taken(const KPMessage* m) {
  if (messages > 0) --messages;
  const uint32_t length = m->getMsgLen();
  bytes = messages == 0 || length > bytes ? 0 : bytes - length;
}

TInAvSmartQueue::TInAvSmartQueue(PlaybackStreamOwner* streamOwner) : owner(streamOwner) {
  lastStatusTime = owner->Now();
  Clear(true);
}

TInAvSmartQueue::~TInAvSmartQueue() {
  if (savedDecompressor) owner->DestroySoundDecompressor(savedDecompressor);
  savedDecompressor = nullptr;
  Clear(false);
}

int TInAvSmartQueue::RateShift() const { return sound_format::Shift(sound.format); }

void TInAvSmartQueue::FeedEstimator(uint32_t time) {
  // The sum holds the intervals between the first nine frame times. (Seeding it with the
  // first time, as a sum of times would, is right only for a stream that starts at 0.)
  if (frameEstimator.count > 0) frameEstimator.sum += time - frameEstimator.last;
  frameEstimator.last = time;
  ++frameEstimator.count;
  if (frameEstimator.count != 9) return;
  uint32_t interval = frameEstimator.sum / 8 * 2 / 3;
  if (interval < 30) interval = 30;
  if (owner->PlayerFrameInterval() > interval) owner->UpdateFrameInterval(interval);
}

void TInAvSmartQueue::Append(KPMessage* m) {
  if (!m) return;
  if (closed || bufferTime == 0) {
    KPMessage::DeleteKPMessage(m);
    return;
  }
  const int slot = m->getMsgSlot();
  const uint32_t now = owner->Now();
  if (slot == kSlotAudio) {
    if (m->getMsgLen() == 0 || !m->data || !sound_format::IsValidFormat(m->data[0])) {
      KPMessage::DeleteKPMessage(m);
      return;
    }
    lastAudioArrival = now;
  } else if (slot == kSlotVideo) {
    if (frameEstimator.count <= 8) FeedEstimator(m->getMsgTime());
    if (m->getMsgLen() > 0 && waitKeyframe) {
      if (FrameType(m) != kFrameKey) {
        KPMessage::DeleteKPMessage(m);
        return;
      }
      waitKeyframe = 0;
    }
  } else {
    if (slot == kSlotData && !dataBound.Admit(m)) {
      KPMessage::DeleteKPMessage(m);
      return;
    }
    if (owner->ReadTransactionTime(m)) buffering = 1;
  }
  // A decoder configuration takes the time of the media that follows it: the stream clock, which
  // starts at the first message of a slot, then starts at the media's time and not at 0, and
  // ns.time and the pictures follow the stream's own times.
  KPMessage* before = last[slot];
  if (before && (slot == kSlotAudio || slot == kSlotVideo) && IsDecoderConfig(before) && !IsDecoderConfig(m) &&
      !NotBefore(before->getMsgTime(), m->getMsgTime())) {
    before->setMsgTime(m->getMsgTime());
  }
  LinkLast(first, last, slot, m);
  if (buffering && GetLength(kSlotAll) >= bufferTime) {
    buffering = 0;
    if (!owner->SkipToTarget()) {
      if (fullTime == kNone) {
        fullTime = now;
      } else if (emptyTime != kNone && NotBefore(emptyTime, fullTime)) {
        // Full, empty and full again before one status pass: the last word must be "Full".
        refilled = 1;
      }
    }
  }
  if (slot == kSlotAudio) {
    queuedSamples += MessageSamples(m);
    if (soundState == kSoundNone) {
      soundState = kSoundAppended;
      startSoundPending = 1;
    }
  }
}

void TInAvSmartQueue::Prepend(KPMessage* m) {
  if (!m) return;
  if (closed) {
    KPMessage::DeleteKPMessage(m);
    return;
  }
  const int slot = m->getMsgSlot();
  if (slot == kSlotData && !dataBound.Admit(m)) {
    KPMessage::DeleteKPMessage(m);
    return;
  }
  m->next = first[slot];
  first[slot] = m;
  if (!last[slot]) last[slot] = m;
}

KPMessage* TInAvSmartQueue::Unlink(int slot) {
  KPMessage* m = UnlinkFirst(first, last, slot);
  if (m && slot == kSlotData) dataBound.Taken(m);
  return m;
}

uint32_t TInAvSmartQueue::HeldAudioMs() {
  const uint32_t consumed = channel ? owner->ConsumedSamples(channel) : 0;
  const uint32_t held = fedSamples > consumed ? fedSamples - consumed : 0;
  return uint32_t((uint64_t(held) << RateShift()) * 10 / 441);
}

KPMessage* TInAvSmartQueue::PopFront(int slot, uint32_t now) {
  if (!ValidSlot(slot)) return nullptr;
  if (slot == kSlotCommand) {
    KPMessage* m = first[kSlotCommand];
    if (m && NotBefore(GetStreamTime(), m->getMsgTime())) return Unlink(kSlotCommand);
    return nullptr;
  }
  if (bufferTime == 0) return nullptr;
  if (buffering && firstFramePending) {
    if (slot == kSlotVideo) {
      KPMessage* m = Unlink(kSlotVideo);
      if (m) {
        if (FrameType(m) != kFrameInfo && !IsCriticalMessage(m)) firstFramePending = 0;
        lastPopTime = m->getMsgTime();
        return m;
      }
    } else {
      KPMessage* head = first[slot] ? first[slot] : first[kSlotAudio];
      if (head) lastPopTime = head->getMsgTime();
    }
  } else if (!buffering) {
    firstFramePending = 0;
  }
  if (buffering && !dry && !(slot == kSlotData && !first[kSlotVideo])) return nullptr;
  uint32_t clock = now != kNone ? now : slot == kSlotVideo ? GetVideoClock() : GetStreamTimeForPop();
  KPMessage* popped = nullptr;
  if (slot == kSlotVideo) {
    if (first[kSlotVideo] && clockWallStart == kNone) {
      // The frames between a seek's key frame and its target wait for the target: the clock
      // starts there once the reader reaches it, with the sound, which starts there too.
      // Started at the key frame, it would show them in motion while the sound goes on from
      // the target. (A stream that ends before it shows what it has.)
      if (owner->SkipToTarget() && now == kNone && !dry) return nullptr;
      StartClockAt(first[kSlotVideo]->getMsgTime());
      if (now == kNone) clock = GetVideoClock();
    }
    while (first[kSlotVideo] && NotBefore(clock, first[kSlotVideo]->getMsgTime())) {
      KPMessage* m = Unlink(kSlotVideo);
      KPMessage* next = first[kSlotVideo];
      if (FrameType(m) == kFrameDisposable && next && NotBefore(clock, next->getMsgTime())) {
        KPMessage::DeleteKPMessage(m);
        continue;
      }
      popped = m;
      break;
    }
    if (!popped) {
      if (now != kNone && int32_t(now) >= 0) lastPopTime = now;
      return nullptr;
    }
  } else if (slot == kSlotData) {
    if (!first[kSlotData]) return nullptr;
    if (clockWallStart == kNone) {
      StartClockAt(first[kSlotData]->getMsgTime());
      if (now == kNone) clock = GetStreamTimeForPop();
    }
    if (!NotBefore(clock, first[kSlotData]->getMsgTime())) return nullptr;
    popped = Unlink(kSlotData);
  } else {
    if (!first[kSlotAudio]) return nullptr;
    if (audioGap && !NotBefore(clock + HeldAudioMs(), first[kSlotAudio]->getMsgTime())) return nullptr;
    popped = Unlink(kSlotAudio);
  }
  if (!first[0] && !first[1] && !first[2] && !first[3]) {
    RestartBuffering(false);
    if (!channel) clockWallStart = kNone;
  }
  lastPopTime = popped->getMsgTime();
  return popped;
}

KPMessage* TInAvSmartQueue::PopFrontForce(int slot) { return ValidSlot(slot) ? Unlink(slot) : nullptr; }

KPMessage* TInAvSmartQueue::Peek(int slot, int n) const {
  if (!ValidSlot(slot) || n < 0) return nullptr;
  KPMessage* m = first[slot];
  while (m && n-- > 0) m = m->next;
  return m;
}

uint32_t TInAvSmartQueue::GetLength(int slot) const {
  if (slot != kSlotAll && !ValidSlot(slot)) return 0;
  return SpanOf(first, last, slot);
}

uint32_t TInAvSmartQueue::GetBufferByteLength(int slot) const {
  if (slot != kSlotAll && !ValidSlot(slot)) return 0;
  return BytesOf(first, slot);
}

uint32_t TInAvSmartQueue::GetAudioVideoBitrate() const {
  uint32_t earliest = 0;
  uint32_t latest = 0;
  if (!TimeRange(first, last, kSlotAudio, kSlotVideo, &earliest, &latest)) return 0;
  const uint32_t span = latest - earliest;
  if (int32_t(span) <= 250) return 0;
  const uint64_t bytes = uint64_t(BytesOf(first, kSlotAudio)) + BytesOf(first, kSlotVideo);
  return uint32_t(bytes * 8 / span);
}

uint32_t TInAvSmartQueue::GetLastMsgTime() {
  const uint32_t t = lastPopTime;
  lastPopTime = kNone;
  return t;
}

void TInAvSmartQueue::SetStreamToDry() {
  if (!dry) flushPending = 1;
  dry = 1;
}

void TInAvSmartQueue::RestartBuffering(bool keepWhenDry) {
  if (buffering || (dry && keepWhenDry)) return;
  if (emptyTime == kNone && !owner->SkipToTarget()) emptyTime = owner->Now();
  buffering = 1;
}

void TInAvSmartQueue::StreamBegin() {
  if (!owner->ExternalBuffering()) {
    Clear(false);
    return;
  }
  closed = 0;
  dry = 0;
  if (owner->SeekPendingMark()) {
    if (VideoDecompressor* d = owner->Decompressor())
      d->DispatchCommand(VideoDecompressor::kCommandSeek, owner->SeekTime());
    owner->ClearSeekPendingMark();
  }
}

void TInAvSmartQueue::DeleteSlot(int slot) {
  DeleteList(first[slot]);
  first[slot] = last[slot] = nullptr;
  if (slot == kSlotData) dataBound.Reset();
}

void TInAvSmartQueue::Clear(bool close) {
  ReleaseSound();
  sound = CSound();
  samplesPerBlock = 0;
  frameEstimator = {0, 0, 0};
  queuedSamples = 0;
  samplesNeeded = 0;
  fedSamples = 0;
  owner->LockAudioCallback();
  DeleteList(playedMessages);
  playedMessages = nullptr;
  KPMessage::DeleteKPMessage(playingMessage);
  playingMessage = nullptr;
  owner->UnlockAudioCallback();
  for (int s = 0; s < 4; ++s) DeleteSlot(s);
  closed = close ? 1 : 0;
  buffering = 1;
  firstFramePending = 1;
  waitKeyframe = 1;
  dry = 0;
  flushPending = 0;
  audioGap = 0;
  startSoundPending = 0;
  refilled = 0;
  soundState = kSoundNone;
  soundFailed = 0;
  blockMs = 0;
  emptyTime = fullTime = clockWallStart = clockStreamBase = lastPopTime = audioBaseTime = kNone;
  lockedAt = kNone;
  owner->SetFirstFrameMark();
  if (VideoDecompressor* d = owner->Decompressor()) d->FlushAfterSeek();
}

void TInAvSmartQueue::DoOnstatus() {
  const uint32_t now = owner->Now();
  if (now - lastStatusTime < kStatusIntervalMs) return;
  lastStatusTime = now;
  const uint32_t empty = emptyTime;
  const uint32_t full = fullTime;
  const bool flush = flushPending != 0;
  const bool fullAgain = refilled != 0;
  emptyTime = fullTime = kNone;
  flushPending = 0;
  refilled = 0;
  auto raise = [this](const char* code, bool mayRepeat) {
    const char* lastCode = owner->LastStatus();
    if (!mayRepeat && lastCode && std::strcmp(lastCode, code) == 0) return;
    owner->DoOnStatus(code, "status", nullptr);
  };
  static const char kEmpty[] = "NetStream.Buffer.Empty";
  static const char kFull[] = "NetStream.Buffer.Full";
  if (empty != kNone && full != kNone && !NotBefore(empty, full)) raise(kEmpty, false);
  if (full != kNone) raise(kFull, false);
  if (empty != kNone && (full == kNone || NotBefore(empty, full))) raise(kEmpty, false);
  if (fullAgain && !buffering) raise(kFull, false);
  if (flush) raise("NetStream.Buffer.Flush", true);
}

void TInAvSmartQueue::StartClockAt(uint32_t streamTime) {
  clockWallStart = owner->Now();
  clockStreamBase = streamTime;
  lockedAt = kNone;
}

namespace {

// The video clock follows the stream clock when the two part by this much on average (the
// player's clock and the sound device's drift apart), or by the second at once (a seek, a gap,
// the sound's start).
constexpr int32_t kVideoClockDriftMs = 25;
constexpr int32_t kVideoClockResyncMs = 200;

}  // namespace

// The stream clock moves in steps: the sound's position by whole output buffers, noticed at the
// tick after they played, and the player's clock is read at ticks that come early or late.
// Video frames shown by it at the stage's own rate repeat one frame and pass over the next
// whenever a step lands near a frame's time. So the video clock runs on the player's clock from
// the moment it locks on the stream clock and follows the stream clock only when the two part
// (see above). When it locks, it is set up to a stage frame ahead of the stream clock so that
// the frames fall due halfway between two of the stage's frames: which frame a stage frame shows
// does not depend on how early or late its tick came. (The video is then at most a stage frame
// ahead of the sound, well within what the eye takes for together.) The video clock is
// read at the time the tick's picture stands for, so a late tick shows the frame due when its
// stage frame was due.
uint32_t TInAvSmartQueue::GetVideoClock() {
  const uint32_t raw = GetStreamTime();
  const uint32_t stageFrame = owner->StageFrameTime();
  const bool running = clockWallStart != kNone || (audioBaseTime != kNone && channel);
  if (stageFrame == kNone || owner->IsPaused() || !running) {
    lockedAt = kNone;
    return raw;
  }
  const uint32_t now = owner->ShowTime();
  if (lockedAt != kNone) {
    const uint32_t steady = lockedClock + (now - lockedAt);
    const int32_t lead = int32_t(raw + uint32_t(lockShift) - steady);
    if (lead > -kVideoClockResyncMs && lead < kVideoClockResyncMs) {
      if (now != lockedAt) {
        // The mean is kept in sixteenths of a millisecond.
        meanLead += lead - meanLead / 16;
        lockedClock = steady;
        lockedAt = now;
        const int32_t mean = meanLead / 16;
        if (mean > kVideoClockDriftMs || mean < -kVideoClockDriftMs) {
          lockedClock += uint32_t(mean);
          meanLead = 0;
        }
      }
      return lockedClock;
    }
  }
  lockShift = 0;
  const uint32_t interval = owner->PlayerFrameInterval();
  if (first[kSlotVideo] && interval > 1) {
    uint32_t sinceFrame = (now - stageFrame) & 0x7FFFFFFFu;
    if (sinceFrame > 4 * interval) sinceFrame = 0;
    const int64_t ahead = int32_t(first[kSlotVideo]->getMsgTime() - (raw - sinceFrame));
    const int64_t phase = (ahead % interval + interval) % interval;
    // Ahead only: a frame due now is never put off (a pause may follow at once).
    lockShift = int32_t((phase + interval - interval / 2) % interval);
  }
  lockedClock = raw + uint32_t(lockShift);
  lockedAt = now;
  meanLead = 0;
  return lockedClock;
}

uint32_t TInAvSmartQueue::GetStreamTime() {
  if (owner->IsPaused()) return owner->FrozenTime();
  const uint32_t now = owner->Now();
  if (audioBaseTime != kNone && channel) {
    const uint32_t consumed = owner->ConsumedSamples(channel);
    const uint32_t base = audioBaseTime + blockMs + uint32_t((uint64_t(consumed) << RateShift()) * 10 / 441);
    const bool playing = owner->SoundPlaying(channel);
    const uint32_t mixed = playing ? uint32_t(uint64_t(uint32_t(owner->BufferedSamples(channel))) * 30 / 882) : 0;
    // The mixer keeps its fill times in 31 bits: the difference is taken in as many, or a
    // player's clock past 2^31 ms (some 25 days) would put the dry stream's end far off.
    const uint32_t elapsed = (now - (consumed ? owner->LastFillTime(channel) : audioWallStart)) & 0x7FFFFFFFu;
    if (dry && (mixed == 0 || !playing) && clockWallStart != kNone) return base + mixed + elapsed;
    return base + mixed + (elapsed < mixed ? elapsed : mixed);
  }
  if (clockWallStart != kNone) return clockStreamBase + (now - clockWallStart);
  return owner->SkipToTarget() ? owner->SeekTime() : 0;
}

uint32_t TInAvSmartQueue::DoSetFormat(CSound* s, uint8_t formatByte, int32_t dataLength, bool reset) {
  static constexpr int32_t kRates[4] = {5512, 11025, 22050, 44100};
  if (reset) {
    *s = CSound();
    s->format = formatByte;
  }
  const int shift = sound_format::kRateShiftTable[(formatByte >> 2) & 3];
  const uint32_t channels = (formatByte & 1) ? 2 : 1;
  const uint32_t bytesPerSample = (formatByte & 2) ? 2 : 1;
  uint32_t perBlock = 1024;
  switch (sound_format::TagCoding(formatByte)) {
    case sound_format::kCodingNative:
    case sound_format::kCodingLittleEndian:
      perBlock = dataLength <= 0 ? 1024u >> shift : uint32_t(dataLength) / (channels * bytesPerSample);
      break;
    case sound_format::kCodingAdpcm:
      perBlock = 2048u >> shift;
      break;
    case sound_format::kCodingMp3:
      perBlock = 1152;
      break;
    case sound_format::kCodingAac: {
      const int code = (formatByte >> 2) & 3;
      perBlock = 1024;
      s->nativeRate = code == 3 ? 44100 : kRates[code];
      break;
    }
    default:
      break;
  }
  s->sampleCount = perBlock;
  return perBlock;
}

void TInAvSmartQueue::StartSound() {
  if (soundFailed) return;
  const uint32_t now = owner->Now();
  if (!channel) {
    CSoundChannel* made = AllocatorNew<CSoundChannel>(owner->Heap(), owner->MixPlayer());
    if (!made) {
      // Without a channel the stream stays silent; its audio is not kept for nothing.
      soundFailed = 1;
      soundState = kSoundNone;
      DeleteSlot(kSlotAudio);
      queuedSamples = 0;
      return;
    }
    channel = made;
    decoderFresh = 1;
    channel->AddRef();
    channel->sound = &sound;
    channel->pull = &TInAvSmartQueue::AudioProc;
    channel->queue = this;
    if (savedDecompressor) {
      channel->decompressor = savedDecompressor;
      savedDecompressor = nullptr;
    }
    for (KPMessage* m = first[kSlotAudio]; m; m = m->next) {
      if (MessageSamples(m) == 0) continue;
      if (!sound.data) sound.format = m->data[0];
      samplesNeeded = uint32_t(owner->NumTotalSamples(channel, 44100 >> sound_format::Shift(m->data[0])));
      break;
    }
    soundState = kSoundChannelMade;
  }
  if (soundState == kSoundChannelMade) {
    if (queuedSamples < samplesNeeded && now - lastAudioArrival <= kSoundWaitMs) return;
    if (!sound.data && owner->ReadsMP4() && first[kSlotAudio]) {
      PullAudio(channel);
      return;
    }
  }
  if (soundState == kSoundStarted) return;
  soundState = kSoundStarted;
  if (owner->AddSound(channel) != 1) {
    ReleaseSound();
    soundFailed = 1;
    DeleteSlot(kSlotAudio);
    queuedSamples = 0;
  }
}

void TInAvSmartQueue::CleanSoundState() {
  owner->LockAudioCallback();
  DeleteOldSoundMsg();
  owner->UnlockAudioCallback();
  if ((soundState == kSoundAppended || soundState == kSoundChannelMade) && !(buffering && !dry)) StartSound();
}

void TInAvSmartQueue::ReleaseSound() {
  if (!channel) return;
  CSoundChannel* c = channel;
  channel = nullptr;
  c->pull = nullptr;
  c->queue = nullptr;
  owner->ReleaseChannel(c);
}

void TInAvSmartQueue::QueueSoundMessageForDelete(KPMessage* m) {
  if (playingMessage) {
    playingMessage->next = playedMessages;
    playedMessages = playingMessage;
  }
  playingMessage = m;
  const uint32_t samples = MessageSamples(m);
  queuedSamples = queuedSamples > samples ? queuedSamples - samples : 0;
}

void TInAvSmartQueue::DeleteOldSoundMsg() {
  DeleteList(playedMessages);
  playedMessages = nullptr;
}

int TInAvSmartQueue::AudioProc(CSoundChannel* c, int argument) {
  (void)argument;
  auto* queue = c ? static_cast<TInAvSmartQueue*>(c->queue) : nullptr;
  if (!queue || queue->channel != c) return 0;
  return queue->PullAudio(c);
}

int TInAvSmartQueue::PullAudio(CSoundChannel* c) {
  // The record's sample count is its samples per block; the channel's available count is
  // the block handed over now (0: none, the mixer then plays one block of silence).
  const int shift = RateShift();
  c->available = 0;
  if (owner->IsPaused() && owner->ReadsFile()) {
    if (int32_t(sound.sampleCount) < 1) sound.sampleCount = 2205u >> shift;
    return 0;
  }
  if (first[kSlotAudio] && owner->HasAudioStreamChanged(first[kSlotAudio])) {
    owner->SetAudioStreamChanged();
    return 0;
  }
  KPMessage* m = PopFront(kSlotAudio, kNone);
  if (!m && owner->ReadsFile()) {
    owner->RunFileSlice();
    // The slice may have closed the stream or replaced the channel.
    if (channel != c) return 0;
    m = PopFront(kSlotAudio, kNone);
  }
  if (!m) {
    if (int32_t(sound.sampleCount) <= 0) sound.sampleCount = 2205u >> shift;
    if (audioGap) {
      fedSamples += sound.sampleCount;
      return 1;
    }
    RestartBuffering(true);
    return 0;
  }
  const uint32_t length = m->getMsgLen() < m->capacity ? m->getMsgLen() : m->capacity;
  if (length == 0 || !m->data) {
    QueueSoundMessageForDelete(m);
    audioGap = 1;
    if (int32_t(sound.sampleCount) <= 0) sound.sampleCount = 2205u >> shift;
    fedSamples += sound.sampleCount;
    return 1;
  }
  const uint32_t now = owner->Now();
  if (BpsTracker* tracker = owner->AudioPlaybackTracker()) tracker->LogPlaybackData(length, m->getMsgTime(), 8);
  if (audioGap) {
    audioGap = 0;
    audioBaseTime = m->getMsgTime();
    blockMs = 0;
    const uint32_t consumed = owner->ConsumedSamples(c);
    const uint32_t smaller = consumed < fedSamples ? consumed : fedSamples;
    fedSamples -= smaller;
    owner->SetConsumedSamples(c, consumed - smaller);
  }
  const uint8_t formatByte = m->data[0];
  const bool aacHeader =
      sound_format::TagCoding(formatByte) == sound_format::kCodingAac && length > 1 && m->data[1] == 0;
  const bool hadBlock = sound.data != nullptr || audioBaseTime != kNone;
  if (hadBlock && (formatByte != sound.format || aacHeader)) {
    // A new format: the channel ends here and the next tick starts a fresh one, whose
    // first block is this message again.
    m->next = first[kSlotAudio];
    first[kSlotAudio] = m;
    if (!last[kSlotAudio]) last[kSlotAudio] = m;
    ReleaseSound();
    samplesPerBlock = DoSetFormat(&sound, formatByte, int32_t(length) - 1, true);
    audioBaseTime = kNone;
    blockMs = 0;
    fedSamples = 0;
    soundState = kSoundAppended;
    return 0;
  }
  QueueSoundMessageForDelete(m);
  samplesPerBlock = DoSetFormat(&sound, formatByte, int32_t(length) - 1, sound.format != formatByte);
  if (audioBaseTime == kNone) {
    audioBaseTime = m->getMsgTime();
    audioWallStart = now;
  }
  const uint32_t samples = m->audioValid && m->audioSamples > 0 ? m->audioSamples : samplesPerBlock;
  sound.data = m->data + 1;
  sound.dataLength = length - 1;
  c->available = int32_t(samples > 0x7FFFFFFFu ? 0x7FFFFFFFu : samples);
  c->blockData = sound.data;
  // The decoder starts afresh only with a new channel: the blocks of one stream continue
  // each other (an MP3 frame leans on the bytes of the one before).
  ZI_StreamSoundDecompressorInfo info = {sound.data, sound.dataLength, 0, uint16_t(decoderFresh ? 1 : 0)};
  if (c->decompressor) {
    owner->SetupSoundDecompressor(c->decompressor, &info);
    decoderFresh = 0;
  }
  blockMs = uint32_t((uint64_t(samples) << shift) * 10 / 441);
  fedSamples += samples;
  return int(samples > 0x7FFFFFFFu ? 0x7FFFFFFFu : samples);
}

void LiveQueue::Append(KPMessage* m) {
  if (!m) return;
  const bool data = m->getMsgSlot() == kSlotData;
  if (!data && m->getMsgLen() > 0 && waitKeyframe) {
    if (FrameType(m) != kFrameKey) {
      KPMessage::DeleteKPMessage(m);
      return;
    }
    waitKeyframe = 0;
  }
  if (data && !dataBound.Admit(m)) {
    KPMessage::DeleteKPMessage(m);
    return;
  }
  LinkLast(first, last, data ? kSlotData : kSlotVideo, m);
}

KPMessage* LiveQueue::Unlink(int slot) {
  KPMessage* m = UnlinkFirst(first, last, slot);
  if (m && slot == kSlotData) dataBound.Taken(m);
  return m;
}

KPMessage* LiveQueue::PopFront(int slot, uint32_t now) {
  if (!ValidSlot(slot) || !first[slot]) return nullptr;
  if (slot != kSlotVideo) {
    return NotBefore(now, first[slot]->getMsgTime()) ? Unlink(slot) : nullptr;
  }
  // Due disposable frames are dropped while a later frame is due too; the first frame that
  // must be decoded (a key or inter frame, or the last due one) is handed out.
  while (first[kSlotVideo] && NotBefore(now, first[kSlotVideo]->getMsgTime())) {
    KPMessage* m = UnlinkFirst(first, last, kSlotVideo);
    KPMessage* next = first[kSlotVideo];
    if (m->getMsgSlot() == kSlotVideo && FrameType(m) == kFrameDisposable && next &&
        NotBefore(now, next->getMsgTime())) {
      KPMessage::DeleteKPMessage(m);
      continue;
    }
    return m;
  }
  return nullptr;
}

KPMessage* LiveQueue::PopFirst(int slot) {
  if (!ValidSlot(slot) || !first[slot]) return nullptr;
  return Unlink(slot);
}

int64_t LiveQueue::PeekTimeFront(int slot) const {
  if (!ValidSlot(slot) || !first[slot]) return -1;
  return first[slot]->getMsgTime();
}

uint32_t LiveQueue::GetLength(int slot) const {
  if (slot != kSlotAll && !ValidSlot(slot)) return 0;
  return SpanOf(first, last, slot);
}

uint32_t LiveQueue::GetBufferByteLength(int slot) const {
  if (slot != kSlotAll && !ValidSlot(slot)) return 0;
  return BytesOf(first, slot);
}

void LiveQueue::Clear() {
  for (int s = 0; s < 4; ++s) {
    DeleteList(first[s]);
    first[s] = last[s] = nullptr;
  }
  dataBound.Reset();
  waitKeyframe = 1;
}
