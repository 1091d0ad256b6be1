// Placing, moving, swapping and removing objects under a parent, the parking of clips whose
// unload handlers still have to run, the hold that a rewinding timeline wraps its replay in,
// and the timeline list and action queues of the display list.
#include "core/display/DisplayList.h"
#include "core/text/ImageTag.h"

#include "core/display/ClipEvents.h"
#include "foundation/EngineMemory.h"
#include "core/display/DisplayHost.h"
#include "core/navigation/CoreNavigation.h"
#include "core/vm/ScriptMachineHost.h"
#include "core/swf/SCharacter.h"
#include "core/display/Surface.h"
#include "core/display/VideoCodec.h"
#include "foundation/CStringHelpers.h"
#include "foundation/Invariant.h"
#include "net/security/SecurityContext.h"
#include "core/vm/ActionContext.h"
#include "core/text/RichEdit.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectTable.h"

#include <android/log.h>

#include <cstdio>

namespace {

constexpr uint32_t kLastTimelineDepth = 0x3FFF;
constexpr uint16_t kScriptMadeRatio = 0xFFFF;
constexpr int kScriptVersion = 6;
constexpr size_t kEdgePoolChunk = 2048;
constexpr size_t kFillPoolChunk = 512;

int MovieVersion(DisplayHost* host, const SCharacter* character) {
  return character && character->player && host ? host->MovieVersion(character->player) : 0;
}

bool IsClipKind(uint8_t kind) { return kind == kCharacterSprite || kind == kCharacterLoadedMovieClip; }

// Lookups stop at the first child at or above a depth: an object out of order is never found
// again, and its removal would leave a dangling link.
[[maybe_unused]] bool ChildrenInDepthOrder(const SObject* parent) {
  for (const SObject* child = parent->bottomChild; child && child->above; child = child->above)
    if (child->depth > child->above->depth) return false;
  return true;
}

bool SameTransform(const SObject* a, const SObject* b) {
  return MatrixEqual(&a->mat, &b->mat, 0) && Equal(a->cxform, b->cxform);
}

}  // namespace

void PlaceInfo::Init() {
  MatrixIdentity(&mat);
  cxform.Clear();
  character = nullptr;
  reserved = nullptr;
  depth = 0;
  ratio = 0;
  clipDepth = 0;
  flags = 0;
  name = nullptr;
  actions = nullptr;
  actionsLength = 0;
  initObject = nullptr;
  version = 0;
  spare = 0;
  cacheAsBitmap = 0;
  SetContext(nullptr);
}

PlaceInfo::PlaceInfo(const PlaceInfo& other) : context(nullptr) { *this = other; }

PlaceInfo& PlaceInfo::operator=(const PlaceInfo& other) {
  if (this == &other) return *this;
  SecurityContext* held = other.context;
  mat = other.mat;
  cxform = other.cxform;
  character = other.character;
  reserved = other.reserved;
  depth = other.depth;
  ratio = other.ratio;
  clipDepth = other.clipDepth;
  flags = other.flags;
  name = other.name;
  actions = other.actions;
  actionsLength = other.actionsLength;
  initObject = other.initObject;
  version = other.version;
  spare = other.spare;
  cacheAsBitmap = other.cacheAsBitmap;
  SetContext(held);
  return *this;
}

void PlaceInfo::SetContext(SecurityContext* actionsContext) {
  if (actionsContext == context) return;
  if (actionsContext) actionsContext->AddRef();
  SecurityContext* old = context;
  context = actionsContext;
  if (old) old->Release();
}

void PlaceInfo::TakePlaceOf(const SObject* clip, SCharacter* replacement, int32_t movieVersion) {
  character = replacement;
  flags = kCharacter | kMatrix | kColorTransform | kRatio;
  mat = clip->mat;
  cxform = clip->cxform;
  ratio = clip->ratio;
  depth = clip->depth;
  cacheAsBitmap = clip->cacheAsBitmap;
  version = movieVersion;
  CopyClipActions(clip);
}

void PlaceInfo::CopyClipActions(const SObject* source) {
  if (!source->clipActions) return;
  actions = source->clipActions;
  actionsLength = source->clipActionsLength;
  SetContext(source->clipActionsContext);
  flags |= kClipActions;
}

