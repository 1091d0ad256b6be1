// The player as the host of its display list and navigation (DisplayHost): the player's
// screen, tick, scripts, input and event queue, and the fields and operations of its
// timelines and movies, which the display side holds only as opaque pointers. CorePlayer
// derives from it; its answers are in PlayerDisplayHost.cpp.
#ifndef VIREO_CORE_PLAYERDISPLAYHOST_H
#define VIREO_CORE_PLAYERDISPLAYHOST_H

#include "core/display/DisplayHost.h"

// Lets code that knows only the DisplayHost interface work with a player and its timelines. The
// class keeps no data: its answers come from the CorePlayer it is part of or from the timeline or
// movie given as an argument. CorePlayer can only be declared here, because it derives from the
// class below and needs that definition first. A display object's timeline is made by one of the
// three Start methods, read and changed through the Timeline methods, and given up through
// FreeClipTimeline.
class CorePlayer;

// Each public method overrides one of DisplayHost, so a signature has to change in both classes at
// once; override makes the compiler reject a mismatch.
class PlayerDisplayHost : public DisplayHost {
 public:
  Allocator* DisplayAllocator() override;
  Allocator* LargeBufferAllocator() override;
  void ReportError(int code) override;

  uint32_t HostClock() override;
  uint32_t HostCreationFlags() override;
  PlatformDisplay* HostDisplay() override;
  void UpdateHostBackground(ZI_Rect* area) override;
  IVideoDecompressorInstance* CreateHostVideoDecompressor(uint32_t codecId) override;
  void DestroyHostVideoDecompressor(IVideoDecompressorInstance* instance) override;
  void ShowHostSelection(bool on) override;

  DisplayList& StageObjects() override;
  CoreNavigation& FocusNavigation() override;
  DirtyList& ScreenDirtyList() override;
  const StageCamera& ScreenCamera() override;
  void UpdateScreenCamera() override;
  const StageBackground& ScreenBackground() override;
  void SetScreenBackground(SRGB color, int priority) override;
  FocusRing& ScreenRing() override;
  bool PointerSupported() override;
  void StageClientRect(SRECT* rect) override;
  int ContentVersion() override;
  const SRECT& RootFrameRect() override;

  bool RestrictedMode() override;
  // Not the plain opposite of PlayerPaused: before the player has started, both can be false.
  bool PlayerRunning() override;
  bool PlayerPaused() override;
  bool MovieIsSet() override;
  bool PlayerHalted() override;

  ScriptMachineHost& Machine() override;
  TextFieldHost* FieldHost() override;
  int32_t ActionNesting() override;
  SecurityContext* RunningCodeContext() override;
  bool ConstructingObjects() override;
  void BeginConstructingObjects() override;
  void EndConstructingObjects() override;
  void ConstructObjectNow(SObject* object) override;
  void RunQueuedActions() override;
  bool CallMethodNow(ScriptObject* object, const char* name, ScriptAtom* args, int argc, ScriptAtom* result) override;
  void InvokeListeners(const char* broadcaster, const char* method, ScriptAtom* args, int argc) override;

  void SetEventInfo(uint32_t code, const ZI_KeyId* key, bool userInitiated) override;
  int OfferKeyEvent(const ZI_KeyId* key, uint32_t type, int repeat) override;
  // The result and *queued answer different questions: whether the event could be made, and
  // whether the queue took it. *queued is written only when the result is true.
  bool QueueNavigationEvent(uint32_t type, PlatformGlintKey** key, int32_t x, int32_t y, bool* queued) override;
  DelayedEvent* FirstDelayedEvent() override;

