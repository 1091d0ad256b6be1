// The display list of a player: the tree of placed objects under the stage, the timeline
// list, the action-context stack, and the placement, hold and action entries the timelines
// call; an observer sees the placement calls, which is how the timeline's effects are checked.
#ifndef VIREO_CORE_DISPLAY_DISPLAYLIST_H
#define VIREO_CORE_DISPLAY_DISPLAYLIST_H

#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"
#include "render/ColorTransform.h"
#include "core/vm/ActionList.h"
#include "core/display/SObject.h"
#include "foundation/ChunkAllocator.h"
#include "render/Blitters.h"
#include "render/CRaster.h"

#include <cstdint>

class ActionContext;
class CorePlayer;
class DisplayHost;
class EngineMemory;
struct SCharacter;
class ScriptObject;
class ImageTag;
class ScriptPlayer;
class ScriptThread;
class SecurityContext;

// The placement record. Fields in their documented order.
struct PlaceInfo {
  static constexpr int32_t kMove = 0x1;
  static constexpr int32_t kCharacter = 0x2;
  static constexpr int32_t kMatrix = 0x4;
  static constexpr int32_t kColorTransform = 0x8;
  static constexpr int32_t kRatio = 0x10;
  static constexpr int32_t kName = 0x20;
  static constexpr int32_t kClipDepth = 0x40;
  static constexpr int32_t kClipActions = 0x80;
  static constexpr int32_t kFilters = 0x100;
  static constexpr int32_t kBlendMode = 0x200;
  static constexpr int32_t kCacheAsBitmap = 0x400;
  static constexpr int32_t kPrivateMovieCopy = 0x10000;

  MATRIX mat;
  ColorTransform cxform;
  SCharacter* character;
  void* reserved;
  int32_t depth;
  uint16_t ratio;
  uint16_t clipDepth;
  int32_t flags;
  const char* name;
  const uint8_t* actions;
  int32_t actionsLength;
  ScriptObject* initObject;
  int32_t version;
  uint8_t spare;
  uint8_t cacheAsBitmap;
  // The sandbox of the clip actions, held with a reference: set it through SetContext.
  SecurityContext* context;

  PlaceInfo() {
    context = nullptr;
    Init();
  }
  PlaceInfo(const PlaceInfo& other);
  PlaceInfo& operator=(const PlaceInfo& other);
  ~PlaceInfo() { SetContext(nullptr); }
  // Clears every field and lets go of the context.
  void Init();
  void SetContext(SecurityContext* actionsContext);
  // A new character in clip's place: its matrix, colour transform, ratio, depth, bitmap
  // caching and clip actions; the clip depth and the name are the caller's to add.
  void TakePlaceOf(const SObject* clip, SCharacter* replacement, int32_t movieVersion);
  // The clip actions of source, with their sandbox, when it has any.
  void CopyClipActions(const SObject* source);
  // Moves the clip's name into the record, as the new object copies it before the old one
  // goes; the caller frees it (AllocatorFree) after the placement. Null when there is none.
  char* MoveNameFrom(SObject* clip);
};

// What the display list reports of the calls it receives; tests record it.
class DisplayListObserver {
 public:
  virtual void ObjectPlaced(SObject* parent, const PlaceInfo& info, SObject* placed) = 0;
  virtual void ObjectMoved(SObject* parent, const PlaceInfo& info, SObject* moved) = 0;
  virtual void ObjectRemoved(SObject* parent, int32_t depth, bool removed) = 0;
  virtual void HoldBegun(SObject* clip) = 0;
  virtual void HoldFinished(SObject* clip) = 0;
  virtual void BackgroundColorSet(SRGB color, int priority) = 0;
  // An action block queued for a timeline: frame actions (list 0) or init actions (list 1).
  virtual void ActionQueued(const uint8_t* code, int32_t offset, ScriptThread* thread, int list, int32_t priority) = 0;
  // A new object's constructor ran at once (its script object is made now).
  virtual void ObjectConstructed(SObject* object) { (void)object; }
  // An event-method call queued for a timeline (index: the method, "onLoad" is 0).
  virtual void MethodQueued(ScriptThread* thread, int32_t index, int list) {
    (void)thread;
    (void)index;
    (void)list;
  }