char* PlaceInfo::MoveNameFrom(SObject* clip) {
  char* moved = clip->name;
  clip->name = nullptr;
  if (moved) {
    name = moved;
    flags |= kName;
  }
  return moved;
}

DisplayList::DisplayList(EngineMemory* globals, DisplayHost* host, CorePlayer* player)
    : globals(globals), host(host), player(player) {
  backgroundColor = SRGB{255, 255, 255, 255};
  camera.Init();
  MatrixIdentity(&viewMatrix);
  root.InitObject(this);
  RectSetEmpty(&devViewRect);
  RectSetEmpty(&drawnArea);
  RectSetEmpty(&invalidArea);
  RectSetEmpty(&lastDrawnArea);
  Allocator* allocator = globals ? globals->MainAllocator() : nullptr;
  for (ActionList& list : actionLists) list.Bind(allocator, host ? &host->Machine() : nullptr);
  if (!globals || !allocator) return;
  poolsReady = edgePool.Init(globals->ChunkMediator(), sizeof(REdge), kEdgePoolChunk, true) &&
               fillPool.Init(globals->ChunkMediator(), sizeof(RColor), kFillPoolChunk, true);
}

// Made when first needed rather than with the list: a player that never draws keeps the
// memory.
CRaster* DisplayList::GetRaster() {
  if (raster) return raster;
  Allocator* allocator = globals ? globals->MainAllocator() : nullptr;
  if (!allocator) return nullptr;
  if (!blitTables) {
    blitTables = AllocatorNew<RenderBlitTables>(allocator);
    if (!blitTables) return nullptr;
    InitBlitTables(blitTables);
  }
  ownRaster = AllocatorNew<CRaster>(allocator, globals, blitTables, &rasterPlayer);
  raster = ownRaster;
  return raster;
}

DisplayList::~DisplayList() {
  EmptyActionContextStack();
  root.FreeChildren();
  while (SObject* object = heldChildren) {
    heldChildren = object->above;
    RemoveHeld(object);
  }
  if (host) {
    for (ScriptThread* thread = threads; thread; thread = host->NextTimeline(thread)) {
      host->TimelineDisplayList(thread) = nullptr;
    }
  }
  for (ActionList& list : actionLists) list.Clear();
  if (ownRaster) AllocatorDelete(ownRaster);
  raster = ownRaster = nullptr;
  if (blitTables) AllocatorDelete(blitTables);
  blitTables = nullptr;
  edgePool.FreeAll();
  fillPool.FreeAll();
  AllocatorFree(depthCursors);
  depthCursors = nullptr;
  if (nameBucketCount) AllocatorFree(nameBuckets);
  nameBuckets = nullptr;
  nameBucketCount = 0;
}

void DisplayList::AddThread(ScriptThread* thread) {
  host->PreviousTimeline(thread) = nullptr;
  host->NextTimeline(thread) = threads;
  if (threads) host->PreviousTimeline(threads) = thread;
  threads = thread;
  host->TimelineDisplayList(thread) = this;
}

void DisplayList::RemoveThread(ScriptThread* thread) {
  ++timelinesRemoved;
  ScriptThread*& next = host->NextTimeline(thread);
  ScriptThread*& prev = host->PreviousTimeline(thread);
  if (nextThreadInPass == thread) nextThreadInPass = next;
  for (ActionList& list : actionLists) list.RemoveThread(thread);
  for (ActionContext* context = actionContexts; context; context = context->next) context->ForgetThread(thread);
  if (threads == thread) {
    threads = next;
  } else if (prev) {
    host->NextTimeline(prev) = next;
  } else {
    return;  // not in the list
  }
  if (next) host->PreviousTimeline(next) = prev;
  next = prev = nullptr;
}

SObject* DisplayList::CreateObject() {
  Allocator* allocator = globals ? globals->MainAllocator() : nullptr;
  SObject* object = allocator ? AllocatorNew<SObject>(allocator) : nullptr;
  if (!object) return nullptr;
  object->InitObject(this);
  object->flags &= uint8_t(~SObject::kTopFlag);
  object->name = nullptr;
  return object;
}

