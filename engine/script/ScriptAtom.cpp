// Script values: reading, canonical numbers, reference-counted payloads and origin boxes.
#include "script/ScriptAtom.h"

#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "foundation/GlintString16.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptObjectTable.h"
#include "script/ScriptRuntime.h"
#include "script/StringUID.h"

#include <climits>
#include <new>

// The variable path a timeline stored the value under, around the value itself.
struct ScriptAtom::OriginBox {
  // The box owns one reference to the entry, taken by SetOrigin or CopyWord and given up when the
  // box is freed or renamed.
  StringUID* name;
  ScriptAtom inner;  // never itself an origin box
};

static_assert(sizeof(double) <= ChunkMalloc::kMaxPooledSize, "number boxes come from a pool");
static_assert(alignof(double) <= 8, "number boxes are 8-aligned pool items");

// Valid only while word_ carries the origin tag, as the payload is read without a check.
uintptr_t ScriptAtom::InnerOfOrigin() const { return Payload<OriginBox>(word_)->inner.word_; }

ScriptAtom* ScriptAtom::InnerAtom() {
  // Setters that write through this change the value inside the box and so keep its name.
  if ((word_ & kTagMask) != kTagOrigin) return this;
  return &Payload<OriginBox>(word_)->inner;
}

bool ScriptAtom::IsSpecialType() const { return (Inner() & kTagMask) == kTagSpecial; }

int32_t ScriptAtom::GetNumberAsInt() const {
  uintptr_t word = Inner();
  if ((word & kTagMask) == kTagInteger) return int32_t(intptr_t(word) >> kIntegerShift);
  if ((word & kTagMask) != kTagNumber) return 0;
  double value = *Payload<double>(word);
  // What the target's truncating conversion gives for values it cannot represent.
  if (!(value > double(INT_MIN) - 1.0 && value < double(INT_MAX) + 1.0)) return INT_MIN;
  // The cast drops the fraction: 3.9 gives 3 and -3.9 gives -3. The limits checked above are
  // exclusive and one beyond the int range, so -2147483648.5 still gets here and gives
  // -2147483648, while NaN fails the check.
  return int32_t(value);
}

bool ScriptAtom::IsZero() const {
  uintptr_t word = Inner();
  // Integer 0 is the all-zero word, so no shift is needed to compare it.
  if ((word & kTagMask) == kTagInteger) return word == 0;
  if ((word & kTagMask) == kTagNumber) return *Payload<double>(word) == 0;
  return false;
}

StringRep16* ScriptAtom::GetStringRep16() const {
  uintptr_t word = Inner();
  return (word & kTagMask) == kTagString ? Payload<StringRep16>(word) : nullptr;
}

ScriptObject* ScriptAtom::GetScriptObject() const {
  uintptr_t word = Inner();
  return (word & kTagMask) == kTagObject ? Payload<ScriptObject>(word) : nullptr;
}

ScriptObjectHandle* ScriptAtom::GetHandle() const {
  uintptr_t word = Inner();
  return (word & kTagMask) == kTagMovieClip ? Payload<ScriptObjectHandle>(word) : nullptr;
}

ScriptObject* ScriptAtom::GetMovieClipObject() const {
  ScriptObjectHandle* handle = GetHandle();
  return handle ? handle->GetScriptObject(true) : nullptr;
}

ScriptThread* ScriptAtom::GetMovieClip() const {
  if (IsMovieClip()) return GetMovieClipDirect();
  // A value that is not a movie clip can still lead to a thread, through the object it holds.
  ScriptObject* object = GetScriptObject();
  return object ? object->GetThread() : nullptr;
}

ScriptThread* ScriptAtom::GetMovieClipDirect() const {
  ScriptObject* object = GetMovieClipObject();
  return object ? object->GetThread() : nullptr;
}

StringUID* ScriptAtom::GetOrigin() const { return HasOrigin() ? Payload<OriginBox>(word_)->name : nullptr; }

char* ScriptAtom::Get8BitCopyOfStringData(ChunkMalloc* malloc) const {
  if (StringRep16* body = GetStringRep16()) return body->Get8BitCopyOfStringData();
  // Values that are not strings give a copy of the empty text.
  return CreateStr(malloc, "");
}

