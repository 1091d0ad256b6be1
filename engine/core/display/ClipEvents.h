// Clip events: the clip-action handlers written into a clip's placement, turned into queued
// script work when an event reaches the clip, and the once-per-frame record of a timeline.
#ifndef VIREO_CORE_DISPLAY_CLIPEVENTS_H
#define VIREO_CORE_DISPLAY_CLIPEVENTS_H

#include <cstdint>

class ActionList;
class DisplayHost;
class DisplayList;
class ScriptThread;
class SecurityContext;
class SParser;
struct SObject;

// One bit per event, as clip actions store them.
enum ClipEventBit : int32_t {
  kClipEventLoad = 0x1,
  kClipEventEnterFrame = 0x2,
  kClipEventUnload = 0x4,
  kClipEventMouseMove = 0x8,
  kClipEventMouseDown = 0x10,
  kClipEventMouseUp = 0x20,
  kClipEventKeyDown = 0x40,
  kClipEventKeyUp = 0x80,
  kClipEventData = 0x100,
  kClipEventInitialize = 0x200,
  kClipEventPress = 0x400,
  kClipEventRelease = 0x800,
  kClipEventReleaseOutside = 0x1000,
  kClipEventRollOver = 0x2000,
  kClipEventRollOut = 0x4000,
  kClipEventDragOver = 0x8000,
  kClipEventDragOut = 0x10000,
  kClipEventKeyPress = 0x20000,
  kClipEventConstruct = 0x40000,
};

// Which once-per-frame events a timeline was already sent in the current frame.
class EventInfo {
 public:
  static constexpr int32_t kOncePerFrame = 0x40307;
  static constexpr int32_t kRepeatable = 0x3FCF8;

  // Whether the event counts as delivered, so that it is not sent again. Values that are
  // not one known event always count as delivered.
  bool IsDirty(int32_t bit) const;
  void SetDirty(int32_t bits) { delivered |= bits; }
  void Clear() { delivered = 0; }

  int32_t delivered = 0;
};

// One block of clip actions: the data as written, its records and the union of their events.
struct Behavior {
  const uint8_t* data = nullptr;
  const uint8_t* records = nullptr;
  uint32_t length = 0;  // bytes from records to the end of the data
  uint32_t eventFlags = 0;
  Behavior* next = nullptr;
};

class BehaviorList {
 public:
  // No list given to DoEvent: it picks one by the event.
  static constexpr int kNoList = -1;
  // The action list whose entries the tick moves in front of the action list.
  static constexpr int kFourthActionList = 3;
  // Sizes of action blocks are kept below this, as the action entries' lengths are signed.
  static constexpr uint32_t kMaxActionSize = 0x7FFFFFFF;

  // Marks, for as long as it lives, a stretch of code that sends events to a timeline: when
  // the timeline is freed meanwhile (its clip removed by what an event ran), Removed tells
  // the code to touch the timeline no more.
  class DispatchGuard {
   public:
    explicit DispatchGuard(BehaviorList& list);
    ~DispatchGuard();
    bool Removed() const { return removed; }

   private:
    friend class BehaviorList;
    BehaviorList* list;
    DispatchGuard* outer;
    bool removed = false;

    DispatchGuard(const DispatchGuard&) = delete;
    DispatchGuard& operator=(const DispatchGuard&) = delete;
  };

  BehaviorList() = default;
  ~BehaviorList();

  void SetThread(ScriptThread* owner) { thread = owner; }
  // Where the owning timeline keeps the display list it is on (null while on none).
  void SetOwnerList(DisplayList* const* list) { ownerList = list; }
  // The sandbox the clip actions run in, held with a reference (null lets go of it).
  void SetContext(SecurityContext* actionsContext);
  // Takes the placement's clip-action data (the bytes from the clip actions to the tag end)
  // read with the field widths of that version. False when the data cannot hold its header.
  bool AddStaticActions(const uint8_t* data, uint32_t len, int version, SecurityContext* context);

  uint32_t GetEventFlags() const;
  // One event-bits field of this list's width.
  uint32_t GetEventFlags(SParser& parser) const;
  static int GetEventIndex(int32_t bit);
  // The method index of a clip-event method name, or -1.
  static int GetEventMethodIndex(const char* name);
  // Whether the event index is load or unload, or (index -1) whether actions is the body of
  // a load or unload record of this list.
  bool IsLoadUnload(const uint8_t* actions, int index) const;

  // Delivers one event to the clip; whether any work was queued.
  bool DoEvent(int32_t bit, int keyCode = 0, int buttonState = 0, int useFourthList = 0, int list = kNoList);
  // Puts the records that answer the event on the list instead of the player's queues;
  // whether any was put there.
  bool CollectEvent(int32_t bit, ActionList* list) const;
  // DoEvent on every timeline of the player's display list, in list order.
  static bool DoEventGlobally(DisplayHost* host, int32_t bit, int keyCode);

  Behavior* first = nullptr;
  Behavior* last = nullptr;
  ScriptThread* thread = nullptr;
  SecurityContext* context = nullptr;
  Behavior embedded;
  int32_t version = 0;

 private:
  bool EventsAreWide() const { return version > 5; }
  // Queues the records of one block that answer the event.
  bool DoBlockEvent(const Behavior& block, int32_t bit, int index, int keyCode, int list, DispatchGuard& guard);
  int ListFor(int32_t bit, int useFourthList, int list) const;
  void ShowButtonFrame(int index, int buttonState);
  // Queues the call of the clip object's method for the event; whether one was queued.
  bool CallEventMethod(int32_t bit, int index, int list);
  // Event methods are called on clips of this version and later.
  static constexpr int kMethodVersion = 6;

  DisplayList* Display() const { return ownerList ? *ownerList : nullptr; }
  DisplayHost* Host() const;

  DispatchGuard* guards = nullptr;
  DisplayList* const* ownerList = nullptr;

  BehaviorList(const BehaviorList&) = delete;
  BehaviorList& operator=(const BehaviorList&) = delete;
};

// Binds the placed clip's clip actions to its timeline and sends it initialize and, when
// due, load.
void StartClipEvents(DisplayHost& host, ScriptThread* thread, SObject* object, int placingVersion);

#endif
