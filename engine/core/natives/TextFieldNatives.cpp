// A text field's script object reaches its RichEdit through its timeline. Accessors and
// methods answer only for objects the TextField constructor made whose display object
// still has a text engine; a field bound to a variable is refreshed from it first.
#include "core/natives/TextFieldNatives.h"

#include "core/NativeContext.h"
#include "core/display/DisplayList.h"
#include "core/natives/NativeMethods.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/natives/NativeTextFormat.h"
#include "core/natives/TextExtent.h"
#include "core/natives/TextFormatNatives.h"
#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"
#include "foundation/OwnedText.h"
#include "foundation/ScriptNumber.h"
#include "foundation/UTFConversion.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Calls on text fields, and createTextField on clips, arrive at TextFieldDispatchProc with an
// index in userData. The constructor, the font list and createTextField are served first; the
// other indexes need a TextField object whose display object has a valid RichEdit. What was found
// travels in a TxCall to the flag table, TxGetter, TxSetter or TxMethod, and answers go into
// info->result. Converting an argument or updating a bound variable can run script that removes
// the field, so the code converts first, asks Gone, and only then touches the field. Setters that
// change a field end by calling Modify on its display object.
enum TxMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_TEXT_FIELD) };
// The accessors the constructor binds, in index order up to the style sheet's setter.
const NativeAccessorRow kTxAccessors[] = {VIREO_NATIVE_ACCESSOR_ROWS(VIREO_NATIVES_TEXT_FIELD)};
// The dispatcher tells accessors from methods by this bound alone, so accessor indexes must stay
// at or below it and method indexes above it.
constexpr uintptr_t kTxLastAccessor = kTxStyleSheetSet;

// Flag accessors: the field flag each reads and writes (selectable inverted).
struct TxFlagAccessor {
  // Only the getter's index is stored; the setter's is one higher.
  uintptr_t getter;
  uint32_t flag;
  // True where script sees the opposite of the flag: selectable is true while kNoSelect is clear.
  bool inverted;
};
const TxFlagAccessor kTxFlagAccessors[] = {
    {kTxEmbedFonts, RichEdit::kUseOutlines, false}, {kTxHtml, RichEdit::kHtml, false},
    {kTxBorder, RichEdit::kBorder, false},          {kTxBackground, RichEdit::kBackground, false},
    {kTxWordWrap, RichEdit::kWordWrap, false},      {kTxPassword, RichEdit::kPassword, false},
    {kTxMultiline, RichEdit::kMultiline, false},    {kTxSelectable, RichEdit::kNoSelect, true},
};

// Stored in the display object when no tab index is set. The getter then leaves the result as it
// is instead of showing -1.
constexpr int32_t kTxNoTabIndex = -1;
// removeTextField takes depths from this one up to, but not including, the limit that TxRemove
// picks by player version.
constexpr int32_t kTxFirstRemovableDepth = DisplayList::kScriptDepthBase;
constexpr int32_t kTxRemovableLimit = 0x7EFFFFF0;
constexpr int32_t kTxOldRemovableLimit = 0x104000;
constexpr int kTxLaterLimitPlayerVersion = 9;

// What one dispatch works with. It owns nothing: life points to a local of the dispatcher, so a
// TxCall must not outlive the call. Once Gone is true, object and field must no longer be used.
struct TxCall {
  NativeInfo* info;
  ScriptOperations* ops;
  ChunkMalloc* malloc;
  SObject* object;
  RichEdit* field;
  const ScriptObjectLife* life;  // the field's timeline object

  // Whether script a conversion ran took the field away (its clip removed).
  bool Gone() const { return life->Gone(); }
  // The conversions, each false when its script took the field away.
  bool ToInt(const ScriptAtom& value, int32_t* out) const {
    *out = ops->ToInt(value);
    // The number is stored even when the field has gone, so callers go by the return value and not
    // by the output.
    return !Gone();
  }
  bool ToText(const ScriptAtom& value, OwnedText* out) const {
    *out = OwnedText(malloc, ops->ToString(value));
    return !Gone();
  }
};

// Fields come as movie clip values or as plain objects. The callers test the result for null.
ScriptObject* TxSelf(const NativeInfo* info) {
  if (info->thisValue.IsMovieClip()) return info->thisValue.GetMovieClipObject();
  return info->thisValue.GetScriptObject();
}

