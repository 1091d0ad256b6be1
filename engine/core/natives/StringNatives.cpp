// The String class. Texts are GlintString16 bodies of the running code's version, so indexes
// and lengths count characters of UTF-16 text or of 8-bit code-page text. A failed
// allocation leaves the result undefined, except in the constructor, which then leaves the
// new object without text.
#include "core/natives/StringNatives.h"

#include "core/NativeContext.h"
#include "core/ScriptThread.h"
#include "core/natives/NativeMethods.h"
#include "core/natives/NativeObjectHelpers.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString16.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <climits>
#include <cmath>
#include <new>

namespace {

// These values arrive in the native's userData. DispatchProc turns away anything above
// kStringFromCharCode before it converts the receiver, so a method numbered higher would do
// nothing.
enum StringMethod : uint8_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_STRING) };

// What every String method needs for one call.
struct StringCall {
  NativeInfo* info;
  ScriptOperations* ops;
  ChunkMalloc* malloc;
  int version;

  // An argument passed as undefined counts as missing here, while IntArgument falls back only when
  // the argument is absent and converts an explicit undefined with ToInt.
  bool Given(int i) const { return info->argc > i && !info->argv[i].IsUndefined(); }
  int IntArgument(int i, int fallback) const { return info->argc > i ? ops->ToInt(info->argv[i]) : fallback; }
  void SetResult(const GlintString16& text) const { info->result.SetString(malloc, text); }
  // A number that cannot be boxed leaves the result undefined rather than 0.
  void SetNumber(double value) const {
    if (!info->result.SetNumber(malloc, value)) info->result.Reset(malloc);
  }
  void SetEmptyText() const { info->result.SetString(malloc, "", version, ops->CodePage()); }
};

// The units of a text, converted from 8-bit text when needed; false when the conversion
// is refused memory.
struct TextUnits {
  // Borrowed from the text that was read and not freed here, so that text has to outlive this
  // view.
  const uint16_t* units = nullptr;
  int count = 0;

  bool Read(const GlintString16& text) {
    StringRep16* body = text.Body();
    if (!body) return false;
    // An empty text is a success with null units and a count of 0; only a missing body or a
    // refused conversion reads as failure.
    if (body->IsEmpty()) return true;
    units = body->String();
    count = units ? body->UnitCount() : 0;
    return units != nullptr;
  }
  // Compares unit by unit. With 5 units and a search of 2, the last position that can match is 3.
  // An empty search matches at every position from 0 to count without touching its null units, and
  // a search longer than the text matches nowhere.
  bool MatchesAt(int at, const TextUnits& search) const {
    if (at < 0 || at > count - search.count) return false;
    for (int i = 0; i < search.count; ++i) {
      if (units[at + i] != search.units[i]) return false;
    }
    return true;
  }
};

// start + count, kept within the int range.
int SubstrEnd(int start, int count) {
  // Summed in 64 bits because a script may pass any count: start 5 with count 2147483647 would
  // overflow an int, and gives INT_MAX instead.
  const int64_t end = int64_t(start) + count;
  if (end > INT_MAX) return INT_MAX;
  if (end < INT_MIN) return INT_MIN;
  return int(end);
}

// Whether made holds count units: the string factories give an empty or shorter text
// when refused memory, which the natives report as a failure.
bool HoldsUnits(const GlintString16& made, int count) {
  TextUnits units;
  return units.Read(made) && units.count == count;
}

// The text [start, end) of text, start and end within it.
void SetSubString(const StringCall& call, const GlintString16& text, int start, int end) {
  GlintString16 part(text.Body(), start, end - start);
  if (HoldsUnits(part, end > start ? end - start : 0)) call.SetResult(part);
}

// The native kind is tested first because userData can be read as a text pointer only under that
// kind. The result can still be null for a String object, since DeleteObjectText clears userData
// but leaves the kind in place.
GlintString16* StringObjectText(ScriptObject* object) {
  if (object->NativeKind() != ScriptOperations::kNativeKindString) return nullptr;
  return reinterpret_cast<GlintString16*>(object->Aux().userData);
}