void ScriptAtom::ReleaseWord(ChunkMalloc* malloc, uintptr_t word) {
  // Words below this limit own nothing, so they leave before their tag is read as that of a
  // payload.
  if (word < kFirstReleasableWord) return;
  switch (word & kTagMask) {
    case kTagNumber:
      // The box is first offered back for reuse, which is where NumberWord looks before it
      // allocates; it is freed only when it is not kept.
      if (!malloc->KeepNumberBox(Payload<double>(word))) malloc->Free(Payload<double>(word));
      return;
    case kTagMovieClip:
      Payload<ScriptObjectHandle>(word)->Release();
      return;
    case kTagString:
      Payload<StringRep16>(word)->Release();
      return;
    case kTagObject:
      Payload<ScriptObject>(word)->Release();
      return;
    case kTagOrigin: {
      auto* box = Payload<OriginBox>(word);
      // The box memory goes last because the inner value and the name are still read from it.
      box->inner.Reset(malloc);
      box->name->Release();
      malloc->Free(box);
      return;
    }
    default:
      return;
  }
}

void ScriptAtom::SetNull(ChunkMalloc* malloc) { Store(malloc, kNullWord); }

void ScriptAtom::SetBoolean(ChunkMalloc* malloc, bool flag) { Store(malloc, flag ? kTrueWord : kFalseWord); }

bool ScriptAtom::InlineInteger(double value, int32_t* out) {
  // Comparisons are false for NaN; -0 passes and becomes 0.
  if (!(value >= 0 && value <= double(kMaxInlineInteger))) return false;
  auto integer = int32_t(value);
  // Only whole numbers pass: 2.5 becomes 2, which differs, so it needs a box, while 3.0 is stored
  // inline as 3. The range check above makes the cast itself well defined.
  if (double(integer) != value) return false;
  *out = integer;
  return true;
}

uintptr_t ScriptAtom::NumberWord(ChunkMalloc* malloc, double value, bool* ok) {
  *ok = true;
  int32_t integer = 0;
  // A number that fits inline is never boxed, and it needs no allocator; a null malloc fails only
  // for the others.
  if (InlineInteger(value, &integer)) return IntegerWord(integer);
  if (!malloc) {
    *ok = false;
    return kUndefinedWord;
  }
  void* box = malloc->TakeNumberBox();
  if (!box) box = malloc->Alloc(sizeof(double));
  // The tag shares the word with the address, so a block whose address cannot carry one is given
  // back and treated as refused memory.
  if (box && !CanTag(box)) {
    malloc->Free(box);
    box = nullptr;
  }
  if (!box) {
    *ok = false;
    return kUndefinedWord;
  }
  *static_cast<double*>(box) = value;
  return Tagged(box, kTagNumber);
}

bool ScriptAtom::SetNumber(ChunkMalloc* malloc, double value) {
  bool ok = false;
  uintptr_t word = NumberWord(malloc, value, &ok);
  // On failure the undefined word is stored, so the old value is lost here, whereas
  // SetNumberDirect keeps it.
  Store(malloc, word);
  return ok;
}

bool ScriptAtom::SetNumberDirect(ChunkMalloc* malloc, double value) {
  // Writing to the inner value keeps an origin box and its name in place.
  ScriptAtom* target = InnerAtom();
  uintptr_t word = target->word_;
  if ((word & kTagMask) != kTagNumber && (word & kTagMask) != kTagInteger) {
    bool ok = false;
    uintptr_t number = NumberWord(malloc, value, &ok);
    if (!ok) return false;
    target->Store(malloc, number);
    return true;
  }
  int32_t integer = 0;
  if (InlineInteger(value, &integer)) {
    // Going through Store releases the number box if the old value had one.
    target->Store(malloc, IntegerWord(integer));
    return true;
  }
  // The box can be overwritten in place because copies do not share it: CopyWord makes a separate
  // one for each copy.
  if ((word & kTagMask) == kTagNumber) {
    *Payload<double>(word) = value;
    return true;
  }
  bool ok = false;
  uintptr_t number = NumberWord(malloc, value, &ok);
  if (!ok) return false;
  // The old value is an inline integer here and owns nothing, so the word can be replaced without
  // a release.
  target->word_ = number;
  return true;
}

bool ScriptAtom::SetStringRep16(ChunkMalloc* malloc, StringRep16* body) {
  if (!body || !CanTag(body)) {
    Reset(malloc);
    return false;
  }
  // The reference is taken before Store lets go of the old value, so setting the body that is
  // already held does not free it.
  body->AddRef();
  Store(malloc, Tagged(body, kTagString));
  return true;
}

bool ScriptAtom::SetString(ChunkMalloc* malloc, const GlintString16& text) {
  return SetStringRep16(malloc, text.Body());
}

