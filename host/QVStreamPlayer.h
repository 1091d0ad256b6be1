// The common base of the stream-player chain: every operation goes on to a target player, and the
// stream-player module stays acquired while the wrapper lives.
#ifndef VIREO_HOST_QVSTREAMPLAYER_H
#define VIREO_HOST_QVSTREAMPLAYER_H

#include "kx/core/IKXKernel.h"
#include "kx/ddk/streamplayer/IStreamPlayer.h"
#include "kx/ddk/streamplayer/StreamPlayer.h"

namespace glint {

namespace sp = kx::ddk::streamplayer;

// A wrapper is itself a stream player, so it can serve as the target of another wrapper. Calls
// then pass down the chain one link at a time, and an operation that a subclass does not override
// falls through to the next player.
class QVStreamPlayer : public sp::StreamPlayer {
 public:
  QVStreamPlayer(sp::StreamPlayer& target, kx::core::IKXKernel* kernel);
  ~QVStreamPlayer() override;
  // Copying is ruled out because each copy would release the one acquired module in its
  // destructor.
  QVStreamPlayer(const QVStreamPlayer&) = delete;
  QVStreamPlayer& operator=(const QVStreamPlayer&) = delete;

  void GetAudioVideoType(sp::AudioType& audio, sp::VideoType& video) override;
  kx::core::KXError SetVideoRegion(const sp::Rect& destination, const sp::Rect& source) override;
  void GetVideoRegion(sp::Rect& destination, sp::Rect& source) override;
  void SetOutputPlane(kx::marquee::Plane* plane) override;
  kx::marquee::Plane* GetOutputPlane() override;
  void SetRenderPlane(kx::marquee::Plane* plane) override;
  void* GetBuffer(uint32_t size, const sp::Time* time) override;
  void ReleaseBuffer(void* buffer) override;
  kx::core::KXError SendVideoES(const sp::Time* time, const void* data, uint32_t length,
                                sp::VideoFrameType frameType) override;
  kx::core::KXError SendAudioES(const sp::Time* time, const void* data, uint32_t length) override;
  kx::core::KXError GetCurrentPTS(sp::Time& pts) override;
  kx::core::KXError Play() override;
  kx::core::KXError Play(const sp::Time& start, bool paused) override;
  kx::core::KXError Pause() override;
  kx::core::KXError Stop(bool flush) override;
  kx::core::KXError Flush() override;
  kx::core::KXError NotifyEOF() override;
  kx::core::KXError AddNotifier(sp::Notifier* notifier) override;
  kx::core::KXError RemoveNotifier(sp::Notifier* notifier) override;
  void SetBufferLevels(uint32_t audioLow, uint32_t audioHigh, uint32_t videoLow, uint32_t videoHigh) override;
  int32_t GetBufferLevels(uint32_t& audioLow, uint32_t& audioHigh, uint32_t& audioHeld, uint32_t& videoLow,
                          uint32_t& videoHigh, uint32_t& videoHeld) override;
  void SetPrerollSize(uint32_t bytes) override;
  kx::marquee::Plane* GetRenderPlane() override;

 protected:
  // A subclass sends its changed data through this reference. Calling its own SendVideoES or
  // SendAudioES instead would lead back into its own override.
  sp::StreamPlayer& Target() { return m_target; }
  kx::core::IKXKernel* Kernel() { return m_kernel; }
  // The module's general error; its constant when the module is missing.
  kx::core::KXError ModuleError();
  // The module's answer for audio dropped on purpose.
  kx::core::KXError AudioNotPlayedError();
  // This is null when there was no kernel or the kernel had no such module, so a subclass has to
  // test it before use.
  sp::IStreamPlayer* Module() { return m_module; }

 private:
  // Not owned: the destructor leaves the target alone.
  sp::StreamPlayer& m_target;
  // May be null. When it is not, it has to outlive the wrapper, whose destructor calls it to
  // release the module.
  kx::core::IKXKernel* m_kernel;
  // Set at most once, in the constructor, and given back in the destructor.
  sp::IStreamPlayer* m_module = nullptr;
};

}  // namespace glint

#endif