void DisplayList::FreeObject(SObject* object) {
  if (!object) return;
  ForgetCursorsOf(object);
  ForgetName(object);
  if (host) host->FocusNavigation().NotifyObjectDestroyed(object);
  if (!(object->state & SObject::kFreed)) object->Free();
  AllocatorDelete(object);
}

// An object of the held list that the replay did not keep: it never reached the new list,
// so it goes without unload events.
void DisplayList::RemoveHeld(SObject* object) {
  if (trackedObject == object) trackedObject = nullptr;
  object->InvalidateDrawn();
  object->FreeChildren();
  FreeObject(object);
}

// A placed object knows its nesting; any other is counted up its parents.
int DisplayList::Nesting(const SObject* object) {
  if (!object || !object->parent) return 0;
  if (object->nesting > 0) return object->nesting;
  int nesting = 0;
  for (; object && object->parent; object = object->parent) ++nesting;
  return nesting;
}

SObject* DisplayList::FindObject(SObject* parent, int32_t depth) const {
  if (!parent) return nullptr;
  SObject* object = *DepthLink(parent, depth);
  return object && object->depth == depth ? object : nullptr;
}

void DisplayList::NameObject(SObject* object, const PlaceInfo* info) {
  Allocator* allocator = globals->MainAllocator();
  if (info->flags & PlaceInfo::kName) {
    if (info->name) object->name = CreateStr(allocator, info->name);
    IndexName(object);
    return;
  }
  uint8_t kind = info->character->kind;
  bool automatic = IsClipKind(kind) || kind == kCharacterButton ||
                   (kind == kCharacterEditText && MovieVersion(host, info->character) >= kScriptVersion);
  if (!automatic) return;
  char text[24];
  std::snprintf(text, sizeof(text), "instance%d", int(++instanceCounter));
  object->name = CreateStr(allocator, text);
  IndexName(object);
}

// A movie loaded into another movie's clip does not see itself as the root from SWF 6 on:
// its clips take the movie of the nearest enclosing timeline that was not so loaded.
ScriptPlayer* DisplayList::FindRootMovie(const SObject* parent, const ScriptPlayer* movie) {
  if (!movie || !host || !host->MovieLoadedIntoClip(movie) || host->MovieVersion(movie) < kScriptVersion) {
    return nullptr;
  }
  for (const SObject* above = parent; above && above != &root; above = above->parent) {
    ScriptPlayer* owner = above->thread ? host->TimelineMovie(above->thread) : nullptr;
    if (owner && !host->MovieLoadedIntoClip(owner)) return owner;
  }
  return nullptr;
}

// The init object of a clip placed by script: taken only from the running code's own
// sandbox or one it may reach, held by the timeline, and in movies up to SWF 6 applied at
// once (later movies apply it when the constructor runs).
void DisplayList::TakeInitObject(ScriptThread* thread, ScriptObject* init) {
  if (!init || !host) return;
  if (init->GetSecurityContext() != host->RunningCodeContext() && !host->Machine().MayAccessPrivate(init)) return;
  host->SetTimelineInitObject(thread, init);
  if (host->TimelineMovie(thread) && host->TimelineVersion(thread) <= kScriptVersion) {
    host->ApplyTimelineInitObject(thread);
  }
}

bool DisplayList::StartClipTimeline(SObject* object, PlaceInfo* info) {
  __android_log_print(ANDROID_LOG_DEBUG, "SDISP", "3");
  return host && host->StartSpriteTimeline(this, object, info->character);
}

// A loaded-movie clip plays a movie as its timeline: the character's own, shared, or a
// private copy over the same bytes. Without a movie to play the object stays as it is, on
// its parent's timeline. A timeline has one object and one place in the timeline list, so
// a movie that already plays in a clip is not shared by a second one.
bool DisplayList::StartLoadedMovieTimeline(SObject* object, PlaceInfo* info) {
  if (!info->character->player || !host) return true;
  return host->StartLoadedMovieTimeline(this, object, info->character,
                                        (info->flags & PlaceInfo::kPrivateMovieCopy) != 0, info->version);
}

// Buttons, edit texts and videos of script-aware movies get a timeline of their own that
// only carries their script object; it runs no frames and is not in the timeline list.
bool DisplayList::StartPrivateThread(SObject* object) { return host && host->StartPrivateTimeline(this, object); }

