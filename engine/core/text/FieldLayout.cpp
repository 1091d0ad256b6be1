// Where a field's text goes: its transform and text rectangle, the horizontal measuring of
// lines (indents, margins, tabs, bullets, alignment), line metrics, the vertical and
// horizontal scroll limits and the caret-follow rule.
#include "core/text/RichEdit.h"

#include "core/CorePlayer.h"
#include "core/text/EDevice.h"
#include "core/display/SObject.h"
#include "foundation/Allocator.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr int kVersionClampsStart = 8;
constexpr int kVersionRelativeWidth = 7;
constexpr int32_t kMinHScrollPage = 16;
constexpr int32_t kMeasureSlice = 512;
// A prefix shorter than a quarter of its line is measured without building the line's runs.
constexpr int64_t kPrefixShare = 4;

// Auto-sized bounds stay where twips can be mapped without overflow.
int32_t ClampTwips(int64_t v) {
  constexpr int64_t kMost = int64_t(1) << 28;
  return int32_t(v > kMost ? kMost : v < -kMost ? -kMost : v);
}

int16_t Saturate16(int64_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// The length of a matrix column in 16.16.
int32_t ScaleOf(int32_t a, int32_t b) { return int32_t(std::sqrt(double(a) * a + double(b) * b)); }

}  // namespace

int32_t RichEdit::TransformScalar(int32_t value, bool vertical) const {
  const bool glyphMode = LaysOutGlyphs();
  if (glyphMode) return value;
  return int32_t((int64_t(value) * (vertical ? scaleY_ : scaleX_)) >> 16);
}

void RichEdit::SetTransform(const MATRIX& m) {
  const bool scaleChanged = !transformSet_ || m.a != transform_.a || m.b != transform_.b || m.c != transform_.c ||
                            m.d != transform_.d;
  const bool moved = !transformSet_ || m.tx != transform_.tx || m.ty != transform_.ty;
  if (!scaleChanged && !moved && !relayout_) return;
  transform_ = m;
  MatrixInvert(&transform_, &inverse_);
  transformSet_ = true;
  if (m.b == 0 && m.c == 0) {
    scaleX_ = m.a < 0 ? -m.a : m.a;
    scaleY_ = m.d < 0 ? -m.d : m.d;
  } else {
    scaleX_ = ScaleOf(m.a, m.b);
    scaleY_ = ScaleOf(m.c, m.d);
  }
  if (scaleChanged) FlushCachedMetrics();
  SRECT rect = bounds_;
  if (!RectIsEmpty(&rect)) RectInset(kTextInset, &rect);
  SetBounds(rect, scaleChanged);
}

void RichEdit::CheckTransform() {
  if (!object_) {
    if (relayout_) SetBounds(textRect_, true);
    return;
  }
  STransform t;
  object_->GetObjectTransform(&t);
  MATRIX full;
  MatrixConcat(&object_->mat, &t.mat, &full);
  SetTransform(full);
}

void RichEdit::SetFieldBounds(const SRECT& bounds) {
  bounds_ = bounds;
  relayout_ = true;
  SRECT rect = bounds_;
  RectInset(kTextInset, &rect);
  SetBounds(rect, true);
}

void RichEdit::SetBounds(const SRECT& rect, bool force) {
  const bool glyphMode = LaysOutGlyphs();
  int32_t x = rect.xmin, y = rect.ymin;
  int32_t w = rect.xmax - rect.xmin, h = rect.ymax - rect.ymin;
  if (RectIsEmpty(&rect) || w < 0 || h < 0) {
    x = y = w = h = 0;
  } else if (!glyphMode) {
    SPOINT corner{rect.xmin, rect.ymin};
    MatrixTransformPoint(&transform_, &corner, &corner);
    x = corner.x;
    y = corner.y;
    w = int32_t((int64_t(w) * scaleX_) >> 16);
    h = int32_t((int64_t(h) * scaleY_) >> 16);
  }
  const bool wrap = (flags_ & kWordWrap) != 0;
  const bool changed = force || relayout_ || x != originX_ || y != originY_ || w != width_ || h != height_ ||
                       wrap != laidOutWrap_;
  textRect_ = rect;
  visible_ = rect;
  originX_ = x;
  originY_ = y;
  width_ = w;
  height_ = h;
  if (changed) {
    FlushCachedMetrics();
    for (int32_t i = 0; i < lineCount_; ++i) lines_[i]->imageLeftMargin = lines_[i]->imageRightMargin = 0;
    laidOutWrap_ = wrap;
    LayoutText(0, 0);
  }
  ClampScroll();
  PositionImages();
}

