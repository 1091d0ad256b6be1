// Paragraph formats: comparing, copying and the per-line margin arrays.
#include "core/text/EParaFormat.h"

#include "foundation/Allocator.h"

#include <cstring>

namespace {

constexpr int32_t kLineMarginGrowth = 10;

}  // namespace

ETabStops::~ETabStops() { AllocatorFree(tabs); }

// The new array is made before the old one is freed, so a failed allocation keeps the old stops,
// and the source may be this object's own array. A count of zero or less clears the stops.
bool ETabStops::SetTabs(const int32_t* stops, int32_t count) {
  int32_t* copy = nullptr;
  if (count > 0) {
    copy = static_cast<int32_t*>(AllocatorAlloc(allocator_, sizeof(int32_t) * size_t(count)));
    if (!copy) return false;
    std::memcpy(copy, stops, sizeof(int32_t) * size_t(count));
  }
  AllocatorFree(tabs);
  tabs = copy;
  tabCount = count > 0 ? count : 0;
  return true;
}

bool ETabStops::ParseTabs(const char* textIn) {
  if (!textIn) return SetTabs(nullptr, 0);
  // There is one stop more than there are commas, so empty fields count too: "72,,144" gives 72, 0
  // and 144, and an empty string gives a single stop at 0.
  int32_t count = 1;
  for (const char* at = textIn; *at; ++at) count += *at == ',';
  auto* stops = static_cast<int32_t*>(AllocatorAlloc(allocator_, sizeof(int32_t) * size_t(count)));
  if (!stops) return false;
  int32_t index = 0;
  int64_t value = 0;
  for (const char* at = textIn;; ++at) {
    // The terminator closes the last stop just as a comma does, which is why the loop tests for
    // the end in here and not in its header.
    if (*at == ',' || !*at) {
      stops[index++] = int32_t(value);
      value = 0;
      if (!*at) break;
    } else if (*at >= '0' && *at <= '9' && value < 0x7FFFFFF) {
      value = value * 10 + (*at - '0');
    }
  }
  AllocatorFree(tabs);
  tabs = stops;
  tabCount = count;
  return true;
}

void ETabStops::TabString(GlintString& out) const {
  for (int32_t i = 0; i < tabCount; ++i) {
    if (i) out.AppendChar(',');
    out.AppendInt(tabs[i], 10);
  }
}

bool ETabStops::SameTabs(const ETabStops& other) const {
  if (tabCount != other.tabCount) return false;
  return tabCount == 0 || std::memcmp(tabs, other.tabs, sizeof(int32_t) * size_t(tabCount)) == 0;
}

EParaFormat::EParaFormat(Allocator* allocator) : ETabStops(allocator) { text.Init(allocator, 16); }

EParaFormat::~EParaFormat() {
  AllocatorFree(leftMargins);
  AllocatorFree(rightMargins);
}

// Copying a format onto itself returns early, before ClearLineMargins could wipe the margins about
// to be read.
bool EParaFormat::CopyFrom(const EParaFormat& other) {
  if (this == &other) return true;
  if (!SetTabs(other.tabs, other.tabCount)) return false;
  // Clearing keeps the arrays at their size, so entries beyond the other format's count stay zero,
  // which IsEqual treats the same as absent.
  ClearLineMargins();
  if (other.lineMarginCount && !GrowMarginArrays(other.lineMarginCount)) return false;
  for (int32_t i = 0; i < other.lineMarginCount; ++i) {
    leftMargins[i] = other.leftMargins[i];
    rightMargins[i] = other.rightMargins[i];
  }
  align = other.align;
  leftMargin = other.leftMargin;
  rightMargin = other.rightMargin;
  indent = other.indent;
  leading = other.leading;
  blockIndent = other.blockIndent;
  bullet = other.bullet;
  text.Set(other.text.CStr());
  return true;
}

