// Pointer input in a field: selection by pressing and dragging, double clicks that select
// a word, drag scrolling while the pointer is outside the text, links under the pointer,
// and the script events a field queues for its object.
#include "core/text/RichEdit.h"

#include "core/CorePlayer.h"
#include "core/text/EDevice.h"
#include "core/display/SObject.h"
#include "core/ScriptThread.h"
#include "core/vm/UserMethods.h"
#include "core/URLRequest.h"
#include "foundation/CStringHelpers.h"
#include "net/SecurityContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"

uint32_t RichEdit::Now() const { return player_ ? (player_->GetTime() & CorePlayer::kClockMask) : 0; }

SPOINT RichEdit::FieldPointFromDevice(SPOINT device, const MATRIX& toDevice, int shift) const {
  SPOINT out = device;
  if (LaysOutGlyphs()) {
    MATRIX inverse;
    MatrixInvert(&toDevice, &inverse);
    MatrixTransformPoint(&inverse, &device, &out);
  } else {
    out = {device.x >> shift, device.y >> shift};
  }
  return out;
}

// A placed field's transform leads to the stage's device units, so the pointer is shifted by
// the antialias scale first; a field of its own maps pixels straight through its inverse.
bool RichEdit::MapToField(int32_t x, int32_t y, SPOINT& out) const {
  out = {x, y};
  if (object_ && player_) {
    out = FieldPointFromDevice(player_->dirtyList.PixelsToDevice({x, y}), transform_, player_->dirtyList.Shift());
  } else if (LaysOutGlyphs()) {
    MatrixTransformPoint(&inverse_, &out, &out);
  }
  return true;
}

bool RichEdit::PosToRowCol(int32_t x, int32_t y, int32_t& row, int32_t& col) {
  row = 0;
  col = 0;
  if (lineCount_ == 0) return false;
  const int64_t below = int64_t(y) - originY_;
  int64_t top = 0;
  row = vScroll_ < lineCount_ ? vScroll_ : lineCount_ - 1;
  for (int32_t i = row; i < lineCount_; ++i) {
    ELineMetrics m;
    CalcLineMetrics(i, &m);
    row = i;
    if (below < top + m.height) break;
    top += m.height;
  }
  const int32_t fieldX = int32_t(int64_t(x) - originX_ + hScroll_);
  const int32_t visible = lines_[row]->VisibleCount();
  int32_t c = CalcPosFromX(row, fieldX, false);
  if (c > visible) c = visible;
  if (c > 0) {
    const int32_t left = CalcXPos(row, c - 1, false);
    const int32_t right = CalcXPos(row, c, false);
    if (fieldX < left + (right - left) / 2) --c;
  }
  col = c < 0 ? 0 : c;
  return true;
}

// The word around the index: from the break before it to the break after it, without a
// trailing hyphen, space or line break.
void RichEdit::SelectWordAt(int32_t index) {
  int32_t start = index < textLength_ ? index : textLength_;
  while (start > 0 && !WordBreakOK_Index(start - 1)) --start;
  int32_t end = start;
  while (end < textLength_ && !WordBreakOK_Index(end)) ++end;
  if (end < textLength_) {
    const uint16_t c = GetAt(end);
    if (c != '-' && c != ' ' && !ELine::IsBreak(c)) ++end;
  }
  SetSel(start, end, true);
}

void RichEdit::TrackTo(const SPOINT& point, int kind) {
  (void)kind;
  int32_t row = 0, col = 0;
  if (!PosToRowCol(point.x, point.y, row, col)) return;
  const int32_t at = RowColToIndex(row, col);
  SetSel(selStart_, at, true);
  NotifyScroller();
}

void RichEdit::DoMouse(int32_t x, int32_t y, int kind, bool shift) {
  if (kind == kMouseIgnored) return;
  if (kind == kMouseUp) {
    SPOINT at;
    MapToField(x, y, at);
    const bool imageHit = GetImageUnderMouse(at) != nullptr;
    const char* target = nullptr;
    if (const char* url = AnchorFromPos(at.x, at.y, target)) OnAnchorPressed(url, target);
    if (imageHit && !tracking_) return;
  }
  if (!IsSelectable()) return;
  SPOINT point;
  MapToField(x, y, point);
  const bool buttonDown = (kind == kMouseDown && !tracking_) || kind == kMouseDoubleClick;
  if (buttonDown) {
    const uint32_t now = Now();
    const bool samePoint = x == lastMousePoint_.x && y == lastMousePoint_.y;
    const bool quick = mouseTimeKnown_ && ((now - lastMouseTime_) & CorePlayer::kClockMask) < kDoubleClickTime;
    lastMouseTime_ = now;
    mouseTimeKnown_ = true;
    lastMousePoint_ = {x, y};
    if (samePoint && quick) {
      // A third press does not make another double click.
      mouseTimeKnown_ = false;
      SelectWordAt(selEnd_);
      return;
    }
  }
  // Without tracking, drags and releases (a double click's release) leave the selection.
  if ((kind == kMouseDrag || kind == kMouseUp || kind == kMouseScrollStep) && !tracking_) return;
  if (kind == kMouseUp) {
    tracking_ = false;
    buttonDown_ = false;
    TrackTo(point, kind);
    return;
  }
  if (buttonDown && !tracking_) {
    tracking_ = true;
    buttonDown_ = true;
    lastAutoScrollTime_ = Now();
    int32_t row = 0, col = 0;
    if (!shift && PosToRowCol(point.x, point.y, row, col)) selStart_ = RowColToIndex(row, col);
  }
  TrackTo(point, kind);
}

