// Line breaking of a field's text: the first split at hard breaks, the word-wrapping pass of
// newer content that starts from a guess made of the average character width, the older
// breaker kept for content below version 7, and what ends a line the breaker did not split.
#include "core/text/FieldLayout.h"

#include "core/text/EDevice.h"
#include "core/text/RichEdit.h"
#include "foundation/ELocal.h"

namespace {

constexpr int kVersionFastBreaker = 7;
constexpr int kGuessRuleVersion = 8;
constexpr int kGuessCodePage = 1;
constexpr int32_t kBreakSearchStep = 64;

bool IsSwallowedSpace(uint16_t code) { return code == 0x20 || code == 0xA0; }

}  // namespace

void FieldLayout::PrelayoutText(int32_t firstLine, int32_t keepLines) {
  if (!text().IsPlainTextMode()) return;
  for (int32_t i = firstLine < 0 ? 0 : firstLine; i < text().LineCount() - keepLines && !field_.Aborting(); ++i) {
    ELine* l = text().Line(i);
    for (int32_t j = 0; j < l->count; ++j) {
      if (!ELine::IsBreak(l->chars[j].code)) continue;
      if (j + 1 < l->count) text().SplitLine(i, j + 1);
      break;
    }
  }
}

void FieldLayout::LayoutText(int32_t firstLine, int32_t keepLines) {
  relayout_ = false;
  if (!field_.device() || text().LineCount() == 0) return;
  const bool outer = !layingOut_;
  layingOut_ = true;
  LayoutLines(firstLine, keepLines);
  if (outer) layingOut_ = false;
  // A layout stopped half-way is done again at the next chance.
  if (field_.Aborting()) relayout_ = true;
}

void FieldLayout::LayoutLines(int32_t firstLine, int32_t keepLines) {
  EDeviceLock lock(field_.device(), nullptr);
  // Scripts the host would lay out are drawn as ordinary text in logical order when the
  // host cannot break their lines.
  if (LayOutComplexScript(firstLine, keepLines)) return;
  int32_t average = 0;
  if ((field_.flags() & RichEdit::kWordWrap) && text().Line(0)->count > 0) {
    const int32_t width = CalcStringSize(0, 0, text().Line(0)->VisibleCount(), true, true);
    average = text().Line(0)->count ? width / text().Line(0)->count : 0;
  }
  for (int32_t i = firstLine < 0 ? 0 : firstLine; i < text().LineCount() - keepLines && !field_.Aborting();) {
    i = FastLessBuggyLineBreak(i, average) + 1;
  }
}

void FieldLayout::RelayoutFrom(int32_t line) {
  if (field_.version() < kVersionFastBreaker) {
    EDeviceLock lock(field_.device(), nullptr);
    BreakLine(line);
    return;
  }
  LayoutText(line, 0);
}

// What ends a line: a split inside it, or (without one) a hard break before its end, or
// its end. Returns the index of the line where the pass stopped.
int32_t FieldLayout::EndLineWithoutSplit(int32_t& i) {
  ELine* l = text().Line(i);
  for (int32_t j = 0; j + 1 < l->count; ++j) {
    if (!ELine::IsBreak(l->chars[j].code)) continue;
    if (!text().SplitLine(i, j + 1)) return i;
    ++i;
    return kContinue;
  }
  if (l->EndsInBreak()) {
    if (i == text().LineCount() - 1 && text().InsertLine(i + 1) && l->IsView())
      text().Line(i + 1)->Set(l->chars + l->count, 0);
    return i;
  }
  if (i + 1 < text().LineCount() && text().JoinNext(i)) return kContinue;
  return i;
}

