// The player's answers to its display list and navigation (DisplayHost): each forwards to the
// piece of the player that keeps the state, or reads the timeline or movie it is handed.
#include "core/PlayerDisplayHost.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/PlayerTextFieldHost.h"
#include "core/navigation/DelayedEvent.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/display/ClipEvents.h"
#include "core/display/DisplayList.h"
#include "core/display/SCharacterShape.h"
#include "foundation/Allocator.h"

// Answers the display side's questions about the player, and makes, attaches and frees the
// timelines of display objects. Calls about the player go through this downcast, which holds only
// because the object is the base part of a CorePlayer. Calls about a timeline or movie work on the
// pointer passed in and mostly expect it not to be null. The Start methods store a timeline in the
// object and, except for private ones, add it to the display's timeline list once attaching
// succeeded; FreeClipTimeline undoes this. Answers that depend on the host fall back to zero, null
// or no action when there is none.
CorePlayer& PlayerDisplayHost::Player() { return static_cast<CorePlayer&>(*this); }

Allocator* PlayerDisplayHost::DisplayAllocator() { return Player().MainAllocator(); }

// Null means that the player has no globals, so a caller has to be ready for having no allocator.
Allocator* PlayerDisplayHost::LargeBufferAllocator() {
  CoreGlobals* globals = Player().Globals();
  return globals ? globals->LargeBufferAllocator() : nullptr;
}

void PlayerDisplayHost::ReportError(int code) { Player().NotifyError(code); }

// Without a host the clock reads 0, which a caller cannot tell from a real reading of 0.
uint32_t PlayerDisplayHost::HostClock() {
  CoreHost* host = Player().Host();
  return host ? host->HostTime() : 0;
}

uint32_t PlayerDisplayHost::HostCreationFlags() {
  CoreHost* host = Player().Host();
  return host ? host->CreationFlags() : 0;
}

PlatformDisplay* PlayerDisplayHost::HostDisplay() {
  CoreHost* host = Player().Host();
  return host ? &host->Display() : nullptr;
}

void PlayerDisplayHost::UpdateHostBackground(ZI_Rect* area) {
  if (CoreHost* host = Player().Host()) host->UpdateBackgroundRegion(area, 1);
}

// The decompressor needs both a host and the host's own allocator, and null is returned when
// either is absent. A non-null hostAllocator implies a non-null host, so the last line needs no
// second host check.
IVideoDecompressorInstance* PlayerDisplayHost::CreateHostVideoDecompressor(uint32_t codecId) {
  CoreHost* host = Player().Host();
  IAllocator* hostAllocator = host ? host->PlatformAllocator() : nullptr;
  return hostAllocator ? host->CreateVideoDecompressor(hostAllocator, codecId) : nullptr;
}

void PlayerDisplayHost::DestroyHostVideoDecompressor(IVideoDecompressorInstance* instance) {
  if (CoreHost* host = Player().Host()) host->DestroyVideoDecompressor(instance);
}

void PlayerDisplayHost::ShowHostSelection(bool on) {
  if (CoreHost* host = Player().Host()) host->PlayerSelection(on);
}

DisplayList& PlayerDisplayHost::StageObjects() { return Player().DisplayObjects(); }

CoreNavigation& PlayerDisplayHost::FocusNavigation() { return Player().Navigation(); }

DirtyList& PlayerDisplayHost::ScreenDirtyList() { return Player().Screen().DirtyRegions(); }

const StageCamera& PlayerDisplayHost::ScreenCamera() { return Player().Screen().Camera(); }

void PlayerDisplayHost::UpdateScreenCamera() { Player().Screen().SetCamera(0); }

const StageBackground& PlayerDisplayHost::ScreenBackground() { return Player().Screen().Background(); }

void PlayerDisplayHost::SetScreenBackground(SRGB color, int priority) {
  Player().Screen().SetStageBackground(color, priority);
}

FocusRing& PlayerDisplayHost::ScreenRing() { return Player().Screen().Ring(); }

bool PlayerDisplayHost::PointerSupported() { return Player().Screen().IsMouseOrStylusSupported(); }

void PlayerDisplayHost::StageClientRect(SRECT* rect) { Player().ClientRect(rect); }

int PlayerDisplayHost::ContentVersion() { return Player().Version(); }

// Refers to the root movie's own field, so a kept reference shows later changes to the rectangle;
// copy it if the old value is needed.
const SRECT& PlayerDisplayHost::RootFrameRect() { return Player().RootMovie().frameRect; }

bool PlayerDisplayHost::RestrictedMode() { return Player().Events().IsInRestrictedMode(); }

