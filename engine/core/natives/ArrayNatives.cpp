// The Array class's constructor and prototype methods. Methods that move or copy elements
// walk the elements an array holds, so a sparse array of the largest length costs what it
// holds; join bounds its text before it builds it.
#include "core/natives/ArrayNatives.h"

#include "core/NativeContext.h"
#include "core/natives/ArrayElements.h"
#include "core/natives/ArraySortHelper.h"
#include "core/natives/NativeMethods.h"
#include "core/natives/NativeObjectHelpers.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "net/shared/SharedObject.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cstdint>
#include <cstring>

namespace {

enum ArrayMethod : uint8_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_ARRAY) };

// The longest text join builds; past it the text can no longer grow.
constexpr int64_t kMaxJoinedLength = INT32_MAX - 1024;
// Texts from this length on are made only where the heap has room for them.
constexpr int64_t kQuietJoinAbove = int64_t(1) << 20;

struct ArrayCall {
  NativeInfo* info;
  ScriptOperations* ops;
  ChunkMalloc* malloc;
  ScriptObject* self;

  int32_t Argc() const { return info->argc; }
  const ScriptAtom& Arg(int32_t i) const { return info->argv[i]; }
  bool HasDefinedArg(int32_t i) const { return info->argc > i && !info->argv[i].IsUndefined(); }
  ScriptRuntime* Runtime() const { return ops->Runtime(); }
  // A negative length (new Array(-1) keeps one) holds no elements.
  int32_t Length() const {
    const int32_t length = self->GetLength();
    return length > 0 ? length : 0;
  }
};

bool BelongsToSharedObject(ScriptObject* object) {
  return object->NativeKind() == kNativeKindSharedObject || object->Aux().soParentList != nullptr;
}

void MarkOwnerDirty(ScriptObject* object) {
  if (BelongsToSharedObject(object)) SharedObject::MarkParentDirty(object);
}

void MarkElementDirty(ScriptObject* object, int32_t index) {
  if (!BelongsToSharedObject(object)) return;
  ScriptVariableName name;
  if (name.Set(index, object->Player())) SharedObject::MarkDirty(object, name.Text());
}

void ConstructArray(NativeInfo* info, ScriptOperations* ops) {
  ScriptObject* array = nullptr;
  if (info->isConstruct) {
    array = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  } else if (info->result.NewArray(ops->Runtime())) {
    array = info->result.GetScriptObject();
  }
  if (!array) return;
  array->SetNativeKind(kNativeKindArray);
  if (info->argc == 1 && info->argv[0].IsNumeric()) {
    array->SetLength(ops->ToInt(info->argv[0]), true);
    return;
  }
  array->SetLength(0, true);
  for (int32_t i = 0; i < info->argc; ++i) array->Push(info->argv[i], 0, false);
}

void PushItems(ArrayCall& call) {
  MarkOwnerDirty(call.self);
  for (int32_t i = 0; i < call.Argc(); ++i) {
    const int32_t index = call.self->GetLength();
    call.self->Push(call.info->argv[i], 0, false);
    MarkElementDirty(call.self, index);
  }
  call.info->result.SetInt(call.malloc, call.self->GetLength());
}

void ConcatItems(ArrayCall& call) {
  ScriptAtom& result = call.info->result;
  if (!result.NewArray(call.Runtime())) return;
  ScriptObject* made = result.GetScriptObject();
  int64_t at = call.Length();
  if (!CopyElements(call.self, 0, int32_t(at), made, 0)) return;
  for (int32_t i = 0; i < call.Argc() && at < INT32_MAX; ++i) {
    ScriptObject* source = call.Arg(i).IsObject() ? call.Arg(i).GetScriptObject() : nullptr;
    if (source && source->NativeKind() == kNativeKindArray) {
      const int32_t length = source->GetLength();
      if (!CopyElements(source, 0, length, made, at)) return;
      at += length > 0 ? length : 0;
      continue;
    }
    made->SetAt(int32_t(at++), call.info->argv[i], false);
  }
}

