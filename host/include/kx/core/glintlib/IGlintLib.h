// The host adapter module as its owner sees it: player instances for stage windows, the colour
// formats it renders and its version text.
#ifndef KX_CORE_GLINTLIB_IGLINTLIB_H
#define KX_CORE_GLINTLIB_IGLINTLIB_H

#include <stddef.h>
#include <stdint.h>

#include "kx/core/IKXModule.h"

namespace kx {
namespace marquee {
class StageWindow;
}

namespace core {
namespace glintlib {

// One player for one stage window; its operations come with the stage instance.
class GlintInstance {
public:
    virtual ~GlintInstance() {}
};

class IGlintLib : public IKXModule {
public:
    // Null when no instance can be made for the window.
    virtual GlintInstance* CreateGlintInstance(kx::marquee::StageWindow* window) = 0;
    // Stops the instance's player thread and frees it; null is ignored.
    virtual void DestroyGlintInstance(GlintInstance* instance) = 0;
    virtual uint32_t GetSupportedColorFormats() = 0;
    // Copies the version text into the buffer, cut to fit; returns the full text's length.
    virtual size_t GetDevezIredadVersion(char* buffer, size_t length) = 0;
};

}  // namespace glintlib
}  // namespace core
}  // namespace kx

#endif