// Both conditions have to hold: a started player that is paused is not running, and neither is one
// that never started, paused or not. The halted state is not looked at here and has to be asked
// for with PlayerHalted.
bool PlayerDisplayHost::PlayerRunning() { return Player().Tick().PlayerStarted() && !Player().Tick().Paused(); }

bool PlayerDisplayHost::PlayerPaused() { return Player().Tick().Paused(); }

bool PlayerDisplayHost::MovieIsSet() { return Player().Tick().MovieSet(); }

bool PlayerDisplayHost::PlayerHalted() { return Player().Tick().Halted(); }

ScriptMachineHost& PlayerDisplayHost::Machine() { return Player().Scripts(); }

TextFieldHost* PlayerDisplayHost::FieldHost() { return &Player().TextFields(); }

// Reads a counter of the script host and not a flag, so a caller can compare depths.
int32_t PlayerDisplayHost::ActionNesting() { return Player().Scripts().RunCounters().actionNesting; }

SecurityContext* PlayerDisplayHost::RunningCodeContext() { return Player().Scripts().CurrentSecurityContext(); }

bool PlayerDisplayHost::ConstructingObjects() { return Player().Scripts().Constructing(); }

void PlayerDisplayHost::BeginConstructingObjects() { Player().Scripts().BeginConstructing(); }

void PlayerDisplayHost::EndConstructingObjects() { Player().Scripts().EndConstructing(); }

void PlayerDisplayHost::ConstructObjectNow(SObject* object) { Player().Scripts().ConstructThreadObject(object); }

void PlayerDisplayHost::RunQueuedActions() { Player().Scripts().DoActions(0, false); }

bool PlayerDisplayHost::CallMethodNow(ScriptObject* object, const char* name, ScriptAtom* args, int argc,
                                      ScriptAtom* result) {
  return Player().Scripts().CallMethodNow(object, name, args, argc, result);
}

void PlayerDisplayHost::InvokeListeners(const char* broadcaster, const char* method, ScriptAtom* args, int argc) {
  Player().Scripts().InvokeListenerScripts(broadcaster, method, args, argc, false);
}

void PlayerDisplayHost::SetEventInfo(uint32_t code, const ZI_KeyId* key, bool userInitiated) {
  Player().Input().SetEventInfo(code, key, userInitiated);
}

int PlayerDisplayHost::OfferKeyEvent(const ZI_KeyId* key, uint32_t type, int repeat) {
  return Player().Input().OfferKeyEvent(key, type, repeat);
}

bool PlayerDisplayHost::QueueNavigationEvent(uint32_t type, PlatformGlintKey** key, int32_t x, int32_t y,
                                             bool* queued) {
  // The event is allocated from the player's main allocator before the queue is asked to take it.
  DelayedEvent* event = AllocatorNew<DelayedNavigationEvent>(Player().MainAllocator(), type, key, x, y);
  // Out of memory: *queued is left unwritten, so the caller must look at the return value first.
  if (!event) return false;
  *queued = Player().Events().AddDelayedEvent(event, false);
  // True only says that the event was made. Whether the queue accepted it is in *queued, so true
  // with *queued false is a possible outcome.
  return true;
}

DelayedEvent* PlayerDisplayHost::FirstDelayedEvent() { return Player().Events().Head(); }

ScriptThread*& PlayerDisplayHost::NextTimeline(ScriptThread* timeline) { return timeline->next; }

ScriptThread*& PlayerDisplayHost::PreviousTimeline(ScriptThread* timeline) { return timeline->prev; }

// Handed out by reference, so the display side can set as well as read the timeline's list.
// FreeClipTimeline clears the same field when a loaded movie leaves its clip.
DisplayList*& PlayerDisplayHost::TimelineDisplayList(ScriptThread* timeline) { return timeline->displayList; }

ScriptPlayer* PlayerDisplayHost::TimelineMovie(ScriptThread* timeline) { return timeline->movie; }

// A timeline has no version of its own and takes that of its movie; 0 stands for a timeline
// without a movie.
int PlayerDisplayHost::TimelineVersion(ScriptThread* timeline) {
  return timeline->movie ? timeline->movie->version : 0;
}

SObject* PlayerDisplayHost::TimelineRoot(ScriptThread* timeline) { return timeline->rootObject; }

ThreadScriptObject* PlayerDisplayHost::TimelineScriptObject(ScriptThread* timeline) { return timeline->scriptObject; }

ScriptObject* PlayerDisplayHost::TimelineInitObject(ScriptThread* timeline) { return timeline->initObject; }

SecurityContext* PlayerDisplayHost::TimelineContext(ScriptThread* timeline) { return timeline->securityContext; }

BehaviorList& PlayerDisplayHost::TimelineClipEvents(ScriptThread* timeline) { return timeline->clipEvents; }