void ShiftFirst(ArrayCall& call) {
  MarkOwnerDirty(call.self);
  call.self->GetAt(0, &call.info->result);
  call.self->Shift(-1);
}

void UnshiftItems(ArrayCall& call) {
  MarkOwnerDirty(call.self);
  if (call.Argc() > 0) {
    call.self->Shift(call.Argc());
    for (int32_t j = 0; j < call.Argc(); ++j) {
      call.self->SetAt(j, call.info->argv[j], false);
      MarkElementDirty(call.self, j);
    }
  }
  call.info->result.SetInt(call.malloc, call.self->GetLength());
}

void SliceElements(ArrayCall& call) {
  const int32_t length = call.Length();
  int32_t start = call.HasDefinedArg(0) ? call.ops->ToInt(call.Arg(0)) : 0;
  int32_t end = call.HasDefinedArg(1) ? call.ops->ToInt(call.Arg(1)) : length;
  NativeObjectHelpers::ClampA(&start, &end, length);
  if (!call.info->result.NewArray(call.Runtime())) return;
  CopyElements(call.self, start, end, call.info->result.GetScriptObject(), 0);
}

// The texts of an array's elements: those it holds, one text for all its holes.
class ElementTexts {
 public:
  ElementTexts(ArrayCall& call, const ExistingElements& elements, int32_t length) : call_(call) {
    texts_ = static_cast<char**>(
        AllocatorAlloc(call.Runtime()->MainAllocator(), sizeof(char*) * size_t(elements.Count() + 1)));
    if (!texts_) return;
    for (; count_ < elements.Count(); ++count_) {
      OwnedAtom value(call.malloc);
      call.self->GetAt(elements.At(count_), &*value);
      texts_[count_] = call.ops->ToString(*value);
      total_ += Length(texts_[count_]);
    }
    if (elements.Count() < length) {
      const ScriptAtom hole;
      holeText_ = call.ops->ToString(hole);
      total_ += int64_t(length - elements.Count()) * Length(holeText_);
    }
    ok_ = true;
  }
  ~ElementTexts() {
    for (int32_t k = 0; k < count_; ++k) GlintString::StrFree(call_.malloc, texts_[k]);
    GlintString::StrFree(call_.malloc, holeText_);
    AllocatorFree(texts_);
  }
  static int64_t Length(const char* text) { return text ? int64_t(std::strlen(text)) : 0; }
  bool Ok() const { return ok_; }
  int64_t Total() const { return total_; }
  const char* Text(int32_t k) const { return texts_[k] ? texts_[k] : ""; }
  const char* HoleText() const { return holeText_ ? holeText_ : ""; }

 private:
  ArrayCall& call_;
  char** texts_ = nullptr;
  int32_t count_ = 0;
  char* holeText_ = nullptr;
  int64_t total_ = 0;
  bool ok_ = false;

  ElementTexts(const ElementTexts&) = delete;
  ElementTexts& operator=(const ElementTexts&) = delete;
};

// Appends count copies of text (nothing to do for an empty text, whatever the count).
void AppendTextRepeatedly(GlintString* out, const char* text, int64_t count) {
  if (!*text) return;
  for (int64_t i = 0; i < count; ++i) out->AppendString(text);
}

// Whether the joined text and the string made of it can have their memory: a sparse array's
// huge length makes a text far larger than what the array holds. Both blocks are asked for
// quietly (a refusal ends the join, not the player) and given back at once, so the heap keeps
// the room for the text and its string, which are made next.
bool RoomForJoinedText(Allocator* allocator, int64_t length) {
  if (!allocator) return false;
  // Texts of ordinary arrays are asked for the ordinary way.
  if (length < kQuietJoinAbove) return true;
  // The text with its growth step, and the string body's UTF-16 units (which a 32-bit word
  // cannot count for the longest texts).
  if (size_t(length) > (SIZE_MAX - 64) / 2) return false;
  const size_t textBytes = size_t(length) + 512;
  const size_t unitBytes = size_t(length) * 2 + 64;
  void* text = allocator->AllocQuietly(textBytes);
  void* units = text ? allocator->AllocQuietly(unitBytes) : nullptr;
  AllocatorFree(units);
  AllocatorFree(text);
  return units != nullptr;
}