// The text of a String object lives in the main allocator of the object's runtime.
Allocator* ObjectTextAllocator(ScriptObject* object) {
  ScriptRuntime* runtime = object->Player();
  return runtime ? runtime->MainAllocator() : nullptr;
}

// The object lets go of the pointer before the text is destroyed, so it does not keep one to freed
// memory. The destructor is called by hand because AttachText builds the text with placement new
// in a block from this same allocator.
void DeleteObjectText(ScriptObject* object, GlintString16* text) {
  Allocator* allocator = ObjectTextAllocator(object);
  object->SetUserData(0);
  text->~GlintString16();
  if (allocator) allocator->Free(text);
}

// Gives the object its own text, replacing one it already has. A null body becomes an empty text
// in the running version's encoding. The old text goes first, so a refused allocation leaves the
// object with none.
void AttachText(const StringCall& call, ScriptObject* object, StringRep16* body) {
  if (GlintString16* old = StringObjectText(object)) DeleteObjectText(object, old);
  Allocator* allocator = ObjectTextAllocator(object);
  void* block = allocator ? allocator->Alloc(sizeof(GlintString16)) : nullptr;
  if (!block) return;
  GlintString16* text = body ? new (block) GlintString16(body)
                             : new (block) GlintString16(call.malloc, "", call.version, call.ops->CodePage());
  // The text is useful only if it has a body, the object points to it and the destroy function
  // will release it; if one of these fails, it is taken back at once.
  if (!text->Body() || !object->SetUserData(reinterpret_cast<uintptr_t>(text)) ||
      !object->SetDestroyFunc(&StringDestroyFunc)) {
    DeleteObjectText(object, text);
    return;
  }
  // Set last, after the pointer and the destroy function are in place, because StringObjectText
  // relies on the kind to interpret userData.
  object->SetNativeKind(ScriptOperations::kNativeKindString);
  OwnedAtom length(call.malloc);
  length->SetInt(call.malloc, text->Length());
  // The length is a slot filled in once, when the text is attached; the methods below count the
  // units of the text itself and do not read it.
  object->SetSlot("length", *length, false, kSlotDontEnum | kSlotDontDelete);
}

// Called as a plain function it returns a primitive text, and with no argument the empty one; an
// argument that yields no body leaves the result undefined. Called with new it attaches the text
// to the object under construction.
void ConstructString(const StringCall& call) {
  NativeInfo* info = call.info;
  bool madeNew = false;
  StringRep16* body = info->argc > 0 ? call.ops->ToStringRep16(info->argv[0], &madeNew) : nullptr;
  if (!info->isConstruct) {
    if (body) {
      info->result.SetStringRep16(call.malloc, body);
    } else if (info->argc == 0) {
      call.SetEmptyText();
    }
  } else if (info->thisValue.IsObject()) {
    AttachText(call, info->thisValue.GetScriptObject(), body);
  }
  // The conversion reports through madeNew whether it created a body that this function must
  // release. That has to wait until the result or the object has been given the text.
  if (madeNew) body->Release();
}

void CharAt(const StringCall& call, const GlintString16& text) {
  const int i = call.IntArgument(0, 0);
  TextUnits units;
  if (!units.Read(text)) return;
  // For "abc", index 2 gives "c", while 3 or -1 gives the empty text rather than undefined.
  if (i < 0 || i >= units.count) {
    call.SetEmptyText();
    return;
  }
  SetSubString(call, text, i, i + 1);
}

void CharCodeAt(const StringCall& call, const GlintString16& text) {
  const int i = call.IntArgument(0, 0);
  TextUnits units;
  if (!units.Read(text)) return;
  if (i >= 0 && i < units.count) {
    call.SetNumber(units.units[i]);
  } else {
    // An index outside the text gives NaN, except that an index at or past the end of a multi-byte
    // text gives 0. A negative index gives NaN for both kinds.
    call.SetNumber(i >= 0 && text.IsMultiByte() ? 0 : std::nan(""));
  }
}