SObject* DisplayList::PlaceObject(SObject* parent, PlaceInfo* info) {
  placing = 1;
  if (!info->character) {
    if (host) host->ReportError(ZI_ErrorCorruptData);
    placing = 0;
    return nullptr;
  }
  if (!parent || Nesting(parent) >= kMaxNesting) {
    placing = 0;
    return nullptr;
  }
  SObject** link = DepthLink(parent, info->depth);
  if (*link && (*link)->depth == info->depth && MovieVersion(host, (*link)->character) >= kScriptVersion) {
    placing = 0;
    if (observer) observer->ObjectPlaced(parent, *info, nullptr);
    return nullptr;
  }
  SObject* object = CreateObject();
  if (!object) {
    placing = 0;
    return nullptr;
  }
  object->parent = parent;
  object->nesting = Nesting(parent) + 1;
  object->above = *link;
  *link = object;
  // A cached object keeps its subtree's pixels; without memory for the record it is drawn directly.
  if (info->cacheAsBitmap) {
    Allocator* allocator = globals ? globals->MainAllocator() : nullptr;
    object->surface = allocator ? AllocatorNew<Surface>(allocator, this, object) : nullptr;
  }

  object->character = info->character;
  object->mat = info->mat;
  object->cxform = info->cxform;
  object->depth = info->depth;
  VIREO_INVARIANT(ChildrenInDepthOrder(parent), "a display list's children are out of depth order");
  object->ratio = info->ratio;
  if (info->flags & PlaceInfo::kMove) object->flags |= SObject::kScriptControlled;
  object->spare = info->spare;
  object->cacheAsBitmap = info->cacheAsBitmap;
  NameObject(object, info);
  object->thread = parent->thread;
  object->clipDepth = (info->flags & PlaceInfo::kClipDepth) ? info->clipDepth : 0;
  object->Modify();
  if (info->flags & PlaceInfo::kClipActions) {
    object->clipActions = info->actions;
    object->clipActionsLength = info->actionsLength;
    object->clipActionsContext = info->context;
  }
  bool started = true;
  switch (info->character->kind) {
    case kCharacterButton:
      __android_log_print(ANDROID_LOG_DEBUG, "SDISP", "1");
      object->buttonState = 1;
      if (host) {
        host->FocusNavigation().NotifyObjectCreated(object);
        host->FocusNavigation().UpdateButtonState(object, 1);
      }
      if (MovieVersion(host, info->character) >= kScriptVersion) started = StartPrivateThread(object);
      break;
    case kCharacterSprite:
      started = StartClipTimeline(object, info);
      break;
    case kCharacterLoadedMovieClip:
      started = StartLoadedMovieTimeline(object, info);
      break;
    case kCharacterEditText:
      started = StartEditText(object, info);
      break;
    case kCharacterVideoStream:
      PlaceVideoObject(host, object);
      if (MovieVersion(host, info->character) >= kScriptVersion) started = StartPrivateThread(object);
      break;
    default:
      break;
  }
  if (!started) {
    DoRemove(object, true);
    placing = 0;
    return nullptr;
  }
  if (object->IsClip() && object->ownsThread) TakeInitObject(object->thread, info->initObject);
  placing = 0;
  if (observer) observer->ObjectPlaced(parent, *info, object);
  if (!holdObject) PushThreadConstructor(object);
  if (!object->IsClip() || !object->ownsThread) return object;
  ScriptThread* thread = object->thread;
  if (!host->TakeDrawnAtConstruct(thread)) {
    // A new clip shows its first frame at once.
    host->InitTimelineGeometry(thread, object);
    host->DrawTimelineFrame(thread, 0, false);
  }
  return object;
}

SObject* DisplayList::MoveObject(SObject* parent, PlaceInfo* info) {
  SObject* object = FindObject(parent, info->depth);
  if (object && object->HasFlag(SObject::kScriptControlled)) object = nullptr;
  if (object) {
    object->ModifyTransform(*info);
    if ((info->flags & PlaceInfo::kCharacter) && info->character) {
      uint8_t was = object->Kind();
      uint8_t now = info->character->kind;
      bool keepsTimeline =
          was == kCharacterSprite || was == kCharacterButton || now == kCharacterSprite || now == kCharacterButton;
      if (was == now || !keepsTimeline) {
        object->FreeCache();
        object->character = info->character;
      }
    }
    if (info->flags & PlaceInfo::kMatrix) object->SetTransformMatrix(&info->mat);
    if (info->flags & PlaceInfo::kColorTransform) object->SetColorTransform(info->cxform);
    if (info->flags & PlaceInfo::kRatio) object->ratio = info->ratio;
  }
  if (observer) observer->ObjectMoved(parent, *info, object);
  return object;
}