// The texts are all made first (in element order: a toString method may run for each), the
// whole length is known before the text is built, and a text that cannot be had leaves the
// result undefined.
void JoinElements(ArrayCall& call, bool ownSeparator) {
  Allocator* allocator = call.Runtime()->MainAllocator();
  GlintString separator(allocator, 0, 16);
  if (ownSeparator && call.Argc() > 0) {
    call.ops->ToGlintString(call.Arg(0), &separator);
  } else {
    separator.Set(",");
  }
  const int32_t length = call.Length();
  ExistingElements elements(call.self, 0, length);
  if (!elements.Ok()) return;
  ElementTexts texts(call, elements, length);
  if (!texts.Ok()) return;
  const char* sep = separator.CStr();
  const int64_t total = texts.Total() + (length > 1 ? int64_t(length - 1) * ElementTexts::Length(sep) : 0);
  GlintString out(allocator, 0, 256);
  if (total > kMaxJoinedLength || !RoomForJoinedText(allocator, total)) {
    // The refusal leaves the player running, so the log is where it shows that undefined here
    // is a failure and not an answer.
    __android_log_print(ANDROID_LOG_WARN, "Array",
                        "join: a text of %lld characters does not fit the player's memory; the result is undefined",
                        static_cast<long long>(total));
    return;
  }
  if (!out.Reallocate(int(total + 1))) return;
  GlintString holeAndSeparator(allocator, 0, 16);
  holeAndSeparator.Set(sep);
  holeAndSeparator.AppendString(texts.HoleText());
  int64_t next = 0;  // the index whose text comes next
  auto emitHolesBefore = [&](int64_t index) {
    if (next >= index) return;
    if (next == 0) {
      out.AppendString(texts.HoleText());
      ++next;
    }
    AppendTextRepeatedly(&out, holeAndSeparator.CStr(), index - next);
    next = index;
  };
  for (int32_t k = 0; k < elements.Count(); ++k) {
    emitHolesBefore(elements.At(k));
    if (next > 0) out.AppendString(sep);
    out.AppendString(texts.Text(k));
    next = elements.At(k) + 1;
  }
  emitHolesBefore(length);
  if (out.Length() != total) return;
  if (!out.Buffer()) out.Set("");
  call.info->result.SetString(call.malloc, out, call.ops->CalcCorePlayerVersion(), call.ops->CodePage());
}

void SpliceElements(ArrayCall& call) {
  if (!call.HasDefinedArg(0)) return;
  MarkOwnerDirty(call.self);
  const int32_t length = call.Length();
  const int32_t start = NativeObjectHelpers::ClampPosition(call.ops->ToInt(call.Arg(0)), length);
  int32_t count = length - start;
  if (call.Argc() > 1) {
    if (call.Arg(1).IsUndefined()) return;
    count = call.ops->ToInt(call.Arg(1));
    if (count < 0) return;
    if (int64_t(start) + count > length) count = length - start;
  }
  OwnedAtom kept(call.malloc);
  if (!kept->NewArray(call.Runtime()) || !call.info->result.NewArray(call.Runtime())) {
    call.info->result.Reset(call.malloc);
    return;
  }
  ScriptObject* keptArray = kept->GetScriptObject();
  const int32_t inserted = call.Argc() > 2 ? call.Argc() - 2 : 0;
  bool made = CopyElements(call.self, start, start + count, call.info->result.GetScriptObject(), 0) &&
              CopyElements(call.self, 0, start, keptArray, 0);
  for (int32_t k = 0; made && k < inserted; ++k) made = keptArray->SetAt(start + k, call.info->argv[2 + k], false);
  made = made && CopyElements(call.self, start + count, length, keptArray, int64_t(start) + inserted);
  if (made) {
    call.self->SetLength(0, true);
    CopyElements(keptArray, 0, keptArray->GetLength(), call.self, 0);
  } else {
    call.info->result.Reset(call.malloc);
  }
}

