// What the display list and the navigation need of the player that owns them: memory, the
// screen's dirty list, camera, background and focus ring, the host's display and video
// decoders, the state of the tick, the script calls that clip events and focus changes make,
// the events the navigation queues, and the timelines and movies of placed objects. Those are
// held only as opaque pointers and reached here; the player implements this (PlayerDisplayHost),
// as it implements the script machine's host.
#ifndef VIREO_CORE_DISPLAY_DISPLAYHOST_H
#define VIREO_CORE_DISPLAY_DISPLAYHOST_H

#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"
#include "public/ZI_Fncs.h"

#include <cstdint>

class Allocator;
class BehaviorList;
class CoreNavigation;
class DelayedEvent;
class DirtyList;
class DisplayList;
class EventInfo;
class FocusRing;
class GlintString;
class PlatformGlintKey;
class SParser;
class SParserMovie;
class ScriptAtom;
class ScriptMachineHost;
class ScriptObject;
class ScriptPlayer;
class ScriptThread;
class SecurityContext;
class StageCamera;
class TextFieldHost;
class ThreadScriptObject;
struct EmbeddedAudioLink;
struct EmbeddedVideoState;
struct IVideoDecompressorInstance;
struct PlatformDisplay;
struct SCharacter;
struct SObject;
struct SShapeContext;
struct StageBackground;

class DisplayHost {
 public:
  // Memory: the player's main allocator, and the one for large pixel buffers.
  virtual Allocator* DisplayAllocator() = 0;
  virtual Allocator* LargeBufferAllocator() = 0;
  virtual void ReportError(int code) = 0;

  // The host: its clock and creation flags (0 without a host), its display (null without one),
  // the background it lays under a transparent stage, its video decoders and its selection.
  virtual uint32_t HostClock() = 0;
  virtual uint32_t HostCreationFlags() = 0;
  virtual PlatformDisplay* HostDisplay() = 0;
  virtual void UpdateHostBackground(ZI_Rect* area) = 0;
  // A decoder of the host for the codec; null when the host has none.
  virtual IVideoDecompressorInstance* CreateHostVideoDecompressor(uint32_t codecId) = 0;
  virtual void DestroyHostVideoDecompressor(IVideoDecompressorInstance* instance) = 0;
  virtual void ShowHostSelection(bool on) = 0;

  // The screen and the stage.
  virtual DisplayList& StageObjects() = 0;
  virtual CoreNavigation& FocusNavigation() = 0;
  virtual DirtyList& ScreenDirtyList() = 0;
  virtual const StageCamera& ScreenCamera() = 0;
  // Puts the camera in place again after the host's pan and zoom changed.
  virtual void UpdateScreenCamera() = 0;
  virtual const StageBackground& ScreenBackground() = 0;
  virtual void SetScreenBackground(SRGB color, int priority) = 0;
  virtual FocusRing& ScreenRing() = 0;
  virtual bool PointerSupported() = 0;
  virtual void StageClientRect(SRECT* rect) = 0;
  // The version of the root movie, which bitmap smoothing follows, and its frame.
  virtual int ContentVersion() = 0;
  virtual const SRECT& RootFrameRect() = 0;

  // The tick.
  virtual bool RestrictedMode() = 0;
  virtual bool PlayerRunning() = 0;  // started and not paused
  virtual bool PlayerPaused() = 0;
  virtual bool MovieIsSet() = 0;
  virtual bool PlayerHalted() = 0;

  // Scripts. The machine's host answers the calls it shares with the display (its runtime and
  // operations, target paths, access to private members, frame labels and seeks).
  virtual ScriptMachineHost& Machine() = 0;
  // The host of the text fields the display list places and navigation edits.
  virtual TextFieldHost* FieldHost() = 0;
  virtual int32_t ActionNesting() = 0;
  virtual SecurityContext* RunningCodeContext() = 0;
  virtual bool ConstructingObjects() = 0;
  virtual void BeginConstructingObjects() = 0;
  virtual void EndConstructingObjects() = 0;
  // Makes the script object of a placed object and runs its constructor.
  virtual void ConstructObjectNow(SObject* object) = 0;
  // Runs the work the queues hold.
  virtual void RunQueuedActions() = 0;
  virtual bool CallMethodNow(ScriptObject* object, const char* name, ScriptAtom* args, int argc,
                             ScriptAtom* result) = 0;
  virtual void InvokeListeners(const char* broadcaster, const char* method, ScriptAtom* args, int argc) = 0;

  // Input and the delayed-event queue.
  virtual void SetEventInfo(uint32_t code, const ZI_KeyId* key, bool userInitiated) = 0;
  virtual int OfferKeyEvent(const ZI_KeyId* key, uint32_t type, int repeat) = 0;
  // Makes a navigation event, taking the key over (the caller's pointer is cleared), and queues
  // it; false when it could not be made, else *queued tells whether the queue took it.
  virtual bool QueueNavigationEvent(uint32_t type, PlatformGlintKey** key, int32_t x, int32_t y, bool* queued) = 0;
  virtual DelayedEvent* FirstDelayedEvent() = 0;