// Joins one argument at a time and checks each step: "ab" with "c" and "de" must hold 3 units,
// then 5. A failure on the way leaves the result undefined instead of returning a partly joined
// text.
void ConcatTexts(const StringCall& call, const GlintString16& text) {
  GlintString16 joined(text.Body());
  for (int i = 0; i < call.info->argc; ++i) {
    GlintString16 piece(call.malloc);
    call.ops->ToGlintString16(call.info->argv[i], &piece);
    if (!piece.Body()) return;
    TextUnits before;
    TextUnits added;
    if (!before.Read(joined) || !added.Read(piece)) return;
    GlintString16 longer(joined.Body(), piece.Body());
    if (!HoldsUnits(longer, before.count + added.count)) return;
    joined = longer;
  }
  call.SetResult(joined);
}

// Serves indexOf and lastIndexOf, which differ in the default start and the direction of the walk.
// In "abcabc" the last place "bc" fits is 4: a forward search from 2 finds 4, a backward search
// from 3 finds 1.
void FindText(const StringCall& call, const GlintString16& text, bool last) {
  if (call.info->argc < 1) return;
  GlintString16 search(call.malloc);
  call.ops->ToGlintString16(call.info->argv[0], &search);
  TextUnits haystack;
  TextUnits needle;
  if (!haystack.Read(text) || !needle.Read(search)) return;
  // Negative when the search text is longer than the text; neither loop then runs and the answer
  // is -1.
  const int lastStart = haystack.count - needle.count;
  int n = last ? lastStart : 0;
  if (call.Given(1)) n = call.ops->ToInt(call.info->argv[1]);
  int found = -1;
  if (last) {
    // A start beyond the last fitting place is pulled back to it, but a negative start is not
    // raised to 0, so it finds nothing. The forward search below does raise it to 0.
    for (n = n < lastStart ? n : lastStart; n >= 0 && found < 0; --n) {
      if (haystack.MatchesAt(n, needle)) found = n;
    }
  } else {
    for (n = n > 0 ? n : 0; n <= lastStart && found < 0; ++n) {
      if (haystack.MatchesAt(n, needle)) found = n;
    }
  }
  call.SetNumber(found);
}

// Both methods read their arguments alike, a missing or undefined end meaning the end of the text;
// only the clamping helper differs. It has to bring both indexes within the text, as SetSubString
// requires.
void Slice(const StringCall& call, const GlintString16& text, bool substringRules) {
  if (call.info->argc < 1) return;
  TextUnits units;
  if (!units.Read(text)) return;
  int start = call.ops->ToInt(call.info->argv[0]);
  int end = call.Given(1) ? call.ops->ToInt(call.info->argv[1]) : units.count;
  if (substringRules) {
    NativeObjectHelpers::ClampB(&start, &end, units.count);
  } else {
    NativeObjectHelpers::ClampA(&start, &end, units.count);
  }
  SetSubString(call, text, start, end);
}

void Substr(const StringCall& call, const GlintString16& text) {
  if (call.info->argc < 1) return;
  TextUnits units;
  if (!units.Read(text)) return;
  int start = call.ops->ToInt(call.info->argv[0]);
  const int count = call.Given(1) ? call.ops->ToInt(call.info->argv[1]) : units.count;
  // A negative start counts back from the end and stops at 0: in a text of 5 units, -2 becomes 3
  // and -9 becomes 0.
  if (start < 0) start = units.count + start > 0 ? units.count + start : 0;
  // Without a count the full length is added, so start 3 in 5 units gives an end of 8, which is
  // left to ClampA to cut back.
  int end = SubstrEnd(start, count);
  NativeObjectHelpers::ClampA(&start, &end, units.count);
  SetSubString(call, text, start, end);
}

// Appends the text [start, end) to the array; false when refused memory.
bool AppendPart(const StringCall& call, ScriptObject* array, const GlintString16& text, int start, int end) {
  GlintString16 part(text.Body(), start, end - start);
  // A refused push leaves the element with us, to release.
  OwnedAtom element(call.malloc);
  if (!HoldsUnits(part, end - start) || !element->SetString(call.malloc, part)) return false;
  return array->PushAndResetSrc(*element, 0);
}

// The limit has meaning only while limited is set, so a limit of 0 differs from none given.
struct SplitRules {
  bool modern;
  bool limited;
  int limit;
};

