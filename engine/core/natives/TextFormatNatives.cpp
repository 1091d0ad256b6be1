// TextFormat objects keep their properties in NativeTextFormat data freed with the object.
// Accessors read null for a property that is not set; setting undefined or null unsets it.
#include "core/natives/TextFormatNatives.h"

#include "core/NativeContext.h"
#include "core/natives/NativeTextFormat.h"
#include "core/natives/TextExtent.h"
#include "foundation/Allocator.h"
#include "foundation/OwnedText.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstdio>
#include <cstring>

namespace {

// Gives script text format objects a native data block and serves their constructor, properties
// and extent method through one dispatch function. Each native function carries an index in its
// user data. Index 0 creates the block and installs the accessors on the object, and the other
// indices do nothing unless the block is already there. An accessor index is turned into a row of
// one property table, and the kind in that row steers the getter and setter code that the
// properties share. The constructor feeds its arguments through the same setter, so conversion
// rules live in one place.
constexpr uintptr_t kTfConstructor = 0;
constexpr uintptr_t kTfFirstAccessor = 1;
// The 17 names of the first list take two indices each from 1, so they fill 1 to 34 and this is
// the next free one. Adding a name to that list would run into it.
constexpr uintptr_t kTfGetTextExtent = 35;
constexpr uintptr_t kTfUseDefaultColorGetter = 36;
// A tab stop list longer than this is cut: one 32-bit stop per entry.
constexpr int32_t kTfMaxTabStops = 1024;

// Accessor names in index order, each a getter first + 2k and a setter first + 2k + 1.
constexpr char kTfAccessorNames[] =
    "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0leftMargin\0rightMargin\0indent\0leading\0"
    "blockIndent\0tabStops\0bullet\0display\0";
// Kept apart from the first list because its getter and setter sit at 36 and 37, after the index
// of getTextExtent, while one list needs an unbroken run of indices.
constexpr char kTfLateAccessorNames[] = "useDefaultColor\0";

// Selects the conversion in TfGet and TfSet. kMargin differs from kNumber only in that a setter
// may clamp it at 0.
enum class TfKind : uint8_t { kText, kNumber, kMargin, kFlag, kColor, kAlign, kTabs, kDisplay };

// One row of the table. At most one member pointer is filled in, and it must suit the kind, since
// TfGet and TfSet follow it without a null test. The color, align, tabs and display kinds leave
// all three null and reach their data by name.
struct TfProperty {
  uint32_t flag;
  TfKind kind;
  GlintString NativeTextFormat::*text;
  int32_t NativeTextFormat::*number;
  bool NativeTextFormat::*boolean;
};

// In the order of kTfAccessorNames, then useDefaultColor.
const TfProperty kTfProperties[] = {
    {NativeTextFormat::kFont, TfKind::kText, &NativeTextFormat::font, nullptr, nullptr},
    {NativeTextFormat::kSize, TfKind::kNumber, nullptr, &NativeTextFormat::size, nullptr},
    {NativeTextFormat::kColor, TfKind::kColor, nullptr, nullptr, nullptr},
    {NativeTextFormat::kUrl, TfKind::kText, &NativeTextFormat::url, nullptr, nullptr},
    {NativeTextFormat::kTarget, TfKind::kText, &NativeTextFormat::target, nullptr, nullptr},
    {NativeTextFormat::kBold, TfKind::kFlag, nullptr, nullptr, &NativeTextFormat::bold},
    {NativeTextFormat::kItalic, TfKind::kFlag, nullptr, nullptr, &NativeTextFormat::italic},
    {NativeTextFormat::kUnderline, TfKind::kFlag, nullptr, nullptr, &NativeTextFormat::underline},
    {NativeTextFormat::kAlign, TfKind::kAlign, nullptr, nullptr, nullptr},
    {NativeTextFormat::kLeftMargin, TfKind::kMargin, nullptr, &NativeTextFormat::leftMargin, nullptr},
    {NativeTextFormat::kRightMargin, TfKind::kMargin, nullptr, &NativeTextFormat::rightMargin, nullptr},
    {NativeTextFormat::kIndent, TfKind::kMargin, nullptr, &NativeTextFormat::indent, nullptr},
    {NativeTextFormat::kLeading, TfKind::kMargin, nullptr, &NativeTextFormat::leading, nullptr},
    {NativeTextFormat::kBlockIndent, TfKind::kMargin, nullptr, &NativeTextFormat::blockIndent, nullptr},
    {NativeTextFormat::kTabStops, TfKind::kTabs, nullptr, nullptr, nullptr},
    {NativeTextFormat::kBullet, TfKind::kFlag, nullptr, nullptr, &NativeTextFormat::bullet},
    {0, TfKind::kDisplay, nullptr, nullptr, nullptr},
    {NativeTextFormat::kUseDefaultColor, TfKind::kFlag, nullptr, nullptr, &NativeTextFormat::useDefaultColor},
};
// The last row, named directly because the usual arithmetic fails here: for the getter, 36 - 1 =
// 35 is odd, so it would be taken for a setter.
constexpr int kTfUseDefaultColorSlot = 17;
// The constructor's arguments in order, as slots of kTfProperties.
constexpr int kTfConstructorSlots[] = {0, 1, 2, 5, 6, 7, 3, 4, 8, 9, 10, 11, 12};

// Runs as the object's destroy function, and clears the user data before the delete so that the
// object never points at a freed block.
void TfDestroyProc(ScriptObject* object) {
  auto* data = reinterpret_cast<NativeTextFormat*>(object->Aux().userData);
  object->SetUserData(0);
  AllocatorDelete(data);
}

void TfSetText(NativeInfo* info, const char* text) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  info->result.SetString(ops->Malloc(), text, ops->CalcCorePlayerVersion(), ops->CodePage());
}