int32_t FieldLayout::FastLessBuggyLineBreak(int32_t line, int32_t average) {
  const int language = field_.FontLanguage();
  int32_t i = line;
  while (i < text().LineCount()) {
    if (field_.Aborting()) return i;
    if (field_.images().HasImages()) field_.images().ApplyImageMargins(i);
    ELine* l = text().Line(i);
    int32_t split = -1;
    if ((field_.flags() & RichEdit::kWordWrap) && l->count > 0 && width_ > 0) {
      ExtendedLineMetrics ext;
      CalcExtendedLineMetrics(i, &ext);
      int32_t left = ext.leftMargin < width_ ? ext.leftMargin : width_;
      int32_t right = width_ - ext.rightMargin;
      if (right < 0) right = 0;
      if (right < left) right = left;
      // Plain text was split after every break beforehand, so a break can only end a line.
      int32_t hard = l->count - 1;
      for (int32_t j = 0; !text().IsPlainTextMode() && j < l->count; ++j) {
        if (ELine::IsBreak(l->chars[j].code)) {
          hard = j;
          break;
        }
      }
      int32_t guess = hard;
      if (average >= 1) {
        guess = (right - left) / average;
        guess = guess == 0 ? hard : guess == 1 ? 1 : guess - 1;
      }
      if (guess > hard) guess = hard;
      if (guess >= l->count) guess = l->count - 1;
      bool found = false;
      for (int32_t k = guess; k >= 0; --k) {
        const uint16_t next = k + 1 < l->count ? l->chars[k + 1].code : 0;
        if (ELocal::LineBreakOK(l->chars[k].code, next, language, false, kGuessCodePage, kGuessRuleVersion)) {
          guess = k;
          found = true;
          break;
        }
      }
      int32_t end = EndX(i, guess + 1);
      if (end > right) {
        while (found && end > right) {
          int32_t k = guess - 1;
          while (k >= 0 && !ELocal::WordBreakOK(l->chars[k].code, l->chars[k + 1].code, language)) --k;
          if (k < 0) break;
          guess = k;
          end = EndX(i, guess + 1);
        }
        // A word longer than the line is cut between characters.
        while (end > right && guess > 0) end = EndX(i, --guess + 1);
      }
      if (end <= right) {
        for (;;) {
          int32_t next = guess + 1;
          bool pastRight = false;
          while (next < hard && !ELocal::WordBreakOK(l->chars[next].code, l->chars[next + 1].code, language)) {
            // A long run without breaks is not searched beyond the point where it stops fitting.
            pastRight = (++next % kBreakSearchStep) == 0 && EndX(i, next + 1, right) > right;
            if (pastRight) break;
          }
          if (pastRight) break;
          if (next < hard) {
            const int32_t grown = EndX(i, next + 1, right);
            if (grown > right) break;
            guess = next;
            continue;
          }
          if (guess < hard && EndX(i, hard + 1, right) < right) guess = hard;
          break;
        }
      }
      while (guess + 1 < l->count && IsSwallowedSpace(l->chars[guess + 1].code)) ++guess;
      if (guess + 1 < l->count && ELine::IsBreak(l->chars[guess + 1].code)) ++guess;
      if (guess + 1 < l->count) split = guess + 1;
    }
    if (split > 0) {
      if (!text().SplitLine(i, split)) return i;
      ++i;
      continue;
    }
    const int32_t stopped = EndLineWithoutSplit(i);
    if (stopped != kContinue) return stopped;
  }
  return i;
}

int32_t FieldLayout::BreakLine(int32_t line) {
  const int codePage = field_.CodePage();
  int32_t i = line < 0 ? 0 : line;
  while (i < text().LineCount() && !field_.Aborting()) {
    ELine* l = text().Line(i);
    int32_t split = -1;
    if ((field_.flags() & RichEdit::kWordWrap) && l->count > 0) {
      ExtendedLineMetrics ext;
      CalcExtendedLineMetrics(i, &ext);
      int32_t most = width_ - ext.rightMargin;
      if (most < 0) most = 0;
      if (CalcXPos(i, l->VisibleCount(), true) >= most) {
        int32_t c = CalcPosFromX(i, most, true);
        if (c > l->count - 1) c = l->count - 1;
        while (c > 0 && CalcXPos(i, c, true) >= most) --c;
        for (int32_t j = 0; j <= c && split < 0; ++j) {
          if (ELine::IsBreak(l->chars[j].code)) split = j + 1;
        }
        for (int32_t j = c; split < 0 && j >= 1; --j) {
          if (ELocal::LineBreakOK(l->chars[j - 1].code, l->chars[j].code, field_.FontLanguage(), false, codePage,
                                  field_.version())) {
            split = j;
          }
        }
        if (split < 0 && c > 1) split = c;
      }
    }
    if (split > 0 && split < l->count) {
      if (!text().SplitLine(i, split)) return i;
      ++i;
      continue;
    }
    const int32_t stopped = EndLineWithoutSplit(i);
    if (stopped != kContinue) return stopped;
  }
  return i;
}