// Goes from the script object through its thread to the display object and its text engine. The
// kind is tested first, so a clip that is no text field stops here. A null at one of the links
// gives null, and the dispatcher then returns without an answer.
SObject* TxFieldObject(const NativeInfo* info) {
  ScriptObject* self = TxSelf(info);
  if (!self || self->NativeKind() != kNativeKindTextField) return nullptr;
  ScriptThread* thread = self->GetThread();
  SObject* object = thread ? thread->rootObject : nullptr;
  return object && object->text && object->text->IsValid() ? object : nullptr;
}

void TxConstruct(NativeInfo* info, ScriptOperations* ops) {
  ScriptObject* self = TxSelf(info);
  if (!info->isConstruct || !self) return;
  // TxFieldObject looks for this mark, so without it the accessors and methods would find no
  // field.
  self->SetNativeKind(kNativeKindTextField);
  // Each field object holds its accessors itself: lookups on timeline objects do not reach
  // accessors of their prototypes.
  for (const NativeAccessorRow& accessor : kTxAccessors) {
    // One row serves both directions, because the setter's index is the getter's plus one. The
    // dispatcher relies on the same pairing.
    self->AddProperty(accessor.name, &TextFieldDispatchProc, accessor.getter, accessor.getter + 1);
  }
  // The listener list starts with the field itself and is hidden from enumeration. If the array
  // cannot be made, the field still keeps its kind and accessors.
  OwnedAtom listeners(ops->Malloc());
  if (!listeners->NewArray(ops->Runtime())) return;
  OwnedAtom itself(ops->Malloc());
  if (itself->SetScriptObject(ops->Malloc(), self)) listeners->GetScriptObject()->PushAndResetSrc(*itself, 0);
  self->SetSlotThenResetSrc("_listeners", *listeners, false, kSlotDontEnum);
}

void TxSetText(const TxCall& call, const char* text) {
  call.info->result.SetString(call.malloc, text, call.ops->CalcCorePlayerVersion(), call.ops->CodePage());
}

// Packs the colour as 0xRRGGBB and leaves the alpha out.
void TxSetColour(const TxCall& call, SRGB colour) {
  call.info->result.SetInt(call.malloc, int32_t((colour.red << 16) | (colour.green << 8) | colour.blue));
}

// Keeps the low 24 bits and sets full alpha: 0x1FF8000 gives red 0xFF, green 0x80 and blue 0. On
// false the output is untouched and the field is gone.
bool TxColourOf(const TxCall& call, const ScriptAtom& value, SRGB* out) {
  int32_t rgb = 0;
  if (!call.ToInt(value, &rgb)) return false;
  *out = SRGB{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0xFF};
  return true;
}

// Neighbouring indexes of script numbers, held inside the 32-bit range.
int32_t TxBefore(int32_t index) { return index > INT32_MIN ? index - 1 : index; }
int32_t TxAfter(int32_t index) { return index < INT32_MAX ? index + 1 : index; }

bool TxUnsetValue(const ScriptAtom& value) { return value.IsUndefined() || value.IsNull(); }

void TxTextSize(const TxCall& call, bool vertical) {
  RichEdit* field = call.field;
  // Comes before the measuring and before FieldUnitsToPixels, which for device text goes back
  // through the field's scale.
  field->CheckTransform();
  const int32_t width = field->CalcTextWidth();
  const int32_t height = field->CalcTextHeight();
  const double pixels = FieldUnitsToPixels(field, vertical ? height : width, vertical);
  call.info->result.SetNumber(call.malloc, pixels);
}

void TxGetRestrict(const TxCall& call) {
  int32_t count = 0;
  const uint16_t* text = call.field->RestrictText(count);
  // No restriction reads as null, which matches the setter, where null removes it.
  if (!text) {
    call.info->result.SetNull(call.malloc);
    return;
  }
  // The copy belongs to this function and is freed after the result is set. If it cannot be made,
  // the result stays as it was.
  char* utf8 = CopyUTF16to8(call.info->context->MainAllocator(), text, false);
  if (utf8) TxSetText(call, utf8);
  AllocatorFree(utf8);
}