void RichEdit::ClampScroll() {
  const int32_t maxIndex = CalcMaxVScrollIndex();
  if (vScroll_ > maxIndex) vScroll_ = maxIndex;
  if (vScroll_ < 0) vScroll_ = 0;
  const int32_t maxH = CalcMaxHScroll();
  if (hScroll_ > maxH) hScroll_ = maxH;
  if (hScroll_ < 0) hScroll_ = 0;
}

// Measuring.

void RichEdit::SelectFormat(int32_t index) {
  ECharFormat* format = GetCharFormat(index);
  if (!format) format = currentFormat_;
  if (format && device_) format->SetPlatformCharFormat(device_, version_);
}

// Long runs are measured a slice at a time, so that the device's glyph array stays small.
void RichEdit::MeasureRun(int32_t line, int32_t from, int32_t count, int32_t formatIndex, int32_t& width) {
  width = 0;
  if (!device_ || count <= 0) return;
  const EChar* chars = lines_[line]->chars + from;
  SelectFormat(formatIndex);
  const bool password = (flags_ & kPassword) != 0;
  const int32_t firstIndex = password && conversionStart_ >= 0 ? CharIndexForStartOfLine(line) + from : 0;
  EChar stars[kMeasureSlice];
  int64_t total = 0;
  for (int32_t at = 0; at < count; at += kMeasureSlice) {
    const int32_t n = count - at < kMeasureSlice ? count - at : kMeasureSlice;
    const EChar* slice = chars + at;
    if (password) {
      MaskPassword(slice, n, firstIndex + at, stars);
      slice = stars;
    }
    int32_t part = 0;
    device_->GetTextWidth(slice, n, part);
    total += part;
  }
  width = total > INT32_MAX ? INT32_MAX : int32_t(total);
}

const EParaFormat* RichEdit::ParaOf(int32_t line) const {
  const ELine* l = Line(line);
  if (l && l->count > 0) {
    if (const EParaFormat* para = GetParaFormat(l->chars[0].paraFormat)) return para;
  }
  return &defaultPara_;
}

bool RichEdit::StartsParagraph(int32_t line) const {
  return line == 0 || (Line(line - 1) && Line(line - 1)->EndsInBreak());
}

int32_t RichEdit::TabAdvance(const ExtendedLineMetrics& ext, int32_t x, int32_t formatIndex) {
  const EParaFormat* para = ext.para;
  if (para && para->tabCount > 0) {
    for (int32_t i = 0; i < para->tabCount; ++i) {
      const int32_t stop = ext.leftMargin + TransformScalar(int32_t(int64_t(para->tabs[i]) * 20), false);
      if (stop > x) return stop - x;
    }
    return 0;
  }
  SelectFormat(formatIndex);
  int32_t ascent = 0, descent = 0, third = 0;
  device_->GetFontMetrics(ascent, descent, third);
  const int64_t step = int64_t(third) * 4;
  if (step <= 0) return 0;
  const int64_t next = (x >= 0 ? x / step + 1 : -((-int64_t(x)) / step)) * step;
  return int32_t(next - x);
}

