// The host adapter module as its owner sees it: player instances for stage windows, the colour
// formats it renders and its version text.
#ifndef KX_CORE_GLINTLIB_IGLINTLIB_H
#define KX_CORE_GLINTLIB_IGLINTLIB_H

#include <stddef.h>
#include <stdint.h>

#include "kx/core/IKXModule.h"
#include "kx/marquee/Plane.h"
#include "kx/marquee/StageWindow.h"

namespace kx {
namespace marquee {
struct ASExtensionClassInfo;  // kx/marquee/ASExtension.h
}  // namespace marquee
namespace core {
namespace glintlib {

// Status notices a listener receives (see GlintInstanceListener::OnStatusNotice).
enum GlintNotice : uint8_t {
  kNoticePlaceholderShown = 0,
  kNoticeLoaded = 1,
  kNoticePlaying = 2,
  kNoticePaused = 3,
  kNoticeStatus7 = 4,
  kNoticeEnded = 5,
  kNoticeRunawayScriptStopped = 7,
  kNoticeContentError = 8,
};

// The owner's listener; it is called on the instance's player thread.
class GlintInstanceListener {
 public:
  virtual void OnStatusNotice(uint8_t notice) = 0;
  // A rectangle of the render plane was flushed. hardwareVideo: video is shown by the hardware
  // path; apart: the rectangle lies apart from the video rectangle.
  virtual void OnDirtyRectNotice(int32_t x, int32_t y, int32_t width, int32_t height, bool hardwareVideo,
                                 bool apart) = 0;
  // The movie shows a new frame: framesPlayed counts the frames shown since it started, the
  // first frame being 1. Comes after that tick's dirty-rectangle notice, with the render plane
  // showing the frame; input dispatched from here is handled while this frame is shown.
  virtual void OnFrameNotice(uint32_t framesPlayed) { (void)framesPlayed; }
  // One input the owner dispatched was handled; moreWaiting: more of its input waits. Added
  // for an owner that chooses its next input by what the earlier ones did (the runner's typing
  // opens a focused field with Enter only when a field has the focus by then).
  virtual void OnInputHandled(bool moreWaiting) { (void)moreWaiting; }

 protected:
  virtual ~GlintInstanceListener() {}
};

// What the movie's keyboard focus is on, as GlintInstance::GetTextEntry tells it.
enum GlintTextEntry : uint8_t {
  kTextEntryNone = 0,           // no editable text field: typed characters are plain keys
  kTextEntryFieldSelected = 1,  // an editable field has the focus, closed: Enter opens it
  kTextEntryFieldEditing = 2,   // a field is open: typed characters go into it
};

// Why a playing movie shows no further frame, as GlintInstance::GetMovieState tells it.
enum GlintMovieState : uint8_t {
  kMovieShowing = 0,   // frames come as the movie's rate and the player's speed allow
  kMovieHalted = 1,    // the player stopped the movie for good (bad data or a limit; its log says why)
  kMovieUnloaded = 2,  // the movie unloaded its main timeline: nothing is left to show
};

// Trace and statistics flag bits.
enum GlintTraceFlags : uint32_t {
  kGlintTraceScript = 1,
  kGlintTraceStatistics = 2,
  kGlintTraceStatisticsDetail = 4,
  kGlintTraceTiming = 8,
  // One trace line for each request the movie makes of its page: "GLINT_URL: <url> <target>"
  // for a browser navigation, "GLINT_FSCOMMAND: <command> <arguments>" for an fscommand.
  kGlintTraceCalls = 16,
};

// What the owner passes to Configure; the instance keeps its own copy.
struct GlintInstanceParameters {
  const char* swfURL;               // "http://" or "https://" downloads; anything else is a local path
  const char* keyMapPath;           // may be null
  kx::marquee::Plane* renderPlane;  // set by SetRenderPlane
  const char* planeName;            // name of offscreen planes made for the window
  GlintInstanceListener* listener;  // may be null
  uint8_t backgroundAlpha;          // 0 is taken as 1
  uint8_t unused1[3];
  int32_t qualityIndex;  // 0, 1, 2; anything else is 1
  uint32_t securityFlag;
  const char* extensionFilter;     // may be null
  const char* glintVars;           // may be null
  const char* clientCertificates;  // may be null
  uint8_t placeholderFlag;         // show the placeholder for an unsupported version
  uint8_t freeRunning;             // tick as fast as possible
  uint8_t unused2[2];
  uint32_t traceFlags;  // GlintTraceFlags
  uint32_t frameLimit;  // pause by itself once this many frames are shown, and the input
                        // dispatched so far is handled (0: play on)
};

// One player for one stage window. The operations run on the owner's thread; the player itself
// runs on a thread of the instance.
class GlintInstance {
 public:
  virtual ~GlintInstance() {}

  virtual bool Configure(const GlintInstanceParameters& parameters) = 0;
  virtual bool SetRenderPlane(kx::marquee::Plane* plane) = 0;
  // Adds a native script class to the movie; only after Configure and before the movie
  // loads or plays, and only when its name passes the extension filter.
  virtual bool RegisterExtensionClass(const kx::marquee::ASExtensionClassInfo& info) = 0;
  virtual bool Load() = 0;
  virtual bool LoadAsync() = 0;
  virtual bool Play() = 0;
  virtual bool Pause() = 0;
  virtual bool Stop() = 0;
  virtual bool Terminate() = 0;
  virtual void DispatchKeyDown(uint32_t keyCode) = 0;
  virtual void DispatchKeyUp(uint32_t keyCode) = 0;
  virtual void DispatchMouseButtonDown(uint32_t button, uint16_t x, uint16_t y) = 0;
  virtual void DispatchMouseButtonUp(uint32_t button, uint16_t x, uint16_t y) = 0;
  virtual void DispatchMouseMove(uint16_t x, uint16_t y) = 0;
  virtual void DispatchScrollWheelScroll(uint32_t direction, uint16_t amount) = 0;
  virtual void NotifyOnActivate() = 0;
  virtual void NotifyOnDeactivate() = 0;
  virtual kx::marquee::StatusCode GetStatus() = 0;
  virtual void GetSWFStageDims(uint32_t* width, uint32_t* height) = 0;
  // The loaded movie's frame rate in frames per second; 0 before it is loaded.
  virtual double GetSWFFrameRate() { return 0; }
  // The movie's text entry (GlintTextEntry) as it stood after the last tick or the last input
  // handled. Only reads. Added because the owner cannot otherwise tell a focused text field,
  // which Enter opens, from a focused button, which Enter presses.
  virtual uint8_t GetTextEntry() { return kTextEntryNone; }
  // The movie's state (GlintMovieState) as it stood after the last tick. Only reads. Added
  // because the instance plays on, with the same status, when its player halted the movie or
  // the movie unloaded itself: the owner waiting for frames could not tell them from slow ones.
  virtual uint8_t GetMovieState() { return kMovieShowing; }
};

class IGlintLib : public IKXModule {
 public:
  // Null when no instance can be made for the window. The window may be null (headless).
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