// Scans with p while last marks where the current piece began. "a,b" yields [0,1) at the comma,
// moves both to 2, then yields [2,3) at the end. The loop includes p == count so that the final
// piece is written, which is an empty one when the text ends in a separator.
bool SplitWalk(const StringCall& call, ScriptObject* array, const GlintString16& text, const TextUnits& units,
               const TextUnits& separator, const SplitRules& rules) {
  const int k = separator.count;
  int last = 0;
  for (int p = 0; p <= units.count;) {
    // Tested before each step, so a limit of 0 leaves the array empty and a limit of 2 on "a,b,c"
    // gives "a" and "b", with the rest dropped.
    if (rules.limited && array->GetLength() >= rules.limit) return true;
    // An empty separator puts each unit in a piece of its own; the pass at the end of the text
    // adds nothing. Handling it here also keeps the step below at 1 or more, without which the
    // scan would not advance.
    if (k == 0) {
      if (p < units.count && !AppendPart(call, array, text, p, p + 1)) return false;
      ++p;
      continue;
    }
    const bool atEnd = p == units.count;
    // Under the older rules only a separator of exactly one unit can match. A longer one matches
    // nowhere, and the whole text comes out as one piece.
    const bool matches =
        rules.modern ? units.MatchesAt(p, separator) : (k == 1 && !atEnd && units.units[p] == separator.units[0]);
    if (!atEnd && !matches) {
      ++p;
      continue;
    }
    if (!AppendPart(call, array, text, last, p)) return false;
    const int step = rules.modern ? k : 1;
    last = p + step;
    p += step;
  }
  return true;
}

// An empty text split by an empty separator gives an empty array; with another separator, or none,
// it gives an array holding one empty text.
bool ModernSplitOfEmptyText(const StringCall& call, ScriptObject* array, const GlintString16& text, bool separatorGiven,
                            const TextUnits& separator) {
  if (separatorGiven && separator.count == 0) return true;
  return AppendPart(call, array, text, 0, 0);
}

// Fills the array under the rules of the running version and returns false on failure. Version 6
// and later, or a call without a calling movie, use the modern rules: "a,b" split without a
// separator stays whole, whereas the older rules assume a comma and give two pieces.
bool SplitText(const StringCall& call, ScriptObject* array, const GlintString16& text) {
  NativeInfo* info = call.info;
  ScriptThread* thread = info->Caller();
  SplitRules rules{call.version >= 6 || !thread || !thread->movie, false, 0};
  TextUnits units;
  if (!units.Read(text)) return false;
  const bool separatorGiven = call.Given(0);
  GlintString16 separatorText(call.malloc);
  if (separatorGiven) {
    call.ops->ToGlintString16(info->argv[0], &separatorText);
  } else if (!rules.modern) {
    separatorText = GlintString16(call.malloc, ",", call.version, call.ops->CodePage());
  }
  TextUnits separator;
  if (!separator.Read(separatorText)) return false;
  // These three cases are settled before the limit argument is read, so a limit has no effect on
  // them.
  if (rules.modern && units.count == 0) return ModernSplitOfEmptyText(call, array, text, separatorGiven, separator);
  if (rules.modern && !separatorGiven) return AppendPart(call, array, text, 0, units.count);
  if (!rules.modern && separator.count == 0) return AppendPart(call, array, text, 0, units.count);
  if (call.Given(1)) {
    rules.limited = true;
    rules.limit = call.ops->ToInt(info->argv[1]);
  }
  return SplitWalk(call, array, text, units, separator, rules);
}

// The array is built directly in the result, so a failure midway has to reset it or the script
// would receive only some of the pieces.
void SplitIntoArray(const StringCall& call, const GlintString16& text) {
  NativeInfo* info = call.info;
  if (!info->result.NewArray(call.ops->Runtime())) return;
  if (!SplitText(call, info->result.GetScriptObject(), text)) info->result.Reset(call.malloc);
}