bool ScriptAtom::SetString(ChunkMalloc* malloc, const char* text, int version, int codePage) {
  StringRep16* body = nullptr;
  // Null text is the empty string from version 6 on. Before that body stays null, so the value
  // becomes undefined and the result is false.
  if (text) {
    body = StringRep16::NewFrom8Bit(malloc, text, GlintStrLen(text), version, codePage);
  } else if (version > 5) {
    body = StringRep16::NewEmpty(malloc);
  }
  bool stored = SetStringRep16(malloc, body);
  if (body) body->Release();  // the value holds its own reference now
  return stored;
}

bool ScriptAtom::SetString(ChunkMalloc* malloc, const GlintString& text, int version, int codePage) {
  return SetString(malloc, text.Buffer(), version, codePage);
}

static bool AccessAllowed(ScriptObject* object, ScriptRuntime* player) {
  if (!player) return true;
  // A null current context never counts as a match and leaves the decision to the hook. Without a
  // player or without a hook, access is allowed.
  if (player->currentSecurityContext && player->currentSecurityContext == object->GetSecurityContext()) return true;
  return !player->hooks.canAccessPrivate || player->hooks.canAccessPrivate(object, 1);
}

bool ScriptAtom::SetScriptObject(ChunkMalloc* malloc, ScriptObject* object) {
  // An object already held directly needs no second reference, and this return comes before the
  // access check.
  if (object && word_ == Tagged(object, kTagObject)) return true;
  if (!object || !AccessAllowed(object, object->Player())) {
    Reset(malloc);
    return false;
  }
  // Timeline objects are held through their handle and not by a direct pointer, so they take the
  // movie clip tag.
  if (object->IsThreadScriptObject()) return SetMovieClip(malloc, static_cast<ThreadScriptObject*>(object));
  object->AddRef();
  Store(malloc, Tagged(object, kTagObject));
  return true;
}

// Overwrites the word without releasing it, so the value must own nothing beforehand. On failure
// it is left as it was, while SetScriptObject resets it.
bool ScriptAtom::SetScriptObjectDirect(ChunkMalloc* malloc, ScriptObject* object, ScriptRuntime* player) {
  (void)malloc;
  if (!object || !AccessAllowed(object, player)) return false;
  if (object->IsThreadScriptObject()) return SetMovieClipDirect(static_cast<ThreadScriptObject*>(object));
  object->AddRef();
  word_ = Tagged(object, kTagObject);
  return true;
}

bool ScriptAtom::SetMovieClip(ChunkMalloc* malloc, ThreadScriptObject* timeline) {
  ScriptObjectHandle* handle = timeline ? timeline->GetHandle() : nullptr;
  if (!handle || !CanTag(handle)) {
    Reset(malloc);
    return false;
  }
  handle->AddRef();
  Store(malloc, Tagged(handle, kTagMovieClip));
  return true;
}

// Has the same precondition as SetScriptObjectDirect: the old word is dropped without a release.
bool ScriptAtom::SetMovieClipDirect(ThreadScriptObject* timeline) {
  ScriptObjectHandle* handle = timeline ? timeline->GetHandle() : nullptr;
  if (!handle || !CanTag(handle)) return false;
  handle->AddRef();
  word_ = Tagged(handle, kTagMovieClip);
  return true;
}

bool ScriptAtom::NewObject(ScriptRuntime* player, bool function) {
  if (!player) return false;
  // Releasing first means that each failure below leaves the value undefined.
  Reset(player->chunkMalloc);
  ScriptObject* object = nullptr;
  if (!function) {
    object = ScriptObject::New(player);
  } else if (player->hooks.newFunctionObject) {
    object = player->hooks.newFunctionObject(player);
  }
  if (!object) return false;
  // This reference belongs to the value and is given up by ReleaseWord; it is taken before the
  // table gets the object.
  object->AddRef();
  if (player->objectTable) player->objectTable->InsertItem(object);
  object->SetSecurityContext(player->currentSecurityContext);
  object->SetRepairedSecurityContext(player->repairedSecurityContext);
  word_ = Tagged(object, kTagObject);
  return true;
}

bool ScriptAtom::NewArray(ScriptRuntime* player) {
  if (!player) return false;
  Reset(player->chunkMalloc);
  ScriptObject* array = ScriptObject::SetupNewArrayForScriptAtom(player);
  if (!array) return false;
  // Unlike in NewObject, no reference is added here; the word takes the array as the setup call
  // returned it.
  word_ = Tagged(array, kTagObject);
  return true;
}

