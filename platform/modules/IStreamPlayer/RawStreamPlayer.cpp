// The raw stream player: buffers and queues on the caller's side, decoding, presentation and
// events on the player's own thread. No call of a caller waits for that thread, and every event
// is raised from it with no lock of the player held.
#include "RawStreamPlayer.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <chrono>

#include "ModuleKernel.h"
#include "PictureConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace vireo_platform {

using kx::core::KXError;
using kx::core::KXError_OK;

namespace {

const int64_t kIdleWaitNanoseconds = 50 * 1000 * 1000;
const int64_t kShortestWaitNanoseconds = 1000 * 1000;
// A picture counts as due this much before its time: stream times are whole milliseconds, so a
// picture of a 30 frames-a-second stream may stand up to half a millisecond after the stage's
// frame that should show it (66.67 ms), and would be shown a frame late, its next frame passed
// over, whenever the stage's frames fall on the stream's (running free, always).
const int64_t kPresentEarlyNanoseconds = 2 * 1000 * 1000;
// How often the thread looks at an owner's clock while it waits for it.
const int64_t kOwnerClockWaitNanoseconds = 2 * 1000 * 1000;
// While sound waits to be played, the thread comes back this often to feed the sound output.
const int64_t kAudioPumpNanoseconds = 10 * 1000 * 1000;
// The sound decoded ahead of what has been played, at most.
const int64_t kAudioLeadMilliseconds = 500;
// The converter writes the pixels of a row in blocks of up to this many.
const int32_t kDirectWidthMultiple = 16;
// The alignment of the converter's own pictures' rows (bytes).
const uintptr_t kDirectAlignment = 16;

const char* VideoCodecName(sp::VideoType type) {
  switch (type) {
    case sp::kVideoTypeH264:
      return "h264";
    case sp::kVideoTypeVP6:
      return "vp6f";
    case sp::kVideoTypeSorenson:
      return "flv";
    default:
      return nullptr;
  }
}

const char* AudioCodecName(sp::AudioType type) {
  switch (type) {
    case sp::kAudioTypeAAC:
      return "aac";
    case sp::kAudioTypeMP3:
      return "mp3";
    default:
      return nullptr;
  }
}

const char* VideoRecordExtension(sp::VideoType type) {
  switch (type) {
    case sp::kVideoTypeH264:
      return "h264";
    case sp::kVideoTypeVP6:
      return "vp6";
    case sp::kVideoTypeSorenson:
      return "flv1";
    default:
      return nullptr;
  }
}

const char* AudioRecordExtension(sp::AudioType type) {
  switch (type) {
    case sp::kAudioTypeAAC:
      return "aac";
    case sp::kAudioTypeMP3:
      return "mp3";
    case sp::kAudioTypeADPCM:
      return "adpcm";
    default:
      return nullptr;
  }
}

// The part of a rectangle inside 0..limitWidth x 0..limitHeight.
sp::Rect Clip(const sp::Rect& rect, int32_t limitWidth, int32_t limitHeight) {
  int32_t left = std::max(rect.x, 0);
  int32_t top = std::max(rect.y, 0);
  int64_t right = std::min<int64_t>(int64_t(rect.x) + rect.width, limitWidth);
  int64_t bottom = std::min<int64_t>(int64_t(rect.y) + rect.height, limitHeight);
  if (right <= left || bottom <= top) return sp::Rect{0, 0, 0, 0};
  return sp::Rect{left, top, int32_t(right - left), int32_t(bottom - top)};
}

// The mean of the picture's luma samples, from every fourth row.
uint32_t MeanLuma(const AVFrame* frame) {
  if (frame->linesize[0] < frame->width) return 0;
  uint64_t sum = 0;
  uint64_t count = 0;
  for (int32_t row = 0; row < frame->height; row += 4) {
    const uint8_t* line = frame->data[0] + size_t(row) * size_t(frame->linesize[0]);
    for (int32_t x = 0; x < frame->width; ++x) sum += line[x];
    count += uint64_t(frame->width);
  }
  return count != 0 ? uint32_t(sum / count) : 0;
}

bool SameRect(const sp::Rect& a, const sp::Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

RawStreamPlayer::RawStreamPlayer(const RawPlayerSettings& settings) : m_settings(settings) {}

RawStreamPlayer::~RawStreamPlayer() {
  {
    Guard guard(m_lock);
    m_quit = true;
  }
  m_wake.notify_all();
  m_notify.notify_all();
  m_caughtUp.notify_all();
  if (m_thread.joinable()) m_thread.join();
  if (m_notifierThread.joinable()) m_notifierThread.join();
  sws_freeContext(m_scaler);
}

bool RawStreamPlayer::Start() {
  const char* videoCodec = VideoCodecName(m_settings.video);
  const char* audioCodec = AudioCodecName(m_settings.audio);
  if (videoCodec != nullptr && !m_video.Open(videoCodec)) return false;
  if (audioCodec != nullptr && !m_audio.Open(audioCodec)) return false;
  if (!m_settings.recordDirectory.empty() &&
      !m_recorder.Open(m_settings.recordDirectory, m_settings.number, VideoRecordExtension(m_settings.video),
                       AudioRecordExtension(m_settings.audio)))
    return false;
  m_notifierThread = std::thread([this] { RunNotifier(); });
  m_thread = std::thread([this] { Run(); });
  return true;
}

void RawStreamPlayer::GetAudioVideoType(sp::AudioType& audio, sp::VideoType& video) {
  audio = m_settings.audio;
  video = m_settings.video;
}

KXError RawStreamPlayer::SetVideoRegion(const sp::Rect& destination, const sp::Rect& source) {
  Guard guard(m_lock);
  m_destination = destination;
  m_source = source;
  return KXError_OK;
}

void RawStreamPlayer::GetVideoRegion(sp::Rect& destination, sp::Rect& source) {
  Guard guard(m_lock);
  destination = m_destination;
  source = m_source;
}

void RawStreamPlayer::SetOutputPlane(kx::marquee::Plane* plane) {
  Guard guard(m_lock);
  m_output = plane;
}

kx::marquee::Plane* RawStreamPlayer::GetOutputPlane() {
  Guard guard(m_lock);
  return m_output;
}

void RawStreamPlayer::SetRenderPlane(kx::marquee::Plane* plane) {
  Guard guard(m_lock);
  m_render = plane;
}

kx::marquee::Plane* RawStreamPlayer::GetRenderPlane() {
  Guard guard(m_lock);
  return m_render;
}

int32_t RawStreamPlayer::TakeFreeSlot(uint32_t size) {
  for (uint32_t i = 0; i < kPoolSize; ++i) {
    Slot& slot = m_pool[i];
    if (slot.state != kSlotFree) continue;
    if (slot.bytes.size() < size) slot.bytes.resize(size);
    slot.state = kSlotHandedOut;
    slot.lent = false;
    return int32_t(i);
  }
  return -1;
}

void* RawStreamPlayer::GetBuffer(uint32_t size, const sp::Time*) {
  if (size == 0 || size > kMaxBufferBytes) return nullptr;
  Guard guard(m_lock);
  int32_t index = TakeFreeSlot(size);
  if (index < 0) return nullptr;
  m_pool[index].lent = true;
  return m_pool[index].bytes.data();
}

void RawStreamPlayer::ReleaseBuffer(void* buffer) {
  Guard guard(m_lock);
  for (Slot& slot : m_pool) {
    if (slot.lent && slot.bytes.data() == buffer && slot.state != kSlotQueued) {
      slot.state = kSlotFree;
      slot.lent = false;
      return;
    }
  }
}

int32_t RawStreamPlayer::FindLentSlot(const void* data, uint32_t length) const {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < kPoolSize; ++i) {
    const Slot& slot = m_pool[i];
    if (!slot.lent || slot.state != kSlotHandedOut) continue;
    const uint8_t* start = slot.bytes.data();
    if (bytes >= start && bytes < start + slot.bytes.size() && length <= size_t(start + slot.bytes.size() - bytes))
      return int32_t(i);
  }
  return -1;
}

// A lent buffer is queued where it is; other data is copied into a free buffer. A refused lent
// buffer goes back to the pool, as its sender gives it up.
KXError RawStreamPlayer::Enqueue(sp::StreamerType stream, const sp::Time* time, const void* data, uint32_t length) {
  if (data == nullptr || length == 0) return sp::kStreamPlayerError;
  Guard guard(m_lock);
  int32_t index = FindLentSlot(data, length);
  StreamQueue& queue = m_queues[stream];
  if (queue.units.size() >= kQueueLimit) {
    if (index >= 0) {
      m_pool[index].state = kSlotFree;
      m_pool[index].lent = false;
    }
    return sp::kBufferFull;
  }
  uint32_t offset = 0;
  if (index >= 0) {
    offset = uint32_t(static_cast<const uint8_t*>(data) - m_pool[index].bytes.data());
  } else {
    if (length > kMaxBufferBytes) return sp::kStreamPlayerError;
    index = TakeFreeSlot(length);
    if (index < 0) return sp::kBufferFull;
    memcpy(m_pool[index].bytes.data(), data, length);
  }
  m_pool[index].state = kSlotQueued;
  queue.units.push_back(Unit{uint32_t(index), offset, length, time != nullptr ? *time : 0});
  queue.bytes += length;
  if (stream == sp::kStreamerVideo)
    m_recorder.WriteVideo(data, length);
  else
    m_recorder.WriteAudio(data, length);
  if (queue.units.size() >= kHighWater && !queue.full) {
    queue.full = true;
    Raise(sp::kEventBufferFull, stream);
  }
  m_ended = false;
  m_wake.notify_all();
  return KXError_OK;
}

KXError RawStreamPlayer::SendVideoES(const sp::Time* time, const void* data, uint32_t length, sp::VideoFrameType) {
  if (m_settings.video == sp::kVideoTypeNone) return UnknownDataType;
  return Enqueue(sp::kStreamerVideo, time, data, length);
}

// Audio this player cannot play is recorded and dropped.
KXError RawStreamPlayer::SendAudioES(const sp::Time* time, const void* data, uint32_t length) {
  if (AudioCodecName(m_settings.audio) != nullptr) return Enqueue(sp::kStreamerAudio, time, data, length);
  Guard guard(m_lock);
  int32_t index = FindLentSlot(data, length);
  if (index >= 0) {
    m_pool[index].state = kSlotFree;
    m_pool[index].lent = false;
  }
  if (data != nullptr) m_recorder.WriteAudio(data, length);
  return sp::kAudioNotPlayed;
}

sp::Time RawStreamPlayer::Now() const { return m_clock != nullptr ? m_clock->Now() : ModuleKernel()->Now(); }

sp::Time RawStreamPlayer::ClockNow() const {
  if (m_state != sp::kPlayerPlaying) return m_clockPts;
  return Now() - m_clockBase;
}

void RawStreamPlayer::SetClock(sp::PlayerClock* clock) {
  Guard guard(m_lock);
  const sp::Time position = ClockNow();
  m_clock = clock;
  m_clockPts = position;
  m_clockBase = Now() - position;
  m_wake.notify_all();
}

void RawStreamPlayer::WaitCaughtUp(sp::PlayerClock* clock, std::chrono::steady_clock::time_point deadline) {
  Guard guard(m_lock);
  if (clock == nullptr || m_clock != clock) return;
  const sp::Time now = clock->Now();
  m_wake.notify_all();
  m_caughtUp.wait_until(guard, deadline, [&] { return m_quit || m_idleAt >= now; });
}

KXError RawStreamPlayer::GetCurrentPTS(sp::Time& pts) {
  Guard guard(m_lock);
  pts = ClockNow();
  return KXError_OK;
}

void RawStreamPlayer::SetState(sp::PlayerState state) {
  if (state == m_state) return;
  m_clockPts = ClockNow();
  m_state = state;
  if (state == sp::kPlayerPlaying) m_clockBase = Now() - m_clockPts;
  sp::Notification notification = {this, sp::kStreamerVideo, sp::kEventStateChanged, uint32_t(state), 0, 0};
  m_pending.push_back(notification);
  m_notify.notify_all();
  m_wake.notify_all();
}

KXError RawStreamPlayer::Play() {
  Guard guard(m_lock);
  SetState(sp::kPlayerPlaying);
  return KXError_OK;
}

// Standing paused at a time is a seek's position: pictures before it are decoded and not shown,
// so a stream that goes on from a key frame before it shows it from there on (Play without a
// time then runs from it). Playing from a time shows every picture as its time comes.
KXError RawStreamPlayer::Play(const sp::Time& start, bool paused) {
  Guard guard(m_lock);
  SetState(paused ? sp::kPlayerPaused : sp::kPlayerPlaying);
  m_clockPts = start;
  m_clockBase = Now() - start;
  m_startPts = paused ? start : INT64_MIN;
  return KXError_OK;
}

KXError RawStreamPlayer::Pause() {
  Guard guard(m_lock);
  SetState(sp::kPlayerPaused);
  return KXError_OK;
}

KXError RawStreamPlayer::Stop(bool flush) {
  Guard guard(m_lock);
  SetState(sp::kPlayerStopped);
  if (flush) DropQueues();
  return KXError_OK;
}

KXError RawStreamPlayer::Flush() {
  Guard guard(m_lock);
  DropQueues();
  return KXError_OK;
}

KXError RawStreamPlayer::NotifyEOF() {
  Guard guard(m_lock);
  m_eof = true;
  m_wake.notify_all();
  return KXError_OK;
}

KXError RawStreamPlayer::AddNotifier(sp::Notifier* notifier) {
  if (notifier == nullptr) return kx::core::KXError_InvalidParameters;
  Guard guard(m_lock);
  if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) m_notifiers.push_back(notifier);
  return KXError_OK;
}