// Walks the line from its start x over runs of one format (a tab is a run of its own) up to
// count characters, measuring a slice at a time; stops once past stopAt. Whole runs are
// added to out when it is given. Returns the x reached.
int64_t RichEdit::WalkLine(int32_t line, const ExtendedLineMetrics& ext, int32_t count, int64_t stopAt, RunList* out,
                           bool* complete) {
  ELine* l = Line(line);
  EDeviceLock lock(device_, nullptr);
  int64_t x = LineStartX(line);
  const bool tabs = !(flags_ & kPassword);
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

bool RichEdit::BuildRunList(int32_t line, ExtendedLineMetrics& ext) {
  ELine* l = Line(line);
  RunList* runs = AllocatorNew<RunList>(allocator_, allocator_);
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

bool RichEdit::CalcExtendedLineMetrics(int32_t line, ExtendedLineMetrics* ext) {
  ELine* l = Line(line);
  if (!l) return false;
  const EParaFormat* para = ParaOf(line);
  ext->para = para;
  int64_t start = int64_t(para->blockIndent);
  if (StartsParagraph(line)) start += para->indent;
  if (para->bullet) start += kBulletIndent;
  ext->start = TransformScalar(int32_t(start), false);
  int32_t left = para->GetLeftMargin(line);
  int32_t right = para->GetRightMargin(line);
  if (l->imageLeftMargin && l->imageLeftMargin > left) left = l->imageLeftMargin;
  if (l->imageRightMargin && l->imageRightMargin > right) right = l->imageRightMargin;
  ext->leftMargin = TransformScalar(left, false);
  ext->rightMargin = TransformScalar(right, false);
  ext->runs = l->runs;
  return true;
}

int32_t RichEdit::LineStartX(int32_t line) {
  ELine* l = Line(line);
  if (!l) return 0;
  const EParaFormat* para = ParaOf(line);
  int64_t start = int64_t(para->blockIndent) + (StartsParagraph(line) ? para->indent : 0) +
                  (para->bullet ? kBulletIndent : 0);
  int32_t left = para->GetLeftMargin(line);
  if (l->imageLeftMargin && l->imageLeftMargin > left) left = l->imageLeftMargin;
  int64_t sum = int64_t(TransformScalar(int32_t(start), false)) + TransformScalar(left, false);
  if (version_ >= kVersionClampsStart && sum < 0) sum = 0;
  if (sum > width_) sum = width_;
  return int32_t(sum);
}

int32_t RichEdit::AvailableWidth(int32_t line) {
  ExtendedLineMetrics ext;
  if (!CalcExtendedLineMetrics(line, &ext)) return 0;
  const int64_t available = int64_t(width_) - LineStartX(line) - ext.rightMargin;
  return available > 0 ? int32_t(available) : 0;
}

// The x where the line's first count characters end, from the text origin, before alignment.
// A line measured mostly or whole keeps its runs; a short prefix of a long line (the rest
// of a text the breaker is working through) is measured alone, up to stopAt.
int32_t RichEdit::EndX(int32_t line, int32_t count, int64_t stopAt) {
  ExtendedLineMetrics ext;
  if (!CalcExtendedLineMetrics(line, &ext) || !device_) return 0;
  ELine* l = Line(line);
  const int32_t visible = l->VisibleCount();
  if (count > visible) count = visible;
  if (count <= 0) return LineStartX(line);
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
    if (at + run.count <= count) {
      x += run.width;
      at += run.count;
      continue;
    }
    EDeviceLock lock(device_, nullptr);
    int32_t partial = 0;
    MeasureRun(line, at, count - at, l->chars[at].charFormat, partial);
    x += partial;
    at = count;
  }
  return int32_t(x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : x);
}

int32_t RichEdit::AlignOffset(int32_t line) {
  ExtendedLineMetrics ext;
  if (!CalcExtendedLineMetrics(line, &ext)) return 0;
  const int64_t start = LineStartX(line);
  int64_t available = int64_t(width_) - start - ext.rightMargin;
  if (available < 0) available = 0;
  const int64_t end = EndX(line, Line(line)->VisibleCount());
  int64_t offset = 0;
  if (ext.para->align == EParaFormat::kRight) offset = start + available - end - 1;
  if (ext.para->align == EParaFormat::kCentre) offset = (available + start - end) >> 1;
  return offset > 0 ? int32_t(offset) : 0;
}

int32_t RichEdit::CalcStringSize(int32_t line, int32_t from, int32_t to, bool relative, bool noAlign) {
  if (relative) return EndX(line, to) - EndX(line, from);
  return EndX(line, to) + (noAlign ? 0 : AlignOffset(line));
}

int32_t RichEdit::CalcXPos(int32_t line, int32_t index, bool noAlign) {
  return EndX(line, index) + (noAlign ? 0 : AlignOffset(line));
}

int32_t RichEdit::CalcPosFromX(int32_t line, int32_t x, bool noAlign) {
  ELine* l = Line(line);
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

void RichEdit::CalcLineMetrics(int32_t line, ELineMetrics* metrics) {
  ELine* l = Line(line);
  *metrics = ELineMetrics();
  if (!l) return;
  if (l->metricsValid) {
    *metrics = l->metrics;
    return;
  }
  const EParaFormat* para = ParaOf(line);
  int64_t ascent = 0, descent = 0;
  if (device_) {
    EDeviceLock lock(device_, nullptr);
    bool seen[kMaxFormats] = {};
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
      device_->GetFontMetrics(a, d, third);
      if (a > ascent) ascent = a;
      if (d > descent) descent = d;
    }
  }
  const int64_t leading = TransformScalar(para->leading, true);
  l->metrics.ascent = Saturate16(ascent);
  l->metrics.descent = Saturate16(descent);
  l->metrics.leading = Saturate16(leading);
  l->metrics.height = Saturate16(int64_t(l->metrics.ascent) + l->metrics.descent + l->metrics.leading);
  if (l->IsComplex()) ComplexLineMetrics(l);
  l->metricsValid = true;
  *metrics = l->metrics;
}

int32_t RichEdit::GetSingleFontHeight() {
  if (charFormatCount_ != 1 || paraFormatCount_ != 1 || lineCount_ < 1 || complex_) return 0;
  ELineMetrics m;
  CalcLineMetrics(0, &m);
  return m.height;
}

int32_t RichEdit::CalcLineY(int32_t line) {
  if (line < 0) line = 0;
  if (line > lineCount_) line = lineCount_;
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

int32_t RichEdit::CalcLineFromY(int32_t y) {
  int64_t top = 0;
  for (int32_t i = 0; i < lineCount_; ++i) {
    ELineMetrics m;
    CalcLineMetrics(i, &m);
    top += m.height;
    if (y < top) return i;
  }
  return lineCount_ > 0 ? lineCount_ - 1 : 0;
}

bool RichEdit::HasEmptyLastLine() const { return lineCount_ > 1 && lines_[lineCount_ - 1]->count == 0; }

int32_t RichEdit::CalcTextHeight() {
  const int32_t counted = IsReadOnly() && HasEmptyLastLine() ? lineCount_ - 1 : lineCount_;
  return CalcLineY(counted);
}

int32_t RichEdit::CalcVisibleLines() {
  int64_t above = 0;
  int32_t visible = 0;
  for (int32_t i = vScroll_; i < lineCount_; ++i) {
    ELineMetrics m;
    CalcLineMetrics(i, &m);
    if (above + m.ascent + m.descent > height_) break;
    above += m.height;
    ++visible;
  }
  return visible > 0 ? visible : 1;
}

int32_t RichEdit::CalcTextWidth() {
  int64_t widest = 0;
  for (int32_t i = 0; i < lineCount_; ++i) {
    int64_t width = 0;
    if (lines_[i]->IsComplex()) {
      width = CalcComplexTextWidth(i);
    } else {
      width = EndX(i, lines_[i]->VisibleCount());
      if (version_ >= kVersionRelativeWidth) width -= LineStartX(i);
    }
    if (width > widest) widest = width;
  }
  return int32_t(widest);
}

// Scrolling.

int32_t RichEdit::CalcMaxVScrollIndex() {
  int32_t last = lineCount_ - 1;
  if (IsReadOnly() && HasEmptyLastLine()) --last;
  if (last < 0) return 0;
  int64_t taken = 0;
  int32_t first = last;
  for (int32_t i = last; i >= 0; --i) {
    ELineMetrics m;
    CalcLineMetrics(i, &m);
    if (taken + m.ascent + m.descent > height_) break;
    taken += m.height;
    first = i;
  }
  return first;
}

int32_t RichEdit::MaxVScrollIndex() const { return const_cast<RichEdit*>(this)->CalcMaxVScrollIndex(); }

void RichEdit::SetVScrollIndex(int32_t index) {
  const int32_t most = CalcMaxVScrollIndex();
  vScroll_ = index < 0 ? 0 : index > most ? most : index;
}

int32_t RichEdit::CalcMaxVScroll() {
  const int64_t excess = int64_t(CalcTextHeight()) - height_;
  return excess > 0 ? int32_t(excess) : 0;
}

void RichEdit::SetVScroll(int32_t y) {
  if (y >= CalcMaxVScroll()) {
    vScroll_ = CalcMaxVScrollIndex();
    return;
  }
  SetVScrollIndex(CalcLineFromY(y));
}

int32_t RichEdit::GetHScrollPageSize() const {
  const int32_t page = width_ / 4;
  return page > kMinHScrollPage ? page : kMinHScrollPage;
}

int32_t RichEdit::CalcMaxHScroll() {
  if (flags_ & kWordWrap) return 0;
  const int64_t page = IsReadOnly() ? 0 : GetHScrollPageSize();
  const int64_t excess = int64_t(CalcTextWidth()) + page - width_;
  return excess > 0 ? int32_t(excess) : 0;
}

void RichEdit::SetHScroll(int32_t x) {
  if (!(flags_ & kScriptHScroll) && ((flags_ & kNoSelect) || (flags_ & kWordWrap))) {
    hScroll_ = 0;
    return;
  }
  const int32_t most = CalcMaxHScroll();
  hScroll_ = x < 0 ? 0 : x > most ? most : x;
}

void RichEdit::FindCursor() {
  int32_t row = 0, col = 0;
  IndexToRowCol(selEnd_, row, col);
  if (row >= lineCount_) row = lineCount_ - 1;
  if (row < 0) return;
  if (row < vScroll_) vScroll_ = row;
  const int32_t visible = CalcVisibleLines();
  if (row >= vScroll_ + visible) vScroll_ = row - visible + 1;
  if (flags_ & kWordWrap) return;
  const int64_t p = int64_t(CalcXPos(row, col, false)) - hScroll_;
  const int64_t page = GetHScrollPageSize();
  if (defaultPara_.align != EParaFormat::kRight && p >= width_ - 4) {
    hScroll_ = int32_t(hScroll_ + page * ((3 - width_ + p + page) / page));
  } else if (p < 0) {
    hScroll_ = int32_t(hScroll_ - page * ((page - p - 1) / page));
  }
  if (hScroll_ < 0) hScroll_ = 0;
}

void RichEdit::NotifyScroller() {
  PositionImages();
  if (version_ < 6) return;
  const int32_t maxScroll = CalcMaxVScrollIndex();
  const int32_t maxH = CalcMaxHScroll();
  if (vScroll_ == reportedScroll_ && maxScroll == reportedMaxScroll_ && hScroll_ == reportedHScroll_ &&
      maxH == reportedMaxHScroll_) {
    return;
  }
  reportedScroll_ = vScroll_;
  reportedMaxScroll_ = maxScroll;
  reportedHScroll_ = hScroll_;
  reportedMaxHScroll_ = maxH;
  QueueScrollerEvent();
}

// Auto-size: the text's size plus the inset, from the left, the centre or the right.
const SRECT& RichEdit::GetCharacterBounds() {
  if (autoSize_ == kAutoSizeNone || RectIsEmpty(&bounds_)) return bounds_;
  CheckTransform();
  int64_t width = CalcTextWidth();
  int64_t height = CalcTextHeight();
  const bool glyphMode = LaysOutGlyphs();
  if (!glyphMode) {
    if (scaleX_ > 0) width = width * 0x10000 / scaleX_;
    if (scaleY_ > 0) height = height * 0x10000 / scaleY_;
  }
  SRECT grown = bounds_;
  if (!(flags_ & kWordWrap)) {
    const int64_t full = width + 2 * kTextInset;
    if (autoSize_ == kAutoSizeLeft) grown.xmax = ClampTwips(grown.xmin + full);
    if (autoSize_ == kAutoSizeRight) grown.xmin = ClampTwips(grown.xmax - full);
    if (autoSize_ == kAutoSizeCentre) {
      const int64_t centre = (int64_t(bounds_.xmin) + bounds_.xmax) / 2;
      grown.xmin = ClampTwips(centre - full / 2);
      grown.xmax = ClampTwips(grown.xmin + full);
    }
  }
  grown.ymax = ClampTwips(grown.ymin + height + 2 * kTextInset);
  if (std::memcmp(&grown, &bounds_, sizeof(SRECT)) != 0) {
    bounds_ = grown;
    vScroll_ = 0;
    hScroll_ = 0;
    relayout_ = true;
    if (transformSet_) {
      SRECT rect = bounds_;
      RectInset(kTextInset, &rect);
      SetBounds(rect, true);
    }
  }
  return bounds_;
}
