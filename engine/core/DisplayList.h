// The display list of a player: the tree of placed objects under the stage, the timeline
// list, the action-context stack, and the placement, hold and action entries the timelines
// call. Objects are kept as plain depth-sorted records until display objects are built; an
// observer sees every call, which is how the timeline's effects are checked.
#ifndef VIREO_CORE_DISPLAYLIST_H
#define VIREO_CORE_DISPLAYLIST_H

#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"
#include "render/ColorTransform.h"

#include <cstdint>

class CoreGlobals;
class CorePlayer;
struct SCharacter;
class ScriptObject;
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
  SecurityContext* context;

  PlaceInfo() { Init(); }
  void Init();
};

// A placed object as the timeline sees it: where it sits, what it shows and how.
struct SObject {
  SObject* parent = nullptr;
  SObject* above = nullptr;        // next sibling, at the same or a greater depth
  SObject* bottomChild = nullptr;  // children sorted by ascending depth
  SCharacter* character = nullptr;
  ScriptThread* thread = nullptr;  // the clip's own timeline, or the parent's
  bool ownsThread = false;         // the timeline was made for this object
  int32_t depth = 0;
  uint16_t ratio = 0;
  uint16_t clipDepth = 0;
  MATRIX mat = {0x10000, 0, 0, 0x10000, 0, 0};
  ColorTransform cxform;
  char* name = nullptr;
  uint8_t scriptControlled = 0;  // the transform is under script control
  uint8_t translatedOnly = 0;
  uint8_t cacheAsBitmap = 0;
  uint8_t spare = 0;
  const uint8_t* clipActions = nullptr;
  int32_t clipActionsLength = 0;
  SecurityContext* clipActionsContext = nullptr;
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

 protected:
  ~DisplayListObserver() = default;
};

class DisplayList {
 public:
  // Action lists a block can be queued on.
  static constexpr int kActionList = 0;
  static constexpr int kInitActionList = 1;
  // Script depths are stored with this added.
  static constexpr int32_t kScriptDepthBase = 0x4000;
  // Nesting of placed clips allowed below the stage; deeper placements are refused so that
  // a clip that places itself cannot recurse without end.
  static constexpr int kMaxNesting = 64;

  DisplayList(CoreGlobals* globals, CorePlayer* player);
  ~DisplayList();

  void AddThread(ScriptThread* thread);
  void RemoveThread(ScriptThread* thread);
  // Whether a script call context is open on the action-context stack.
  bool ActionContextActive() const { return actionContextDepth > 0; }
  void ClearActionContextStack() { actionContextDepth = 0; }
  // What kind of button-like object lies under a point (player coordinates): 0 none, 1 a
  // button-like object, 2 an edit text. Nothing is hit until the display tree exists.
  int HitButtonKind(SPOINT point) const {
    (void)point;
    return 0;
  }
  // Moves the second action list in front of the first.
  void PrependSecondActionList() {}

  // Placement. PlaceObject gives the new object or null; MoveObject the object changed or
  // null; RemoveObject whether an object was removed.
  SObject* PlaceObject(SObject* parent, PlaceInfo* info);
  SObject* MoveObject(SObject* parent, PlaceInfo* info);
  bool RemoveObject(SObject* parent, int32_t depth);
  // The first child at exactly that depth, or null.
  SObject* FindObject(SObject* parent, int32_t depth) const;

  // Rewinding a clip: its children are set aside while the timeline replays, then merged.
  void BeginHold(SObject* clip);
  void FinishHold();
  bool MayBeSubstitutingObject() const { return placing != 0 || finishingHold != 0; }

  void SetBackgroundColor(SRGB color, int priority);
  // Queues an action block on one of the action lists.
  void PushAction(const uint8_t* code, int32_t offset, ScriptThread* thread, int list, int32_t priority);

  CoreGlobals* globals;
  CorePlayer* player;
  SObject root;
  SRGB backgroundColor;
  int32_t backgroundPriority = 0;
  SObject* heldChildren = nullptr;
  SObject* holdObject = nullptr;
  ScriptThread* threads = nullptr;
  // The timeline a frame pass visits next; removing that timeline moves the pass past it.
  ScriptThread* nextThreadInPass = nullptr;
  int32_t instanceCounter = 0;
  int32_t placing = 0;
  int32_t finishingHold = 0;
  int actionContextDepth = 0;
  DisplayListObserver* observer = nullptr;

 private:
  SObject* CreateObject();
  void FreeObject(SObject* object);
  // Unlinks the object from its parent, then frees it with its subtree.
  void DoRemove(SObject* object);
  void FreeChildren(SObject* object);
  bool Survives(const SObject* old, const SObject* made) const;
  bool StartClipTimeline(SObject* object, PlaceInfo* info);
  void NameObject(SObject* object, const PlaceInfo* info);
  static int Nesting(const SObject* object);

  DisplayList(const DisplayList&) = delete;
  DisplayList& operator=(const DisplayList&) = delete;
};

#endif