// Waits for a delivery in progress on the player's thread, so the notifier can be deleted at once.
KXError RawStreamPlayer::RemoveNotifier(sp::Notifier* notifier) {
  Guard guard(m_lock);
  auto found = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
  if (found == m_notifiers.end()) return NotifierNotFound;
  m_notifiers.erase(found);
  if (std::this_thread::get_id() != m_notifierThread.get_id())
    m_delivered.wait(guard, [this] { return !m_delivering; });
  return KXError_OK;
}

void RawStreamPlayer::SetBufferLevels(uint32_t audioLow, uint32_t audioHigh, uint32_t videoLow, uint32_t videoHigh) {
  Guard guard(m_lock);
  m_queues[sp::kStreamerAudio].low = audioLow;
  m_queues[sp::kStreamerAudio].high = audioHigh;
  m_queues[sp::kStreamerVideo].low = videoLow;
  m_queues[sp::kStreamerVideo].high = videoHigh;
}

int32_t RawStreamPlayer::GetBufferLevels(uint32_t& audioLow, uint32_t& audioHigh, uint32_t& audioHeld,
                                         uint32_t& videoLow, uint32_t& videoHigh, uint32_t& videoHeld) {
  Guard guard(m_lock);
  const StreamQueue& audio = m_queues[sp::kStreamerAudio];
  const StreamQueue& video = m_queues[sp::kStreamerVideo];
  audioLow = audio.low;
  audioHigh = audio.high;
  audioHeld = audio.bytes;
  videoLow = video.low;
  videoHigh = video.high;
  videoHeld = video.bytes;
  return 1;
}

