// Element walks shared by the Array natives: the indexes of the elements an array has, so
// that a sparse array of huge length is walked by what it holds, not by its length.
#ifndef VIREO_CORE_NATIVES_ARRAYELEMENTS_H
#define VIREO_CORE_NATIVES_ARRAYELEMENTS_H

#include <cstdint>

class ScriptObject;

// The indexes of the elements of an array that exist in [from, to), in rising order.
class ExistingElements {
 public:
  ExistingElements(ScriptObject* array, int32_t from, int32_t to);
  ~ExistingElements();
  // False when the index list could not be allocated.
  bool Ok() const { return ok_; }
  int32_t Count() const { return count_; }
  int32_t At(int32_t k) const { return indexes_[k]; }

 private:
  int32_t* indexes_ = nullptr;
  int32_t count_ = 0;
  bool ok_ = false;

  ExistingElements(const ExistingElements&) = delete;
  ExistingElements& operator=(const ExistingElements&) = delete;
};

// Copies the elements of source in [from, to) to target, the element at from landing at
// index at; target's length becomes at + (to - from), capped at the largest length (what
// would land beyond it is dropped). False when memory ran out.
bool CopyElements(ScriptObject* source, int32_t from, int32_t to, ScriptObject* target, int64_t at);

#endif
