// The player's table of collectable script objects and the phases of a mark-and-sweep
// collection over it: whiten, mark from the roots, then sweep in three phases. Besides its
// links the table keeps its objects in an array in joining order, so that the collection's
// passes read the objects one after another instead of following links, and the places of
// the objects with a hard reference, so that whitening (a flip of the runtime's live mark)
// and marking from the hard references touch no other object.
#ifndef VIREO_SCRIPT_SCRIPTOBJECTTABLE_H
#define VIREO_SCRIPT_SCRIPTOBJECTTABLE_H

#include <cstddef>
#include <cstdint>

class Allocator;
class ScriptAtom;
class ScriptObject;
class ScriptRuntime;

class ScriptObjectTable {
 public:
  // The player's allocator holds the collection's working lists and its hooks run in the
  // sweep; without a player every phase walks the table.
  explicit ScriptObjectTable(ScriptRuntime* player = nullptr) : player_(player) {}
  // A complete pass: every object not held by a hard reference is freed.
  ~ScriptObjectTable();

  void InsertItem(ScriptObject* object);
  void RemoveItem(ScriptObject* object);
  bool SearchItem(ScriptObject* object) const;
  void ForEach(void (*function)(ScriptObject* object, void* user), void* user);

  // Whitens every object (flips the live mark) and notes those with a hard reference,
  // which UnMark, called next, marks from.
  void Mark();
  void UnMark();
  // An object got its first hard reference (ScriptObject::HardAddRef).
  void NoteHardReference(ScriptObject* object);
  // The shared-object layer flushes each dying shared object; then the slots of every
  // white object are cleared; then every white object leaves the table and is deleted.
  void SweepPhase1();
  void SweepPhase2();
  void SweepPhase3();
  // The three phases in that order, over the array of objects instead of three walks of
  // the links (which it falls back to when Mark had no complete array).
  void Sweep();
  // Mark, UnMark and Sweep, for callers with no further roots.
  void Collect();

  ScriptObject* Head() const { return head_; }
  size_t Count() const { return count_; }

 private:
  // Objects in an array from the player's allocator.
  struct ObjectList {
    ScriptObject** items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
  };
  Allocator* ListAllocator() const;
  bool Reserve(ObjectList* list, size_t capacity);
  bool Push(ObjectList* list, ScriptObject* object);
  void Free(ObjectList* list);
  void AppendToOrder(ScriptObject* object);
  bool GrowOrder();
  void CompactOrder();
  void FitOrder();
  bool RebuildOrder();
  void WhitenEveryObject();
  bool PushHardPlace(uint32_t place);
  void TidyHardPlaces();
  bool NoteHardPlacesFromArray();
  void MarkFromEveryHardReference();
  template <class Visit>
  void VisitWhiteNewestFirst(Visit visit, bool prefetchSlots);
  static void PrefetchSlots(const ScriptObject* object);
  void DeleteWhiteOldestFirst();
  void Unlink(ScriptObject* object);

  ScriptRuntime* player_;
  ScriptObject* head_ = nullptr;
  ScriptObject* tail_ = nullptr;
  size_t count_ = 0;
  // Every object of the table, oldest first, each knowing its place (tableIndex_); an object
  // that leaves leaves a hole (null). Holes are squeezed out after every sweep, and when
  // they are half the array and it is full. Complete unless the array could not grow: objects that joined since have no
  // place until Mark lists the table again. While the sweep's passes go over the array the
  // places must hold, so the array only grows then.
  ObjectList order_;
  size_t holes_ = 0;
  bool orderComplete_ = true;
  bool orderPinned_ = false;
  // Mark found the array complete, so the array names every white object.
  bool orderCoversWhite_ = false;
  // The places in the array of objects that got a hard reference (each object may be
  // there more than once, or have let go of it since); squeezed with the array. Complete
  // unless the list could not grow: the objects are then read for their counts.
  uint32_t* hardPlaces_ = nullptr;
  size_t hardPlaceCount_ = 0;
  size_t hardPlaceCapacity_ = 0;
  bool hardPlacesComplete_ = true;
  // What Mark left UnMark: the hard places hold every object with a hard reference.
  bool hardPlacesNoted_ = false;

  ScriptObjectTable(const ScriptObjectTable&) = delete;
  ScriptObjectTable& operator=(const ScriptObjectTable&) = delete;
};

// Clears the white mark of an object and of everything reachable from it. Marking uses a
// work list, not the native stack, so long chains of objects are safe.
void GCMark(ScriptObject* object);
// Marks the object of a value of the object type; other values mark nothing.
void GCMark(const ScriptAtom& value);
// Marks everything an object reaches although the object itself is never collected (a
// timeline's object, which is not in the table and so never white).
void GCMarkHeld(ScriptObject* object);

#endif