void RawStreamPlayer::SetPrerollSize(uint32_t bytes) {
  Guard guard(m_lock);
  m_preroll = bytes;
}

void RawStreamPlayer::Raise(uint32_t event, sp::StreamerType stream, void* buffer) {
  sp::Notification notification = {buffer != nullptr ? buffer : this, stream, event, uint32_t(m_state), 0, 0};
  m_pending.push_back(notification);
  m_notify.notify_all();
}

bool RawStreamPlayer::WantsEvent(uint32_t event) const {
  for (sp::Notifier* notifier : m_notifiers) {
    if ((notifier->GetEventMask() & event) != 0) return true;
  }
  return false;
}

// A lent buffer waits for its owner to take it back when someone hears kEventBufferConsumed.
void RawStreamPlayer::Consume(sp::StreamerType stream, const Unit& unit) {
  Slot& slot = m_pool[unit.slot];
  if (slot.lent && WantsEvent(sp::kEventBufferConsumed)) {
    slot.state = kSlotConsumed;
    Raise(sp::kEventBufferConsumed, stream, slot.bytes.data());
  } else {
    slot.state = kSlotFree;
    slot.lent = false;
  }
  StreamQueue& queue = m_queues[stream];
  queue.bytes -= unit.length;
  if (queue.full && queue.units.size() <= kLowWater) {
    queue.full = false;
    Raise(sp::kEventBufferNotFull, stream);
  }
  if (queue.units.empty()) Raise(sp::kEventBufferEmpty, stream);
}