  // Here and in PreviousTimeline the link itself is returned, so assigning to the result relinks
  // the timeline. Both neighbours have to be updated to keep the list consistent.
  ScriptThread*& NextTimeline(ScriptThread* timeline) override;
  ScriptThread*& PreviousTimeline(ScriptThread* timeline) override;
  DisplayList*& TimelineDisplayList(ScriptThread* timeline) override;
  ScriptPlayer* TimelineMovie(ScriptThread* timeline) override;
  int TimelineVersion(ScriptThread* timeline) override;
  SObject* TimelineRoot(ScriptThread* timeline) override;
  ThreadScriptObject* TimelineScriptObject(ScriptThread* timeline) override;
  ScriptObject* TimelineInitObject(ScriptThread* timeline) override;
  SecurityContext* TimelineContext(ScriptThread* timeline) override;
  BehaviorList& TimelineClipEvents(ScriptThread* timeline) override;
  EventInfo& TimelineEventInfo(ScriptThread* timeline) override;
  bool TimelineUnloaded(ScriptThread* timeline) override;
  void MarkTimelineUnloaded(ScriptThread* timeline) override;
  void SetTimelineLayer(ScriptThread* timeline, int32_t layer) override;
  int32_t TimelineFrame(ScriptThread* timeline) override;
  void MarkLoadEventAtPlace(ScriptThread* timeline) override;
  void MarkDrawnAtConstruct(ScriptThread* timeline) override;
  // A one-time read: it clears the mark, so keep the result if it is needed twice.
  bool TakeDrawnAtConstruct(ScriptThread* timeline) override;
  void InitTimelineGeometry(ScriptThread* timeline, SObject* object) override;
  void DrawTimelineFrame(ScriptThread* timeline, int32_t frame, bool seek) override;
  void SetTimelineInitObject(ScriptThread* timeline, ScriptObject* object) override;
  void ApplyTimelineInitObject(ScriptThread* timeline) override;
  void FreeTimelineScriptObject(ScriptThread* timeline) override;
  void SetTimelineContext(ScriptThread* timeline, SecurityContext* context) override;
  bool TimelineHasEmbeddedAudio(ScriptThread* timeline) override;
  void StartTimelineSound(ScriptThread* timeline, SParser& tagParser) override;

  // For the three Start methods, false can come after the object has already received its
  // timeline, so a caller must not assume that the object is unchanged.
  bool StartSpriteTimeline(DisplayList* display, SObject* object, SCharacter* sprite) override;
  bool StartPrivateTimeline(DisplayList* display, SObject* object) override;
  // True also covers the cases where nothing was started: no movie, a shared movie that is already
  // in use, or a private copy that could not be made.
  bool StartLoadedMovieTimeline(DisplayList* display, SObject* object, SCharacter* clip, bool privateCopy,
                                int placingVersion) override;
  // display may be null, which skips the removal from the list.
  void FreeClipTimeline(DisplayList* display, ScriptThread* timeline, bool loadedMovie) override;

  int MovieVersion(const ScriptPlayer* movie) override;
  SecurityContext* MovieContext(ScriptPlayer* movie) override;
  bool MovieLoadedIntoClip(const ScriptPlayer* movie) override;
  int32_t MovieLayer(const ScriptPlayer* movie) override;
  int32_t MovieFrameRate(const ScriptPlayer* movie) override;
  SParserMovie* MovieReader(ScriptPlayer* movie) override;
  EmbeddedAudioLink* MovieEmbeddedAudio(ScriptPlayer* movie) override;
  SCharacter* FindMovieCharacter(ScriptPlayer* movie, uint16_t id) override;
  void AbortMovie(ScriptPlayer* movie, int error) override;
  void SetShapeLookups(SShapeContext* context, ScriptPlayer* movie) override;
  EmbeddedVideoState& EmbeddedVideo() override;

 protected:
  // Protected like the destructor, so outside code cannot create a bare PlayerDisplayHost, for
  // which the cast in Player() would be wrong.
  PlayerDisplayHost() = default;
  // Keeps outside code from deleting a player through a pointer to this class.
  ~PlayerDisplayHost() = default;

 private:
  // Defined in the .cpp because the downcast compiles only where CorePlayer is a complete type.
  CorePlayer& Player();
};

#endif