bool DisplayList::RemoveObject(SObject* parent, int32_t depth) {
  SObject* object = FindObject(parent, depth);
  if (object && object->HasFlag(SObject::kUnderConstruction)) object = nullptr;
  if (object) DoRemove(object, removingUnloaded != 0);
  if (observer) observer->ObjectRemoved(parent, depth, object != nullptr);
  return object != nullptr;
}

// The clip leaves its depth for -(depth+1) and lives on until its unload handlers ran.
void DisplayList::ParkUnloading(SObject* object) {
  SObject* parent = object->parent;
  Unlink(object);
  object->depth = ~object->depth;
  SObject** link = DepthLink(parent, object->depth);
  object->above = *link;
  *link = object;
  unloadedThreadsPending = 1;
}

// A removed clip first runs the unload pass of its subtree and its own unload event; when
// any of that queued work, the clip is parked instead of freed.
void DisplayList::DoRemove(SObject* object, bool fromRemoveUnloaded) {
  if (!object || object->unloading) return;
  ScriptThread* own = object->IsClip() && object->ownsThread ? object->thread : nullptr;
  if (own && !fromRemoveUnloaded && !host->TimelineUnloaded(own) && object->parent) {
    object->unloading = 1;
    bool queued = object->DoEventUnload();
    if (object->SendUnload(queued)) queued = true;
    object->unloading = 0;
    if (queued) {
      ParkUnloading(object);
      return;
    }
  }
  if (object->parent) {
    ImageTag* image = FindImageTagForDeletedObject(object->parent, object->depth);
    if (image) image->ForgetClip(object);
  }
  object->InvalidateDrawn();
  LeaveVideoOverlay(object);
  Unlink(object);
  object->FreeChildren();
  if (trackedObject == object) trackedObject = nullptr;
  FreeObject(object);
}

// Removing a clip frees the timelines of its subtree too, so the walk starts over after
// every removal rather than trusting a next link read before it.
void DisplayList::RemoveUnloadedThreads() {
  if (!unloadedThreadsPending) return;
  removingUnloaded = 1;
  bool removed = true;
  while (removed) {
    removed = false;
    for (ScriptThread* thread = threads; thread; thread = host->NextTimeline(thread)) {
      SObject* object = host->TimelineRoot(thread);
      if (!host->TimelineUnloaded(thread) || !object || !object->parent || object->thread != thread) continue;
      DoRemove(object, true);
      removed = true;
      break;
    }
  }
  removingUnloaded = 0;
  unloadedThreadsPending = 0;
}

void DisplayList::SwapObjects(SObject* parent1, int32_t depth1, SObject* parent2, int32_t depth2) {
  if (!parent1 || !parent2 || (parent1 == parent2 && depth1 == depth2)) return;
  SObject** link1 = DepthLink(parent1, depth1);
  SObject* first = *link1;
  if (!first || first->depth != depth1) return;
  SObject** link2 = DepthLink(parent2, depth2);
  SObject* second = *link2;
  if (second && second->depth != depth2) second = nullptr;  // nothing at depth2: a move
  // Edges and fills built for a cached clip's rasteriser must not outlive that clip: an
  // object that changes surface drops them now and rebuilds them under its new parent.
  if (parent1->GetClosestSurface() != parent2->GetClosestSurface()) {
    first->FreeAllCache();
    if (second) second->FreeAllCache();
  }
  first->Modify();
  first->flags |= SObject::kScriptControlled;
  if (second) {
    second->Modify();
    second->flags |= SObject::kScriptControlled;
    // Unlink both, then put each in the other's place; neighbours need no special case.
    Unlink(first);
    Unlink(second);
    first->depth = depth2;
    second->depth = depth1;
    first->parent = parent2;
    second->parent = parent1;
    SObject** at2 = DepthLink(parent2, depth2);
    first->above = *at2;
    *at2 = first;
    SObject** at1 = DepthLink(parent1, depth1);
    second->above = *at1;
    *at1 = second;
    if (second->ownsThread && second->thread) host->SetTimelineLayer(second->thread, depth1);
  } else {
    Unlink(first);
    first->depth = depth2;
    first->parent = parent2;
    SObject** at2 = DepthLink(parent2, depth2);
    first->above = *at2;
    *at2 = first;
  }
  if (first->ownsThread && first->thread) host->SetTimelineLayer(first->thread, depth2);
  // An object moved to another parent belongs to that parent's timeline from now on: the
  // timeline that placed it may be freed while the object lives on (its clip removed).
  if (parent1 != parent2) {
    if (!first->ownsThread) first->thread = parent2->thread;
    if (second && !second->ownsThread) second->thread = parent1->thread;
    IndexName(first);
    IndexName(second);
  }
}