// Builds a new script array on each read, so changing the returned array does not change the
// format. If a stop cannot be made, the array keeps the stops pushed so far.
void TfGetTabs(NativeInfo* info, ScriptOperations* ops, const NativeTextFormat& data) {
  if (!info->result.NewArray(ops->Runtime())) return;
  ScriptObject* array = info->result.GetScriptObject();
  for (int32_t i = 0; i < data.tabStops.tabCount; ++i) {
    OwnedAtom stop(ops->Malloc());
    if (!stop->SetInt(ops->Malloc(), data.tabStops.tabs[i])) break;
    array->PushAndResetSrc(*stop, 0);
  }
}

// A value that is not an object leaves the current stops as they were. A negative length counts as
// 0, and a length of 5000 is cut to 1024.
void TfSetTabs(NativeInfo* info, ScriptOperations* ops, NativeTextFormat& data, const ScriptAtom& value) {
  ScriptObject* array = value.IsObject() ? value.GetScriptObject() : nullptr;
  if (!array) return;
  int32_t count = array->GetLength();
  if (count < 0) count = 0;
  if (count > kTfMaxTabStops) count = kTfMaxTabStops;
  // The extra entry keeps the request above zero bytes when the array is empty, so a null result
  // can only mean a failed allocation.
  auto* stops =
      static_cast<int32_t*>(AllocatorAlloc(info->context->MainAllocator(), sizeof(int32_t) * size_t(count + 1)));
  if (!stops) return;
  for (int32_t i = 0; i < count; ++i) {
    char name[16];
    // Elements are read as variables named "0", "1" and so on. The highest index is 1023, which
    // fits the buffer easily.
    std::snprintf(name, sizeof(name), "%d", int(i));
    OwnedAtom item(ops->Malloc());
    info->context->Names().GetVariable(array, name, &*item, 0, nullptr);
    stops[i] = ops->ToInt(*item);
  }
  data.SetTabs(stops, count);
  AllocatorFree(stops);
}