void RawStreamPlayer::DropQueues() {
  for (uint32_t stream = 0; stream < 2; ++stream) {
    StreamQueue& queue = m_queues[stream];
    while (!queue.units.empty()) {
      Unit unit = queue.units.front();
      queue.units.pop_front();
      Consume(sp::StreamerType(stream), unit);
    }
  }
  m_eof = false;
  m_ended = false;
  m_resetRequested = true;
  m_wake.notify_all();
}

void RawStreamPlayer::Run() {
  Guard guard(m_lock);
  while (!m_quit) {
    m_audioOutput.Hold(m_state != sp::kPlayerPlaying, Now());
    if (m_clock != nullptr) m_audioOutput.FollowClock(m_clock->Now());
    m_audioOutput.Pump(Now());
    const sp::Time looked = m_clock != nullptr ? m_clock->Now() : INT64_MIN;
    if (Step(guard)) continue;
    m_idleAt = looked;
    m_caughtUp.notify_all();
    int64_t wait = kIdleWaitNanoseconds;
    if (m_audioOutput.PendingFrames() != 0) wait = kAudioPumpNanoseconds;
    // Sound that waits for its time starts when it comes.
    const sp::Time due = m_audioOutput.RunDue();
    if (due != StreamAudioOutput::kNotDue) wait = std::min(wait, std::max(kShortestWaitNanoseconds, due - Now()));
    if (m_frame != nullptr && m_state == sp::kPlayerPlaying)
      wait = std::min(wait, std::max(kShortestWaitNanoseconds, m_frame->pts - kPresentEarlyNanoseconds - ClockNow()));
    // An owner's clock moves as the owner goes, not with the time waited here: it is looked at
    // again soon.
    if (m_clock != nullptr) wait = std::min(wait, kOwnerClockWaitNanoseconds);
    m_wake.wait_for(guard, std::chrono::nanoseconds(wait));
  }
}

