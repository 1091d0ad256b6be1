// The raw stream player's audio through an output of the sound output module.
#include "StreamAudioOutput.h"

#include <algorithm>

#include "ModuleKernel.h"

namespace vireo_platform {

namespace {
// Buffers are kept a few times the module's advice in hand, as the output queue takes four times as many.
const uint32_t kQueueFactor = 2;
// The most a run of sound waits for its time, or drops as late (ns).
const int64_t kFarestMiss = int64_t(2) * 1000 * 1000 * 1000;
}  // namespace

StreamAudioOutput::~StreamAudioOutput() { Close(); }

// Called by the first Write, so the format of the first sound fixes the rate and channel count. On
// false, the module or output may already be acquired; the caller runs Close to give them back.
bool StreamAudioOutput::OpenFor(int32_t sampleRate, int32_t channels) {
  kx::core::IKXKernel* kernel = ModuleKernel();
  m_module = static_cast<kx::ddk::IQV31NativeSoundOutput*>(kernel->AcquireModule("IQV31NativeSoundOutput"));
  if (m_module == nullptr) return false;
  uint32_t bufferCount = 0;
  m_module->GetBufferGeometry(&m_framesPerBuffer, &bufferCount);
  m_output = m_module->CreateOutput(uint32_t(sampleRate), 16, uint32_t(channels));
  // A buffer of zero frames is refused because Finish takes a remainder by the buffer size.
  if (m_output == nullptr || m_framesPerBuffer == 0 || m_output->Open() == 0) return false;
  m_rate = sampleRate;
  m_channels = channels;
  size_t count = std::max<uint32_t>(bufferCount, 1) * kQueueFactor;
  m_buffers.assign(count, std::vector<int16_t>(size_t(m_framesPerBuffer) * size_t(channels)));
  for (size_t i = 0; i < count; ++i) m_free.push_back(i);
  // Hold and FollowClock may come before an output exists; what they stored is applied here.
  if (m_held) m_output->Pause();
  if (m_followsClock) m_output->FollowClock(m_clockNow);
  return true;
}

// The output goes back through the module that created it, so the module is released last. Nulled
// pointers make a second call do nothing.
void StreamAudioOutput::Close() {
  if (m_output != nullptr) {
    m_output->Close();
    m_module->DestroyOutput(m_output);
    m_output = nullptr;
  }
  if (m_module != nullptr) ModuleKernel()->ReleaseModule(m_module);
  m_module = nullptr;
}

void StreamAudioOutput::Write(const int16_t* samples, size_t frames, int32_t sampleRate, int32_t channels, int64_t due,
                              int64_t now) {
  if (m_failed || frames == 0) return;
  if (m_output == nullptr && !OpenFor(sampleRate, channels)) {
    // Remembered so that later writes return at once instead of trying to open again.
    m_failed = true;
    Close();
    return;
  }
  if (sampleRate != m_rate || channels != m_channels) return;
  // Only a run that starts with nothing pending takes its time from the caller; sound added to a
  // running one follows on, and its due time is ignored.
  if (PendingFrames() == 0) m_runDue = due;
  m_backlog.insert(m_backlog.end(), samples, samples + frames * size_t(channels));
  Pump(now);
}

// True when Pump may queue sound: the run has started, or starts now. Until then m_runDue holds
// the time of the first backlog frame.
bool StreamAudioOutput::StartRunAt(int64_t now) {
  if (m_runDue == kNotDue || !m_queued.empty()) return true;
  // Sound seconds away from its time is no late or early sound but a clock that stands elsewhere
  // (a stream whose times jump, a player started far from its stream): it plays as it comes.
  if (now - m_runDue > kFarestMiss || m_runDue - now > kFarestMiss) {
    m_runDue = kNotDue;
    return true;
  }
  if (m_held || now < m_runDue) return false;
  const int64_t kNanosPerSecond = 1000 * 1000 * 1000;
  const size_t backlogFrames = m_backlog.size() / size_t(m_channels);
  // At 48000 Hz, a run 10 ms late gives 10000 microseconds and so 480 frames to drop; m_runDue
  // then moves on by the same 10 ms.
  const uint64_t lateFrames = uint64_t(now - m_runDue) / 1000 * uint64_t(m_rate) / (1000 * 1000);
  const size_t dropped = size_t(std::min<uint64_t>(lateFrames, backlogFrames));
  m_backlog.erase(m_backlog.begin(), m_backlog.begin() + long(dropped * size_t(m_channels)));
  m_runDue += int64_t(dropped) * kNanosPerSecond / m_rate;
  if (m_backlog.empty()) m_runDue = kNotDue;
  // Less than a buffer is left, so m_runDue stays set and the remainder is measured against the
  // clock again at the next Pump.
  if (m_backlog.size() < size_t(m_framesPerBuffer) * size_t(m_channels)) return false;
  m_runDue = kNotDue;
  return true;
}

void StreamAudioOutput::Pump(int64_t now) {
  if (m_output == nullptr) return;
  // Buffers complete in the order they were queued, so the oldest indices become free first.
  for (uint32_t done = m_output->GetCompletedBufferCount(); done > 0 && !m_queued.empty(); --done) {
    m_free.push_back(m_queued.front());
    m_queued.pop_front();
    m_queuedFrames -= m_framesPerBuffer;
  }
  if (!StartRunAt(now)) return;
  size_t bufferSamples = size_t(m_framesPerBuffer) * size_t(m_channels);
  while (!m_free.empty() && m_backlog.size() >= bufferSamples) {
    size_t index = m_free.back();
    std::vector<int16_t>& buffer = m_buffers[index];
    std::copy(m_backlog.begin(), m_backlog.begin() + long(bufferSamples), buffer.begin());
    // Backlog and free list change only after the output accepts the buffer; a refused one is
    // filled again from the same samples next time.
    if (m_output->QueueBuffer(buffer.data()) == 0) return;
    m_backlog.erase(m_backlog.begin(), m_backlog.begin() + long(bufferSamples));
    m_free.pop_back();
    m_queued.push_back(index);
    m_queuedFrames += m_framesPerBuffer;
  }
}

size_t StreamAudioOutput::PendingFrames() const {
  if (m_output == nullptr || m_channels == 0) return 0;
  return m_queuedFrames + m_backlog.size() / size_t(m_channels);
}

int64_t StreamAudioOutput::PendingMilliseconds() const {
  return m_rate > 0 ? int64_t(PendingFrames()) * 1000 / m_rate : 0;
}

void StreamAudioOutput::Finish(int64_t now) {
  if (m_output == nullptr) return;
  size_t bufferSamples = size_t(m_framesPerBuffer) * size_t(m_channels);
  size_t part = m_backlog.size() % bufferSamples;
  // Pump queues whole buffers only, so silence fills the last one: with 512 samples a buffer, a
  // backlog of 700 gains 324 and makes two.
  if (part != 0) m_backlog.insert(m_backlog.end(), bufferSamples - part, 0);
  Pump(now);
}

void StreamAudioOutput::Hold(bool held, int64_t now) {
  if (held == m_held) return;
  m_held = held;
  if (held) m_heldAt = now;
  // A run still waiting is put off by the length of the hold: due at 500 ms, held from 300 to 700,
  // it becomes due at 900.
  if (!held && m_runDue != kNotDue && now > m_heldAt) m_runDue += now - m_heldAt;
  if (m_output == nullptr) return;
  if (held)
    m_output->Pause();
  else
    m_output->Resume();
}

void StreamAudioOutput::Drop() {
  m_backlog.clear();
  m_runDue = kNotDue;
  if (m_output == nullptr) return;
  // Closing and reopening discards what the output had queued, so all queued indices can return to
  // the free list; a hold must then be applied again.
  m_output->Close();
  m_output->Open();
  for (size_t index : m_queued) m_free.push_back(index);
  m_queued.clear();
  m_queuedFrames = 0;
  if (m_held) m_output->Pause();
}

void StreamAudioOutput::FollowClock(int64_t now) {
  m_followsClock = true;
  // The stored time never moves back; an earlier one passes the latest on again.
  if (now > m_clockNow) m_clockNow = now;
  if (m_output != nullptr) m_output->FollowClock(m_clockNow);
}

}  // namespace vireo_platform
