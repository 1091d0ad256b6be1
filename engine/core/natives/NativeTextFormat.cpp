// TextFormat data against field formats: copying a format out, merging the formats of a
// range (differing properties become null), and applying the set properties back to a
// range of characters, which then are laid out again.
#include "core/natives/NativeTextFormat.h"

#include "core/NativeContext.h"
#include "core/text/ECharFormat.h"
#include "core/display/SObject.h"
#include "core/text/ELine.h"
#include "core/text/HtmlText.h"
#include "core/text/RichEdit.h"
#include "core/text/TextDeviceHost.h"
#include "core/text/TextFieldHost.h"
#include "foundation/Allocator.h"
#include "script/ScriptObject.h"

#include <cstring>

namespace {

// Layout after a format change uses the newer breaker from this version.
constexpr int kTfRelayoutVersion = 7;

// Packs as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456.
uint32_t TfPackedColour(SRGB c) { return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue; }

// Afterwards 0 <= from <= to <= length holds. With length 10, (-3, 20) becomes (0, 10) and (12,
// 15) becomes (10, 10). The last step must stay last: it turns a reversed range such as (8, 3)
// into the empty (8, 8).
void TfClampRange(RichEdit* field, int32_t& from, int32_t& to) {
  const int32_t length = field->TextLength();
  if (from < 0) from = 0;
  if (to > length) to = length;
  if (from > length) from = length;
  if (to < from) to = from;
}

}  // namespace

const NativeTextFormat* NativeTextFormat::Of(const ScriptObject* object) {
  // The kind is what makes the cast below valid, since user data of another kind of object has
  // another layout.
  if (!object || object->NativeKind() != kNativeKindTextFormat) return nullptr;
  return reinterpret_cast<const NativeTextFormat*>(object->Aux().userData);
}

void NativeTextFormat::Copy(const ECharFormat& format, int version) {
  font.Set(format.FontName(version));
  // A negative size is in twips, twenty to a point, and a positive one in tenths of a point: -240
  // and 120 both give 12.
  size = format.size < 0 ? format.size / -kHtmlTwipsPerPoint : format.size / 10;
  color = TfPackedColour(format.colour);
  bold = (format.style & ECharFormat::kStyleBold) != 0;
  italic = (format.style & ECharFormat::kStyleItalic) != 0;
  underline = (format.style & ECharFormat::kStyleUnderline) != 0;
  url.Set(format.linkUrl.CStr());
  // The window name is a fixed array that may be filled to its last byte without a terminator, so
  // the length is bounded by the array.
  target.SetN(format.window, int(strnlen(format.window, sizeof(format.window))));
  useDefaultColor = format.useDefaultColour > 0;
  // Marks every character property as set, including those with default values, so none of them
  // reads as null afterwards. Paragraph flags are not touched.
  setFlags |= kCharFlags;
}

void NativeTextFormat::Copy(const EParaFormat& format) {
  align = format.align;
  // Paragraph distances are kept in twips, so 360 becomes 18 points.
  leftMargin = format.leftMargin / kHtmlTwipsPerPoint;
  rightMargin = format.rightMargin / kHtmlTwipsPerPoint;
  indent = format.indent / kHtmlTwipsPerPoint;
  leading = format.leading / kHtmlTwipsPerPoint;
  blockIndent = format.blockIndent / kHtmlTwipsPerPoint;
  bullet = format.bullet;
  tabStops.SetTabs(format.tabs, format.tabCount);
  setFlags |= kParaFlags;
}

void NativeTextFormat::CopyDefaultFormat(RichEdit* field) {
  // The two calls set one group of flags each, so together they fill in the whole format.
  Copy(field->CurrentFormat(), field->ContentVersion());
  Copy(field->DefaultParaFormat());
}

bool NativeTextFormat::SameProperty(const NativeTextFormat& other, uint32_t flag) const {
  switch (flag) {
    case kFont:
      return font == other.font;
    case kSize:
      return size == other.size;
    case kColor:
      return color == other.color;
    case kBold:
      return bold == other.bold;
    case kItalic:
      return italic == other.italic;
    case kUnderline:
      return underline == other.underline;
    case kUrl:
      return url == other.url;
    case kTarget:
      return target == other.target;
    case kAlign:
      return align == other.align;
    case kLeftMargin:
      return leftMargin == other.leftMargin;
    case kRightMargin:
      return rightMargin == other.rightMargin;
    case kIndent:
      return indent == other.indent;
    case kLeading:
      return leading == other.leading;
    case kBlockIndent:
      return blockIndent == other.blockIndent;
    case kTabStops:
      return tabStops.SameTabs(other.tabStops);
    case kBullet:
      return bullet == other.bullet;
    case kUseDefaultColor:
      return useDefaultColor == other.useDefaultColor;
    default:
      // An unknown flag counts as equal, so a merge never marks it as mixed.
      return true;
  }
}

