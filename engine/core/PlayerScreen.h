// The player's screen: the quality, the stage size last reported to content, what was last
// taken from the host's display state, the device's capability word and image downscaling
// while memory is short, together with the parts that draw: the dirty list, the stage camera,
// the stage background, the display list's painter and the focus ring. It decides when to
// draw and what to redraw, and maps the stage into the host's display rectangle; the
// platform's update hooks stay virtual operations of the player.
#ifndef VIREO_CORE_PLAYERSCREEN_H
#define VIREO_CORE_PLAYERSCREEN_H

#include "core/display/DirtyList.h"
#include "core/display/DisplayListPainter.h"
#include "core/display/FocusRing.h"
#include "core/display/StageCamera.h"
#include "foundation/Geometry.h"

#include <cstdint>

class CorePlayer;
struct SObject;

class PlayerScreen {
 public:
  // Device capability flags.
  static constexpr uint32_t kDeviceMouse = 0x10;
  static constexpr uint32_t kDeviceStylus = 0x20;
  static constexpr uint32_t kDeviceXMLSocket = 0x80;
  // Image loads decoded at a reduced size once memory ran short.
  static constexpr int32_t kDownscaledImageLoads = 20;

  // host is the player as its display list's host, which the painter draws through.
  PlayerScreen(CorePlayer* player, DisplayHost* host) : player_(player), displayListPainter_(host) {}

  // The screen update of a tick (only inside one does it draw), and the settling of a
  // pending update without drawing; the player's virtual UpdateScreen and CheckUpdate.
  void Update();
  void CheckUpdate();
  // Recomputes the stage layout and the camera; type 1 then redraws, type 2 settles the
  // pending update without drawing.
  void SetCamera(int type);
  // The host marks a rectangle (pixels) dirty.
  void SetDirtyRect(const SRECT& rect);
  // Draws what is dirty between the platform's hooks; false when the platform refused.
  bool UpdateBuffer(bool draw);
  void DrawScreen() { UpdateBuffer(true); }
  // The host's own update: takes what the host marked, draws what is dirty at once.
  void UpdateNow();
  void UpdateMovieLayout(int layout);
  void SetQuality(int q);
  // "LOW", "MEDIUM" or "HIGH" (exactly); false, with nothing changed, for any other text.
  bool SetQualityStr(const char* text);
  // "LOW", "MEDIUM", "HIGH" or "BEST"; null for a quality out of range.
  const char* GetQualityStr() const;
  // Sets the stage colour under the content-versus-host priority rule.
  void SetStageBackground(SRGB color, int32_t priority);
  // A point in an object's coordinates to stage twips, or to device units with the camera.
  void LocalToGlobalPt(const SObject* object, SPOINT* point, bool withCamera) const;
  void GlobalToLocalPt(const SObject* object, SPOINT* point, bool withCamera) const;
  // The player's focus-ring setting (_focusrect): the ring shows again or goes.
  void SetFocusRectShown(bool shown);

  // Images are decoded at a reduced size while memory is short, for the next 20 loads.
  void SetShouldStartDownscalingImages(bool on) {
    downscalingImages_ = on;
    downscaledImagesLeft_ = on ? kDownscaledImageLoads : 0;
  }
  bool ShouldDownscaleImages() const { return downscalingImages_; }
  // Called once per image load: the 21st load after the start ends the downscaling.
  void TestShouldStopDownscalingImages() {
    if (!downscalingImages_) return;
    if (downscaledImagesLeft_-- <= 0) downscalingImages_ = false;
  }
  // The screen an image is shown on, in pixels (the display rectangle); false when none.
  bool ScreenSize(int* width, int* height);

  // The device's capabilities (kDevice*): the host's word is added when a movie starts.
  uint32_t DeviceCapabilities() const { return deviceCapabilityFlags_; }
  void AddDeviceCapabilities(uint32_t flags) { deviceCapabilityFlags_ |= flags; }
  void SetDeviceCapabilities(uint32_t flags) { deviceCapabilityFlags_ = flags; }
  int IsZoomAndPanEnabled() const { return 1; }
  bool IsMouseOrStylusSupported() const { return (deviceCapabilityFlags_ & (kDeviceMouse | kDeviceStylus)) != 0; }
  bool IsXMLSocketSupported() const { return (deviceCapabilityFlags_ & kDeviceXMLSocket) != 0; }

  // The quality (0 low to 2 high) and whether high means best.
  int32_t Quality() const { return quality_; }
  bool BestQuality() const { return bestQuality_; }
  // Stores the quality as it stands, without the camera update and redraw of SetQuality.
  void StoreQuality(int32_t quality) { quality_ = quality; }
  void SetBestQuality(bool best) { bestQuality_ = best; }
  // True while a tick's screen update runs.
  bool Updating() const { return updating_; }
  // The stage size last reported to content, and whether its resize event is still owed.
  int32_t StageWidth() const { return stageWidth_; }
  int32_t StageHeight() const { return stageHeight_; }
  bool StageResizePending() const { return stageResizePending_; }

  // The screen's parts. The painter runs the display list's draw pass for each dirty
  // rectangle (null: nothing drawn); it is the screen's own display-list painter unless
  // replaced.
  DirtyList& DirtyRegions() { return dirtyList_; }
  const DirtyList& DirtyRegions() const { return dirtyList_; }
  const StageCamera& Camera() const { return camera_; }
  // Puts a view matrix in place as if the camera had been set to it.
  void SetCameraMatrix(const MATRIX& matrix) { camera_.matrix = matrix; }
  const StageBackground& Background() const { return background_; }
  // The ring around the control keyboard navigation selected, painted over the objects.
  FocusRing& Ring() { return focusRing_; }
  DirtyRegionPainter* Painter() const { return painter_; }
  void UsePainter(DirtyRegionPainter* painter) { painter_ = painter; }
  void UseDisplayListPainter() { painter_ = &displayListPainter_; }

  PlayerScreen(const PlayerScreen&) = delete;
  PlayerScreen& operator=(const PlayerScreen&) = delete;

 private:
  // Takes the host's frame buffer, dirty areas and background; hands back what was drawn.
  void PullDisplayState();
  void PublishDisplayState();

  // The words first, then the flags: no padding between them.
  CorePlayer* player_;
  int32_t quality_ = 1;
  uint32_t attachedBitsGeneration_ = 0;
  uint32_t hostBackgroundSeen_ = 0xFF000000u;
  int32_t stageWidth_ = 0;
  int32_t stageHeight_ = 0;
  uint32_t deviceCapabilityFlags_ = 0;  // kDevice*
  int32_t downscaledImagesLeft_ = 0;
  bool bestQuality_ = false;
  bool updating_ = false;
  bool stageSizeReported_ = false;
  bool stageResizePending_ = true;
  bool downscalingImages_ = false;
  DirtyList dirtyList_;
  StageCamera camera_;
  StageBackground background_;
  DisplayListPainter displayListPainter_;
  FocusRing focusRing_;
  DirtyRegionPainter* painter_ = nullptr;
};

#endif