// Every element is taken out first and put down at its mirrored index.
void ReverseElements(ArrayCall& call) {
  MarkOwnerDirty(call.self);
  const int32_t length = call.Length();
  ExistingElements elements(call.self, 0, length);
  if (!elements.Ok()) return;
  OwnedAtomArray values(call.Runtime()->MainAllocator(), call.malloc, elements.Count());
  if (elements.Count() > 0 && !values.Values()) return;
  ScriptVariableName name;
  for (int32_t k = 0; k < values.Count(); ++k) {
    if (name.Set(elements.At(k), call.Runtime())) call.self->DeleteSlot(name.Get(), &values.Values()[k]);
  }
  for (int32_t k = 0; k < values.Count(); ++k) call.self->SetAt(length - 1 - elements.At(k), values.Values()[k], true);
  call.info->result.SetScriptObject(call.malloc, call.self);
}

void SortElements(ArrayCall& call) {
  if (call.self->GetLength() < 2) return;
  ScriptObject* compareFunction = nullptr;
  uint32_t options = 0;
  if (call.Argc() > 0) {
    const ScriptAtom& first = call.Arg(0);
    if (first.IsObject()) {
      compareFunction = first.GetScriptObject();
    } else if (first.IsNumeric()) {
      options = uint32_t(call.ops->ToInt(first));
    } else {
      return;
    }
    if (!compareFunction && first.IsObject()) return;
  }
  if (call.Argc() > 1 && call.Arg(1).IsNumeric()) options = uint32_t(call.ops->ToInt(call.Arg(1)));
  MarkOwnerDirty(call.self);
  ArraySortHelper helper(call.info->context, call.info->Caller(), compareFunction, options);
  helper.Sort(call.self, &call.info->result);
}

void SortElementsOn(ArrayCall& call) {
  if (call.Argc() < 1 || call.self->GetLength() < 2) return;
  const uint32_t options = call.Argc() > 1 && call.Arg(1).IsNumeric() ? uint32_t(call.ops->ToInt(call.Arg(1))) : 0;
  MarkOwnerDirty(call.self);
  ArraySortHelper helper(call.info->context, call.info->Caller(), nullptr, options);
  if (!helper.SetFields(call.Arg(0))) return;
  helper.Sort(call.self, &call.info->result);
}

}  // namespace

void NativeArrayObject::DispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  if (info->userData == kArrayConstructor) {
    ConstructArray(info, ops);
    return;
  }
  if (!info->thisValue.IsObject()) return;
  ArrayCall call{info, ops, ops->Malloc(), info->thisValue.GetScriptObject()};
  switch (info->userData) {
    case kArrayPush:
      PushItems(call);
      return;
    case kArrayPop:
      MarkOwnerDirty(call.self);
      call.self->Pop(&info->result);
      return;
    case kArrayConcat:
      ConcatItems(call);
      return;
    case kArrayShift:
      ShiftFirst(call);
      return;
    case kArrayUnshift:
      UnshiftItems(call);
      return;
    case kArraySlice:
      SliceElements(call);
      return;
    case kArrayJoin:
      JoinElements(call, true);
      return;
    case kArraySplice:
      SpliceElements(call);
      return;
    case kArrayToString:
      JoinElements(call, false);
      return;
    case kArraySort:
      SortElements(call);
      return;
    case kArrayReverse:
      ReverseElements(call);
      return;
    case kArraySortOn:
      SortElementsOn(call);
      return;
    default:
      return;
  }
}
