// Element walks shared by the Array natives.
#include "core/natives/ArrayElements.h"

#include "foundation/Allocator.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

ExistingElements::ExistingElements(ScriptObject* array, int32_t from, int32_t to) {
  const int32_t count = from < to ? array->CountElements(from, to) : 0;
  // One spare slot keeps the request above zero bytes for an empty range, so a null pointer means
  // failure and not an empty list.
  indexes_ =
      static_cast<int32_t*>(AllocatorAlloc(array->Player()->MainAllocator(), sizeof(int32_t) * size_t(count + 1)));
  if (!indexes_) return;
  count_ = array->CollectElementIndexes(from, to, indexes_, count);
  ok_ = true;
}

ExistingElements::~ExistingElements() { AllocatorFree(indexes_); }

bool CopyElements(ScriptObject* source, int32_t from, int32_t to, ScriptObject* target, int64_t at) {
  if (from >= to) return true;
  ExistingElements elements(source, from, to);
  if (!elements.Ok()) return false;
  OwnedAtom value(source->Player()->chunkMalloc);
  for (int32_t k = 0; k < elements.Count(); ++k) {
    // Holes keep their place: with from 2 and at 10, element 4 lands at 12. The sum is 64-bit
    // because at may lie near the largest index.
    const int64_t index = at + (elements.At(k) - from);
    // Indexes rise, so the remaining ones would land beyond the limit too.
    if (index >= INT32_MAX) break;
    source->GetAt(elements.At(k), &*value);
    if (!target->SetAt(int32_t(index), *value, true)) return false;
  }
  // Holes at the end of the range were never written, so the length has to be raised separately.
  int64_t length = at + (int64_t(to) - from);
  if (length > INT32_MAX) length = INT32_MAX;
  if (length > target->GetLength()) target->SetLength(int32_t(length), true);
  return true;
}
