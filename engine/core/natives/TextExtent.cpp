// Text is measured in a detached field that takes the format: nothing is placed on the
// display, so measuring runs no constructors or events and leaves no trace. From version 7
// a given width wraps the text as a field of that width would.
#include "core/natives/TextExtent.h"

#include "core/NativeContext.h"
#include "core/natives/NativeTextFormat.h"
#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"
#include "foundation/Geometry.h"
#include "foundation/OwnedText.h"
#include "foundation/ScriptNumber.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"

#include <cstdlib>

namespace {

constexpr int kExtentMetricsVersion = 7;
constexpr int32_t kExtentFieldHeight = 2000;
// Fields report their size with a 2-pixel gutter on each side.
constexpr double kExtentGutter = 4;

struct ExtentFigures {
  double width = 0;
  double height = 0;
  double ascent = 0;
  double descent = 0;
};

bool MeasureExtent(NativeContext* player, const NativeTextFormat& format, const char* text, double width, int version,
                   ExtentFigures* out) {
  RichEdit* field = AllocatorNew<RichEdit>(player->MainAllocator(), player->TextFields(), nullptr, version);
  if (!field) return false;
  if (!field->IsValid()) {
    AllocatorDelete(field);
    return false;
  }
  const bool wrap = version >= kExtentMetricsVersion && width > 0;
  const int32_t fieldWidth = wrap ? SaturatingTruncate(width * kTwipsPerPixel) : kTwipsPerPixel;
  field->SetWordWrap(wrap);
  field->SetFlags(field->flags() | RichEdit::kMultiline);
  field->SetFieldBounds(SRECT{-RichEdit::kTextInset, fieldWidth + RichEdit::kTextInset, -RichEdit::kTextInset,
                              kExtentFieldHeight + RichEdit::kTextInset});
  format.ApplyToDefaultFormat(field);
  field->UseOutlinesOfContentFont();
  field->SetText(text);
  format.ApplyToRange(field, 0, field->TextLength());
  field->LayoutText(0, 0);
  out->width = FieldUnitsToPixels(field, field->CalcTextWidth(), false);
  out->height = FieldUnitsToPixels(field, field->CalcTextHeight(), true);
  ELineMetrics metrics;
  field->CalcLineMetrics(0, &metrics);
  out->ascent = FieldUnitsToPixels(field, metrics.ascent, true);
  out->descent = FieldUnitsToPixels(field, metrics.descent, true);
  AllocatorDelete(field);
  return true;
}

}  // namespace

double FieldUnitsToPixels(const RichEdit* field, int32_t length, bool vertical) {
  // Glyph layout is in twips of the field's own space already; device layout is in device
  // units, which only the field's scale (a twentieth for a measuring field) maps back.
  const int32_t twips = field->layout().FieldUnitsToTwips(length, vertical);
  return double(std::abs(twips) / kTwipsPerPixel);
}

void GetTextExtent(NativeInfo* info, const NativeTextFormat& format) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops || info->argc < 1) return;
  OwnedText text(ops->Malloc(), ops->ToString(info->argv[0]));
  if (!text.Get()) return;
  const double width = info->argc >= 2 ? ops->ToNumber(info->argv[1], false) : 0;
  const int version = ops->CalcCorePlayerVersion();
  const bool empty = text.Get()[0] == '\0';
  ExtentFigures figures;
  if (!empty && !MeasureExtent(info->context, format, text.Get(), width, version, &figures)) return;
  if (!info->result.NewObject(ops->Runtime(), false)) return;
  ScriptObject* result = info->result.GetScriptObject();
  result->SetNumber("width", figures.width, 0);
  result->SetNumber("height", figures.height, 0);
  if (version < kExtentMetricsVersion) return;
  const double fieldWidth = width > 0 ? width : empty ? 0 : figures.width + kExtentGutter;
  result->SetNumber("textFieldWidth", fieldWidth, 0);
  result->SetNumber("textFieldHeight", empty ? 0 : figures.height + kExtentGutter, 0);
  result->SetNumber("ascent", figures.ascent, 0);
  result->SetNumber("descent", figures.descent, 0);
}