void TxSetRestrict(const TxCall& call, const ScriptAtom& value) {
  // Undefined and null remove the restriction. They are tested before the conversion, which would
  // turn them into ordinary text.
  if (TxUnsetValue(value)) {
    call.field->ClearRestrict();
    return;
  }
  OwnedText text(call.malloc, nullptr);
  if (!call.ToText(value, &text) || !text.Get()) return;
  uint16_t* wide = CopyUTF8to16(call.info->context->MainAllocator(), text.Get(), false);
  if (!wide) return;
  int32_t count = 0;
  while (wide[count]) ++count;
  // count is in UTF-16 units without the final zero, not in bytes of the UTF-8 text: "é" is two
  // bytes there but counts as 1 here.
  call.field->SetRestrict(wide, count);
  AllocatorFree(wide);
}

void TxGetAutoSize(const TxCall& call) {
  static const char* const kNames[] = {"none", "left", "center", "right"};
  const int mode = call.field->autoSizeMode();
  // The names stand in the order of the mode values 0 to 3. A mode outside that range reads as
  // "none", which keeps the index inside the table.
  TxSetText(call, kNames[mode >= 0 && mode <= 3 ? mode : 0]);
}

// A boolean chooses between left and none; other values are compared as text. The mode starts as
// none, so an unknown word switches automatic sizing off and does not keep the old mode.
void TxSetAutoSize(const TxCall& call, const ScriptAtom& value) {
  int mode = RichEdit::kAutoSizeNone;
  if (value.GetType() == ScriptAtom::kBoolean) {
    mode = call.ops->ToBoolean(value) ? RichEdit::kAutoSizeLeft : RichEdit::kAutoSizeNone;
  } else {
    OwnedText text(call.malloc, nullptr);
    if (!call.ToText(value, &text)) return;
    const char* name = text.Get() ? text.Get() : "";
    if (std::strcmp(name, "left") == 0) mode = RichEdit::kAutoSizeLeft;
    if (std::strcmp(name, "center") == 0) mode = RichEdit::kAutoSizeCentre;
    if (std::strcmp(name, "right") == 0) mode = RichEdit::kAutoSizeRight;
  }
  call.field->SetAutoSizeMode(mode);
}

// Shared by text (flags 0) and htmlText (flags 1). Null text empties the field. The bound variable
// is written last, and as that may run script, the caller has to ask Gone before using the field
// again.
void TxSetBufferFrom(const TxCall& call, const ScriptAtom& value, int flags) {
  OwnedText text(call.malloc, nullptr);
  if (!call.ToText(value, &text)) return;
  call.field->SetBuffer(text.Get() ? text.Get() : "", flags);
  call.field->UpdateToVariable();
}

// Takes over the buffer it is given and frees it, so the getters can pass on directly what the
// field returns.
void TxGetBuffer(const TxCall& call, char* text) {
  if (text) TxSetText(call, text);
  AllocatorFree(text);
}

// True means that the index belonged to a flag accessor, even if nothing changed. The dispatcher
// then stops and does not go on to TxGetter or TxSetter.
bool TxFlagGetter(const TxCall& call, uintptr_t index) {
  for (const TxFlagAccessor& accessor : kTxFlagAccessors) {
    if (index != accessor.getter && index != accessor.getter + 1) continue;
    const bool on = (call.field->flags() & accessor.flag) != 0;
    if (index == accessor.getter) {
      // The comparison flips the flag for inverted rows: with kNoSelect set, on and inverted are
      // both true and selectable reads false.
      call.info->result.SetBoolean(call.malloc, on != accessor.inverted);
      return true;
    }
    if (call.info->argc < 1) return true;
    // The same flip on the way in: selectable = false gives false != true, so kNoSelect is raised.
    const bool set = call.ops->ToBoolean(call.info->argv[0]) != accessor.inverted;
    // Word wrap has its own setter, called only on a real change. The other flags are written
    // through SetFlags even when the value is the same.
    if (accessor.flag == RichEdit::kWordWrap) {
      if (set != on) call.field->SetWordWrap(set);
      return true;
    }
    const uint32_t flags = call.field->flags();
    call.field->SetFlags(set ? (flags | accessor.flag) : (flags & ~accessor.flag));
    return true;
  }
  return false;
}