// Events go out on a thread of their own, so a long decode never delays a buffer-full event.
void RawStreamPlayer::RunNotifier() {
  Guard guard(m_lock);
  for (;;) {
    m_notify.wait(guard, [this] { return m_quit || !m_pending.empty(); });
    if (m_quit) return;
    DeliverPending(guard);
  }
}

void RawStreamPlayer::DeliverPending(Guard& guard) {
  while (!m_pending.empty()) {
    std::deque<sp::Notification> events;
    events.swap(m_pending);
    std::vector<sp::Notifier*> notifiers = m_notifiers;
    m_delivering = true;
    guard.unlock();
    for (const sp::Notification& notification : events) {
      for (sp::Notifier* notifier : notifiers) {
        if ((notifier->GetEventMask() & notification.event) != 0) notifier->Notify(notification);
      }
    }
    guard.lock();
    m_delivering = false;
    m_delivered.notify_all();
  }
}

bool RawStreamPlayer::Step(Guard& guard) {
  if (m_resetRequested) {
    m_resetRequested = false;
    guard.unlock();
    ResetDecoders();
    guard.lock();
    return true;
  }
  return StepPresent(guard) || StepAudio(guard) || StepVideo(guard) || StepEnd(guard);
}

// Decodes the bytes (none: what the decoder still holds) and plays the samples, the first of them
// due at that time of the player's time source (kNotDue: straight after what plays before them).
void RawStreamPlayer::PlayAudio(const uint8_t* data, uint32_t length, sp::Time due, sp::Time now) {
  m_pcm.clear();
  m_audio.Decode(data, length, &m_pcm);
  if (!m_pcm.empty() && m_audio.Channels() > 0)
    m_audioOutput.Write(m_pcm.data(), m_pcm.size() / size_t(m_audio.Channels()), m_audio.SampleRate(),
                        m_audio.Channels(), due, now);
}