EventInfo& PlayerDisplayHost::TimelineEventInfo(ScriptThread* timeline) { return timeline->eventInfo; }

bool PlayerDisplayHost::TimelineUnloaded(ScriptThread* timeline) { return timeline->unloaded != 0; }

void PlayerDisplayHost::MarkTimelineUnloaded(ScriptThread* timeline) { timeline->unloaded = 1; }

void PlayerDisplayHost::SetTimelineLayer(ScriptThread* timeline, int32_t layer) { timeline->layer = layer; }

int32_t PlayerDisplayHost::TimelineFrame(ScriptThread* timeline) { return timeline->curFrame; }

void PlayerDisplayHost::MarkLoadEventAtPlace(ScriptThread* timeline) {
  timeline->flags |= ScriptThread::kLoadEventAtPlace;
}

void PlayerDisplayHost::MarkDrawnAtConstruct(ScriptThread* timeline) {
  timeline->flags |= ScriptThread::kDrawnAtConstruct;
}

// Reading the mark also clears it: after one MarkDrawnAtConstruct the first call returns true and
// the next returns false. The other bits in flags are kept.
bool PlayerDisplayHost::TakeDrawnAtConstruct(ScriptThread* timeline) {
  const bool drawn = (timeline->flags & ScriptThread::kDrawnAtConstruct) != 0;
  timeline->flags &= ~ScriptThread::kDrawnAtConstruct;
  return drawn;
}

void PlayerDisplayHost::InitTimelineGeometry(ScriptThread* timeline, SObject* object) {
  timeline->InitGeometry(object);
}

void PlayerDisplayHost::DrawTimelineFrame(ScriptThread* timeline, int32_t frame, bool seek) {
  timeline->DrawFrame(frame, seek);
}

void PlayerDisplayHost::SetTimelineInitObject(ScriptThread* timeline, ScriptObject* object) {
  timeline->SetInitObject(object);
}

void PlayerDisplayHost::ApplyTimelineInitObject(ScriptThread* timeline) { timeline->ApplyInitObject(); }

void PlayerDisplayHost::FreeTimelineScriptObject(ScriptThread* timeline) { timeline->FreeScriptObject(); }

void PlayerDisplayHost::SetTimelineContext(ScriptThread* timeline, SecurityContext* context) {
  timeline->SetSecurityContext(context);
}

bool PlayerDisplayHost::TimelineHasEmbeddedAudio(ScriptThread* timeline) { return timeline->EmbeddedAudioTagExists(); }

void PlayerDisplayHost::StartTimelineSound(ScriptThread* timeline, SParser& tagParser) {
  timeline->StartSound(tagParser, 0, nullptr, -1, 0);
}

// Returns false either when no timeline could be allocated, with the object untouched, or when
// attaching failed, with the object already holding the new timeline.
bool PlayerDisplayHost::StartSpriteTimeline(DisplayList* display, SObject* object, SCharacter* sprite) {
  ScriptThread* thread = AllocatorNew<ScriptThread>(Player().MainAllocator());
  if (!thread) return false;
  object->thread = thread;
  // Set before attaching, so if AttachSprite fails the timeline still has an owner on record; it
  // is not deleted here.
  object->ownsThread = true;
  // The root movie is looked up from the object's parent and is in place before AttachSprite runs.
  thread->rootMovie = display->FindRootMovie(object->parent, sprite->player);
  if (!thread->AttachSprite(display, object, sprite)) return false;
  // Comes last so that a timeline whose attaching failed is not put in the list.
  display->AddThread(thread);
  return true;
}

// Buttons, edit texts and videos of script-aware movies get a timeline of their own that
// only carries their script object; it runs no frames and is not in the timeline list.
bool PlayerDisplayHost::StartPrivateTimeline(DisplayList* display, SObject* object) {
  ScriptThread* thread = AllocatorNew<ScriptThread>(Player().MainAllocator());
  // The object is still unchanged at this point, so a failed allocation leaves it on the timeline
  // it had.
  if (!thread) return false;
  object->thread = thread;
  object->ownsThread = true;
  thread->AttachPrivate(display, object);
  return true;
}