bool RichEdit::AutoScroll(int32_t x, int32_t y) {
  if (!tracking_ || !IsSelectable()) return false;
  SPOINT point;
  MapToField(x, y, point);
  const bool above = point.y < originY_, below = point.y > originY_ + height_;
  const bool left = point.x < originX_, right = point.x > originX_ + width_;
  if (!above && !below && !left && !right) return false;
  const uint32_t now = Now();
  if (((now - lastAutoScrollTime_) & CorePlayer::kClockMask) < kAutoScrollInterval) return false;
  bool moved = false;
  if (above && vScroll_ > 0) {
    --vScroll_;
    moved = true;
  } else if (below && vScroll_ < CalcMaxVScrollIndex()) {
    ++vScroll_;
    moved = true;
  }
  if (!(flags_ & kWordWrap)) {
    const int32_t page = GetHScrollPageSize();
    const int32_t before = hScroll_;
    if (left) hScroll_ = hScroll_ > page ? hScroll_ - page : 0;
    if (right) {
      const int32_t most = CalcMaxHScroll();
      hScroll_ = hScroll_ + page < most ? hScroll_ + page : most;
    }
    moved = moved || hScroll_ != before;
  }
  if (!moved) return false;
  lastAutoScrollTime_ = now;
  DoMouse(x, y, kMouseScrollStep);
  if (object_) object_->Modify();
  return true;
}

// Links come with HTML text; a field without them has none under any point. A linked inline
// image under the point comes first, then the character under it.
const char* RichEdit::AnchorFromPos(int32_t x, int32_t y, const char*& target) {
  target = nullptr;
  if (!(flags_ & kHtml)) return nullptr;
  const SPOINT point{x, y};
  if (const ImageTag* image = GetImageUnderMouse(point)) {
    if (image->linkUrl && *image->linkUrl) {
      target = image->linkTarget;
      return image->linkUrl;
    }
  }
  const int32_t index = CharAtPoint(point);
  const char* url = index >= 0 ? LinkAt(index) : nullptr;
  if (!url) return nullptr;
  EChar c{0, 0, 0};
  GetAt(index, c);
  const ECharFormat* format = GetCharFormat(c.charFormat);
  target = format ? format->window : nullptr;
  return url;
}

// An image's box takes its spaces on both sides, at the left or right edge of the text by its
// alignment, from the top of its line less the scrolled height.
const ImageTag* RichEdit::GetImageUnderMouse(SPOINT point) {
  const int32_t scrolled = GetVScrollOffset();
  for (const ImageTag* tag = images_.head(); tag; tag = tag->next) {
    if (!tag->clip || tag->width <= 0 || tag->height <= 0) continue;
    const int64_t width = TransformScalar(int32_t((int64_t(tag->width) + 2 * tag->hspace) * kTwipsPerPixel), false);
    const int64_t height = TransformScalar(int32_t((int64_t(tag->height) + 2 * tag->vspace) * kTwipsPerPixel), true);
    const int64_t left = tag->alignRight ? int64_t(textRect_.xmax) - width : int64_t(textRect_.xmin);
    const int64_t top = int64_t(originY_) + tag->lineY - scrolled;
    if (point.x >= left && point.x < left + width && point.y >= top && point.y < top + height) return tag;
  }
  return nullptr;
}

bool RichEdit::CaretScreenPosition(SPOINT& point) const {
  point = caretScreen_;
  return caretShown_;
}

// A field's events go to its TextField object: the timeline made for the field, when it has
// its script object.
void RichEdit::QueueFieldEvent(int method) {
  if (!object_ || !player_ || !object_->ownsThread) return;
  ScriptThread* thread = object_->thread;
  if (!thread || !thread->scriptObject || thread->rootObject != object_) return;
  player_->displayList.PushMethodCall(thread, method, DisplayList::kActionList, thread->securityContext);
}

void RichEdit::QueueChangedEvent() { QueueFieldEvent(UserMethods::kOnChanged); }

void RichEdit::QueueScrollerEvent() { QueueFieldEvent(UserMethods::kOnScroller); }
