// What the engine's callbacks need of the stage instance that owns the player. The instance
// implements it and gives ZI_CreatePlayer this interface as the host object, so every callback
// reaches its instance through the player handle.
#ifndef VIREO_HOST_MAINSTAGESERVICES_H
#define VIREO_HOST_MAINSTAGESERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "SI_Fncs.h"

namespace glint {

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

protected:
    ~MainstageServices() {}
};

inline SI_HostObject* AsHostObject(MainstageServices* stage)
{
    return reinterpret_cast<SI_HostObject*>(stage);
}

// The instance behind a player handle; null for a null handle.
inline MainstageServices* MainstageFromPlayer(PX_Object* player)
{
    return reinterpret_cast<MainstageServices*>(PX_GetHostObject(player));
}

}  // namespace glint

#endif