 protected:
  ~DisplayListObserver() = default;
};

class DisplayList {
 public:
  // Action lists a block can be queued on.
  static constexpr int kActionList = 0;
  static constexpr int kInitActionList = 1;
  static constexpr int kConstructorList = 2;
  static constexpr int kFourthActionList = 3;
  static constexpr int kActionListCount = 4;
  // Script depths are stored with this added.
  static constexpr int32_t kScriptDepthBase = 0x4000;
  // Nesting of placed clips allowed below the stage; deeper placements are refused so that
  // a clip that places itself cannot recurse without end, and a timeline that asks for one
  // halts the player (ScriptThread::PlaceUnderClip says why).
  static constexpr int kMaxNesting = 1024;
  // The parents above the object up to the stage (0 for the stage and for an object not placed).
  static int Nesting(const SObject* object);

  // player is the owner the rooms above the display reach through the list; the list itself
  // reaches it only through host.
  DisplayList(EngineMemory* globals, DisplayHost* host, CorePlayer* player);
  // The movie whose root "_root" names for clips of movie placed under parent: for a movie
  // of SWF 6 or later loaded into a clip, the nearest enclosing movie not so loaded; null
  // when the movie is its own root.
  ScriptPlayer* FindRootMovie(const SObject* parent, const ScriptPlayer* movie);
  ~DisplayList();

  void AddThread(ScriptThread* thread);
  void RemoveThread(ScriptThread* thread);

  // The stack of script call contexts. A push is refused (non-zero, nothing pushed, the
  // caller keeps the context) while the player is in restricted mode; a pop destroys and
  // frees the top context.
  int PushActionContext(ActionContext* context);
  void PopActionContext();
  ActionContext* GetActionContext() const { return actionContexts; }
  void EmptyActionContextStack();
  // Whether script code is running: a context is on the stack.
  bool ActionContextActive() const { return actionContexts != nullptr; }

  // Clears the white mark of every script object that the display tree, its timelines and
  // the call contexts reach (a collection's roots).
  void GCMark();
  // Lets every timeline of the tree and the timeline list, and every queued entry, go of
  // its security contexts (the player's context table is about to go).
  void ReleaseSecurityContexts();
  // Lets every timeline, the private ones of buttons and text fields included, go of its
  // script object (the player's script state is going away).
  void FreeScriptObjects();
  // Hit tests from the stage (DisplayListHit.cpp); points are frame-buffer pixels. HitTest
  // gives the topmost object whose shape holds the point, HitButton the button-like object
  // (button, clip with button events, edit text) there, null outside the view rectangle.
  SObject* HitTest(SPOINT point);
  SObject* HitButton(SPOINT point, int deep = 0);
  // Moves the fourth action list's entries (a loaded movie's load work) in front of the
  // action list, as each frame's run begins.
  void PrependSecondActionList() { actionLists[kActionList].Prepend(actionLists[kFourthActionList]); }

  // Placement. PlaceObject gives the new object or null; MoveObject the object changed or
  // null; RemoveObject whether an object was removed.
  SObject* PlaceObject(SObject* parent, PlaceInfo* info);
  SObject* MoveObject(SObject* parent, PlaceInfo* info);
  bool RemoveObject(SObject* parent, int32_t depth);
  // The first child at exactly that depth, or null.
  SObject* FindObject(SObject* parent, int32_t depth) const;
  // The topmost child whose depth is below depth, or null.
  SObject* ChildBelow(SObject* parent, int32_t depth) const;
  // Children by instance name (DisplayListNames.cpp): the bottom-most child of parent with that
  // name (ASCII letters folded unless caseSensitive) that accept takes, or null. Every named
  // object is indexed by its parent and name, so a lookup costs the objects of that name, not
  // the parent's children: script that makes many clips reads a member of their parent after
  // each one. IndexName is called whenever an object's name or parent changes (ForgetName when
  // it goes); an entry whose name has changed since is passed over.
  SObject* FindChildNamed(const SObject* parent, const char* name, bool caseSensitive,
                          bool (*accept)(const SObject*)) const;
  void IndexName(SObject* object);
  void ForgetName(SObject* object);

