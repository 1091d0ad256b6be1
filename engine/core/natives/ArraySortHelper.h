// The sorting engine behind Array sort and sortOn: copies the elements, sorts a permutation
// of them with a quicksort that leaves short ranges to a final insertion pass, and writes
// the result back, returns the permutation, or refuses on equal neighbours.
#ifndef VIREO_CORE_NATIVES_ARRAYSORTHELPER_H
#define VIREO_CORE_NATIVES_ARRAYSORTHELPER_H

#include "script/ScriptObjectHandle.h"
#include "script/StringUID.h"

#include <cstdint>

class NativeContext;
class ScriptAtom;
class ScriptObject;
class ScriptOperations;
class ScriptThread;

// The bits of the sort options word.
constexpr uint32_t kSortCaseInsensitive = 1;
constexpr uint32_t kSortDescending = 2;
constexpr uint32_t kSortUniqueSort = 4;
constexpr uint32_t kSortReturnIndexedArray = 8;
constexpr uint32_t kSortNumeric = 16;

class ArraySortHelper {
 public:
  // compareFunction may be null: the default (or, with fields, the field) comparison decides.
  // thread is the calling timeline; a call that came without one runs on the root timeline.
  ArraySortHelper(NativeContext* player, ScriptThread* thread, ScriptObject* compareFunction, uint32_t options);
  ~ArraySortHelper();

  // Sorts by the named field of each element, or by each name in turn when fieldSpec is an
  // array of names. False when memory ran out.
  bool SetFields(const ScriptAtom& fieldSpec);
  // Sorts the array's elements; result gets this array, the index array, 0 (equal elements
  // under UNIQUESORT) or stays undefined when memory ran out.
  void Sort(ScriptObject* array, ScriptAtom* result);

 private:
  static constexpr int32_t kWorkStackEntries = 66;
  static constexpr int32_t kShortRange = 9;

  bool AllocateNames(int32_t count);
  bool SetFieldList(ScriptObject* list);
  bool Init(ScriptObject* array);
  // Logs that the elements do not fit; false.
  static bool Refuse(int32_t count);
  void QuickSort(int32_t low, int32_t high);
  void Release();
  bool PushRange(int32_t low, int32_t high);
  bool PopRange(int32_t* low, int32_t* high);
  void SwapEntries(int32_t a, int32_t b);
  void FinalPass(int32_t low, int32_t high);
  bool HasEqualNeighbours();
  void WriteBack(ScriptObject* array, ScriptAtom* result);
  void IndexArray(ScriptAtom* result);

  // Negative when the element at entry a sorts before the one at entry b.
  int Compare(uint32_t a, uint32_t b);
  int CallCompareFunction(uint32_t a, uint32_t b, bool* decided);
  int OrderCompare(uint32_t a, uint32_t b);
  int FieldSort(const ScriptAtom& a, const ScriptAtom& b);
  int DefSort(const ScriptAtom& a, const ScriptAtom& b);
  int CompareTexts(const ScriptAtom& a, const ScriptAtom& b);

  NativeContext* player_;
  ScriptThread* thread_;
  // The calling timeline across the comparisons: one that removes its clip leaves the rest of
  // the sort to the root timeline.
  ScriptObjectLife threadLife_;
  ScriptObject* compareFunction_;
  uint32_t options_;
  ScriptVariableName* fieldNames_ = nullptr;  // one name, or one per element of a name array
  int32_t fieldCount_ = 0;
  ScriptAtom* copies_ = nullptr;
  uint32_t* order_ = nullptr;
  uint32_t* workStack_ = nullptr;
  int32_t stackTop_ = 0;
  int32_t count_ = 0;
  int32_t fieldSort_ = 0;
  ScriptOperations* ops_;

  ArraySortHelper(const ArraySortHelper&) = delete;
  ArraySortHelper& operator=(const ArraySortHelper&) = delete;
};

#endif