namespace {

bool LineMarginsZero(const EParaFormat& format) {
  for (int32_t i = 0; i < format.lineMarginCount; ++i) {
    if (format.leftMargins[i] || format.rightMargins[i]) return false;
  }
  return true;
}

// Lines outside the array, or a missing array, read as 0, so formats with arrays of different
// lengths can be compared line by line.
uint16_t MarginAt(const uint16_t* margins, int32_t count, int32_t line) {
  return margins && line >= 0 && line < count ? margins[line] : 0;
}

}  // namespace

// Margin arrays that hold only zeros count as none, so a format still passes after
// ClearLineMargins, which leaves the arrays allocated.
bool EParaFormat::IsDefaults() const {
  return !leftMargin && !rightMargin && !indent && !leading && !blockIndent && !tabCount && LineMarginsZero(*this);
}

bool EParaFormat::IsEqual(const EParaFormat& other) const {
  const int32_t lines = lineMarginCount > other.lineMarginCount ? lineMarginCount : other.lineMarginCount;
  for (int32_t i = 0; i < lines; ++i) {
    if (MarginAt(leftMargins, lineMarginCount, i) != MarginAt(other.leftMargins, other.lineMarginCount, i) ||
        MarginAt(rightMargins, lineMarginCount, i) != MarginAt(other.rightMargins, other.lineMarginCount, i)) {
      return false;
    }
  }
  return leftMargin == other.leftMargin && rightMargin == other.rightMargin && align == other.align &&
         indent == other.indent && blockIndent == other.blockIndent && bullet == other.bullet &&
         leading == other.leading && SameTabs(other);
}

// A line's own margin counts only when it is non-zero and larger. With a paragraph margin of 200,
// an own value of 300 gives 300 and 100 gives 200; with a paragraph margin of -50, an own value of
// 0 leaves -50.
int32_t EParaFormat::GetLeftMargin(int32_t line) const {
  const int32_t own = MarginAt(leftMargins, lineMarginCount, line);
  return own && own > leftMargin ? own : leftMargin;
}

int32_t EParaFormat::GetRightMargin(int32_t line) const {
  const int32_t own = MarginAt(rightMargins, lineMarginCount, line);
  return own && own > rightMargin ? own : rightMargin;
}

// lineMarginCount is the allocated size of both arrays, not the number of lines that were set.
// From empty, a request for 1 entry allocates 10, then one for 11 allocates 20, and one for 50
// allocates exactly 50.
bool EParaFormat::GrowMarginArrays(int32_t n) {
  if (n <= lineMarginCount && leftMargins) return true;
  int32_t size = lineMarginCount + kLineMarginGrowth;
  if (size < n) size = n;
  auto* left = static_cast<uint16_t*>(AllocatorAlloc(allocator_, sizeof(uint16_t) * size_t(size)));
  auto* right = static_cast<uint16_t*>(AllocatorAlloc(allocator_, sizeof(uint16_t) * size_t(size)));
  // Both arrays are replaced together or not at all, so one count can serve for the two.
  if (!left || !right) {
    AllocatorFree(left);
    AllocatorFree(right);
    return false;
  }
  // Zeroed first, so that lines added by the growth read as having no margin of their own.
  std::memset(left, 0, sizeof(uint16_t) * size_t(size));
  std::memset(right, 0, sizeof(uint16_t) * size_t(size));
  if (lineMarginCount) {
    std::memcpy(left, leftMargins, sizeof(uint16_t) * size_t(lineMarginCount));
    std::memcpy(right, rightMargins, sizeof(uint16_t) * size_t(lineMarginCount));
  }
  AllocatorFree(leftMargins);
  AllocatorFree(rightMargins);
  leftMargins = left;
  rightMargins = right;
  lineMarginCount = size;
  return true;
}

// Line numbers start at 0, so line n needs n + 1 entries. A negative line or a failed growth
// leaves the margins as they were, without telling the caller.
void EParaFormat::SetLineMargins(int32_t line, uint16_t left, uint16_t right) {
  if (line < 0 || !GrowMarginArrays(line + 1)) return;
  leftMargins[line] = left;
  rightMargins[line] = right;
}

void EParaFormat::ClearLineMargins() {
  for (int32_t i = 0; i < lineMarginCount; ++i) leftMargins[i] = rightMargins[i] = 0;
}