  // Timelines. The display list links its timelines through the timelines themselves.
  virtual ScriptThread*& NextTimeline(ScriptThread* timeline) = 0;
  virtual ScriptThread*& PreviousTimeline(ScriptThread* timeline) = 0;
  virtual DisplayList*& TimelineDisplayList(ScriptThread* timeline) = 0;
  virtual ScriptPlayer* TimelineMovie(ScriptThread* timeline) = 0;
  // The version of the timeline's movie, 0 without one.
  virtual int TimelineVersion(ScriptThread* timeline) = 0;
  virtual SObject* TimelineRoot(ScriptThread* timeline) = 0;
  virtual ThreadScriptObject* TimelineScriptObject(ScriptThread* timeline) = 0;
  virtual ScriptObject* TimelineInitObject(ScriptThread* timeline) = 0;
  virtual SecurityContext* TimelineContext(ScriptThread* timeline) = 0;
  virtual BehaviorList& TimelineClipEvents(ScriptThread* timeline) = 0;
  virtual EventInfo& TimelineEventInfo(ScriptThread* timeline) = 0;
  virtual bool TimelineUnloaded(ScriptThread* timeline) = 0;
  virtual void MarkTimelineUnloaded(ScriptThread* timeline) = 0;
  virtual void SetTimelineLayer(ScriptThread* timeline, int32_t layer) = 0;
  virtual int32_t TimelineFrame(ScriptThread* timeline) = 0;
  // The load event of the clip goes out when it is placed.
  virtual void MarkLoadEventAtPlace(ScriptThread* timeline) = 0;
  // The clip's first frame was drawn when its constructor ran at once; reading the mark clears it.
  virtual void MarkDrawnAtConstruct(ScriptThread* timeline) = 0;
  virtual bool TakeDrawnAtConstruct(ScriptThread* timeline) = 0;
  virtual void InitTimelineGeometry(ScriptThread* timeline, SObject* object) = 0;
  virtual void DrawTimelineFrame(ScriptThread* timeline, int32_t frame, bool seek) = 0;
  virtual void SetTimelineInitObject(ScriptThread* timeline, ScriptObject* object) = 0;
  virtual void ApplyTimelineInitObject(ScriptThread* timeline) = 0;
  virtual void FreeTimelineScriptObject(ScriptThread* timeline) = 0;
  virtual void SetTimelineContext(ScriptThread* timeline, SecurityContext* context) = 0;
  virtual bool TimelineHasEmbeddedAudio(ScriptThread* timeline) = 0;
  virtual void StartTimelineSound(ScriptThread* timeline, SParser& tagParser) = 0;

  // The timelines of placed clips: a sprite's own (false when none could be made or attached;
  // the object holds what was made), a private one for a button or field, and a loaded movie
  // shown in a clip (kept as is when the movie shows in another clip already, unless a private
  // copy is asked for). The last frees the timeline of a clip that goes.
  virtual bool StartSpriteTimeline(DisplayList* display, SObject* object, SCharacter* sprite) = 0;
  virtual bool StartPrivateTimeline(DisplayList* display, SObject* object) = 0;
  virtual bool StartLoadedMovieTimeline(DisplayList* display, SObject* object, SCharacter* clip, bool privateCopy,
                                        int placingVersion) = 0;
  virtual void FreeClipTimeline(DisplayList* display, ScriptThread* timeline, bool loadedMovie) = 0;

  // Movies.
  virtual int MovieVersion(const ScriptPlayer* movie) = 0;  // 0 for none
  virtual SecurityContext* MovieContext(ScriptPlayer* movie) = 0;
  virtual bool MovieLoadedIntoClip(const ScriptPlayer* movie) = 0;
  virtual int32_t MovieLayer(const ScriptPlayer* movie) = 0;
  virtual int32_t MovieFrameRate(const ScriptPlayer* movie) = 0;  // 16.16, 0 for none
  // The movie as the readers of its tags see it (null for none).
  virtual SParserMovie* MovieReader(ScriptPlayer* movie) = 0;
  virtual EmbeddedAudioLink* MovieEmbeddedAudio(ScriptPlayer* movie) = 0;
  virtual SCharacter* FindMovieCharacter(ScriptPlayer* movie, uint16_t id) = 0;
  virtual void AbortMovie(ScriptPlayer* movie, int error) = 0;
  // Points the edge building's font and bitmap lookups at the movie's dictionary.
  virtual void SetShapeLookups(SShapeContext* context, ScriptPlayer* movie) = 0;
  // The videos the player shows, shared by their decoders.
  virtual EmbeddedVideoState& EmbeddedVideo() = 0;

 protected:
  ~DisplayHost() = default;
};

#endif