void FromCharCode(const StringCall& call) {
  NativeInfo* info = call.info;
  Allocator* allocator = call.malloc;
  const size_t count = size_t(info->argc);
  if (call.version >= 6) {
    auto* units = static_cast<uint16_t*>(AllocatorAlloc(allocator, (count + 1) * sizeof(uint16_t)));
    if (!units) return;
    // Codes keep their low 16 bits, so 65601 becomes 65, the letter A.
    for (size_t i = 0; i < count; ++i) units[i] = uint16_t(call.ops->ToInt(info->argv[i]));
    units[count] = 0;
    GlintString16 text(allocator, units, call.version, call.ops->CodePage());
    // A code of 0 ends the text.
    int length = 0;
    while (units[length]) ++length;
    allocator->Free(units);
    if (HoldsUnits(text, length)) call.SetResult(text);
    return;
  }
  // Room for two bytes per code and the terminator.
  auto* bytes = static_cast<char*>(AllocatorAlloc(allocator, count * 2 + 1));
  if (!bytes) return;
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    const auto code = uint16_t(call.ops->ToInt(info->argv[i]));
    // A code of 256 or more is written as two bytes, high byte first: 0x8140 becomes 0x81, 0x40.
    if (code >= 256) bytes[n++] = char(code >> 8);
    bytes[n++] = char(code & 0xFF);
  }
  bytes[n] = 0;
  info->result.SetString(call.malloc, bytes, call.version, call.ops->CodePage());
  allocator->Free(bytes);
}

void CaseMapped(const StringCall& call, const GlintString16& text, bool upper) {
  TextUnits source;
  if (!source.Read(text)) return;
  GlintString16 mapped(text);
  // The copy is checked before it is mapped, so one that was refused memory leaves the result
  // undefined.
  if (!HoldsUnits(mapped, source.count)) return;
  if (upper) {
    mapped.ToUpper();
  } else {
    mapped.ToLower();
  }
  call.SetResult(mapped);
}

// Runs the methods that work on the receiver's text. The constructor and fromCharCode are handled
// before this point, and a value without a case leaves the result undefined.
void TextMethod(const StringCall& call, const GlintString16& text) {
  switch (call.info->userData) {
    case kStringValueOf:
    case kStringToString:
      call.SetResult(text);
      return;
    case kStringToUpperCase:
      CaseMapped(call, text, true);
      return;
    case kStringToLowerCase:
      CaseMapped(call, text, false);
      return;
    case kStringCharAt:
      CharAt(call, text);
      return;
    case kStringCharCodeAt:
      CharCodeAt(call, text);
      return;
    case kStringConcat:
      ConcatTexts(call, text);
      return;
    case kStringIndexOf:
      FindText(call, text, false);
      return;
    case kStringLastIndexOf:
      FindText(call, text, true);
      return;
    case kStringSlice:
      Slice(call, text, false);
      return;
    case kStringSubstring:
      Slice(call, text, true);
      return;
    case kStringSplit:
      SplitIntoArray(call, text);
      return;
    case kStringSubstr:
      Substr(call, text);
      return;
    default:
      return;
  }
}

}  // namespace

// AttachText installs this on the object. It does nothing for an object whose text was already
// deleted, because userData is then 0.
void StringDestroyFunc(ScriptObject* object) {
  if (GlintString16* text = StringObjectText(object)) DeleteObjectText(object, text);
}

// The constructor and fromCharCode come first because they need no receiver text. For the others
// the receiver is converted to text, so they also work on values that are not String objects.
void NativeStringObject::DispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops || !ops->Runtime()) return;
  const StringCall call{info, ops, ops->Malloc(), info->context->Scripts().CalcCorePlayerVersion()};
  const uintptr_t method = info->userData;
  if (method == kStringConstructor) {
    ConstructString(call);
    return;
  }
  if (method == kStringFromCharCode) {
    FromCharCode(call);
    return;
  }
  if (method > kStringFromCharCode) return;
  // toString is the exception: on an object that is not a String object it leaves the result
  // undefined instead of converting it.
  if (method == kStringToString && info->thisValue.IsObject() &&
      info->thisValue.GetScriptObject()->NativeKind() != ScriptOperations::kNativeKindString) {
    return;
  }
  // This local text stays alive for the whole method call, which the unit views taken from it
  // depend on.
  GlintString16 text(call.malloc);
  ops->ToGlintString16(info->thisValue, &text);
  if (!text.Body()) return;
  TextMethod(call, text);
}