void DisplayList::PushThreadConstructor(SObject* object) {
  if (!object || !object->character || MovieVersion(host, object->character) < kScriptVersion) return;
  if (object->thread && !object->HasFlag(SObject::kConstructorPushed)) {
    object->flags |= SObject::kConstructorPushed;
    const uint8_t kind = object->Kind();
    const bool clip = object->IsClip() && object->ownsThread;
    const bool atOnce = host && host->ActionNesting() >= 1 && object->ratio == kScriptMadeRatio;
    const bool ownKind = kind == kCharacterButton || kind == kCharacterEditText || kind == kCharacterVideoStream;
    if (clip && !atOnce) {
      actionLists[kConstructorList].Push(nullptr, 0, object->thread, 0, 0);
    } else if (clip || (ownKind && object->ownsThread)) {
      ConstructNow(object);
    }
  }
  if (!holdObject) return;
  for (SObject* child = object->bottomChild; child; child = child->above) PushThreadConstructor(child);
}

// While an object is constructed, it and (for the outermost construction) its ancestors are
// marked, so that nothing removes them under the constructor.
void DisplayList::ConstructNow(SObject* object) {
  if (object->IsClip()) {
    ScriptThread* thread = object->thread;
    host->InitTimelineGeometry(thread, object);
    host->DrawTimelineFrame(thread, 0, false);
    host->MarkDrawnAtConstruct(thread);
  }
  object->flags |= SObject::kUnderConstruction;
  const bool outermost = host && !host->ConstructingObjects();
  if (outermost) {
    for (SObject* above = object->parent; above; above = above->parent) above->flags |= SObject::kUnderConstruction;
    host->BeginConstructingObjects();
  }
  if (host) host->ConstructObjectNow(object);
  if (observer) observer->ObjectConstructed(object);
  if (outermost) {
    for (SObject* above = object->parent; above; above = above->parent) {
      above->flags &= uint8_t(~SObject::kUnderConstruction);
    }
    host->EndConstructingObjects();
  }
  object->flags &= uint8_t(~SObject::kUnderConstruction);
}

void DisplayList::BeginHold(SObject* clip) {
  if (!clip) return;
  holdObject = clip;
  ForgetCursorsOf(clip);
  heldChildren = clip->bottomChild;
  clip->bottomChild = nullptr;
  editTextUnderHold = 0;
  if (observer) observer->HoldBegun(clip);
}

// Whether an old object at the same depth as a new one stays in its place.
bool DisplayList::Survives(const SObject* old, const SObject* made) const {
  uint8_t oldKind = old->Kind();
  uint8_t newKind = made->Kind();
  bool sameCharacter =
      old->character == made->character && old->ratio == made->ratio && old->clipDepth == made->clipDepth;
  if (!sameCharacter) return old->ratio == made->ratio && IsClipKind(oldKind) && IsClipKind(newKind);
  if (oldKind == kCharacterSprite) return true;
  bool namedKind = oldKind == kCharacterButton || oldKind == kCharacterEditText || oldKind == kCharacterVideoStream;
  if (namedKind && MovieVersion(host, old->character) >= kScriptVersion &&
      StrEqual(old->name ? old->name : "", made->name ? made->name : "")) {
    return true;
  }
  return SameTransform(old, made);
}