void NativeTextFormat::CopyProperty(const NativeTextFormat& other, uint32_t flag) {
  switch (flag) {
    case kFont:
      font.Set(other.font.CStr());
      break;
    case kSize:
      size = other.size;
      break;
    case kColor:
      color = other.color;
      break;
    case kBold:
      bold = other.bold;
      break;
    case kItalic:
      italic = other.italic;
      break;
    case kUnderline:
      underline = other.underline;
      break;
    case kUrl:
      url.Set(other.url.CStr());
      break;
    case kTarget:
      target.Set(other.target.CStr());
      break;
    case kAlign:
      align = other.align;
      break;
    case kLeftMargin:
      leftMargin = other.leftMargin;
      break;
    case kRightMargin:
      rightMargin = other.rightMargin;
      break;
    case kIndent:
      indent = other.indent;
      break;
    case kLeading:
      leading = other.leading;
      break;
    case kBlockIndent:
      blockIndent = other.blockIndent;
      break;
    case kTabStops:
      tabStops.SetTabs(other.tabStops.tabs, other.tabStops.tabCount);
      break;
    case kBullet:
      bullet = other.bullet;
      break;
    case kUseDefaultColor:
      useDefaultColor = other.useDefaultColor;
      break;
    default:
      // Leaves before the flag is set, so an unknown flag can't claim a value that was not copied.
      return;
  }
  setFlags |= flag;
}

void NativeTextFormat::MergeFrom(const NativeTextFormat& other) {
  // Tries one bit at a time, so kUseDefaultColor has to stay the highest flag; a property added
  // above it would not be merged.
  for (uint32_t flag = 1; flag <= kUseDefaultColor; flag <<= 1) {
    if (!other.IsSet(flag) || (mixedFlags & flag)) continue;
    if (!IsSet(flag)) {
      CopyProperty(other, flag);
    } else if (!SameProperty(other, flag)) {
      // The mixed mark tells "differs" from "not seen yet". For bold values true, false, true the
      // second unsets bold, and without the mark the third would set it again.
      Unset(flag);
      mixedFlags |= flag;
    }
  }
}

bool NativeTextFormat::CopyFromRange(RichEdit* field, int32_t from, int32_t to) {
  TfClampRange(field, from, to);
  // Also reached by a range that lies wholly past the end of the text, as clamping makes it empty.
  if (from == to) {
    CopyDefaultFormat(field);
    return true;
  }
  const int version = field->ContentVersion();
  // Reused for each run of characters: the two Copy calls overwrite its properties. A format that
  // can't be found leaves the previous values in place, and these add nothing new to the merge.
  NativeTextFormat one(allocator);
  int32_t row = 0;
  int32_t col = 0;
  field->IndexToRowCol(from, row, col);
  // No character has format index -1, so the first one is always merged.
  int lastChar = -1;
  int lastPara = -1;
  // Only the first row starts at the column found above; each further row starts at 0. The row
  // test ends the walk if the lines run out before the range does.
  for (int32_t index = from; index < to && row < field->LineCount(); ++row, col = 0) {
    ELine* line = field->Line(row);
    for (; col < line->count && index < to; ++col, ++index) {
      const EChar& c = line->chars[col];
      if (c.charFormat == lastChar && c.paraFormat == lastPara) continue;
      const ECharFormat* charFormat = field->GetCharFormat(c.charFormat);
      const EParaFormat* paraFormat = field->GetParaFormat(c.paraFormat);
      if (charFormat) one.Copy(*charFormat, version);
      if (paraFormat) one.Copy(*paraFormat);
      // Merges into whatever this object already has set, so for the plain formats of the range it
      // has to start with no flags set.
      MergeFrom(one);
      lastChar = c.charFormat;
      lastPara = c.paraFormat;
    }
  }
  return true;
}

