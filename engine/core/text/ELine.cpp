// Lines and run lists of text fields: growth rules of owned characters and the views into
// a field's shared buffer.
#include "core/text/ELine.h"

#include "foundation/Allocator.h"

#include <cstring>

namespace {

constexpr int32_t kLineSpareChars = 16;

}  // namespace

RunList::~RunList() {
  if (runs_ != inPlace_) AllocatorFree(runs_);
}

// The first 16 runs sit inside the object; the 17th moves them to a heap block of 32, and the
// capacity doubles from there. When allocation fails, the old runs stay intact.
bool RunList::Add(int32_t runCount, int32_t width) {
  if (count_ == capacity_) {
    const int32_t grown = capacity_ * 2;
    auto* larger = static_cast<Run*>(AllocatorAlloc(allocator_, sizeof(Run) * size_t(grown)));
    if (!larger) return false;
    std::memcpy(larger, runs_, sizeof(Run) * size_t(count_));
    if (runs_ != inPlace_) AllocatorFree(runs_);
    runs_ = larger;
    capacity_ = grown;
  }
  runs_[count_++] = {runCount, width};
  return true;
}

int32_t RunList::TotalWidth() const {
  int64_t total = 0;
  for (int32_t i = 0; i < count_; ++i) total += runs_[i].width;
  return int32_t(total);
}

void ELine::Flush() {
  if (runs) AllocatorDelete(runs);
  runs = nullptr;
  metricsValid = false;
}

void ELine::Set(EChar* newChars, int32_t newCount) {
  // Owned characters are freed only when the pointer really changes. Given its own array again,
  // the line keeps both the storage and its capacity.
  if (capacity && chars != newChars) {
    AllocatorFree(chars);
    capacity = 0;
  }
  // Has to run before count is overwritten, because the field's total moves by the difference
  // between new and old.
  AdjustLength(newCount - count);
  chars = newChars;
  count = newCount;
  ClearVisual();
  Flush();
}

// A line that never owned storage gets what it needs plus one; later growth adds spare.
bool ELine::Reserve(int32_t needed) {
  // A view has capacity 0, so it falls through and gets its own copy however few characters are
  // needed.
  if (capacity && needed <= capacity) return true;
  // For example, a view that needs 8 characters gets room for 9; when that line later needs 10, it
  // gets 26.
  const int32_t size = capacity ? needed + kLineSpareChars : needed + 1;
  auto* grown = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(size)));
  if (!grown) return false;
  if (count) std::memcpy(grown, chars, sizeof(EChar) * size_t(count));
  if (capacity) AllocatorFree(chars);
  chars = grown;
  capacity = size;
  return true;
}

bool ELine::Insert(int32_t at, const EChar* text, int32_t textCount, bool overwrite) {
  if (textCount <= 0) return true;
  if (at < 0) at = 0;
  if (at > count) at = count;
  // Overwriting applies only when the position is on an ordinary character. At the end of the line
  // or on a break the text is inserted, so typing there does not replace the break.
  const bool replaces = overwrite && at < count && !IsBreak(chars[at].code);
  // With 5 characters and 4 new ones at position 3, overwriting gives max(7, 5) = 7 and inserting
  // gives 9.
  const int32_t newCount = replaces ? (at + textCount > count ? at + textCount : count) : count + textCount;
  if (!Reserve(newCount)) return false;
  if (!replaces) std::memmove(chars + at + textCount, chars + at, sizeof(EChar) * size_t(count - at));
  std::memcpy(chars + at, text, sizeof(EChar) * size_t(textCount));
  AdjustLength(newCount - count);
  count = newCount;
  ClearVisual();
  Flush();
  return true;
}

void ELine::Delete(int32_t at, int32_t deleteCount) {
  if (at < 0 || at >= count || deleteCount <= 0) return;
  if (deleteCount > count - at) deleteCount = count - at;
  if (IsView()) {
    // A view cannot be edited in place: the line takes its own copy first.
    if (!Reserve(count)) return;
  }
  std::memmove(chars + at, chars + at + deleteCount, sizeof(EChar) * size_t(count - at - deleteCount));
  count -= deleteCount;
  AdjustLength(-deleteCount);
  ClearVisual();
  Flush();
}

// Characters of a view belong to the field's shared buffer, so only the pointer is dropped for
// them.
void ELine::Free() {
  if (capacity) AllocatorFree(chars);
  chars = nullptr;
  capacity = 0;
  ClearVisual();
  Flush();
}

// The arrays passed in must not be the ones already held, since those are freed first.
void ELine::SetVisual(EChar* newVisual, int32_t charCount, uint16_t* lengths, int32_t lineCount) {
  ClearVisual();
  visual = newVisual;
  visualCount = charCount;
  visualLengths = lengths;
  visualLines = lineCount;
  metricsValid = false;
}

void ELine::SetFormat(ECharFormat* newFormat) {
  if (format && format != newFormat) AllocatorDelete(format);
  format = newFormat;
}

// Setting visualLines to 0 also makes IsComplex false, so after any edit the line counts as
// ordinary text until SetVisual is called again. The format is left alone.
void ELine::ClearVisual() {
  AllocatorFree(visual);
  AllocatorFree(visualLengths);
  visual = nullptr;
  visualLengths = nullptr;
  visualCount = 0;
  visualLines = 0;
}