// Old objects that the replay placed again keep their state (a sprite keeps playing where it
// was); the rest of the old objects go, except those at script depths.
void DisplayList::FinishHold() {
  SObject* clip = holdObject;
  if (!clip) return;
  finishingHold = 1;
  SObject** link = &clip->bottomChild;
  while (SObject* old = heldChildren) {
    heldChildren = old->above;
    SObject* made = *link;
    while (made && made->depth < old->depth) {
      PushThreadConstructor(made);
      link = &made->above;
      made = *link;
    }
    if (!made || old->depth < made->depth) {
      if (uint32_t(old->depth) > kLastTimelineDepth) {
        old->above = made;
        *link = old;
        link = &old->above;
      } else {
        RemoveHeld(old);
      }
      continue;
    }
    if (!Survives(old, made)) {
      PushThreadConstructor(made);
      RemoveHeld(old);
      link = &made->above;
      continue;
    }
    if (!SameTransform(old, made) && !old->HasFlag(SObject::kScriptControlled)) {
      old->ModifyTransform(made->mat.tx, made->mat.ty);
      old->mat = made->mat;
      old->cxform = made->cxform;
    }
    // Whatever navigation follows on the new object passes to the old one, which stays.
    if (old->character == made->character) {
      if (trackedObject == made) trackedObject = old;
      if (host) host->FocusNavigation().NotifyObjectSubstituted(made, old);
    }
    *link = made->above;
    made->above = nullptr;
    removingUnloaded = 1;
    made->InvalidateDrawn();
    made->FreeChildren();
    FreeObject(made);
    removingUnloaded = 0;
    old->above = *link;
    *link = old;
    link = &old->above;
  }
  for (SObject* made = *link; made; made = made->above) PushThreadConstructor(made);
  // The merge relinked the clip's children behind the cursors' back.
  ForgetCursorsOf(clip);
  if (editTextUnderHold) UpdateEditText(clip);
  holdObject = nullptr;
  editTextUnderHold = 0;
  finishingHold = 0;
  if (observer) observer->HoldFinished(clip);
}

void DisplayList::FreeCache() {
  root.FreeAllCache();
  if (raster) raster->CleanupUnusedRamps();
}

void DisplayList::CalcUpdate() {
  if (!updateNeeded) return;
  root.CalcUpdate(&camera.mat, 0, nullptr);
  updateNeeded = 0;
}

void DisplayList::SetBackgroundColor(SRGB color, int priority) {
  if (priority < backgroundPriority) return;
  backgroundColor = color;
  backgroundPriority = priority;
  if (host) host->SetScreenBackground(color, priority);
  if (observer) observer->BackgroundColorSet(color, priority);
}

SecurityContext* DisplayList::EntryContext(ScriptThread* thread, SecurityContext* given) const {
  SecurityContext* context = given;
  if (!context && thread && host) {
    ScriptPlayer* movie = host->TimelineMovie(thread);
    context = host->TimelineContext(thread) ? host->TimelineContext(thread)
              : movie                       ? host->MovieContext(movie)
                                            : nullptr;
  }
  // Work queued by a library clone from code of the same domain runs as that code, so that
  // what the library does for newer content follows the newer content's rules.
  if (!context || !(context->flags & SecurityContext::kFlagLibraryClone) || !host) return context;
  SecurityContext* current = host->RunningCodeContext();
  if (!current || current->version < 7) return context;
  const SecurityDomain* domain = context->GetSecurityDomain(kSecurityExactnessByContext);
  return domain && domain == current->GetSecurityDomain(kSecurityExactnessByContext) ? current : context;
}

void DisplayList::PushAction(const uint8_t* code, int32_t offset, ScriptThread* thread, int list, int32_t priority,
                             SecurityContext* context) {
  if (list >= 0 && list < kActionListCount) {
    actionLists[list].Push(code, offset, thread, priority, ActionEntry::kActions, EntryContext(thread, context));
  }
  if (observer) observer->ActionQueued(code, offset, thread, list, priority);
}

void DisplayList::PushMethodCall(ScriptThread* thread, int32_t index, int list, SecurityContext* context) {
  if (list >= 0 && list < kActionListCount) {
    actionLists[list].Push(nullptr, 0, thread, 0, index, EntryContext(thread, context));
  }
  if (observer) observer->MethodQueued(thread, index, list);
}