// A loaded-movie clip plays a movie as its timeline: the character's own, shared, or a
// private copy over the same bytes. Without a movie to play the object stays as it is, on
// its parent's timeline. A timeline has one object and one place in the timeline list, so
// a movie that already plays in a clip is not shared by a second one.
bool PlayerDisplayHost::StartLoadedMovieTimeline(DisplayList* display, SObject* object, SCharacter* clip,
                                                 bool privateCopy, int placingVersion) {
  ScriptPlayer* movie = clip->player;
  // Having no movie counts as success, so a true result does not prove that object->thread was
  // changed.
  if (!movie) return true;
  // A set rootObject is the sign that the movie already plays in a clip. FreeClipTimeline resets
  // it to null, after which the movie can be shared again.
  if (!privateCopy && movie->rootObject) return true;
  if (privateCopy) {
    // From here on movie is the copy, so the reference, the root object and the list entry belong
    // to it, while clip->player keeps pointing to the original.
    movie = movie->CreatePrivateCopy();
    if (!movie) return true;
  }
  // Matched by ReleaseClipRef in FreeClipTimeline. It is taken before the object stores the movie,
  // so the pointer is held under a reference from the start.
  movie->AddClipRef();
  object->thread = movie;
  object->ownsThread = true;
  movie->rootMovie = display->FindRootMovie(object->parent, movie);
  // On failure the object keeps the movie and its clip reference, but the movie does not enter the
  // timeline list.
  if (!movie->AttachToClip(display, object)) return false;
  display->AddThread(movie);
  // Clip events start once the movie is attached and listed. A positive placingVersion wins over
  // the movie's own: placing version 6 with a version 5 movie gives 6, and a placing version of 0
  // gives 5.
  StartClipEvents(*this, movie, object, placingVersion > 0 ? placingVersion : movie->version);
  return true;
}

// Takes a timeline off its object and the list, then gives it up in the way that fits its origin.
// loadedMovie must be true for a timeline from StartLoadedMovieTimeline and false for one from the
// other two Start methods, because it decides between dropping a clip reference and deleting. The
// object's own thread pointer is not reset here, so the caller must not use it as a live timeline
// afterwards.
void PlayerDisplayHost::FreeClipTimeline(DisplayList* display, ScriptThread* timeline, bool loadedMovie) {
  timeline->rootObject = nullptr;
  // Set before the timeline leaves the list, so RemoveThread already sees it as removed.
  timeline->flags |= ScriptThread::kRemoved;
  // A null display skips the list, as there is then nothing to remove the timeline from.
  if (display) display->RemoveThread(timeline);
  if (loadedMovie) {
    // The timeline is the movie itself, which other clips may still show.
    timeline->displayList = nullptr;
    // The mark applied to this removal only. Left set, it would still be on the movie when it is
    // placed in a clip again.
    timeline->flags &= ~ScriptThread::kRemoved;
    // The cast is valid only for timelines that really are movies, as loadedMovie promises. Giving
    // back the reference is the last step, and the movie is not touched after it.
    static_cast<ScriptPlayer*>(timeline)->ReleaseClipRef();
  } else {
    AllocatorDelete(timeline);
  }
}

// A null movie gives version 0, and MovieFrameRate treats null the same way. The other movie
// accessors here that read fields need a real movie.
int PlayerDisplayHost::MovieVersion(const ScriptPlayer* movie) { return movie ? movie->version : 0; }

SecurityContext* PlayerDisplayHost::MovieContext(ScriptPlayer* movie) { return movie->securityContext; }

bool PlayerDisplayHost::MovieLoadedIntoClip(const ScriptPlayer* movie) {
  return (movie->movieFlags & ScriptPlayer::kLoadedIntoClip) != 0;
}

int32_t PlayerDisplayHost::MovieLayer(const ScriptPlayer* movie) { return movie->layer; }

int32_t PlayerDisplayHost::MovieFrameRate(const ScriptPlayer* movie) { return movie ? movie->frameRate : 0; }

SParserMovie* PlayerDisplayHost::MovieReader(ScriptPlayer* movie) { return movie; }

// Points into the movie, so the link must not be used once the movie is gone.
EmbeddedAudioLink* PlayerDisplayHost::MovieEmbeddedAudio(ScriptPlayer* movie) { return &movie->embeddedAudio; }

SCharacter* PlayerDisplayHost::FindMovieCharacter(ScriptPlayer* movie, uint16_t id) { return movie->FindCharacter(id); }

void PlayerDisplayHost::AbortMovie(ScriptPlayer* movie, int error) { movie->AbortPlayer(error); }

// Each lookup function is stored with the movie as its context, and the two must be set together.
// No clip reference is taken, so the movie has to stay alive for as long as the shape context is
// used for lookups.
void PlayerDisplayHost::SetShapeLookups(SShapeContext* context, ScriptPlayer* movie) {
  context->findFont = FindShapeFont;
  context->fontContext = movie;
  context->findBitmap = FindShapeBitmap;
  context->bitmapContext = movie;
}

// Reads the field directly instead of through an accessor, so CorePlayer has to keep it reachable
// from this base class.
EmbeddedVideoState& PlayerDisplayHost::EmbeddedVideo() { return Player().embeddedVideo_; }
