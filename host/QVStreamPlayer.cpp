// Forwarding of every stream-player operation to the target, the base of the chain's wrappers.
#include "QVStreamPlayer.h"

namespace glint {

using kx::core::KXError;

// The target is held by reference and is not owned, so it has to outlive this wrapper.
QVStreamPlayer::QVStreamPlayer(sp::StreamPlayer& target, kx::core::IKXKernel* kernel)
    : m_target(target), m_kernel(kernel) {
  // Without a kernel, or when the kernel returns no module, m_module stays null. The wrapper still
  // forwards everything; only the two error getters change, falling back to fixed constants.
  if (m_kernel != nullptr) m_module = static_cast<sp::IStreamPlayer*>(m_kernel->AcquireModule("IStreamPlayer"));
}

QVStreamPlayer::~QVStreamPlayer() {
  // A module that is not null can only have come from m_kernel, so testing the module also covers
  // the kernel. The kernel must still be alive at this point, because the module goes back to the
  // one that gave it.
  if (m_module != nullptr) m_kernel->ReleaseModule(m_module);
}

KXError QVStreamPlayer::ModuleError() {
  return m_module != nullptr ? m_module->GetStreamPlayerError() : sp::kStreamPlayerError;
}

KXError QVStreamPlayer::AudioNotPlayedError() {
  return m_module != nullptr ? m_module->GetAudioNotPlayedError() : sp::kAudioNotPlayed;
}

// Both arguments are outputs that the target fills in; the wrapper keeps no copy of the types.
void QVStreamPlayer::GetAudioVideoType(sp::AudioType& audio, sp::VideoType& video) {
  m_target.GetAudioVideoType(audio, video);
}

KXError QVStreamPlayer::SetVideoRegion(const sp::Rect& destination, const sp::Rect& source) {
  return m_target.SetVideoRegion(destination, source);
}

void QVStreamPlayer::GetVideoRegion(sp::Rect& destination, sp::Rect& source) {
  m_target.GetVideoRegion(destination, source);
}

void QVStreamPlayer::SetOutputPlane(kx::marquee::Plane* plane) { m_target.SetOutputPlane(plane); }

kx::marquee::Plane* QVStreamPlayer::GetOutputPlane() { return m_target.GetOutputPlane(); }

void QVStreamPlayer::SetRenderPlane(kx::marquee::Plane* plane) { m_target.SetRenderPlane(plane); }

kx::marquee::Plane* QVStreamPlayer::GetRenderPlane() { return m_target.GetRenderPlane(); }

// The memory belongs to the target, so it has to go back through ReleaseBuffer, which reaches the
// same target. A subclass that hands out buffers of its own must override both methods together.
void* QVStreamPlayer::GetBuffer(uint32_t size, const sp::Time* time) { return m_target.GetBuffer(size, time); }

void QVStreamPlayer::ReleaseBuffer(void* buffer) { m_target.ReleaseBuffer(buffer); }

// Time, data, length and frame type pass through untouched here. A subclass that changes the
// packets overrides this method and sends its own data on to the target.
KXError QVStreamPlayer::SendVideoES(const sp::Time* time, const void* data, uint32_t length,
                                    sp::VideoFrameType frameType) {
  return m_target.SendVideoES(time, data, length, frameType);
}

KXError QVStreamPlayer::SendAudioES(const sp::Time* time, const void* data, uint32_t length) {
  return m_target.SendAudioES(time, data, length);
}

KXError QVStreamPlayer::GetCurrentPTS(sp::Time& pts) { return m_target.GetCurrentPTS(pts); }

KXError QVStreamPlayer::Play() { return m_target.Play(); }

// The two Play overloads forward separately, so a subclass that needs to act on every start has to
// override both.
KXError QVStreamPlayer::Play(const sp::Time& start, bool paused) { return m_target.Play(start, paused); }

KXError QVStreamPlayer::Pause() { return m_target.Pause(); }

KXError QVStreamPlayer::Stop(bool flush) { return m_target.Stop(flush); }

KXError QVStreamPlayer::Flush() { return m_target.Flush(); }

KXError QVStreamPlayer::NotifyEOF() { return m_target.NotifyEOF(); }

// The notifier is registered with the target itself and no list is kept here. RemoveNotifier must
// therefore get the same pointer, and must go through a wrapper of the same target.
KXError QVStreamPlayer::AddNotifier(sp::Notifier* notifier) { return m_target.AddNotifier(notifier); }

KXError QVStreamPlayer::RemoveNotifier(sp::Notifier* notifier) { return m_target.RemoveNotifier(notifier); }

void QVStreamPlayer::SetBufferLevels(uint32_t audioLow, uint32_t audioHigh, uint32_t videoLow, uint32_t videoHigh) {
  m_target.SetBufferLevels(audioLow, audioHigh, videoLow, videoHigh);
}

// All six levels are outputs of the target, and its return value comes back unchanged.
int32_t QVStreamPlayer::GetBufferLevels(uint32_t& audioLow, uint32_t& audioHigh, uint32_t& audioHeld,
                                        uint32_t& videoLow, uint32_t& videoHigh, uint32_t& videoHeld) {
  return m_target.GetBufferLevels(audioLow, audioHigh, audioHeld, videoLow, videoHigh, videoHeld);
}

void QVStreamPlayer::SetPrerollSize(uint32_t bytes) { m_target.SetPrerollSize(bytes); }

}  // namespace glint