void TfGet(NativeInfo* info, ScriptOperations* ops, const NativeTextFormat& data, const TfProperty& property) {
  ChunkMalloc* malloc = ops->Malloc();
  // Display has no flag bit (its row holds 0), so it must be answered before the IsSet test. It
  // never reads as null, and a stored value out of range reads as "block".
  if (property.kind == TfKind::kDisplay) {
    static const char* const kDisplayNames[] = {"block", "inline", "none"};
    return TfSetText(info, kDisplayNames[data.display <= NativeTextFormat::kDisplayNone ? data.display : 0]);
  }
  if (!data.IsSet(property.flag)) {
    info->result.SetNull(malloc);
    return;
  }
  switch (property.kind) {
    case TfKind::kText:
      return TfSetText(info, (data.*property.text).CStr());
    case TfKind::kNumber:
    case TfKind::kMargin:
      info->result.SetInt(malloc, data.*property.number);
      return;
    case TfKind::kFlag:
      info->result.SetBoolean(malloc, data.*property.boolean);
      return;
    case TfKind::kColor:
      info->result.SetInt(malloc, int32_t(data.color & 0xFFFFFF));
      return;
    case TfKind::kAlign: {
      static const char* const kAlignNames[] = {"left", "right", "center"};
      // The bound guards the name array; a value of 3 or more leaves the result untouched.
      if (data.align < 3) TfSetText(info, kAlignNames[data.align]);
      return;
    }
    case TfKind::kTabs:
      return TfGetTabs(info, ops, data);
    default:
      return;
  }
}

// Accessors clamp margins, indents and leading at 0; the constructor does not.
void TfSet(NativeInfo* info, ScriptOperations* ops, NativeTextFormat& data, const TfProperty& property,
           const ScriptAtom& value, bool clamp) {
  // Handled before the null test, so undefined or null does not unset display. Any text other than
  // exactly "inline" or "none" selects block.
  if (property.kind == TfKind::kDisplay) {
    OwnedText text(ops->Malloc(), ops->ToString(value));
    const char* name = text.Get() ? text.Get() : "";
    data.display = std::strcmp(name, "inline") == 0 ? NativeTextFormat::kDisplayInline
                   : std::strcmp(name, "none") == 0 ? NativeTextFormat::kDisplayNone
                                                    : NativeTextFormat::kDisplayBlock;
    return;
  }
  // Must come before the conversions, or null would be stored as text or a number instead of
  // unsetting the property.
  if (value.IsUndefined() || value.IsNull()) {
    data.Unset(property.flag);
    return;
  }
  switch (property.kind) {
    case TfKind::kText: {
      OwnedText text(ops->Malloc(), ops->ToString(value));
      (data.*property.text).Set(text.Get() ? text.Get() : "");
      break;
    }
    case TfKind::kNumber:
      data.*property.number = ops->ToInt(value);
      break;
    case TfKind::kMargin: {
      const int32_t number = ops->ToInt(value);
      // With -5, an accessor call stores 0 and a constructor call stores -5.
      data.*property.number = clamp && number < 0 ? 0 : number;
      break;
    }
    case TfKind::kFlag:
      data.*property.boolean = ops->ToBoolean(value);
      break;
    case TfKind::kColor:
      // Keeps the low 24 bits, so -1 is stored as 0xFFFFFF.
      data.color = uint32_t(ops->ToInt(value)) & 0xFFFFFF;
      break;
    case TfKind::kAlign: {
      OwnedText text(ops->Malloc(), ops->ToString(value));
      // Returns instead of breaking, so the shared Set at the end is skipped and SetAlign alone
      // decides what an unknown name does.
      if (text.Get()) data.SetAlign(text.Get());
      return;
    }
    case TfKind::kTabs:
      return TfSetTabs(info, ops, data, value);
    default:
      return;
  }
  // Reached by the text, number, margin, flag and color kinds once their value is stored. Without
  // the flag TfGet would go on answering null.
  data.Set(property.flag);
}

// Puts a function object on the instance itself, with the index that TextFormatDispatchProc
// recognizes. If a step fails the format simply lacks the method and construction goes on.
void TfAddTextExtentMethod(ScriptOperations* ops, ScriptObject* self) {
  OwnedAtom extent(ops->Malloc());
  if (!extent->NewObject(ops->Runtime(), false)) return;
  ScriptObject* method = extent->GetScriptObject();
  if (!method->SetNativeFunc(&TextFormatDispatchProc) || !method->SetUserData(kTfGetTextExtent)) return;
  self->SetSlotThenResetSrc("getTextExtent", *extent, false, kSlotDontEnum);
}

