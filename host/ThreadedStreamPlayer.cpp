// The feeder threads, their byte caches and the cache display of the threaded stream player.
#include "ThreadedStreamPlayer.h"

#include <string.h>

#include "KXMemory.h"

namespace glint {

using kx::core::IKXKernel;
using kx::core::kKXTimeInfinite;
using kx::core::KXError;
using kx::core::KXError_NoMemory;
using kx::core::KXError_OK;

namespace {

// What precedes each payload in a cache.
struct CacheRecordHeader {
  // Written with each record but not checked when the record is read back.
  uint32_t headerSize;
  uint32_t unused;
  // Whole milliseconds: a payload that passes through the cache loses the finer part of its time.
  int64_t timeMilliseconds;
  uint32_t length;
  // Audio records carry sp::kFrameOther here, so both streams share one layout.
  uint32_t frameType;
};
static_assert(sizeof(CacheRecordHeader) == 24, "cache records start with a 24-byte header");

// Marks a level GetBufferLevels must leave alone instead of adding cached bytes to it.
const uint32_t kUnknownLevel = 0xFFFFFFFFu;
const int64_t kCacheTimeUnitNanoseconds = 1000000;
const uint32_t kNotifierEvents =
    sp::kEventBufferFull | sp::kEventBufferNotFull | sp::kEventBufferEmpty | sp::kEventRedraw | sp::kEventRedrawOverlay;

const uint8_t kFullBarColour[4] = {0xFF, 0x00, 0x00, 0xFF};
const uint8_t kPartBarColour[4] = {0xFF, 0xFF, 0x00, 0xFF};
const uint8_t kTrackColour[4] = {0x00, 0x00, 0xFF, 0xFF};
const uint8_t kClearColour[4] = {0x00, 0x00, 0x00, 0x00};

// Scales in whole pixels, rounding down: 16384 bytes of a full 65536 on a 600-pixel bar give 16384
// * 600 / 65536 = 150. Anything at or above fullBytes gives the whole length, so a bar reaches
// maxLength only when it is really full.
int32_t BarLength(size_t bytes, size_t fullBytes, int32_t maxLength) {
  size_t length = bytes >= fullBytes ? size_t(maxLength) : bytes * size_t(maxLength) / fullBytes;
  return int32_t(length);
}

// Fills a rectangle of a 32-bit plane with one colour given as its bytes, clipped to the plane.
void FillBytes(kx::marquee::Plane* plane, uint8_t* pixels, int32_t x, int32_t y, int32_t width, int32_t height,
               const uint8_t colour[4]) {
  // The right and bottom edges come from the unclipped origin, so a negative x or y loses its
  // hidden part instead of moving the rectangle: x = -5 with width 10 fills columns 0 to 4. A zero
  // width or height fills nothing.
  int32_t right = x + width;
  int32_t bottom = y + height;
  int32_t planeWidth = int32_t(plane->GetWidth());
  int32_t planeHeight = int32_t(plane->GetHeight());
  if (right > planeWidth) right = planeWidth;
  if (bottom > planeHeight) bottom = planeHeight;
  for (int32_t row = y < 0 ? 0 : y; row < bottom; ++row) {
    uint8_t* line = pixels + size_t(row) * plane->GetStride();
    for (int32_t column = x < 0 ? 0 : x; column < right; ++column) memcpy(line + size_t(column) * 4, colour, 4);
  }
}

}  // namespace

MyAllocator::~MyAllocator() {
  // The cache was created with this object as its allocator, so it is destroyed while the object
  // still exists. m_io must still be held at this point.
  if (m_cache != nullptr) m_io->DestroyByteCache(m_cache);
}

bool MyAllocator::MakeCache(size_t capacity) {
  m_cache = m_io->CreateByteCache(capacity, this);
  return m_cache != nullptr;
}

// Called after a complete record is written. Clearing or draining the cache does not lower the
// peak; ResetCaches starts it again at 0 because it makes a new allocator.
void MyAllocator::NoteSize() {
  if (m_cache != nullptr && m_cache->GetSize() > m_highest) m_highest = m_cache->GetSize();
}

ThreadedStreamPlayer::MyNotifier::MyNotifier(ThreadedStreamPlayer& player)
    : sp::Notifier(kNotifierEvents), m_player(player) {}

// Buffers no longer full: the feeder of that stream sends what it cached.
void ThreadedStreamPlayer::MyNotifier::Notify(const sp::Notification& notification) {
  // Index 0 is video and 1 is audio in the queues, threads, caches and full bytes alike.
  uint32_t streamer = notification.streamType == sp::kStreamerAudio ? 1 : 0;
  switch (notification.event) {
    case sp::kEventBufferFull:
      full[streamer] = 1;
      break;
    case sp::kEventBufferNotFull:
    case sp::kEventBufferEmpty:
      // Cleared before the message is posted: a feeder that woke up first would still see the
      // buffers full, stop at once and leave its cache waiting for another message.
      full[streamer] = 0;
      m_player.Kernel()->PostMessage(m_player.m_queues[streamer], streamer == 0 ? kDrainVideo : kDrainAudio, nullptr);
      break;
    case sp::kEventRedraw:
    case sp::kEventRedrawOverlay:
      m_player.ShowCaches();
      break;
    default:
      break;
  }
}

ThreadedStreamPlayer::Lock::Lock(ThreadedStreamPlayer& player) : m_player(player) {
  // The mutex must allow the same thread to lock it again: Flush holds it when calling
  // ResetCaches, and GetBufferLevels when calling CachedBytes, and both callees take it
  // themselves.
  m_player.Kernel()->LockMutex(m_player.m_mutex);
}

ThreadedStreamPlayer::Lock::~Lock() { m_player.Kernel()->UnlockMutex(m_player.m_mutex); }

ThreadedStreamPlayer::ThreadedStreamPlayer(MainstageServices& stage, sp::StreamPlayer& wrapped, IKXKernel* kernel)
    : QVStreamPlayer(wrapped, kernel), m_stage(stage) {
  // Without a kernel or a mutex the constructor stops with m_ready false and every handle null,
  // which the destructor copes with by testing each handle.
  if (kernel == nullptr) return;
  m_mutex = kernel->CreateMutex();
  if (m_mutex == nullptr) return;
  bool started = true;
  for (uint32_t i = 0; i < kStreamers; ++i) {
    // The thread gets the address of this record, so it is a member that lives as long as the
    // thread, not a local.
    m_arguments[i] = FeederArgument{this, sp::StreamerType(i)};
    m_queues[i] = kernel->CreateQueue();
    m_threads[i] = kernel->CreateThread();
    if (m_queues[i] == nullptr || m_threads[i] == nullptr) {
      // A failure for one stream does not stop the other from being set up; the destructor cleans
      // up handle by handle.
      started = false;
      continue;
    }
    m_threadStarted[i] =
        kernel->StartThread(m_threads[i], "ThreadedStreamPlayerFeeder", FeederEntry, &m_arguments[i]) == KXError_OK;
    started = started && m_threadStarted[i];
  }
  m_io = static_cast<kx::core::IIO*>(kernel->AcquireModule("IIO"));
  // The feeders may already be running here, but they only wait: nothing is queued for them before
  // the notifier is added or a payload is sent.
  ResetCaches();
  m_notifier = KX_NEW MyNotifier(*this);
  if (m_notifier != nullptr) Target().AddNotifier(m_notifier);
  m_feeding = 1;
  m_ready = started && m_notifier != nullptr;
}

ThreadedStreamPlayer::~ThreadedStreamPlayer() {
  IKXKernel* kernel = Kernel();
  // The notifier goes first so no event arrives, but is deleted only once the feeders have
  // ended: a drain still queued reads its full bytes.
  if (m_notifier != nullptr) Target().RemoveNotifier(m_notifier);
  for (uint32_t i = 0; i < kStreamers; ++i) {
    if (m_threadStarted[i]) {
      // Only a thread that started is told to end and joined. The end message goes through the
      // same queue as the work, and the queue is destroyed only after its reader has ended.
      kernel->SendMessage(m_queues[i], kEndFeeder, nullptr);
      kernel->JoinThread(m_threads[i], kKXTimeInfinite);
    }
    if (m_queues[i] != nullptr) kernel->DestroyQueue(m_queues[i]);
    if (m_threads[i] != nullptr) kernel->DestroyThread(m_threads[i]);
  }
  KXDelete(m_notifier);
  DeleteCaches();
  if (m_mutex != nullptr) kernel->DestroyMutex(m_mutex);
  // Released after DeleteCaches, since destroying a byte cache goes through this module.
  if (m_io != nullptr) kernel->ReleaseModule(m_io);
}

void ThreadedStreamPlayer::FeederEntry(void* argument) {
  FeederArgument* feeder = static_cast<FeederArgument*>(argument);
  feeder->player->RunFeeder(feeder->streamer);
}

void ThreadedStreamPlayer::RunFeeder(sp::StreamerType streamer) {
  IKXKernel* kernel = Kernel();
  kx::core::KXQueue* queue = m_queues[streamer];
  for (;;) {
    kx::core::KXMessage* message = kernel->WaitMessage(queue, kKXTimeInfinite);
    if (message == nullptr) continue;
    // Copied out because the type is still tested after the message has been released.
    uint32_t type = message->type;
    switch (type) {
      case kDrainVideo:
      case kDrainAudio: {
        Lock lock(*this);
        DrainCache(type == kDrainVideo ? sp::kStreamerVideo : sp::kStreamerAudio);
        break;
      }
      case kSendVideo:
      case kSendAudio:
        // No lock is taken here because SendPayload takes it itself; the drain case above locks
        // because DrainCache does not.
        SendPayload(type == kSendVideo ? sp::kStreamerVideo : sp::kStreamerAudio,
                    *static_cast<const Payload*>(message->payload));
        break;
      default:
        break;
    }
    if (type != kEndFeeder) ShowCaches();
    // Released only after the work is done, since a send message's payload points at the sender's
    // own record. The end message is released too, before the thread leaves.
    kernel->ReleaseMessage(queue, message);
    if (type == kEndFeeder) return;
  }
}

// Passes the address of the caller's local Payload, not a copy, so that record and the data it
// points to must stay valid until the feeder has handled the message. KXError_OK says only that
// the message was sent; what the wrapped player answers does not come back here.
KXError ThreadedStreamPlayer::Post(sp::StreamerType streamer, uint32_t message, const Payload& payload) {
  if (!m_ready) return ModuleError();
  Kernel()->SendMessage(m_queues[streamer], message, const_cast<Payload*>(&payload));
  return KXError_OK;
}

KXError ThreadedStreamPlayer::SendVideoES(const sp::Time* time, const void* data, uint32_t length,
                                          sp::VideoFrameType frameType) {
  // A missing time becomes 0, and the wrapped player then gets a pointer to that 0, not a null
  // pointer.
  Payload payload = {time != nullptr ? *time : 0, data, length, frameType};
  return Post(sp::kStreamerVideo, kSendVideo, payload);
}

KXError ThreadedStreamPlayer::SendAudioES(const sp::Time* time, const void* data, uint32_t length) {
  Payload payload = {time != nullptr ? *time : 0, data, length, sp::kFrameOther};
  return Post(sp::kStreamerAudio, kSendAudio, payload);
}

// Cached payloads go first, so the stream keeps its order.
void ThreadedStreamPlayer::SendPayload(sp::StreamerType streamer, const Payload& payload) {
  Lock lock(*this);
  // Nonzero means nothing older is waiting and the buffers have room, so the payload can go
  // straight on. Otherwise it joins the end of the cache, even when the drain stopped because a
  // payload was refused.
  if (DrainCache(streamer) != 0) {
    SendToWrapped(streamer, payload);
    return;
  }
  AppendToCache(streamer, payload);
}

KXError ThreadedStreamPlayer::SendToWrapped(sp::StreamerType streamer, const Payload& payload) {
  if (streamer == sp::kStreamerVideo)
    return Target().SendVideoES(&payload.time, payload.data, payload.length, payload.frameType);
  KXError result = Target().SendAudioES(&payload.time, payload.data, payload.length);
  // Audio the wrapped player reports as not played counts as delivered; otherwise each such record
  // would end the drain in TakeCachedRecord.
  return result == AudioNotPlayedError() ? KXError_OK : result;
}

// Needs the mutex held and an existing cache. SendPayload ensures both: DrainCache returns 1 when
// there is no cache, so that case never gets here.
void ThreadedStreamPlayer::AppendToCache(sp::StreamerType streamer, const Payload& payload) {
  MyAllocator* cache = m_caches[streamer];
  CacheRecordHeader header = {uint32_t(sizeof(CacheRecordHeader)), 0, payload.time / kCacheTimeUnitNanoseconds,
                              payload.length, uint32_t(payload.frameType)};
  if (cache->Cache()->Write(&header, sizeof header) != sizeof header) return;
  // An empty payload is stored as a header alone, which TakeCachedRecord turns back into a null
  // pointer with length 0.
  if (payload.length != 0 && cache->Cache()->Write(payload.data, payload.length) != payload.length) {
    // A header without its payload would shift every later record: start the cache afresh.
    cache->Cache()->Clear();
    return;
  }
  cache->NoteSize();
}

// 1 when the cache is empty (or there is none), 0 when feeding is off, the buffers are full or
// the wrapped player refused a payload.
int32_t ThreadedStreamPlayer::DrainCache(sp::StreamerType streamer) {
  MyAllocator* cache = m_caches[streamer];
  // With no cache the answer is 1, so payloads go straight to the wrapped player, whatever the
  // full byte says.
  if (cache == nullptr || cache->Cache() == nullptr || m_notifier == nullptr) return 1;
  if (m_feeding == 0) return 0;
  // The full byte is read again before each record, because a send can fill the buffers while this
  // loop runs with the mutex held.
  while (m_notifier->full[streamer] == 0 && cache->Cache()->GetSize() != 0) {
    if (!TakeCachedRecord(cache->Cache(), streamer)) return 0;
  }
  // The last record sent may have emptied the cache and filled the buffers at once. The answer is
  // then 0, so the next payload is cached instead of being pushed into full buffers.
  return m_notifier->full[streamer] != 0 ? 0 : 1;
}

// False when the wrapped player refused the payload (it is dropped) or memory ran out.
bool ThreadedStreamPlayer::TakeCachedRecord(kx::core::IByteCache* cache, sp::StreamerType streamer) {
  CacheRecordHeader header;
  if (cache->Read(&header, sizeof header) != sizeof header) return true;
  uint8_t* data = nullptr;
  if (header.length != 0) {
    data = static_cast<uint8_t*>(m_stage.WatchdogAlloc(header.length));
    if (data == nullptr) {
      // The header is already consumed, so the next read would take payload bytes for a header.
      // Without memory to read past them, the whole cache is dropped.
      cache->Clear();
      return false;
    }
    if (cache->Read(data, header.length) != header.length) {
      m_stage.WatchdogFree(data);
      return true;
    }
  }
  // Undoes the division made in AppendToCache: a time of 33366700 was stored as 33 and returns as
  // 33000000.
  Payload payload = {header.timeMilliseconds * kCacheTimeUnitNanoseconds, data, header.length,
                     sp::VideoFrameType(header.frameType)};
  KXError result = SendToWrapped(streamer, payload);
  // Freed as soon as the send returns, so the wrapped player must be done with the bytes by then.
  if (data != nullptr) m_stage.WatchdogFree(data);
  return result == KXError_OK;
}

KXError ThreadedStreamPlayer::Play() {
  Lock lock(*this);
  // Only allows feeding again; nothing is drained here. Cached payloads move on with the next
  // payload of their stream or the next notification that its buffers have room.
  m_feeding = 1;
  return Target().Play();
}

KXError ThreadedStreamPlayer::Play(const sp::Time& start, bool paused) {
  Lock lock(*this);
  m_feeding = 1;
  return Target().Play(start, paused);
}

KXError ThreadedStreamPlayer::Pause() {
  Lock lock(*this);
  m_feeding = 1;
  return Target().Pause();
}

KXError ThreadedStreamPlayer::Stop(bool flush) {
  Lock lock(*this);
  // From here on payloads are cached, not sent, until Play or Pause. The caches keep their
  // contents, whatever the flush argument says.
  m_feeding = 0;
  return Target().Stop(flush);
}

KXError ThreadedStreamPlayer::Flush() {
  Lock lock(*this);
  m_feeding = 0;
  // Drops the cached payloads before the wrapped player is flushed. The mutex is held throughout,
  // so no feeder can send an old payload in between.
  ResetCaches();
  return Target().Flush();
}

int32_t ThreadedStreamPlayer::GetBufferLevels(uint32_t& audioLow, uint32_t& audioHigh, uint32_t& audioHeld,
                                              uint32_t& videoLow, uint32_t& videoHigh, uint32_t& videoHeld) {
  Lock lock(*this);
  int32_t result = Target().GetBufferLevels(audioLow, audioHigh, audioHeld, videoLow, videoHigh, videoHeld);
  // Bytes waiting in the cache count as held: 1000 in the wrapped player and 400 cached give 1400.
  // The unknown mark is skipped because adding to it would wrap round to a small, believable
  // number.
  if (audioHeld != kUnknownLevel) audioHeld += uint32_t(CachedBytes(sp::kStreamerAudio));
  if (videoHeld != kUnknownLevel) videoHeld += uint32_t(CachedBytes(sp::kStreamerVideo));
  return result;
}

void ThreadedStreamPlayer::GetAudioVideoType(sp::AudioType& audio, sp::VideoType& video) {
  Lock lock(*this);
  QVStreamPlayer::GetAudioVideoType(audio, video);
}

KXError ThreadedStreamPlayer::SetVideoRegion(const sp::Rect& destination, const sp::Rect& source) {
  Lock lock(*this);
  return QVStreamPlayer::SetVideoRegion(destination, source);
}

void ThreadedStreamPlayer::GetVideoRegion(sp::Rect& destination, sp::Rect& source) {
  Lock lock(*this);
  QVStreamPlayer::GetVideoRegion(destination, source);
}

void ThreadedStreamPlayer::SetOutputPlane(kx::marquee::Plane* plane) {
  Lock lock(*this);
  QVStreamPlayer::SetOutputPlane(plane);
}

kx::marquee::Plane* ThreadedStreamPlayer::GetOutputPlane() {
  Lock lock(*this);
  return QVStreamPlayer::GetOutputPlane();
}

void ThreadedStreamPlayer::SetRenderPlane(kx::marquee::Plane* plane) {
  Lock lock(*this);
  QVStreamPlayer::SetRenderPlane(plane);
}

kx::marquee::Plane* ThreadedStreamPlayer::GetRenderPlane() {
  Lock lock(*this);
  return QVStreamPlayer::GetRenderPlane();
}

void* ThreadedStreamPlayer::GetBuffer(uint32_t size, const sp::Time* time) {
  Lock lock(*this);
  return QVStreamPlayer::GetBuffer(size, time);
}

void ThreadedStreamPlayer::ReleaseBuffer(void* buffer) {
  Lock lock(*this);
  QVStreamPlayer::ReleaseBuffer(buffer);
}

KXError ThreadedStreamPlayer::GetCurrentPTS(sp::Time& pts) {
  Lock lock(*this);
  return QVStreamPlayer::GetCurrentPTS(pts);
}

KXError ThreadedStreamPlayer::NotifyEOF() {
  Lock lock(*this);
  return QVStreamPlayer::NotifyEOF();
}

void ThreadedStreamPlayer::SetBufferLevels(uint32_t audioLow, uint32_t audioHigh, uint32_t videoLow,
                                           uint32_t videoHigh) {
  Lock lock(*this);
  QVStreamPlayer::SetBufferLevels(audioLow, audioHigh, videoLow, videoHigh);
}

void ThreadedStreamPlayer::SetPrerollSize(uint32_t bytes) {
  Lock lock(*this);
  QVStreamPlayer::SetPrerollSize(bytes);
}

size_t ThreadedStreamPlayer::CachedBytes(sp::StreamerType streamer) {
  Lock lock(*this);
  MyAllocator* cache = m_caches[streamer];
  return cache != nullptr && cache->Cache() != nullptr ? cache->Cache()->GetSize() : 0;
}

void ThreadedStreamPlayer::DeleteCaches() {
  for (uint32_t i = 0; i < kStreamers; ++i) {
    KXDelete(m_caches[i]);
    m_caches[i] = nullptr;
  }
}

void ThreadedStreamPlayer::ResetCaches() {
  Lock lock(*this);
  DeleteCaches();
  // Without the module both slots stay null, and the player works without caching.
  if (m_io == nullptr) return;
  // In streamer order, video first, to match the index used for m_caches.
  const size_t capacities[kStreamers] = {kVideoCacheBytes, kAudioCacheBytes};
  for (uint32_t i = 0; i < kStreamers; ++i) {
    m_caches[i] = KX_NEW MyAllocator(m_stage, m_io);
    if (m_caches[i] != nullptr && !m_caches[i]->MakeCache(capacities[i])) {
      KXDelete(m_caches[i]);
      m_caches[i] = nullptr;
    }
  }
}

void ThreadedStreamPlayer::ShowCaches() {
  Lock lock(*this);
  kx::marquee::Plane* plane = m_stage.GetOutputPlane();
  // FillBytes writes four bytes per pixel, so planes of any other depth are left alone.
  if (plane == nullptr || kx::marquee::ColorFormatBitsPerPixel(plane->GetColorFormat()) != 32) return;
  bool show = Module() != nullptr && Module()->GetShowCaches();
  if (show) {
    DrawCacheBars(plane);
    m_cacheShown = 1;
  } else if (m_cacheShown != 0) {
    // Runs once after the display is switched off; m_cacheShown keeps later calls from wiping
    // whatever is drawn in that area afterwards.
    ClearCacheBars(plane);
    m_cacheShown = 0;
  }
}

void ThreadedStreamPlayer::DrawCacheBars(kx::marquee::Plane* plane) {
  uint8_t* pixels = static_cast<uint8_t*>(plane->Lock());
  if (pixels == nullptr) return;
  struct Bar {
    int32_t y;
    size_t bytes;
    size_t fullBytes;
  } bars[] = {{kVideoBarY, CachedBytes(sp::kStreamerVideo), kVideoBarFullBytes},
              {kAudioBarY, CachedBytes(sp::kStreamerAudio), kAudioBarFullBytes}};
  for (const Bar& bar : bars) {
    int32_t length = BarLength(bar.bytes, bar.fullBytes, kBarLength);
    // BarLength rounds down, so equality holds only for a full bar.
    const uint8_t* colour = length == kBarLength ? kFullBarColour : kPartBarColour;
    FillBytes(plane, pixels, kBarX, bar.y, length, kBarHeight, colour);
    // The track covers what the bar leaves, so a shrinking bar needs no separate clearing: a
    // length of 150 leaves 450 pixels of track from x = 230.
    FillBytes(plane, pixels, kBarX + length, bar.y, kBarLength - length, kBarHeight, kTrackColour);
  }
  plane->Unlock(0);
  // One flush covers both bars: rows 200 to 249, from the top of the video bar to the end of the
  // audio bar at 230 + 20.
  plane->Flush(kBarX, kVideoBarY, kBarLength, kDisplayHeight);
}

void ThreadedStreamPlayer::ClearCacheBars(kx::marquee::Plane* plane) {
  uint8_t* pixels = static_cast<uint8_t*>(plane->Lock());
  if (pixels == nullptr) return;
  // Clears the ten rows between the bars as well, over the same rectangle that is flushed.
  FillBytes(plane, pixels, kBarX, kVideoBarY, kBarLength, kDisplayHeight, kClearColour);
  plane->Unlock(0);
  plane->Flush(kBarX, kVideoBarY, kBarLength, kDisplayHeight);
}

}  // namespace glint