// The queue is held back while the sound output has enough to play, so it fills up and its
// feeders cache what comes.
bool RawStreamPlayer::AudioBacklogFull() const { return m_audioOutput.PendingMilliseconds() >= kAudioLeadMilliseconds; }

void RawStreamPlayer::ResetDecoders() {
  m_video.Reset();
  m_audio.Reset();
  m_accessUnit.clear();
  m_frame = nullptr;
  m_videoFinished = false;
  m_audioFinished = false;
  m_audioOutput.Drop();
}

bool RawStreamPlayer::StepAudio(Guard& guard) {
  StreamQueue& queue = m_queues[sp::kStreamerAudio];
  if (m_state != sp::kPlayerPlaying || queue.units.empty() || AudioBacklogFull()) return false;
  // Off the queue while it is decoded, so a flush on another thread leaves its buffer alone.
  Unit unit = queue.units.front();
  queue.units.pop_front();
  const uint8_t* data = m_pool[unit.slot].bytes.data() + unit.offset;
  // The piece's time on the player's time source: its position plus the clock's base.
  const sp::Time due = unit.time + m_clockBase;
  const sp::Time now = Now();
  guard.unlock();
  PlayAudio(data, unit.length, due, now);
  guard.lock();
  Consume(sp::kStreamerAudio, unit);
  return true;
}

// Decodes ahead while stopped or paused too, one picture at most.
bool RawStreamPlayer::StepVideo(Guard& guard) {
  StreamQueue& queue = m_queues[sp::kStreamerVideo];
  if (m_frame != nullptr || queue.units.empty()) return false;
  // Off the queue while it is decoded, so a flush on another thread leaves its buffer alone.
  Unit unit = queue.units.front();
  queue.units.pop_front();
  const uint8_t* data = m_pool[unit.slot].bytes.data() + unit.offset;
  guard.unlock();
  DecodeVideoUnit(data, unit.length, unit.time);
  guard.lock();
  Consume(sp::kStreamerVideo, unit);
  return true;
}

// H.264 arrives a NAL unit at a time: the units of one time make one packet. The other codecs
// arrive a frame at a time behind a 32-bit length.
void RawStreamPlayer::DecodeVideoUnit(const uint8_t* data, uint32_t length, sp::Time time) {
  if (m_settings.video == sp::kVideoTypeH264) {
    if (!m_accessUnit.empty() && time != m_accessUnitTime) {
      m_video.Send(m_accessUnit.data(), m_accessUnit.size(), m_accessUnitTime);
      m_accessUnit.clear();
      TakeFrame();
    }
    m_accessUnitTime = time;
    m_accessUnit.insert(m_accessUnit.end(), data, data + length);
    return;
  }
  uint32_t frameLength = 0;
  if (length < sizeof frameLength) return;
  memcpy(&frameLength, data, sizeof frameLength);
  if (frameLength == 0 || frameLength > length - sizeof frameLength) return;
  m_video.Send(data + sizeof frameLength, frameLength, time);
  TakeFrame();
}

void RawStreamPlayer::TakeFrame() {
  m_frame = m_video.Receive();
  while (m_frame != nullptr && m_frame->pts < m_startPts.load()) m_frame = m_video.Receive();
}

void RawStreamPlayer::FinishVideo() {
  if (!m_accessUnit.empty()) {
    m_video.Send(m_accessUnit.data(), m_accessUnit.size(), m_accessUnitTime);
    m_accessUnit.clear();
  }
  m_video.Send(nullptr, 0, 0);
  m_videoFinished = true;
}