void TxGetter(const TxCall& call, uintptr_t index) {
  RichEdit* field = call.field;
  NativeInfo* info = call.info;
  switch (index) {
    case kTxScroll:
      // The field counts lines from 0 and script from 1, so a field at its top reads 1. The setter
      // goes back through TxBefore.
      info->result.SetInt(call.malloc, field->VScrollIndex() + 1);
      return;
    case kTxMaxScroll:
      info->result.SetInt(call.malloc, field->MaxVScrollIndex() + 1);
      return;
    case kTxBorderColor:
      return TxSetColour(call, field->view().borderColour);
    case kTxBackgroundColor:
      return TxSetColour(call, field->view().backgroundColour);
    case kTxTextColor:
      return TxSetColour(call, field->CurrentFormat().colour);
    case kTxTabIndex:
      if (call.object->tabIndex != kTxNoTabIndex) info->result.SetInt(call.malloc, call.object->tabIndex);
      return;
    case kTxAutoSize:
      return TxGetAutoSize(call);
    case kTxText:
      return TxGetBuffer(call, field->GetText(0, field->TextLength(), "\r"));
    case kTxType:
      return TxSetText(call, field->IsReadOnly() ? "dynamic" : "input");
    case kTxHtmlText:
      return TxGetBuffer(call, field->GetBuffer());
    case kTxVariable:
      if (field->VariableName()) return TxSetText(call, field->VariableName());
      info->result.SetNull(call.malloc);
      return;
    case kTxHScroll:
      info->result.SetInt(call.malloc, field->hScroll());
      return;
    case kTxMaxHScroll:
      info->result.SetInt(call.malloc, field->CalcMaxHScroll());
      return;
    case kTxMaxChars:
      // A stored 0 means no limit and reads as null.
      if (field->maxChars() == 0) return info->result.SetNull(call.malloc);
      info->result.SetInt(call.malloc, field->maxChars());
      return;
    case kTxLength:
      info->result.SetInt(call.malloc, field->TextLength());
      return;
    case kTxBottomScroll: {
      const int32_t visible = field->CalcVisibleLines();
      info->result.SetInt(call.malloc, field->VScrollIndex() + (visible < 1 ? 1 : visible));
      return;
    }
    case kTxTextWidth:
      return TxTextSize(call, false);
    case kTxTextHeight:
      return TxTextSize(call, true);
    case kTxRestrict:
      return TxGetRestrict(call);
    case kTxCondenseWhite:
      info->result.SetBoolean(call.malloc, field->text().condenseWhite);
      return;
    case kTxStyleSheet:
      info->result.Copy(call.malloc, field->GetStyleSheet());
      return;
    default:
      return;
  }
}

// index is the getter's, because the dispatcher has already taken one off, so both switches use
// the same names. Properties without a case here, such as length or maxScroll, end in the default
// and skip Modify.
void TxSetter(const TxCall& call, uintptr_t index) {
  RichEdit* field = call.field;
  if (call.info->argc < 1) return;
  const ScriptAtom& value = call.info->argv[0];
  int32_t number = 0;
  SRGB colour{};
  switch (index) {
    case kTxScroll:
      if (!call.ToInt(value, &number)) return;
      field->SetVScrollIndex(TxBefore(number));
      break;
    case kTxBorderColor:
      if (!TxColourOf(call, value, &colour)) return;
      field->view().borderColour = colour;
      break;
    case kTxBackgroundColor:
      if (!TxColourOf(call, value, &colour)) return;
      field->view().backgroundColour = colour;
      break;
    case kTxTextColor:
      if (!TxColourOf(call, value, &colour)) return;
      field->SetTextColor(colour);
      break;
    case kTxTabIndex:
      // Undefined and null skip the conversion and store the value for no tab index, so assigning
      // null takes an earlier index away.
      if (!TxUnsetValue(value) && !call.ToInt(value, &number)) return;
      call.object->tabIndex = TxUnsetValue(value) ? kTxNoTabIndex : number;
      break;
    case kTxAutoSize:
      TxSetAutoSize(call, value);
      break;
    case kTxText:
      TxSetBufferFrom(call, value, 0);
      break;
    case kTxType: {
      OwnedText text(call.malloc, nullptr);
      if (!call.ToText(value, &text)) return;
      const char* name = text.Get() ? text.Get() : "";
      // Only these two words change the type; other text leaves the flag as it was.
      if (std::strcmp(name, "dynamic") == 0) field->SetFlags(field->flags() | RichEdit::kReadOnly);
      if (std::strcmp(name, "input") == 0) field->SetFlags(field->flags() & ~RichEdit::kReadOnly);
      break;
    }
    case kTxHtmlText:
      TxSetBufferFrom(call, value, 1);
      break;
    case kTxVariable: {
      if (TxUnsetValue(value)) {
        // Null or undefined unbinds the field from its variable, without being converted to a
        // name.
        field->SetBaseVariableName(nullptr);
        break;
      }
      OwnedText text(call.malloc, nullptr);
      if (!call.ToText(value, &text)) return;
      field->SetBaseVariableName(text.Get());
      break;
    }
    case kTxHScroll:
      if (!call.ToInt(value, &number)) return;
      field->SetFlags(field->flags() | RichEdit::kScriptHScroll);
      field->SetHScroll(number);
      break;
    case kTxMaxChars:
      if (!TxUnsetValue(value) && !call.ToInt(value, &number)) return;
      // For undefined and null number is still 0, which removes the limit and reads back as null.
      field->SetMaxChars(number);
      break;
    case kTxRestrict:
      TxSetRestrict(call, value);
      break;
    case kTxCondenseWhite:
      field->text().condenseWhite = call.ops->ToBoolean(value);
      break;
    case kTxStyleSheet:
      field->SetStyleSheet(value);
      break;
    default:
      return;
  }
  // A setter whose own conversions passed may still have run script (a text bound to a
  // variable), so the field is asked once more.
  if (!call.Gone()) call.object->Modify();
}