  // Exchanges the objects at two depths, or moves the object to a free depth.
  void SwapObjects(SObject* parent1, int32_t depth1, SObject* parent2, int32_t depth2);
  // Takes off the clips that were parked while their unload handlers ran.
  void RemoveUnloadedThreads();
  // Queues (or marks) the script constructor of a new object.
  void PushThreadConstructor(SObject* object);

  SObject* CreateObject();
  void FreeObject(SObject* object);
  // Takes the object off its parent with its subtree, or parks an unloading clip.
  void DoRemove(SObject* object, bool fromRemoveUnloaded = false);

  // The update pass from the root when anything changed.
  void CalcUpdate();
  // Adds a device rectangle to the area to redraw.
  // (The screen code owns the dirty list; DisplayListDirty.cpp.)
  void InvalidateRect(const SRECT* r, bool inflate = false);

  // Rewinding a clip: its children are set aside while the timeline replays, then merged.
  void BeginHold(SObject* clip);
  void FinishHold();
  bool MayBeSubstitutingObject() const { return placing != 0 || finishingHold != 0; }

  void SetBackgroundColor(SRGB color, int priority);
  // Queues an action block on one of the action lists, to run in the given sandbox.
  void PushAction(const uint8_t* code, int32_t offset, ScriptThread* thread, int list, int32_t priority,
                  SecurityContext* context = nullptr);
  // Queues a call of an event method (by its index) on the timeline's object.
  void PushMethodCall(ScriptThread* thread, int32_t index, int list, SecurityContext* context);
  // The sandbox a queued entry runs in: the given one, else the timeline's; a library
  // clone's gives way to the running code's when that is of version 7 or later and of the
  // same domain.
  SecurityContext* EntryContext(ScriptThread* thread, SecurityContext* given) const;
  ActionList& Actions(int list) { return actionLists[list]; }
  // Empties the four queues without running them (the stand-in for the action runner).
  void DropQueuedActions() {
    for (ActionList& list : actionLists) list.Clear();
  }

  EngineMemory* globals;
  DisplayHost* host;
  CorePlayer* player;
  STransform camera;
  int32_t cameraFixed = 0;
  SObject root;
  SRGB backgroundColor;
  int32_t backgroundPriority = 0;
  uint8_t updateNeeded = 0;
  uint8_t animation = 0;
  uint8_t deviceText[2] = {0, 0};
  // A field whose text the host draws was defined or made: painting walks the tree for it.
  void UseDeviceText() { deviceText[0] = 1; }
  // Set while PlatformDisplay::ClipAndDraw walks the tree (SObject::DrawDevFont), and the
  // number of such walks.
  uint8_t devFontWalk = 0;
  uint32_t devFontPasses = 0;
  uint8_t rawEdges = 0;
  uint8_t editTextUnderHold = 0;
  SRECT devViewRect;
  SRECT drawnArea;
  SRECT invalidArea;
  SRECT lastDrawnArea;
  SObject* heldChildren = nullptr;
  SObject* holdObject = nullptr;
  ScriptThread* threads = nullptr;
  // Counts RemoveThread calls: code that ran script can tell that no timeline left the list.
  uint32_t timelinesRemoved = 0;
  // Counts the placements timelines asked for (they read the clock every so many).
  uint32_t timelinePlacements = 0;
  SObject* trackedObject = nullptr;
  // The timeline a frame pass visits next; removing that timeline moves the pass past it.
  ScriptThread* nextThreadInPass = nullptr;
  int32_t instanceCounter = 0;
  int32_t placing = 0;
  int32_t finishingHold = 0;
  uint8_t updating = 0;
  uint8_t unloadedThreadsPending = 0;
  uint8_t removingUnloaded = 0;
  MATRIX viewMatrix;
  ActionList actionLists[kActionListCount];
  // The rasteriser that draws the tree (switched to a cached surface's while its subtree is
  // processed), the one made with the list, and what it needs of its owner.
  // Frees the cached edges and fills of the whole tree.
  void FreeCache();