bool RawStreamPlayer::StepPresent(Guard& guard) {
  if (m_frame == nullptr || m_state != sp::kPlayerPlaying || ClockNow() < m_frame->pts - kPresentEarlyNanoseconds)
    return false;
  kx::marquee::Plane* plane = m_output;
  sp::Rect destination = m_destination;
  sp::Rect source = m_source;
  const AVFrame* frame = m_frame;
  if (!m_sizeReported) {
    m_sizeReported = true;
    sp::Notification notification = {this,
                                     sp::kStreamerVideo,
                                     sp::kEventFrameSize,
                                     uint32_t(m_state),
                                     uint32_t(frame->width),
                                     uint32_t(frame->height)};
    m_pending.push_back(notification);
    m_notify.notify_all();
  }
  guard.unlock();
  if (plane != nullptr) Present(frame, plane, destination, source);
  if (m_recorder.RecordsShown()) m_recorder.WriteShown(Now(), frame->pts, MeanLuma(frame));
  sp::PresentObserver* observer = m_settings.observer != nullptr ? m_settings.observer->load() : nullptr;
  if (observer != nullptr) {
    sp::PresentedFrame presented = {frame->pts,
                                    frame->width,
                                    frame->height,
                                    {frame->data[0], frame->data[1], frame->data[2]},
                                    {frame->linesize[0], frame->linesize[1], frame->linesize[2]}};
    observer->OnFramePresented(this, presented);
  }
  // More pictures may wait in the decoder (at the end of the stream).
  m_frame = m_video.Receive();
  guard.lock();
  return true;
}

// After NotifyEOF, once every queued piece is consumed, every picture shown and every sample
// played, the player ends.
bool RawStreamPlayer::StepEnd(Guard& guard) {
  bool queued = !m_queues[0].units.empty() || !m_queues[1].units.empty();
  if (!m_eof || m_ended || queued || m_frame != nullptr) return false;
  if (!m_videoFinished && m_settings.video != sp::kVideoTypeNone) {
    guard.unlock();
    FinishVideo();
    TakeFrame();
    guard.lock();
    return true;
  }
  if (m_state != sp::kPlayerPlaying) return false;
  if (!m_audioFinished) {
    const sp::Time now = Now();
    guard.unlock();
    PlayAudio(nullptr, 0, StreamAudioOutput::kNotDue, now);
    m_audioOutput.Finish(now);
    guard.lock();
    m_audioFinished = true;
    return true;
  }
  // The end is the end of what is heard too.
  if (!m_audioOutput.Drained()) return false;
  m_ended = true;
  SetState(sp::kPlayerEnded);
  Raise(sp::kEventEndOfStream, sp::kStreamerVideo);
  return true;
}

