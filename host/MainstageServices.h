// What the engine's callbacks need of the stage instance that owns the player. The instance
// implements it and gives ZI_CreatePlayer this interface as the host object, so every callback
// reaches its instance through the player handle.
#ifndef VIREO_HOST_MAINSTAGESERVICES_H
#define VIREO_HOST_MAINSTAGESERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "SI_Fncs.h"
#include "kx/core/IKXModule.h"
#include "kx/core/IRTMPDigest.h"
#include "kx/ddk/streamplayer/IStreamPlayer.h"
#include "kx/marquee/Plane.h"
#include "kx/marquee/StageWindow.h"

namespace glint {

class StageSound;
class VireoImageDecoderManager;
class VireoXMLSocketManager;
class VireoMainstage;
namespace VireoSharedObject {
class RequestArray;
}

class MainstageServices {
 public:
  // Memory from the instance's memory watchdog; null when refused.
  virtual void* WatchdogAlloc(size_t bytes) = 0;
  virtual void WatchdogFree(void* block) = 0;

  // The root movie's frame interval in milliseconds, as the engine reports it for the player.
  virtual uint32_t GetRootLevelFrameInterval(PX_Object* player) = 0;
  // Stores the engine's tick interval and the root movie's frame interval (nanoseconds).
  virtual void SetGlintTimingIntervals(int64_t tickInterval, int64_t frameInterval) = 0;

  // Bit 0: script trace lines; the other bits are the instance's statistics switches.
  virtual uint32_t GetTraceAndStatisticsFlags() = 0;

  // The render plane's pixel address held for this tick, or null when the plane is not locked.
  virtual void* GetTickPixelAddress() = 0;
  // Locks the render plane for the rest of the tick and keeps the address; null when it cannot.
  virtual void* LockRenderPlaneForTick() = 0;

  virtual void OnVireoErrorCode(int16_t code) = 0;
  // Null when no extension class was registered.
  virtual PluginInfo* GetPluginInfo() = 0;
  // The largest output plane of the graphics driver; 0 by 0 without the driver.
  virtual void GetMaxOutputPlaneDims(uint32_t* width, uint32_t* height) = 0;

  // Image decoding and blitting. The defaults are those of an instance without a graphics
  // driver or image decoding.
  virtual VireoImageDecoderManager* GetImageDecoderManager() { return nullptr; }
  virtual kx::marquee::MemoryWatchdog* GetMemoryWatchdog() { return nullptr; }
  virtual kx::marquee::Plane* GetRenderPlane() const { return nullptr; }
  // The stage window's output plane, where hardware video shows; null for a headless window.
  virtual kx::marquee::Plane* GetOutputPlane() const { return nullptr; }
  // The id the instance gives the engine for its render plane (the frame buffer's address).
  virtual uintptr_t GetRenderPlaneId() const { return 0; }
  virtual kx::marquee::Plane* CreateOffscreenPlane(uint32_t, uint32_t, kx::marquee::ColorFormat) { return nullptr; }
  virtual void DestroyOffscreenPlane(kx::marquee::Plane*) {}
  // The instance's TCP sockets; null for an instance without them.
  virtual VireoXMLSocketManager* GetXMLSocketManager() { return nullptr; }
  // The instance's sound; null for an instance without sound.
  virtual StageSound* GetStageSound() { return nullptr; }
  // The stage instance itself, which keeps the URL streams; null for other hosts of a player.
  virtual VireoMainstage* GetVireoMainstage() { return nullptr; }
  // Modules of the video decoder adapter, taken from the kernel on first use; null without them.
  virtual kx::core::IKXModule* GetFrameDecoderModule() { return nullptr; }
  virtual kx::core::IKXModule* GetStreamPlayerModule() { return nullptr; }
  virtual kx::core::IKXModule* GetSoundOutputModule() { return nullptr; }
  // The clock the instance's stream players keep their time by; null: real time (the kernel's).
  virtual kx::ddk::streamplayer::PlayerClock* GetStreamPlayerClock() { return nullptr; }
  // The handshake digest module the instance holds, and the state block it passes to it; null
  // for an instance without the module.
  virtual kx::core::IRTMPDigest* GetRTMPDigest() { return nullptr; }
  virtual kx::core::RTMPDigestState* GetRTMPDigestState() { return nullptr; }
  // The instance's queue of shared-object requests and its LocalConnection segments; null for an
  // instance without them.
  virtual VireoSharedObject::RequestArray* GetSharedObjectRequests() { return nullptr; }
  // The process host module (named shared memory), taken on first use; null without it.
  virtual kx::core::IKXModule* GetProcHostModule() { return nullptr; }

 protected:
  ~MainstageServices() {}
};

inline SI_HostObject* AsHostObject(MainstageServices* stage) { return reinterpret_cast<SI_HostObject*>(stage); }

// The instance behind a player handle; null for a null handle.
inline MainstageServices* MainstageFromPlayer(PX_Object* player) {
  return reinterpret_cast<MainstageServices*>(PX_GetHostObject(player));
}

}  // namespace glint

#endif
