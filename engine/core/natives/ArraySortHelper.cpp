// The sorting engine behind Array sort and sortOn. The comparison sequence is part of the
// behaviour: a compare function with side effects sees every call, in this algorithm's order.
#include "core/natives/ArraySortHelper.h"

#include "core/NativeContext.h"
#include "core/ScriptPlayer.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString16.h"
#include "core/natives/ArrayElements.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <climits>
#include <cmath>
#include <new>

namespace {

constexpr size_t kLargestSortBlock = INT32_MAX;

int CompareSign(double value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// A string body as UTF-16 units, upper-cased on request; a missing text reads as empty.
class SortText {
 public:
  SortText(ScriptOperations* ops, const ScriptAtom& value, bool upper) {
    body_ = ops->ToStringRep16(value, &owned_);
    if (body_ && upper) {
      StringRep16* copy = StringRep16::NewCopy(body_);
      if (owned_) body_->Release();
      body_ = copy;
      owned_ = copy != nullptr;
      if (body_) body_->ToUpper();
    }
    if (body_ && body_->ConvertToUTF16() && body_->Units()) {
      units_ = body_->Units();
      count_ = body_->UnitCount();
    }
  }
  ~SortText() {
    if (owned_ && body_) body_->Release();
  }
  // The first differing unit decides; a prefix is less.
  int Compare(const SortText& other) const {
    const int32_t shorter = count_ < other.count_ ? count_ : other.count_;
    for (int32_t i = 0; i < shorter; ++i) {
      if (units_[i] != other.units_[i]) return units_[i] < other.units_[i] ? -1 : 1;
    }
    return count_ == other.count_ ? 0 : (count_ < other.count_ ? -1 : 1);
  }

 private:
  StringRep16* body_ = nullptr;
  bool owned_ = false;
  const uint16_t* units_ = nullptr;
  int32_t count_ = 0;

  SortText(const SortText&) = delete;
  SortText& operator=(const SortText&) = delete;
};

}  // namespace

ArraySortHelper::ArraySortHelper(NativeContext* player, ScriptThread* thread, ScriptObject* compareFunction,
                                 uint32_t options)
    : player_(player),
      thread_(thread ? thread : &player->RootMovie()),
      threadLife_(thread_->GetScriptObject()),
      compareFunction_(compareFunction),
      options_(options),
      ops_(player->Scripts().ScriptOps()) {}

ArraySortHelper::~ArraySortHelper() {
  Release();
  for (int32_t i = 0; i < fieldCount_; ++i) fieldNames_[i].~ScriptVariableName();
  AllocatorFree(fieldNames_);
}

bool ArraySortHelper::AllocateNames(int32_t count) {
  fieldNames_ = static_cast<ScriptVariableName*>(
      AllocatorAlloc(ops_->Runtime()->MainAllocator(), sizeof(ScriptVariableName) * size_t(count)));
  if (!fieldNames_) return false;
  for (; fieldCount_ < count; ++fieldCount_) new (&fieldNames_[fieldCount_]) ScriptVariableName();
  return true;
}

bool ArraySortHelper::SetFields(const ScriptAtom& fieldSpec) {
  fieldSort_ = 1;
  ScriptObject* list = fieldSpec.IsObject() ? fieldSpec.GetScriptObject() : nullptr;
  if (list && list->NativeKind() == kNativeKindArray) return SetFieldList(list);
  return AllocateNames(1) && ops_->ToScriptVariableName(fieldSpec, &fieldNames_[0]);
}

// Every hole of a name array reads as the name of undefined, and a name met again cannot
// decide what it did not decide before: a huge sparse list costs what it holds.
bool ArraySortHelper::SetFieldList(ScriptObject* list) {
  const int32_t length = list->GetLength();
  ExistingElements elements(list, 0, length);
  if (!elements.Ok()) return false;
  const bool holes = elements.Count() < length;
  if (!AllocateNames(elements.Count() + (holes ? 1 : 0))) return false;
  const ScriptAtom undefinedName;
  OwnedAtom value(ops_->Malloc());
  bool holeNamed = !holes;
  int32_t at = 0;
  for (int32_t k = 0; k < elements.Count(); ++k) {
    if (!holeNamed && elements.At(k) != k) {
      ops_->ToScriptVariableName(undefinedName, &fieldNames_[at++]);
      holeNamed = true;
    }
    list->GetAt(elements.At(k), &*value);
    ops_->ToScriptVariableName(*value, &fieldNames_[at++]);
  }
  if (!holeNamed) ops_->ToScriptVariableName(undefinedName, &fieldNames_[at++]);
  return true;
}

void ArraySortHelper::Sort(ScriptObject* array, ScriptAtom* result) {
  if (!Init(array)) return;
  QuickSort(0, count_ - 1);
  if (options_ & kSortDescending) {
    for (int32_t i = 0, j = count_ - 1; i < j; ++i, --j) SwapEntries(i, j);
  }
  if ((options_ & kSortUniqueSort) && HasEqualNeighbours()) {
    result->SetInt(ops_->Malloc(), 0);
    return;
  }
  if (options_ & kSortReturnIndexedArray) {
    IndexArray(result);
    return;
  }
  WriteBack(array, result);
}

// The refusal leaves the player running, so the log is where it shows that undefined from
// the sort is a failure and not an answer.
bool ArraySortHelper::Refuse(int32_t count) {
  __android_log_print(ANDROID_LOG_WARN, "Array",
                      "sort: %ld elements do not fit the player's memory; the result is undefined", long(count));
  return false;
}

bool ArraySortHelper::Init(ScriptObject* array) {
  const int32_t count = array->GetLength();
  // The copies of a sparse array's huge length would not fit one block of any heap the
  // player runs on; asking would only make the allocator stop the player for want of memory.
  if (size_t(count) * sizeof(ScriptAtom) > kLargestSortBlock) return Refuse(count);
  // The copies and the order grow with the length, which a sparse array can make huge while
  // it holds little: memory refused for them ends the sort, not the player.
  Allocator* allocator = ops_->Runtime()->MainAllocator();
  if (!allocator) return false;
  copies_ = static_cast<ScriptAtom*>(allocator->AllocQuietly(sizeof(ScriptAtom) * size_t(count)));
  order_ = static_cast<uint32_t*>(allocator->AllocQuietly(sizeof(uint32_t) * size_t(count)));
  workStack_ = static_cast<uint32_t*>(AllocatorAlloc(allocator, sizeof(uint32_t) * kWorkStackEntries));
  if (!copies_ || !order_ || !workStack_) {
    Release();
    return Refuse(count);
  }
  count_ = count;
  for (int32_t i = 0; i < count; ++i) {
    new (&copies_[i]) ScriptAtom();
    array->GetAt(i, &copies_[i]);
    order_[i] = uint32_t(i);
  }
  return true;
}

void ArraySortHelper::Release() {
  ChunkMalloc* malloc = ops_->Malloc();
  for (int32_t i = 0; i < count_; ++i) copies_[i].Reset(malloc);
  AllocatorFree(copies_);
  AllocatorFree(order_);
  AllocatorFree(workStack_);
  copies_ = nullptr;
  order_ = nullptr;
  workStack_ = nullptr;
  count_ = 0;
}

bool ArraySortHelper::PushRange(int32_t low, int32_t high) {
  // The smaller part is always taken next, so the stack never holds more than one pair per
  // halving; a range that still found it full is left to the final pass.
  if (stackTop_ + 2 > kWorkStackEntries) return false;
  workStack_[stackTop_++] = uint32_t(low);
  workStack_[stackTop_++] = uint32_t(high);
  return true;
}

bool ArraySortHelper::PopRange(int32_t* low, int32_t* high) {
  if (stackTop_ < 2) return false;
  *high = int32_t(workStack_[--stackTop_]);
  *low = int32_t(workStack_[--stackTop_]);
  return true;
}

void ArraySortHelper::SwapEntries(int32_t a, int32_t b) {
  const uint32_t kept = order_[a];
  order_[a] = order_[b];
  order_[b] = kept;
}

void ArraySortHelper::QuickSort(int32_t low, int32_t high) {
  if (high <= low) return;
  stackTop_ = 0;
  PushRange(low, high);
  int32_t lo = 0;
  int32_t hi = 0;
  while (PopRange(&lo, &hi)) {
    if (hi - lo <= kShortRange) continue;
    SwapEntries(lo + (hi - lo) / 2, hi - 1);
    if (Compare(order_[hi - 1], order_[lo]) < 0) SwapEntries(hi - 1, lo);
    if (Compare(order_[hi], order_[lo]) < 0) SwapEntries(hi, lo);
    if (Compare(order_[hi], order_[hi - 1]) < 0) SwapEntries(hi, hi - 1);
    const uint32_t pivot = order_[hi - 1];
    int32_t i = lo;
    int32_t j = hi - 1;
    for (;;) {
      while (i < j) {
        if (Compare(order_[++i], pivot) >= 0) break;
      }
      while (i < j) {
        if (Compare(pivot, order_[--j]) >= 0) break;
      }
      if (i >= j) break;
      SwapEntries(i, j);
    }
    SwapEntries(i, hi - 1);
    if (hi - i >= i - lo) {
      PushRange(i + 1, hi);
      PushRange(lo, i - 1);
    } else {
      PushRange(lo, i - 1);
      PushRange(i + 1, hi);
    }
  }
  FinalPass(low, high);
}

// Carries the least element to the front, where it stops the insertion sort's walks left.
void ArraySortHelper::FinalPass(int32_t low, int32_t high) {
  for (int32_t k = high; k > low; --k) {
    if (Compare(order_[k - 1], order_[k]) > 0) SwapEntries(k - 1, k);
  }
  for (int32_t p = low + 2; p <= high; ++p) {
    const uint32_t entry = order_[p];
    int32_t q = p;
    // The bound only matters for a compare function that contradicts itself.
    while (q > low && Compare(entry, order_[q - 1]) < 0) {
      order_[q] = order_[q - 1];
      --q;
    }
    order_[q] = entry;
  }
}

bool ArraySortHelper::HasEqualNeighbours() {
  for (int32_t i = 1; i < count_; ++i) {
    if (OrderCompare(order_[i - 1], order_[i]) == 0) return true;
  }
  return false;
}

void ArraySortHelper::IndexArray(ScriptAtom* result) {
  if (!result->NewArray(ops_->Runtime())) return;
  ScriptObject* indexes = result->GetScriptObject();
  ScriptAtom entry;
  for (int32_t i = 0; i < count_; ++i) {
    entry.SetInt(ops_->Malloc(), int32_t(order_[i]));
    indexes->Push(entry, 0, true);
  }
}

void ArraySortHelper::WriteBack(ScriptObject* array, ScriptAtom* result) {
  OwnedAtom element(ops_->Malloc());
  for (int32_t i = 0; i < count_; ++i) {
    if (order_[i] == uint32_t(i)) continue;
    element->Copy(ops_->Malloc(), copies_[order_[i]]);
    array->SetAt(i, *element, true);
  }
  result->SetScriptObject(ops_->Malloc(), array);
}

int ArraySortHelper::Compare(uint32_t a, uint32_t b) {
  if (compareFunction_) {
    bool decided = false;
    const int sign = CallCompareFunction(a, b, &decided);
    if (decided) return sign;
  }
  return OrderCompare(a, b);
}

int ArraySortHelper::OrderCompare(uint32_t a, uint32_t b) {
  return fieldSort_ ? FieldSort(copies_[a], copies_[b]) : DefSort(copies_[a], copies_[b]);
}

// Right element pushed first, so the function sees (left, right). A run that fails leaves
// the decision to the built-in comparison.
int ArraySortHelper::CallCompareFunction(uint32_t a, uint32_t b, bool* decided) {
  OperandStack& stack = ops_->Stack();
  const int32_t depth = stack.Count();
  const int32_t contexts = player_->DisplayObjects().actionContextCount;
  ops_->PushScriptAtom(copies_[b]);
  ops_->PushScriptAtom(copies_[a]);
  bool ran = true;
  if (threadLife_.Gone()) thread_ = &player_->RootMovie();
  if (player_->Scripts().DoCallFunction(nullptr, thread_, "", stack.Count() - depth, false, compareFunction_, 0,
                                        false)) {
    ran = player_->Scripts().DoActions(1, false);
  }
  while (player_->DisplayObjects().actionContextCount > contexts) player_->DisplayObjects().PopActionContext();
  double value = 0;
  if (ran && stack.Count() > depth) value = ops_->PopNumber();
  while (stack.Count() > depth) ops_->PopAndDiscard();
  *decided = ran;
  // Truncated toward zero: only a magnitude of one or more (not NaN) has a sign.
  return std::fabs(value) >= 1 ? CompareSign(value) : 0;
}

int ArraySortHelper::FieldSort(const ScriptAtom& a, const ScriptAtom& b) {
  if (!a.IsObject() || !b.IsObject()) return DefSort(a, b);
  ScriptObject* left = a.GetScriptObject();
  ScriptObject* right = b.GetScriptObject();
  const ScriptAtom undefined;
  for (int32_t i = 0; i < fieldCount_; ++i) {
    StringUID* name = fieldNames_[i].Get();
    if (!name) continue;
    ScriptVariable* leftSlot = left->FindVariable(name);
    ScriptVariable* rightSlot = right->FindVariable(name);
    if (!leftSlot && !rightSlot) continue;
    const int sign = DefSort(leftSlot ? leftSlot->value : undefined, rightSlot ? rightSlot->value : undefined);
    if (sign != 0) return sign;
  }
  return 0;
}

int ArraySortHelper::DefSort(const ScriptAtom& a, const ScriptAtom& b) {
  if (!(options_ & kSortNumeric) || !a.IsNumeric() || !b.IsNumeric()) return CompareTexts(a, b);
  // The difference of two integers is taken in 64 bits: in 32 it wraps for far-apart values.
  if (a.IsInteger() && b.IsInteger()) return CompareSign(double(int64_t(a.GetNumberAsInt()) - b.GetNumberAsInt()));
  const double x = a.GetNumber();
  const double y = b.GetNumber();
  if (std::isnan(x) || std::isnan(y)) return -1;
  return x > y ? 1 : (x < y ? -1 : 0);
}

int ArraySortHelper::CompareTexts(const ScriptAtom& a, const ScriptAtom& b) {
  const bool upper = (options_ & kSortCaseInsensitive) != 0;
  SortText left(ops_, a, upper);
  SortText right(ops_, b, upper);
  return left.Compare(right);
}