void ScriptAtom::MoveAndPreserveOrigin(ChunkMalloc* malloc, ScriptAtom& source) {
  if (&source == this) return;
  uintptr_t word = source.word_;
  // The source is emptied before the target is written, so the payload has one owner throughout
  // and no count changes.
  source.word_ = kUndefinedWord;
  if ((word & kTagMask) == kTagOrigin) {
    auto* box = Payload<OriginBox>(word);
    word = box->inner.word_;
    // The inner word has been taken over. The source's box and name are dropped, while the target
    // keeps its own origin, if it has one.
    box->inner.word_ = kUndefinedWord;
    box->name->Release();
    malloc->Free(box);
  }
  InnerAtom()->Store(malloc, word);
}

uintptr_t ScriptAtom::CopyWord(ChunkMalloc* malloc, uintptr_t word, bool* ok) {
  *ok = true;
  if (word < kFirstReleasableWord) return word;
  switch (word & kTagMask) {
    case kTagNumber:
      // Numbers get a box of their own, since SetNumberDirect changes boxes in place; counted
      // payloads are shared by adding a reference.
      return NumberWord(malloc, *Payload<double>(word), ok);
    case kTagMovieClip:
      Payload<ScriptObjectHandle>(word)->AddRef();
      return word;
    case kTagString:
      Payload<StringRep16>(word)->AddRef();
      return word;
    case kTagObject:
      Payload<ScriptObject>(word)->AddRef();
      return word;
    case kTagOrigin: {
      auto* source = Payload<OriginBox>(word);
      void* block = malloc ? malloc->Alloc(sizeof(OriginBox)) : nullptr;
      if (block && !CanTag(block)) {
        malloc->Free(block);
        block = nullptr;
      }
      if (!block) break;
      auto* box = new (block) OriginBox{source->name, {}};
      // The recursion goes one level deep, because the inner value is never an origin box.
      box->inner.word_ = CopyWord(malloc, source->inner.word_, ok);
      if (!*ok) {
        // The inner word is undefined after a failure and the name's reference is not taken yet,
        // so freeing the memory undoes everything.
        malloc->Free(box);
        break;
      }
      box->name->AddRef();
      return Tagged(box, kTagOrigin);
    }
    default:
      return word;
  }
  *ok = false;
  return kUndefinedWord;
}

bool ScriptAtom::CopyShared(ChunkMalloc* malloc, const ScriptAtom& source) {
  // Equal words mean the same constant or the same payload, which also covers copying a value onto
  // itself.
  if (word_ == source.word_) return true;
  // The copy takes its references before the target lets go of what it held, which may
  // be what keeps the source alive.
  bool ok = false;
  uintptr_t word = CopyWord(malloc, source.word_, &ok);
  Store(malloc, word);
  return ok;
}

bool ScriptAtom::CopyAndPreserveOrigin(ChunkMalloc* malloc, const ScriptAtom& source) {
  uintptr_t sourceWord = source.Inner();
  ScriptAtom* target = InnerAtom();
  // Only the inner values are compared and copied. A target named a with 1 and a source named b
  // with 2 end with the target still named a and holding 2.
  if (target->word_ == sourceWord) return true;
  bool ok = false;
  uintptr_t word = CopyWord(malloc, sourceWord, &ok);
  target->Store(malloc, word);
  return ok;
}

bool ScriptAtom::SetOrigin(const char* name, ScriptRuntime* player) {
  if (!player) return false;
  ChunkMalloc* malloc = player->chunkMalloc;
  if (!name) {
    if (!HasOrigin()) return true;
    auto* box = Payload<OriginBox>(word_);
    // The value moves back out of the box with its reference, so only the name and the memory are
    // released.
    word_ = box->inner.word_;
    box->name->Release();
    malloc->Free(box);
    return true;
  }
  // The new entry is obtained before the old one is released, so setting the same name again
  // cannot drop its last reference in between.
  StringUID* entry = StringUID::AddRef(name, player);
  if (!entry) return false;
  if (HasOrigin()) {
    auto* box = Payload<OriginBox>(word_);
    StringUID* old = box->name;
    box->name = entry;
    old->Release();
    return true;
  }
  void* block = malloc->Alloc(sizeof(OriginBox));
  if (block && !CanTag(block)) {
    malloc->Free(block);
    block = nullptr;
  }
  if (!block) {
    entry->Release();
    return false;
  }
  auto* box = new (block) OriginBox{entry, {}};
  // The value moves into the box without a change of counts. The failures above return before this
  // step and leave it as it was.
  box->inner.word_ = word_;
  word_ = Tagged(box, kTagOrigin);
  return true;
}