void NativeTextFormat::ApplyToDefaultFormat(RichEdit* field) const {
  // Changes the field's own default formats in place; text already in the field keeps its formats.
  ApplyTo(field->CurrentFormat(), field->ContentVersion());
  ApplyTo(field->DefaultParaFormat());
}

bool NativeTextFormat::ApplyToRange(RichEdit* field, int32_t from, int32_t to) const {
  TfClampRange(field, from, to);
  TextFieldHost* fieldHost = field->FieldHost();
  // The working character format comes from the device host, so a field without one returns false
  // with nothing changed.
  TextDeviceHost* host = fieldHost ? fieldHost->DeviceHost() : nullptr;
  ECharFormat* charFormat = host ? host->NewCharFormat(allocator) : nullptr;
  if (!charFormat) return false;
  EParaFormat paraFormat(allocator);
  const int version = field->ContentVersion();
  int32_t row = 0;
  int32_t col = 0;
  field->IndexToRowCol(from, row, col);
  const int32_t firstRow = row;
  int32_t lastRow = row;
  // Neighbouring characters mostly share their formats: remember the last mapping.
  int lastOld[2] = {-1, -1};
  int lastNew[2] = {-1, -1};
  bool complete = true;
  for (int32_t index = from; index < to && row < field->LineCount(); ++row, col = 0) {
    ELine* line = field->Line(row);
    for (; col < line->count && index < to; ++col, ++index) {
      EChar& c = line->chars[col];
      if (c.charFormat != lastOld[0]) {
        const ECharFormat* old = field->GetCharFormat(c.charFormat);
        if (!old) continue;
        // Starts from the character's old format, so properties this object leaves unset survive.
        // Making a range of two sizes bold gives two new formats, one for each size.
        charFormat->CopyFrom(*old);
        ApplyTo(*charFormat, version);
        lastOld[0] = c.charFormat;
        lastNew[0] = field->FindCharFormat(*charFormat);
      }
      if (c.paraFormat != lastOld[1]) {
        const EParaFormat* old = field->GetParaFormat(c.paraFormat);
        if (!old || !paraFormat.CopyFrom(*old) || !ApplyTo(paraFormat)) continue;
        lastOld[1] = c.paraFormat;
        lastNew[1] = field->FindParaFormat(paraFormat);
      }
      // A negative index means no format was found for the result: the character keeps its old one
      // and complete turns false. The indices are stored in one byte a character.
      if (lastNew[0] >= 0) c.charFormat = uint8_t(lastNew[0]);
      if (lastNew[1] >= 0) c.paraFormat = uint8_t(lastNew[1]);
      complete = complete && lastNew[0] >= 0 && lastNew[1] >= 0;
    }
    // A complex line's own format takes the change too, and the host lays the line out again.
    if (line->format) ApplyTo(*line->format, version);
    // The whole line is dropped from the caches, even if only some of its characters are in the
    // range.
    line->ClearVisual();
    line->Flush();
    lastRow = row;
  }
  AllocatorDelete(charFormat);
  field->FlushCachedMetrics();
  // Layout starts one row early, because text that became narrower may now fit at the end of the
  // row before.
  const int32_t before = firstRow > 0 ? firstRow - 1 : 0;
  if (version >= kTfRelayoutVersion) {
    field->LayoutText(before, 0);
  } else {
    // The line count is read again on each pass, since laying out a row can change the number of
    // lines.
    for (int32_t i = before; i <= lastRow && i < field->LineCount(); ++i) field->RelayoutFrom(i);
  }
  if (SObject* object = field->DisplayObject()) object->Modify();
  // False after the loop means some characters kept a format; the others have been changed all the
  // same.
  return complete;
}

bool NativeTextFormat::SetAlign(const char* name) {
  static const struct {
    const char* name;
    uint8_t align;
  } kNames[] = {{"left", EParaFormat::kLeft}, {"right", EParaFormat::kRight}, {"center", EParaFormat::kCentre}};
  for (const auto& entry : kNames) {
    // The comparison is exact, so "Left" is refused as "justify" is.
    if (std::strcmp(name, entry.name) != 0) continue;
    align = entry.align;
    Set(kAlign);
    return true;
  }
  return false;
}

bool NativeTextFormat::SetTabs(const int32_t* stops, int32_t count) {
  // The flag is set only once the stops are stored, so a failed call doesn't turn an unset
  // property into a set one.
  if (!tabStops.SetTabs(stops, count)) return false;
  Set(kTabStops);
  return true;
}