// The range of getTextFormat and setTextFormat, after as many more arguments: none gives
// the whole text, one (i, i + 1), two (begin, end). False when the field went meanwhile.
bool TxRange(const TxCall& call, int32_t after, int32_t* from, int32_t* to) {
  // The caller presets from and to, and arguments that are not given leave them so. For
  // setTextFormat(3, format) argc is 2 and after is 1, so count is 1 and the range becomes 3 to 4.
  const int32_t count = call.info->argc - after;
  if (count >= 1 && !call.ToInt(call.info->argv[0], from)) return false;
  if (count >= 2 && !call.ToInt(call.info->argv[1], to)) return false;
  if (count == 1) *to = TxAfter(*from);
  return true;
}

// getTextFormat: no argument the whole text, one (i, i + 1), two (begin, end).
void TxGetTextFormat(const TxCall& call, bool newFormat) {
  NativeInfo* info = call.info;
  // The format object is placed in the result before the arguments are converted. A field that
  // goes away meanwhile therefore leaves that object in the result, not filled from the field.
  NativeTextFormat* data = NewTextFormatObject(info->context, info->Caller(), &info->result);
  if (!data) return;
  if (newFormat) return data->CopyDefaultFormat(call.field);
  int32_t from = 0;
  int32_t to = call.field->TextLength();
  if (!TxRange(call, 0, &from, &to)) return;
  // A reversed range answers undefined in place of the object already made. Equal ends are let
  // through.
  if (from > to) {
    info->result.SetUndefined(call.malloc);
    return;
  }
  data->CopyFromRange(call.field, from, to);
}

void TxSetTextFormat(const TxCall& call) {
  NativeInfo* info = call.info;
  // While a style sheet is set, script formats are refused; replaceText keeps the same rule.
  if (info->argc < 1 || call.field->HasStyleSheet()) return;
  // The format is the last argument, whatever number of range arguments stand before it.
  const NativeTextFormat* data = TextFormatData(info->argv[info->argc - 1]);
  if (!data) return;
  int32_t from = 0;
  int32_t to = call.field->TextLength();
  if (!TxRange(call, 1, &from, &to)) return;
  if (from > to) return;
  data->ApplyToRange(call.field, from, to);
}

