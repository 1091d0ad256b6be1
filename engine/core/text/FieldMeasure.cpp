// Measuring a field's lines: the horizontal walk over runs of one format (indents, margins,
// tabs and bullets, then alignment), positions and the characters under an x, and the
// vertical metrics of lines and of the whole text.
#include "core/text/FieldLayout.h"

#include "core/text/EDevice.h"
#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"

#include <climits>

namespace {

// From this version on LineStartX raises a negative line start to 0; older content keeps the
// negative x.
constexpr int kVersionClampsStart = 8;
constexpr int kVersionRelativeWidth = 7;
// Also the size of the mask buffer that MeasureRun keeps on the stack, so a larger slice costs
// stack in every call.
constexpr int32_t kMeasureSlice = 512;
// A prefix shorter than a quarter of its line is measured without building the line's runs.
constexpr int64_t kPrefixShare = 4;

// Clamps instead of wrapping: a sum of 40000 becomes 32767, where a plain cast would give -25536
// and turn a tall line into a negative height.
int16_t Saturate16(int64_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

}  // namespace

// Leaves the format set on the device, and the width and font metric calls that follow depend on
// it, so select again whenever another format may have been set in between. An index without a
// format falls back to the current format.
void FieldLayout::SelectFormat(int32_t index) {
  ECharFormat* format = text().GetCharFormat(index);
  if (!format) format = text().currentFormat();
  EDevice* device = field_.device();
  if (format && device) format->SetPlatformCharFormat(device, field_.version());
}

// The line's own format wins; without one the first character's is used, and an empty line passes
// -1.
void FieldLayout::SelectLineFormat(const ELine* line) {
  EDevice* device = field_.device();
  if (!line->format || !device) return SelectFormat(line->count > 0 ? line->chars[0].charFormat : -1);
  line->format->SetPlatformCharFormat(device, field_.version());
}

// Long runs are measured a slice at a time, so that the device's glyph array stays small.
void FieldLayout::MeasureRun(int32_t line, int32_t from, int32_t count, int32_t formatIndex, int32_t& width) {
  // Set before the early return, so that a missing device or an empty run reads as width 0.
  width = 0;
  EDevice* device = field_.device();
  if (!device || count <= 0) return;
  const EChar* chars = text().Line(line)->chars + from;
  SelectFormat(formatIndex);
  const FieldEditor& editor = field_.editor();
  const bool password = (field_.flags() & RichEdit::kPassword) != 0;
  // The run's place in the whole text matters only while a password field has a conversion run;
  // otherwise the line lookup is skipped and the mask gets indexes counted from the run's start.
  const int32_t firstIndex =
      password && editor.ConversionRunStart() >= 0 ? text().CharIndexForStartOfLine(line) + from : 0;
  EChar stars[kMeasureSlice];
  // Summed in 64 bits and clamped at the end, so a very long run cannot overflow into a negative
  // width.
  int64_t total = 0;
  for (int32_t at = 0; at < count; at += kMeasureSlice) {
    const int32_t n = count - at < kMeasureSlice ? count - at : kMeasureSlice;
    const EChar* slice = chars + at;
    if (password) {
      // A password is as wide as its masked characters, so the mask and not the stored text goes
      // to the device.
      editor.MaskPassword(slice, n, firstIndex + at, stars);
      slice = stars;
    }
    int32_t part = 0;
    device->GetTextWidth(slice, n, part);
    total += part;
  }
  width = total > INT32_MAX ? INT32_MAX : int32_t(total);
}

// Returns how far a tab at x moves the pen. Custom stops are taken in array order, counted from
// the left margin, and replace the default grid entirely: with x past all of them the tab has no
// width. Without custom stops the grid comes from the font of the tab's own format.
int32_t FieldLayout::TabAdvance(const ExtendedLineMetrics& ext, int32_t x, int32_t formatIndex) {
  const EParaFormat* para = ext.para;
  if (para && para->tabCount > 0) {
    for (int32_t i = 0; i < para->tabCount; ++i) {
      const int32_t stop = ext.leftMargin + TransformScalar(int32_t(int64_t(para->tabs[i]) * 20), false);
      // Strictly greater, so that a tab standing exactly on a stop goes on to a later one.
      if (stop > x) return stop - x;
    }
    return 0;
  }
  SelectFormat(formatIndex);
  int32_t ascent = 0, descent = 0, third = 0;
  field_.device()->GetFontMetrics(ascent, descent, third);
  const int64_t step = int64_t(third) * 4;
  if (step <= 0) return 0;
  // With a step of 400, x 450 gives 450 / 400 + 1 = 2, so the next stop is 800 and the advance
  // 350. A negative x is divided as a positive number and negated: -450 goes to -400, an advance
  // of 50.
  const int64_t next = (x >= 0 ? x / step + 1 : -((-int64_t(x)) / step)) * step;
  return int32_t(next - x);
}

// Walks the line from its start x over runs of one format (a tab is a run of its own) up to
// count characters, measuring a slice at a time; stops once past stopAt. Whole runs are
// added to out when it is given. Returns the x reached.
int64_t FieldLayout::WalkLine(int32_t line, const ExtendedLineMetrics& ext, int32_t count, int64_t stopAt, RunList* out,
                              bool* complete) {
  ELine* l = text().Line(line);
  EDeviceLock lock(field_.device(), nullptr);
  int64_t x = LineStartX(line);
  // In a password field a tab is masked like other characters, so it neither ends a run nor jumps
  // to a stop.
  const bool tabs = !(field_.flags() & RichEdit::kPassword);
  bool ok = true;
  int32_t i = 0;
  while (i < count && ok && x <= stopAt) {
    const EChar& first = l->chars[i];
    int64_t width = 0;
    if (tabs && first.code == '\t') {
      width = TabAdvance(ext, int32_t(x), first.charFormat);
      ++i;
      if (out) ok = out->Add(1, int32_t(width));
    } else {
      int32_t end = i + 1;
      while (end < count && l->chars[end].charFormat == first.charFormat) {
        if (tabs && l->chars[end].code == '\t') break;
        ++end;
      }
      const int32_t runStart = i;
      // With a list to fill, the run is measured to its end even past stopAt, since a stored width
      // must cover the whole run. Without one the walk may stop after any slice, so an x beyond
      // stopAt only tells that the text does not fit, not where it ends.
      while (i < end && (out || x + width <= stopAt)) {
        const int32_t n = end - i < kMeasureSlice ? end - i : kMeasureSlice;
        int32_t part = 0;
        MeasureRun(line, i, n, first.charFormat, part);
        width += part;
        i += n;
      }
      if (out) ok = out->Add(end - runStart, int32_t(width > INT32_MAX ? INT32_MAX : width));
    }
    x += width;
  }
  if (complete) *complete = ok;
  return x;
}

// Measures the line's visible characters without a stop and hands the runs to the line only when
// every one was stored. On failure l->runs stays as it was, so a partial list is never taken for
// the full line. EndX calls this only while the line has no runs, as an existing list would be
// overwritten.
bool FieldLayout::BuildRunList(int32_t line, ExtendedLineMetrics& ext) {
  ELine* l = text().Line(line);
  Allocator* allocator = field_.allocator();
  RunList* runs = AllocatorNew<RunList>(allocator, allocator);
  if (!runs) return false;
  bool ok = false;
  WalkLine(line, ext, l->VisibleCount(), INT64_MAX, runs, &ok);
  if (!ok) {
    // Without room for its runs the line measures as width 0.
    AllocatorDelete(runs);
    return false;
  }
  l->runs = runs;
  return true;
}

// Returns false, with ext untouched, only when there is no such line. The start offset and the
// left margin are given separately here; LineStartX adds up the same parts on its own, so a change
// to the indent, bullet or image margin rules has to be made in both.
bool FieldLayout::CalcExtendedLineMetrics(int32_t line, ExtendedLineMetrics* ext) {
  ELine* l = text().Line(line);
  if (!l) return false;
  const EParaFormat* para = text().ParaOf(line);
  ext->para = para;
  int64_t start = int64_t(para->blockIndent);
  // The indent counts only on a paragraph's first line; the lines wrapped from it get just the
  // block indent.
  if (text().StartsParagraph(line)) start += para->indent;
  if (para->bullet) start += kBulletIndent;
  ext->start = TransformScalar(int32_t(start), false);
  int32_t left = para->GetLeftMargin(line);
  int32_t right = para->GetRightMargin(line);
  // The larger margin wins and the two are not added: a paragraph margin of 10 beside an image
  // margin of 50 gives 50.
  if (l->imageLeftMargin && l->imageLeftMargin > left) left = l->imageLeftMargin;
  if (l->imageRightMargin && l->imageRightMargin > right) right = l->imageRightMargin;
  ext->leftMargin = TransformScalar(left, false);
  ext->rightMargin = TransformScalar(right, false);
  ext->runs = l->runs;
  return true;
}

int32_t FieldLayout::LineStartX(int32_t line) {
  ELine* l = text().Line(line);
  if (!l) return 0;
  const EParaFormat* para = text().ParaOf(line);
  int64_t start = int64_t(para->blockIndent) + (text().StartsParagraph(line) ? para->indent : 0) +
                  (para->bullet ? kBulletIndent : 0);
  int32_t left = para->GetLeftMargin(line);
  if (l->imageLeftMargin && l->imageLeftMargin > left) left = l->imageLeftMargin;
  // The two parts are transformed one by one, as in CalcExtendedLineMetrics, so that rounding
  // cannot set the two methods apart.
  int64_t sum = int64_t(TransformScalar(int32_t(start), false)) + TransformScalar(left, false);
  if (field_.version() >= kVersionClampsStart && sum < 0) sum = 0;
  // Large indents cannot push the start beyond the layout width.
  if (sum > width_) sum = width_;
  return int32_t(sum);
}

// The x where the line's first count characters end, from the text origin, before alignment.
// A line measured mostly or whole keeps its runs; a short prefix of a long line (the rest
// of a text the breaker is working through) is measured alone, up to stopAt.
int32_t FieldLayout::EndX(int32_t line, int32_t count, int64_t stopAt) {
  ExtendedLineMetrics ext;
  EDevice* device = field_.device();
  if (!CalcExtendedLineMetrics(line, &ext) || !device) return 0;
  ELine* l = text().Line(line);
  const int32_t visible = l->VisibleCount();
  if (count > visible) count = visible;
  if (count <= 0) return LineStartX(line);
  // For 200 visible characters a prefix of 30 is walked alone (30 * 4 < 200), while one of 50
  // builds the runs, which later calls for the line then reuse.
  if (!l->runs && int64_t(count) * kPrefixShare < visible) {
    const int64_t x = WalkLine(line, ext, count, stopAt, nullptr, nullptr);
    return int32_t(x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : x);
  }
  if (!l->runs) BuildRunList(line, ext);
  int64_t x = LineStartX(line);
  if (!l->runs) return int32_t(x);
  int32_t at = 0;
  for (int32_t r = 0; r < l->runs->count() && at < count; ++r) {
    const RunList::Run& run = l->runs->at(r);
    // Whole runs add their stored width. Only the run that count falls into is measured again,
    // from its first character; a tab is a run of one character and so is never cut.
    if (at + run.count <= count) {
      x += run.width;
      at += run.count;
      continue;
    }
    EDeviceLock lock(device, nullptr);
    int32_t partial = 0;
    MeasureRun(line, at, count - at, l->chars[at].charFormat, partial);
    x += partial;
    at = count;
  }
  return int32_t(x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : x);
}

// With width 200, start 10, right margin 20 and a text end of 110, 170 is available: right
// alignment moves the line by 10 + 170 - 110 - 1 = 69, centring by (170 + 10 - 110) / 2 = 35. A
// line too long for its space gets 0 and keeps its start.
int32_t FieldLayout::AlignOffset(int32_t line) {
  ExtendedLineMetrics ext;
  if (!CalcExtendedLineMetrics(line, &ext)) return 0;
  const int64_t start = LineStartX(line);
  int64_t available = int64_t(width_) - start - ext.rightMargin;
  if (available < 0) available = 0;
  const int64_t end = EndX(line, text().Line(line)->VisibleCount());
  int64_t offset = 0;
  if (ext.para->align == EParaFormat::kRight) offset = start + available - end - 1;
  if (ext.para->align == EParaFormat::kCentre) offset = (available + start - end) >> 1;
  return offset > 0 ? int32_t(offset) : 0;
}

// In relative form the line start cancels out, leaving the width between the two indexes.
// Otherwise the result is the x of to, and from is not used.
int32_t FieldLayout::CalcStringSize(int32_t line, int32_t from, int32_t to, bool relative, bool noAlign) {
  if (relative) return EndX(line, to) - EndX(line, from);
  return EndX(line, to) + (noAlign ? 0 : AlignOffset(line));
}

int32_t FieldLayout::CalcXPos(int32_t line, int32_t index, bool noAlign) {
  return EndX(line, index) + (noAlign ? 0 : AlignOffset(line));
}

// Binary search, which needs x positions that do not fall as the index grows. Without an exact hit
// it returns the first index lying beyond x: for positions 0, 10, 20 and 30, x 25 gives 3. An x
// past the end gives VisibleCount() + 1, here 4, so callers clamp the result before using it as an
// index.
int32_t FieldLayout::CalcPosFromX(int32_t line, int32_t x, bool noAlign) {
  ELine* l = text().Line(line);
  if (!l) return 0;
  int32_t low = 0, high = l->VisibleCount();
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t at = CalcXPos(line, middle, noAlign);
    if (at == x) return middle;
    if (at < x) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// Vertical metrics.

void FieldLayout::CalcLineMetrics(int32_t line, ELineMetrics* metrics) {
  ELine* l = text().Line(line);
  *metrics = ELineMetrics();
  if (!l) return;
  // Measuring is done once; whatever changes the line's text or formats must clear this flag, or
  // the old height stays in use.
  if (l->metricsValid) {
    *metrics = l->metrics;
    return;
  }
  const EParaFormat* para = text().ParaOf(line);
  int64_t ascent = 0, descent = 0;
  if (EDevice* device = field_.device()) {
    EDeviceLock lock(device, nullptr);
    if (l->IsComplex() && l->format) {
      // A complex line is as high as the one format it is drawn in.
      SelectLineFormat(l);
      int32_t a = 0, d = 0, third = 0;
      device->GetFontMetrics(a, d, third);
      ascent = a;
      descent = d;
    } else {
      // Each format is measured once per line, however many characters use it.
      bool seen[RichEdit::kMaxFormats] = {};
      // Takes in a closing line break too, so the break's format can raise the line.
      const int32_t visible = l->count;
      for (int32_t i = -1; i < visible; ++i) {
        // An empty line is as high as the current format.
        if (i == -1 && visible > 0) continue;
        const int32_t index = i < 0 ? -1 : l->chars[i].charFormat;
        if (index >= 0) {
          if (seen[index]) continue;
          seen[index] = true;
        }
        SelectFormat(index);
        int32_t a = 0, d = 0, third = 0;
        device->GetFontMetrics(a, d, third);
        if (a > ascent) ascent = a;
        if (d > descent) descent = d;
      }
    }
  }
  const int64_t leading = TransformScalar(para->leading, true);
  l->metrics.ascent = Saturate16(ascent);
  l->metrics.descent = Saturate16(descent);
  l->metrics.leading = Saturate16(leading);
  // Added up from the clamped parts and clamped again, so the height agrees with the stored values
  // unless the sum itself exceeds 16 bits.
  l->metrics.height = Saturate16(int64_t(l->metrics.ascent) + l->metrics.descent + l->metrics.leading);
  if (l->IsComplex()) ComplexLineMetrics(l);
  l->metricsValid = true;
  *metrics = l->metrics;
}

// Returns 0 when lines may differ in height, which sends CalcLineY to its line by line sum. One
// character format and one paragraph format make all lines alike.
int32_t FieldLayout::GetSingleFontHeight() {
  if (text().CharFormatCount() != 1 || text().ParaFormatCount() != 1 || text().LineCount() < 1 || complex_) return 0;
  ELineMetrics m;
  CalcLineMetrics(0, &m);
  return m.height;
}

// The line count itself is a valid argument and gives the bottom of the text, which CalcTextHeight
// relies on.
int32_t FieldLayout::CalcLineY(int32_t line) {
  const int32_t lineCount = text().LineCount();
  if (line < 0) line = 0;
  if (line > lineCount) line = lineCount;
  const int32_t single = GetSingleFontHeight();
  if (single) return int32_t(int64_t(single) * line);
  int64_t y = 0;
  for (int32_t i = 0; i < line; ++i) {
    ELineMetrics m;
    CalcLineMetrics(i, &m);
    y += m.height;
  }
  return int32_t(y);
}

int32_t FieldLayout::CalcLineFromY(int32_t y) {
  const int32_t lineCount = text().LineCount();
  int64_t top = 0;
  for (int32_t i = 0; i < lineCount; ++i) {
    ELineMetrics m;
    CalcLineMetrics(i, &m);
    top += m.height;
    if (y < top) return i;
  }
  return lineCount > 0 ? lineCount - 1 : 0;
}

int32_t FieldLayout::CalcTextHeight() {
  const int32_t lineCount = text().LineCount();
  // The empty last line of a read-only field takes no height here, matching the scroll limit in
  // CalcMaxVScrollIndex.
  const int32_t counted = field_.IsReadOnly() && text().HasEmptyLastLine() ? lineCount - 1 : lineCount;
  return CalcLineY(counted);
}

int32_t FieldLayout::CalcTextWidth() {
  int64_t widest = 0;
  for (int32_t i = 0; i < text().LineCount(); ++i) {
    const ELine* l = text().Line(i);
    int64_t width = 0;
    if (l->IsComplex()) {
      width = CalcComplexTextWidth(i);
    } else {
      width = EndX(i, l->VisibleCount());
      // Older content counts the indent and margin before the text as part of its width.
      if (field_.version() >= kVersionRelativeWidth) width -= LineStartX(i);
    }
    if (width > widest) widest = width;
  }
  return int32_t(widest);
}
