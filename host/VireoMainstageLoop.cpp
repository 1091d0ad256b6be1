// The stage instance's tick loop: one engine tick, one service pass, then a paced wait for
// messages; and the statistics lines the trace flags turn on.
#include "KXMemory.h"
#include "VireoMainstage.h"
#include "ZI_Fncs.h"
#include "kx/ddk/streamplayer/IStreamPlayer.h"

namespace glint {

namespace {

const int64_t kReportPeriod = 4999999999LL;
// Running free, the longest a frame waits for the stream players to show what falls due.
const uint32_t kStreamPlayerWaitMilliseconds = 200;
// The ticks within which a movie whose data is whole shows its first frame: the first one sets
// the movie up.
const uint32_t kTicksBeforeFirstFrame = 2;
const uint32_t kStatisticsFlags =
    kx::core::glintlib::kGlintTraceStatistics | kx::core::glintlib::kGlintTraceStatisticsDetail;

double Rate(uint32_t count, uint32_t ms) { return ms == 0 ? 0.0 : double(count) * 1000.0 / double(ms); }

double TargetRate(int64_t interval) {
  int64_t wholeMs = interval / kNanosPerMilli;
  return wholeMs == 0 ? 0.0 : 1000.0 / double(wholeMs);
}

// The video rectangle of the hardware path, as the engine reports it.
struct VideoRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// Apart means clear of the video on both axes, not on either.
bool IsApartFromVideo(const ZI_Rect& dirty, const VideoRect& video) {
  bool apartHorizontally = dirty.right < video.x || dirty.left > video.x + video.width;
  bool apartVertically = dirty.bottom < video.y || dirty.top > video.y + video.height;
  return apartHorizontally && apartVertically;
}

}  // namespace

void VireoMainstage::RunTickLoop() {
  m_loopStart = m_kernel->Now();
  m_pacing.deadline = m_loopStart;
  m_stats.time = m_loopStart;
  m_lastReport.time = m_loopStart;
  m_pacing.serviceEnd = m_loopStart;
  if (m_sound != nullptr)
    m_sound->SetPlayStart(m_loopStart, m_frameRate > 0 ? kx::core::KXTime(1e9 / m_frameRate) : m_pacing.frameInterval);
  bool statistics = (m_parameters.traceFlags & kStatisticsFlags) != 0;
  if (m_parameters.freeRunning) FollowMovieClock();
  while (m_running) {
    m_pacing.iterationStart = m_kernel->Now();
    DoOneGlintFrame();
    if (!m_running) break;
    // An owner that asked for a number of frames gets that many: the instance pauses itself,
    // once the input the owner sent meanwhile has been handled at the last frame.
    if (m_parameters.frameLimit != 0 && m_framesPlayed >= m_parameters.frameLimit && !InputWaiting())
      HandlePauseMessage();
    ServiceVireoStateMachine();
    if (!m_running) break;
    m_pacing.serviceEnd = m_kernel->Now();
    m_stats.time = m_pacing.serviceEnd;
    if (statistics) {
      if (m_pacing.serviceEnd - m_pacing.iterationStart > m_pacing.tickInterval / 2) ++m_stats.longDoPlays;
      if (m_pacing.serviceEnd - m_lastReport.time > kReportPeriod) {
        DoPlayStats delta = m_stats;
        delta.Subtract(m_lastReport);
        TraceDoPlayStats(delta);
        m_lastReport = m_stats;
      }
    }
    int64_t timeout = CalculateDoPlayLoopTimeout();
    WaitForAndDispatchMessage(timeout);
    if ((m_parameters.traceFlags & kx::core::glintlib::kGlintTraceTiming) != 0) {
      int64_t now = m_kernel->Now();
      m_kernel->Trace("now %d, timeout %d ms, slept %d ms, actions pending %d\n",
                      int((m_pacing.serviceEnd - m_loopStart) / kNanosPerMilli), int(timeout / kNanosPerMilli),
                      int((now - m_pacing.serviceEnd) / kNanosPerMilli), m_pacing.actionsPending ? 1 : 0);
    }
  }
}

void VireoMainstage::DoOneGlintFrame() {
  uint32_t result = ZI_DoPlay(m_player, m_parameters.freeRunning);
  m_pacing.actionsPending = (result & 0x30) != 0;
  m_pacing.engineWaiting = (result & 0xC) != 0;
  bool drawn = (result & 1) != 0 && !m_pacing.engineWaiting;

  if (m_tickPixels != nullptr) {
    m_parameters.renderPlane->Unlock(m_pacing.actionsPending ? 1 : 0);
    m_tickPixels = nullptr;
  }

  // The frame total paces frame mode, so it is read on every tick; the other counters only
  // with statistics on.
  uint32_t frames = Marquee_ZI_TotalFramesAdvanced(m_player);
  if ((m_parameters.traceFlags & kStatisticsFlags) != 0) {
    ++m_stats.doPlays;
    if (m_pacing.actionsPending) ++m_stats.actsPending;
    if (frames > m_stats.glintFrames + 1) m_stats.skippedFrames += frames - m_stats.glintFrames - 1;
  }
  m_stats.glintFrames = frames;
  // The first frame is shown when the movie starts, before any frame advances.
  uint32_t played = ZI_FrameNumber(m_player) != 0 ? frames + 1 : 0;
  if (drawn) FlushDirtyRect();
  NoteTextEntry();
  // A halted player answers 0 to every query, and a movie that unloaded its main timeline has no
  // frame: the frames shown so far stay counted, and the owner learns why no more come. (The
  // movie's data is whole when it plays, so its first frame is shown within the first ticks; one
  // that frames of another movie replace is showing again.)
  if (m_ticksPlayed < kTicksBeforeFirstFrame) ++m_ticksPlayed;
  if (ZI_GetPlayerStatus(m_player) == ZI_PlayerHalted) {
    m_movieState = kx::core::glintlib::kMovieHalted;
    return;
  }
  const bool unloaded = played == 0 && (m_framesPlayed != 0 || m_ticksPlayed >= kTicksBeforeFirstFrame);
  m_movieState = unloaded ? kx::core::glintlib::kMovieUnloaded : kx::core::glintlib::kMovieShowing;
  if (unloaded) return;
  if (played != m_framesPlayed) {
    m_framesPlayed = played;
    if (m_parameters.freeRunning) FollowMovieClock();
    if (m_parameters.listener != nullptr) m_parameters.listener->OnFrameNotice(played);
  }
}

// Running free, the instance does not wait for its sound: the sound output plays as far as the
// frames played have gone at the movie's rate, so that the sound heard (and recorded) by the end
// of a frame is what it would be in real time.
// While neither the movie's rate nor the engine's frame interval is known, the output keeps
// playing its buffers at once.
void VireoMainstage::FollowMovieClock() {
  kx::core::KXTime movieTime = 0;
  if (m_frameRate > 0)
    movieTime = kx::core::KXTime(double(m_framesPlayed) * 1e9 / m_frameRate);
  else if (m_pacing.frameInterval > 0)
    movieTime = kx::core::KXTime(m_framesPlayed) * m_pacing.frameInterval;
  else
    return;
  if (m_sound != nullptr) m_sound->FollowMovieClock(movieTime);
  m_movieClock.Set(movieTime);
  // The frame is looked at once this returns: the stream players first show what falls due by
  // now, as they would have in real time (bounded, so that a stuck player only slows the run).
  if (m_streamPlayer != nullptr)
    static_cast<kx::ddk::streamplayer::IStreamPlayer*>(m_streamPlayer)
        ->WaitForPlayers(&m_movieClock, kStreamPlayerWaitMilliseconds);
}

void VireoMainstage::FlushDirtyRect() {
  ZI_Rect dirty = {0, 0, 0, 0};
  if (ZI_GetDirtyRect(m_player, &dirty) != 1) return;
  int32_t width = int32_t(dirty.right) - dirty.left;
  int32_t height = int32_t(dirty.bottom) - dirty.top;
  if (m_parameters.renderPlane != nullptr) m_parameters.renderPlane->Flush(dirty.left, dirty.top, width, height);
  kx::core::glintlib::GlintInstanceListener* listener = m_parameters.listener;
  if (listener != nullptr) {
    VideoRect video = {0, 0, 0, 0};
    int32_t hardware = IsRenderingByHWVDec(m_player, &video);
    bool apart = IsApartFromVideo(dirty, video);
    if (hardware == 0 || apart) listener->OnDirtyRectNotice(dirty.left, dirty.top, width, height, hardware != 0, apart);
  }
  ++m_stats.frameBufUpdates;
}

bool VireoMainstage::InputWaiting() {
  m_kernel->LockQueue(m_queue);
  kx::core::KXMessage* head = m_kernel->GetMessageCount(m_queue) != 0 ? m_kernel->PeekMessage(m_queue, 0) : nullptr;
  bool input = head != nullptr && head->type == kUserInputMessage;
  m_kernel->UnlockQueue(m_queue);
  return input;
}

// The sound, the URL streams, the XML sockets, the images, last the shared-object requests:
// each stream's data and close reach the engine before the socket events of the same pass.
void VireoMainstage::ServiceVireoStateMachine() {
  if (m_player == nullptr) return;
  m_sound->Service();
  ServiceURLStreams();
  ServiceXMLSockets();
  m_imageDecoders->IterateState();
  m_sharedObjects->IterateState(m_player, false);
}

// After the URL streams: connections complete, received bytes and closes reach the engine.
void VireoMainstage::ServiceXMLSockets() {
  if (m_xmlSockets != nullptr) m_xmlSockets->IterateState();
}

int64_t VireoMainstage::CalculateDoPlayLoopTimeout() {
  bool paused = GetStatus() == kx::marquee::kStatusPaused;
  return m_pacing.CalculateTimeout(m_parameters.freeRunning != 0, paused, &m_stats);
}

void VireoMainstage::TraceDoPlayStats(const DoPlayStats& stats) {
  uint32_t ms = uint32_t(stats.time / kNanosPerMilli);
  m_kernel->Trace("%lu ms: GlintFrames = %lu (%.1f FPS), FrameBufUpdates = %lu (%.1f FPS)\n", (unsigned long)ms,
                  (unsigned long)stats.glintFrames, Rate(stats.glintFrames, ms), (unsigned long)stats.frameBufUpdates,
                  Rate(stats.frameBufUpdates, ms));
  if ((m_parameters.traceFlags & kx::core::glintlib::kGlintTraceStatisticsDetail) == 0) return;
  const char* padding = ms > 99999 ? "           " : (ms > 9999 ? "          " : "         ");
  m_kernel->Trace("%sDoPlays = %lu (%.1f PS), TargetDoPlaysPS = %.1f, TargetFPS = %.1f\n", padding,
                  (unsigned long)stats.doPlays, stats.doPlays == 0 ? 0.0 : Rate(stats.doPlays, ms),
                  TargetRate(m_pacing.tickInterval), TargetRate(m_pacing.frameInterval));
  m_kernel->Trace("%sSkippedFrames = %lu, ActsPending = %lu, LongDoPlays = %lu, ZeroTOs = %lu\n", padding,
                  (unsigned long)stats.skippedFrames, (unsigned long)stats.actsPending,
                  (unsigned long)stats.longDoPlays, (unsigned long)stats.zeroTOs);
}

}  // namespace glint