int DisplayList::PushActionContext(ActionContext* context) {
  if (!context || (host && host->RestrictedMode())) return 1;
  context->next = actionContexts;
  actionContexts = context;
  ++actionContextCount;
  return 0;
}

void DisplayList::PopActionContext() { ActionContext::PopFrom(&actionContexts, &actionContextCount); }

void DisplayList::EmptyActionContextStack() {
  while (actionContexts) PopActionContext();
  actionContextCount = 0;
}

namespace {

// What a timeline holds of script objects: its own object (never collected itself, but what
// its variables hold must live) and the init object it has not applied yet.
void MarkThread(DisplayHost& host, ScriptThread* thread) {
  if (!thread) return;
  if (ThreadScriptObject* object = host.TimelineScriptObject(thread)) GCMarkHeld(object);
  if (ScriptObject* init = host.TimelineInitObject(thread)) GCMark(init);
}

// What a text object holds of script objects: its style sheet, which may be held by nothing
// else.
void MarkTextObject(const SObject* object) {
  if (object->Kind() == kCharacterEditText && object->text) ::GCMark(object->text->GetStyleSheet());
}

}  // namespace

// Depth first from the root without recursion: nesting is bounded, but a walk over parent
// links needs no stack at all. Timelines that show no object (a level not yet placed) are
// found through the timeline list.
void DisplayList::GCMark() {
  if (!host) return;
  SObject* object = root.bottomChild;
  while (object) {
    MarkTextObject(object);
    if (object->thread && host->TimelineRoot(object->thread) == object) MarkThread(*host, object->thread);
    if (object->bottomChild) {
      object = object->bottomChild;
      continue;
    }
    while (object && object != &root && !object->above) object = object->parent;
    object = object && object != &root ? object->above : nullptr;
  }
  for (ScriptThread* thread = threads; thread; thread = host->NextTimeline(thread)) {
    if (!host->TimelineRoot(thread)) MarkThread(*host, thread);
  }
  for (ActionContext* context = actionContexts; context; context = context->next) {
    context->scopeChain.ForEach([](ScriptObject* scope) { ::GCMark(scope); });
  }
}

namespace {

void ReleaseThreadContexts(DisplayHost& host, ScriptThread* thread) {
  host.SetTimelineContext(thread, nullptr);
  host.TimelineClipEvents(thread).SetContext(nullptr);
}

void FreeTreeScriptObjects(DisplayHost& host, SObject* object) {
  while (object) {
    if (object->thread && host.TimelineRoot(object->thread) == object) host.FreeTimelineScriptObject(object->thread);
    if (object->Kind() == kCharacterEditText && object->text) object->text->ReleaseStyleSheet();
    if (object->bottomChild) FreeTreeScriptObjects(host, object->bottomChild);
    object = object->above;
  }
}

void ReleaseTreeContexts(DisplayHost& host, SObject* object) {
  while (object) {
    if (object->thread && host.TimelineRoot(object->thread) == object) ReleaseThreadContexts(host, object->thread);
    object->clipActionsContext = nullptr;
    if (object->bottomChild) ReleaseTreeContexts(host, object->bottomChild);
    object = object->above;
  }
}

}  // namespace

void DisplayList::FreeScriptObjects() {
  if (!host) return;
  FreeTreeScriptObjects(*host, root.bottomChild);
  FreeTreeScriptObjects(*host, heldChildren);
  for (ScriptThread* thread = threads; thread; thread = host->NextTimeline(thread))
    host->FreeTimelineScriptObject(thread);
}

// The player's contexts go before its display list: nothing may hold one after that.
void DisplayList::ReleaseSecurityContexts() {
  if (host) {
    ReleaseTreeContexts(*host, root.bottomChild);
    ReleaseTreeContexts(*host, heldChildren);
    for (ScriptThread* thread = threads; thread; thread = host->NextTimeline(thread))
      ReleaseThreadContexts(*host, thread);
  }
  for (ActionList& list : actionLists) list.ReleaseContexts();
  for (ActionContext* context = actionContexts; context; context = context->next) {
    if (context->list && context->ownsList) context->list->ReleaseContexts();
  }
}