// Requires an object with native kind 0, so running the constructor twice on one object cannot
// replace a block it already owns.
void TfConstruct(NativeInfo* info, ScriptOperations* ops) {
  ScriptObject* self = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  if (!self || self->NativeKind() != 0) return;
  NativeTextFormat* data =
      AllocatorNew<NativeTextFormat>(info->context->MainAllocator(), info->context->MainAllocator());
  if (!data) return;
  // The block belongs to the object only once both calls succeed. Until then it has to be deleted
  // here, with the user data cleared first.
  if (!self->SetUserData(reinterpret_cast<uintptr_t>(data)) || !self->SetDestroyFunc(&TfDestroyProc)) {
    self->SetUserData(0);
    AllocatorDelete(data);
    return;
  }
  // Set only after the block is attached, because TextFormatData relies on this kind when it casts
  // the user data.
  self->SetNativeKind(kNativeKindTextFormat);
  self->SetupNativeProperties(kTfAccessorNames, &TextFormatDispatchProc, kTfFirstAccessor, false);
  self->SetupNativeProperties(kTfLateAccessorNames, &TextFormatDispatchProc, kTfUseDefaultColorGetter, true);
  TfAddTextExtentMethod(ops, self);
  // 13 is the length of kTfConstructorSlots; further arguments are ignored. The order differs from
  // the table: argument 3 goes to slot 5, bold, and argument 6 to slot 3, url.
  const int count = info->argc < 13 ? info->argc : 13;
  for (int i = 0; i < count; ++i) {
    const ScriptAtom& value = info->argv[i];
    if (value.IsUndefined() || value.IsNull()) continue;
    TfSet(info, ops, *data, kTfProperties[kTfConstructorSlots[i]], value, false);
  }
}

}  // namespace

// The kind test must precede the cast, since other native objects keep different data in the same
// field.
NativeTextFormat* TextFormatData(const ScriptAtom& value) {
  ScriptObject* object = value.IsObject() ? value.GetScriptObject() : nullptr;
  if (!object || object->NativeKind() != kNativeKindTextFormat) return nullptr;
  return reinterpret_cast<NativeTextFormat*>(object->Aux().userData);
}

NativeTextFormat* NewTextFormatObject(NativeContext* player, ScriptThread* thread, ScriptAtom* out) {
  ScriptRuntime* runtime = player ? player->Scripts().ScriptState() : nullptr;
  if (!runtime) return nullptr;
  (void)thread;
  // The global class, loaded from the library movie when content has not named it yet.
  ScriptObject* global = player->Scripts().GetGlobalObject();
  ScriptVariable* slot = global ? global->FindVariable("TextFormat") : nullptr;
  if (!slot && global) slot = player->Scripts().GetVariableFromNativeLibrary(global, "TextFormat");
  if (!slot || !slot->value.IsObject()) return nullptr;
  // Content can put its own object under this global name, so the result is checked through
  // TextFormatData rather than assumed to carry a block.
  player->Scripts().ConstructNow(slot->value.GetScriptObject(), nullptr, 0, out);
  return TextFormatData(*out);
}

void TextFormatDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  const uintptr_t index = info->userData;
  // Comes before the data lookup, because an object under construction has no block yet.
  if (index == kTfConstructor) return TfConstruct(info, ops);
  NativeTextFormat* data = TextFormatData(info->thisValue);
  if (!data) return;
  if (index == kTfGetTextExtent) return GetTextExtent(info, *data);
  int slot = 0;
  bool getter = true;
  if (index >= kTfUseDefaultColorGetter && index <= kTfUseDefaultColorGetter + 1) {
    slot = kTfUseDefaultColorSlot;
    getter = index == kTfUseDefaultColorGetter;
  } else if (index >= kTfFirstAccessor && index < kTfGetTextExtent) {
    // Index 6 gives 5 / 2 = 2 with remainder 1, the setter of slot 2, color; index 5 gives the
    // same slot with remainder 0, its getter.
    slot = int((index - kTfFirstAccessor) / 2);
    getter = (index - kTfFirstAccessor) % 2 == 0;
  } else {
    return;
  }
  if (getter) return TfGet(info, ops, *data, kTfProperties[slot]);
  // A setter called without arguments changes nothing, which differs from passing undefined.
  if (info->argc >= 1) TfSet(info, ops, *data, kTfProperties[slot], info->argv[0], true);
}