void TxReplaceText(const TxCall& call) {
  NativeInfo* info = call.info;
  if (info->argc < 3 || call.field->HasStyleSheet()) return;
  int32_t from = 0;
  int32_t to = 0;
  OwnedText text(call.malloc, nullptr);
  if (!call.ToInt(info->argv[0], &from) || !call.ToInt(info->argv[1], &to)) return;
  // Checked before the third argument is converted, so a bad range does not run that conversion.
  // Equal ends pass and make the call an insertion.
  if (from < 0 || from > to) return;
  if (!call.ToText(info->argv[2], &text) || !text.Get()) return;
  // The selection is read after the last conversion, which might have moved it, and before the
  // text changes. The same two numbers are set again, without a shift for the difference in
  // length.
  const int32_t anchor = call.field->SelectionAnchor();
  const int32_t caret = call.field->Caret();
  call.field->ReplaceText(from, to, text.Get(), int32_t(std::strlen(text.Get())));
  call.field->SetSel(anchor, caret, true);
  call.field->UpdateToVariable();
  // Writing the variable may run a watch handler or setter that removes the field.
  if (!call.Gone()) call.object->Modify();
}

void TxRemove(const TxCall& call) {
  NativeContext* player = call.info->context;
  const int32_t limit = player->Scripts().CalcCorePlayerVersion() >= kTxLaterLimitPlayerVersion ? kTxRemovableLimit
                                                                                                : kTxOldRemovableLimit;
  SObject* object = call.object;
  // The removal goes by parent and depth, so an object without a parent cannot be removed this
  // way. Depths outside the range are ignored without an answer.
  if (object->depth < kTxFirstRemovableDepth || object->depth >= limit || !object->parent) return;
  player->DisplayObjects().RemoveObject(object->parent, object->depth);
}

// The empty edit-text character script-made fields share: no flags, no variable.
constexpr uint16_t kTxEmptyFieldId = 65529;
// Characters keep a pointer to this array and no copy, so it needs static storage that outlives
// each movie.
constexpr uint8_t kTxEmptyFieldRecord[] = {0, 0, 0};
// Script-made fields are dynamic text, and their movie's character comes from the root movie
// below this version.
constexpr int kTxOwnMovieFieldVersion = 7;
// Below this version of the clip's movie the field is still made, but createTextField leaves the
// result alone.
constexpr int kTxReturnsFieldVersion = 8;

// The character is made on first use and then found by its id, so the fields of one movie share
// it. If the id already belongs to a character of another kind, the answer is null and no field is
// made.
SCharacter* TxEmptyFieldCharacter(ScriptPlayer* movie) {
  SCharacter* character = movie->FindCharacter(kTxEmptyFieldId);
  if (character) return character->kind == kCharacterEditText ? character : nullptr;
  character = movie->CreateCharacter(kTxEmptyFieldId);
  if (!character) return nullptr;
  character->kind = kCharacterEditText;
  character->data = kTxEmptyFieldRecord;
  character->length = int32_t(sizeof(kTxEmptyFieldRecord));
  // Without outlines the field paints through the device text.
  movie->holdsDeviceText = 1;
  return character;
}

// Pixels to twips, 20 to the pixel: 12.5 becomes 250. Values too large for 32 bits are held at the
// limit.
int32_t TxTwips(ScriptOperations* ops, const ScriptAtom& value) {
  return SaturatingTruncate(ops->ToNumber(value, false) * 20.0);
}