  // Edit texts (DisplayListEditText.cpp): every field of the object's subtree reads its bound
  // variable again.
  void UpdateEditText(SObject* object);
  // Replaces the input restriction bits of every field bound to the canonical name (any
  // case); the number of fields changed, or -1 when the walk's stack ran out (error 2).
  int32_t SetInputRestriction(const char* canonicalName, uint32_t bits);
  // Inline images of fields: the image tag of a field under the parent whose clip or clipper
  // is the child at the depth; null when the depth is free, the child is being constructed or
  // no field holds it.
  ImageTag* FindImageTagForDeletedObject(SObject* parent, int32_t depth);
  // The current rasteriser, the list's own made on first use; null when it cannot be made.
  CRaster* GetRaster();
  RenderBlitTables* blitTables = nullptr;
  RasterPlayer rasterPlayer;
  CRaster* ownRaster = nullptr;
  CRaster* raster = nullptr;
  ChunkAllocator edgePool;
  ChunkAllocator fillPool;
  bool poolsReady = false;
  int32_t actionContextCount = 0;
  // Cached surfaces alive in the tree: with none, finding an object's closest surface needs
  // no walk up its parents (which made hit tests quadratic in the nesting depth).
  uint32_t liveSurfaces = 0;
  ActionContext* actionContexts = nullptr;  // the top context, linked through its next field
  DisplayListObserver* observer = nullptr;

 private:
  // Where a parent's children are found by depth (DisplayListDepth.cpp). A timeline places and
  // moves its children in rising depth, so each lookup remembers the child below the depth it
  // asked for and the next one under the same parent walks on from there: a frame's placements
  // cost the length of the list once, not once per placement. A few parents are remembered at a
  // time, as placing a clip runs the clip's own first frame in the middle of its parent's.
  // The cursors are made on the first lookup (a list without them walks from the bottom).
  struct DepthCursor {
    SObject* parent = nullptr;
    SObject* below = nullptr;  // a child of parent below the depth last asked for
  };
  static constexpr int kDepthCursors = 8;
  // The link that points at the first child of parent whose depth is not below depth; the
  // child before it (null when there is none) in below when asked.
  SObject** DepthLink(SObject* parent, int32_t depth, SObject** below = nullptr) const;
  // Takes the object off its parent's list (its parent field stays).
  void Unlink(SObject* object);
  // Every cursor that starts at the object or walks its children is dropped: the object
  // leaves its list or goes, or its children are set aside.
  void ForgetCursorsOf(const SObject* object);
  mutable DepthCursor* depthCursors = nullptr;  // kDepthCursors of them
  mutable int nextDepthCursor = 0;

  // The name index: chains of objects (through SObject::nameNext) by a hash of parent and
  // folded name. Without memory for a bucket array every object shares the one chain below.
  SObject** NameBucket(uint32_t key) const;
  void GrowNameIndex();
  bool Held(const SObject* object) const;
  bool BelowInList(const SObject* a, const SObject* b) const;
  SObject** nameBuckets = nullptr;
  uint32_t nameBucketCount = 0;  // a power of two, or 0
  uint32_t namedObjects = 0;
  mutable SObject* nameChain = nullptr;

  bool Survives(const SObject* old, const SObject* made) const;
  void ParkUnloading(SObject* object);
  void RemoveHeld(SObject* object);
  bool StartClipTimeline(SObject* object, PlaceInfo* info);
  bool StartLoadedMovieTimeline(SObject* object, PlaceInfo* info);
  bool StartPrivateThread(SObject* object);
  bool StartEditText(SObject* object, PlaceInfo* info);
  void TakeInitObject(ScriptThread* thread, ScriptObject* init);
  void ConstructNow(SObject* object);
  void NameObject(SObject* object, const PlaceInfo* info);

  DisplayList(const DisplayList&) = delete;
  DisplayList& operator=(const DisplayList&) = delete;
};

#endif
