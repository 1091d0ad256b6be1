// The player's table of collectable script objects and the phases of a mark-and-sweep
// collection over it: whiten, mark from the roots, then sweep in three phases, which Sweep
// runs over the list of objects the whitening made instead of walking the table.
#ifndef VIREO_SCRIPT_SCRIPTOBJECTTABLE_H
#define VIREO_SCRIPT_SCRIPTOBJECTTABLE_H

#include <cstddef>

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

  // Whitens every object and notes those with a hard reference, which UnMark, called
  // next, marks from.
  void Mark();
  void UnMark();
  // The shared-object layer flushes each dying shared object; then the slots of every
  // white object are cleared; then every white object leaves the table and is deleted.
  void SweepPhase1();
  void SweepPhase2();
  void SweepPhase3();
  // The three phases in that order, over the list of objects Mark made (or, when an object
  // has left the table since, one walk makes) instead of three walks of the table.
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
  bool Reserve(ObjectList* list, size_t capacity);
  bool Push(ObjectList* list, ScriptObject* object);
  void Free(ObjectList* list);
  template <class Keep>
  void ListFromBothEnds(ObjectList* list, Keep keep);
  template <class Visit>
  bool ListFromMilestones(ObjectList* list, Visit visit);
  void NoteInsertion(ScriptObject* object);
  void WhitenEveryObject();
  void MarkFromEveryHardReference();
  bool ListSweptObjects(ObjectList* list);
  template <class Visit>
  bool VisitWhiteObjects(ObjectList* list, Visit visit, bool prefetchSlots);
  template <class Visit>
  void VisitWhiteObjectsAfter(size_t skipped, Visit visit);
  static void PrefetchSlots(const ScriptObject* object);
  void DeleteWhiteObjects(const ObjectList& white);
  void ForgetNotes();

  ScriptRuntime* player_;
  ScriptObject* head_ = nullptr;
  ScriptObject* tail_ = nullptr;
  size_t count_ = 0;
  // Objects that have left the table, counted so that a list of objects can tell that
  // it may name a deleted one.
  size_t removals_ = 0;
  // What Mark noted for the rest of the collection: the objects with a hard reference
  // (for UnMark) and every object, newest first (for the sweep, as long as no object has
  // left the table since).
  ObjectList hardReferenced_;
  ObjectList listed_;
  size_t removalsAtMark_ = 0;
  bool hardReferencedNoted_ = false;
  // Milestones: every so many objects that joined the table since an object last left it,
  // oldest first, with the number of insertions made up to and including each. The objects
  // between two milestones are then known by count, and Mark walks all the stretches at once:
  // each step of a walk waits for a link to come from memory, and the waits overlap.
  static constexpr size_t kMaxMilestones = 32;
  static constexpr size_t kFirstMilestoneSpacing = 1024;
  ScriptObject* milestones_[kMaxMilestones] = {};
  size_t milestoneInsertions_[kMaxMilestones] = {};
  size_t milestoneCount_ = 0;
  size_t milestoneSpacing_ = kFirstMilestoneSpacing;
  size_t untilMilestone_ = kFirstMilestoneSpacing;
  size_t insertions_ = 0;
  size_t removalsAtMilestones_ = 0;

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