// createTextField(name, depth, x, y, width, height) on a clip.
void TxCreateTextField(NativeInfo* info, ScriptOperations* ops) {
  ScriptThread* thread = info->thisValue.IsMovieClip() ? info->thisValue.GetMovieClip() : nullptr;
  SObject* clip = thread ? thread->rootObject : nullptr;
  NativeContext* player = info->context;
  if (info->argc < 6 || !clip || !thread->movie) return;
  // Every argument is converted before the clip is touched: a conversion may remove it.
  const ScriptObjectLife life(thread->GetScriptObject());
  OwnedText name(ops->Malloc(), ops->ToString(info->argv[0]));
  const int32_t x = TxTwips(ops, info->argv[2]);
  const int32_t y = TxTwips(ops, info->argv[3]);
  // Script depths are shifted by the base, which getDepth takes off again. The sum is done
  // unsigned because signed overflow would be undefined for extreme depths.
  const int32_t depth = int32_t(uint32_t(ops->ToInt(info->argv[1])) + uint32_t(DisplayList::kScriptDepthBase));
  const int32_t width = TxTwips(ops, info->argv[4]);
  const int32_t height = TxTwips(ops, info->argv[5]);
  // Asked after the last conversion and before thread is used again, since the clip may have gone
  // with the script that ran.
  if (life.Gone()) return;
  // The clip's movie decides by its own version, not the player's, whether the shared character
  // lives in it or in the root movie.
  ScriptPlayer* movie = thread->movie->version < kTxOwnMovieFieldVersion ? &player->RootMovie() : thread->movie;
  SCharacter* character = name.Get() ? TxEmptyFieldCharacter(movie) : nullptr;
  if (!character) return;
  PlaceInfo place;
  place.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix | PlaceInfo::kColorTransform | PlaceInfo::kName;
  place.character = character;
  MatrixIdentity(&place.mat);
  place.mat.tx = x;
  place.mat.ty = y;
  place.cxform.Clear();
  place.ratio = 0xFFFF;
  place.depth = depth;
  place.name = name.Get();
  place.version = movie->version;
  player->DisplayObjects().UseDeviceText();
  // Clears the depth first, so the new field takes the place of whatever stood there.
  player->DisplayObjects().RemoveObject(clip, place.depth);
  SObject* made = player->DisplayObjects().PlaceObject(clip, &place);
  if (!made || !made->text || !made->text->IsValid()) return;
  RichEdit* field = made->text;
  field->SetFlags(field->flags() | RichEdit::kReadOnly);
  // The bounds start at the field's own origin, because x and y are already in the matrix. A width
  // of 100 pixels gives a right edge of 2000.
  field->SetFieldBounds(SRECT{0, width, 0, height});
  made->Modify();
  if (thread->movie->version >= kTxReturnsFieldVersion && made->thread) {
    info->result.SetMovieClip(ops->Malloc(), made->thread->GetScriptObject());
  }
}

void TxMethod(const TxCall& call, uintptr_t index) {
  switch (index) {
    case kTxGetTextFormat:
      return TxGetTextFormat(call, false);
    case kTxSetTextFormat:
      return TxSetTextFormat(call);
    case kTxRemoveTextField:
      return TxRemove(call);
    case kTxGetNewTextFormat:
      return TxGetTextFormat(call, true);
    case kTxSetNewTextFormat: {
      // An argument that is no TextFormat is ignored. A valid one changes the default format and
      // not a range of the existing text.
      const NativeTextFormat* data = call.info->argc >= 1 ? TextFormatData(call.info->argv[0]) : nullptr;
      if (data) data->ApplyToDefaultFormat(call.field);
      return;
    }
    case kTxGetDepth:
      call.info->result.SetInt(call.malloc, call.object->depth - DisplayList::kScriptDepthBase);
      return;
    case kTxReplaceText:
      return TxReplaceText(call);
    default:
      return;
  }
}

}  // namespace

void TextFieldDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context ? info->context->Scripts().ScriptOps() : nullptr;
  if (!ops) return;
  const uintptr_t index = info->userData;
  // Served before the lookup, because TxFieldObject would refuse an object that has no kind yet.
  if (index == kTxConstructor) return TxConstruct(info, ops);
  // The platform supplies no device font names.
  if (index == kTxFontList) {
    info->result.NewArray(ops->Runtime());
    return;
  }
  // This one is called on a clip and not on a field, so it too has to come before the lookup.
  if (index == kTxCreateTextField) return TxCreateTextField(info, ops);
  SObject* object = TxFieldObject(info);
  if (!object) return;
  // Watches the timeline's script object for the rest of the call. The TxCall below points to it,
  // so it has to stay in this scope until the native returns.
  const ScriptObjectLife life(object->thread ? object->thread->GetScriptObject() : nullptr);
  TxCall call{info, ops, ops->Malloc(), object, object->text, &life};
  if (call.field->VariableName()) call.field->UpdateFromVariable();
  // Refreshing from the variable may already have run script that removed the field, so this is
  // asked before the first accessor or method uses it.
  if (call.Gone()) return;
  if (index <= kTxLastAccessor) {
    // The flag table is tried first, since TxGetter and TxSetter have no cases for those
    // properties.
    if (TxFlagGetter(call, index)) {
      // Getters have odd indexes and setters even ones, so only a write marks the object as
      // modified.
      if (index % 2 == 0) object->Modify();
      return;
    }
    if (index % 2 == 1) return TxGetter(call, index);
    // Taking one off turns the setter's index into its getter's, which is what the cases of
    // TxSetter are written in.
    return TxSetter(call, index - 1);
  }
  TxMethod(call, index);
}