// Scales the source part of the picture to the destination and puts what lies on the plane there.
// A destination wholly on the plane is converted straight into the plane when the converter would
// treat it as it treats a picture of its own: rows that start on its alignment and a width that is
// a whole number of its widest blocks (it may write a row's last block whole). Any other goes
// through a picture of its own, of which the part on the plane is copied. A 4:2:0 picture of the
// destination's size that lies wholly on the plane goes to this module's own converter, which
// makes the same pixels in less time.
void RawStreamPlayer::Present(const AVFrame* frame, kx::marquee::Plane* plane, sp::Rect destination, sp::Rect source) {
  if (kx::marquee::ColorFormatBitsPerPixel(plane->GetColorFormat()) != 32) return;
  if (destination.width <= 0 || destination.height <= 0) destination = sp::Rect{0, 0, frame->width, frame->height};
  source = Clip(source, frame->width, frame->height);
  if (source.width <= 0 || source.height <= 0) source = sp::Rect{0, 0, frame->width, frame->height};
  if (destination.width > kMaxStreamPictureSide || destination.height > kMaxStreamPictureSide) return;
  sp::Rect visible = Clip(destination, int32_t(plane->GetWidth()), int32_t(plane->GetHeight()));
  if (visible.width <= 0 || visible.height <= 0) return;
  const uint8_t* planes[4] = {frame->data[0], frame->data[1], frame->data[2], nullptr};
  int strides[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], 0};
  // The source rectangle's corner in each plane (chroma halved for 4:2:0).
  planes[0] += size_t(source.y) * size_t(strides[0]) + size_t(source.x);
  for (int i = 1; i < 3 && planes[i] != nullptr; ++i)
    planes[i] += size_t(source.y / 2) * size_t(strides[i]) + size_t(source.x / 2);
  const bool wholeOnPlane = SameRect(visible, destination) && destination.width % kDirectWidthMultiple == 0;
  if (wholeOnPlane && frame->format == AV_PIX_FMT_YUV420P && source.width == destination.width &&
      source.height == destination.height && ConvertOntoPlane(planes, strides, plane, destination))
    return;
  m_scaler =
      sws_getCachedContext(m_scaler, source.width, source.height, AVPixelFormat(frame->format), destination.width,
                           destination.height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (m_scaler == nullptr) return;
  if (wholeOnPlane && ScaleOntoPlane(planes, strides, source.height, plane, destination)) return;
  int32_t rowBytes = destination.width * 4;
  m_scaled.resize(size_t(rowBytes) * size_t(destination.height));
  uint8_t* target[4] = {m_scaled.data(), nullptr, nullptr, nullptr};
  int targetStrides[4] = {rowBytes, 0, 0, 0};
  sws_scale(m_scaler, planes, strides, 0, source.height, target, targetStrides);
  uint8_t* pixels = static_cast<uint8_t*>(plane->Lock());
  if (pixels == nullptr) return;
  for (int32_t row = 0; row < visible.height; ++row) {
    const uint8_t* from = m_scaled.data() + size_t(visible.y - destination.y + row) * size_t(rowBytes) +
                          size_t(visible.x - destination.x) * 4;
    memcpy(pixels + size_t(visible.y + row) * plane->GetStride() + size_t(visible.x) * 4, from,
           size_t(visible.width) * 4);
  }
  plane->Unlock(0);
  plane->Flush(visible.x, visible.y, visible.width, visible.height);
}

// A picture of the destination's size, converted straight into the plane by the converter of
// this module, which makes the pixels libswscale makes; false when the converter does not take
// it here: nothing was done.
bool RawStreamPlayer::ConvertOntoPlane(const uint8_t* const planes[4], const int strides[4], kx::marquee::Plane* plane,
                                       const sp::Rect& destination) {
  if (!PictureConverterTakes(destination.width, destination.height)) return false;
  uint8_t* pixels = static_cast<uint8_t*>(plane->Lock());
  if (pixels == nullptr) return true;
  const uint32_t stride = plane->GetStride();
  uint8_t* corner = pixels + size_t(destination.y) * stride + size_t(destination.x) * 4;
  ConvertYuv420ToBgra(planes, strides, destination.width, destination.height, corner, ptrdiff_t(stride));
  plane->Unlock(0);
  plane->Flush(destination.x, destination.y, destination.width, destination.height);
  return true;
}

// False when the plane's rows do not suit: nothing was done.
bool RawStreamPlayer::ScaleOntoPlane(const uint8_t* const planes[4], const int strides[4], int32_t sourceHeight,
                                     kx::marquee::Plane* plane, const sp::Rect& destination) {
  const uint32_t stride = plane->GetStride();
  if (stride % kDirectAlignment != 0 || stride > uint32_t(INT32_MAX)) return false;
  uint8_t* pixels = static_cast<uint8_t*>(plane->Lock());
  if (pixels == nullptr) return true;
  uint8_t* corner = pixels + size_t(destination.y) * stride + size_t(destination.x) * 4;
  if (reinterpret_cast<uintptr_t>(corner) % kDirectAlignment != 0) {
    plane->Unlock(0);
    return false;
  }
  uint8_t* target[4] = {corner, nullptr, nullptr, nullptr};
  int targetStrides[4] = {int(stride), 0, 0, 0};
  sws_scale(m_scaler, planes, strides, 0, sourceHeight, target, targetStrides);
  plane->Unlock(0);
  plane->Flush(destination.x, destination.y, destination.width, destination.height);
  return true;
}

}  // namespace vireo_platform
