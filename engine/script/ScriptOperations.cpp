// Conversions of script values and the operators of the interpreter.
#include "script/ScriptOperations.h"

#include "foundation/ChunkMalloc.h"
#include "foundation/CStringHelpers.h"
#include "foundation/Geometry.h"
#include "foundation/GlintString.h"
#include "foundation/GlintString16.h"
#include "foundation/OwnedText.h"
#include "foundation/ScriptNumber.h"
#include "script/NumberConversion.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"
#include "script/StringUID.h"

namespace {

// Character kinds whose clips answer "object" to typeof: buttons, edit texts and videos.
constexpr int kCharacterButton = 2;
constexpr int kCharacterEditText = 9;
constexpr int kCharacterVideo = 10;
constexpr int32_t kMaxSmallFactor = 0x8000;
constexpr double kTwoTo32 = 4294967296.0;
constexpr int kFixedOne = 65536;

// Integers and doubles carry separate type tags, so code that accepts a number of either form has
// to test both.
bool IsNumberType(int type) { return type == ScriptAtom::kInteger || type == ScriptAtom::kNumber; }

// The object's user data is read as a GlintString16 only after the native kind has been checked,
// because other kinds may keep something else there. The pointer is borrowed from the object; null
// means the object is null or not of that kind.
GlintString16* StringObjectText(ScriptObject* object) {
  if (!object || object->NativeKind() != ScriptOperations::kNativeKindString) return nullptr;
  return reinterpret_cast<GlintString16*>(object->Aux().userData);
}

}  // namespace

// Without a runtime the chunk malloc is null as well. The operand stack receives the address of
// the runtime's scriptAbort flag, the same flag IsInstanceOf raises, so the runtime has to outlive
// the stack's use of it.
void ScriptOperations::Init(ScriptRuntime* runtime, Allocator* allocator) {
  runtime_ = runtime;
  malloc_ = runtime ? runtime->chunkMalloc : nullptr;
  stack_.Init(allocator, malloc_, runtime ? &runtime->scriptAbort : nullptr);
}

void ScriptOperations::Destroy() { stack_.Destroy(); }

// Conversions, prototype walks and text encoding ask here for the version, so one runtime value
// steers them together; without a runtime they follow version 7.
int ScriptOperations::CalcCorePlayerVersion() const { return runtime_ ? runtime_->swfVersion : 7; }

// A code page of 0 in the runtime counts as unset and becomes 1, so callers never receive 0.
int ScriptOperations::CodePage() const {
  int codePage = runtime_ ? runtime_->codePage : 1;
  return codePage ? codePage : 1;
}

// ---------------------------------------------------------------------------------------
// Operand stack forms that convert.

bool ScriptOperations::PushScriptAtom_Secure(const ScriptAtom& value) {
  // A clip reference that no longer resolves to a thread, or an object the canAccessPrivate hook
  // refuses, is replaced by null. The push still takes one slot, so the stack depth is the same
  // whether or not the value was hidden. Without a hook, objects are pushed as they are.
  bool hide = false;
  if (value.IsMovieClip()) {
    hide = value.GetMovieClip() == nullptr;
  } else if (ScriptObject* object = value.GetScriptObject()) {
    hide = runtime_ && runtime_->hooks.canAccessPrivate && !runtime_->hooks.canAccessPrivate(object, 0);
  }
  if (!hide) return stack_.PushScriptAtom(value);
  if (!stack_.PushForOneScriptAtom()) return false;
  stack_.Peek(0)->SetNull(malloc_);
  return true;
}

double ScriptOperations::PopNumber() {
  // An empty stack yields NaN rather than an error, so an operator that runs out of operands still
  // produces a result.
  if (stack_.Count() <= 0) return GlintNaN();
  if (stack_.StackContainsNumber() >= 0) {
    double number = stack_.Peek(0)->GetNumber();
    stack_.PopAndDiscard();
    return number;
  }
  // The popped value is held in a local atom because converting an object can run its valueOf, and
  // the stack no longer holds it by then.
  OwnedAtom value(malloc_);
  stack_.PopScriptAtom(&*value);
  return ToNumber(*value, false);
}

// The text belongs to the caller and must be freed through malloc_. An empty stack gives an
// allocated empty text, so the caller can free the result the same way in both cases.
char* ScriptOperations::Pop() {
  if (stack_.Count() <= 0) return EmptyText();
  OwnedAtom value(malloc_);
  stack_.PopScriptAtom(&*value);
  return ToString(*value);
}

// Null is the answer for undefined and null, which lets a caller tell them from an empty string;
// Pop would turn both into text.
char* ScriptOperations::PopStringOrNull() {
  OwnedAtom value(malloc_);
  stack_.PopScriptAtom(&*value);
  if (value->IsUndefined() || value->IsNull()) return nullptr;
  return ToString(*value);
}

// ---------------------------------------------------------------------------------------
// Seams into script code.

bool ScriptOperations::GetMember(ScriptObject* object, const char* name, ScriptAtom* out) {
  // The getMember hook, when set, replaces the whole lookup. Otherwise the object and then its
  // prototypes are searched, at most kMaxInstanceOfSteps links, so a prototype chain that loops
  // back ends as "not found". When the name is not found, out is left as it was.
  if (!object) return false;
  if (hooks.getMember) return hooks.getMember(this, object, name, out);
  int version = CalcCorePlayerVersion();
  // The walk overwrites object, so the starting object is kept for the getter call: an inherited
  // getter must see the instance it was asked on, not the prototype that defines it.
  ScriptObject* self = object;
  for (int steps = 0; object && steps < kMaxInstanceOfSteps; ++steps) {
    ScriptVariable* slot = object->FindVariable(name);
    // The step to the prototype comes before the test of the slot, so that the continue below
    // moves on to the next link. From here on object no longer names the holder of the slot.
    object = object->GetPrototypeObject(version);
    if (!slot) continue;
    if (!slot->property) {
      out->Copy(malloc_, slot->value);
      return true;
    }
    // A getter property answers through its getter, called on the object asked.
    out->Reset(malloc_);
    if (!runtime_ || !runtime_->hooks.callFunction) return false;
    return runtime_->hooks.callFunction(self, &slot->property->getter, nullptr, 0, out);
  }
  return false;
}

// On failure out keeps its old value. A null object is allowed, since GetMember answers false for
// it; ToPoint, ToRect and ToMatrix rely on that for values that are not objects.
bool ScriptOperations::GetMemberNumber(ScriptObject* object, const char* name, double* out) {
  OwnedAtom member(malloc_);
  if (!GetMember(object, name, &*member)) return false;
  *out = ToNumber(*member, false);
  return true;
}

// The result is reset before anything can fail, so callers that ignore the return value, such as
// ToPrimitive and ObjectToString, never read a leftover from an earlier call.
bool ScriptOperations::CallMethod(ScriptObject* object, const char* name, ScriptAtom* result) {
  result->Reset(malloc_);
  if (!object) return false;
  if (hooks.callMethod) return hooks.callMethod(this, object, name, result);
  if (!runtime_ || !runtime_->hooks.callFunction) return false;
  OwnedAtom method(malloc_);
  if (!GetMember(object, name, &*method)) return false;
  return runtime_->hooks.callFunction(object, &*method, nullptr, 0, result);
}

// ---------------------------------------------------------------------------------------
// Conversions.

bool ScriptOperations::ToPrimitive(const ScriptAtom& value, ScriptAtom* out, int hint) {
  // Values that are not objects are copied unchanged. For an object exactly one method is called:
  // toString for the string hint, or for a date under the default hint, and valueOf otherwise.
  // There is no second try with the other method. False means the method itself returned an
  // object, which callers use to stop instead of converting for ever.
  ScriptObject* object = value.GetScriptObject();
  if (!object || !value.IsObject()) {
    out->Copy(malloc_, value);
    return true;
  }
  const char* method = "valueOf";
  if (hint == kHintString || (hint == kHintDefault && object->NativeKind() == kNativeKindDate)) method = "toString";
  // The value's own reference keeps the object alive while its method runs.
  OwnedAtom result(malloc_);
  CallMethod(object, method, &*result);
  out->Move(malloc_, *result);
  return !out->IsObject();
}

char* ScriptOperations::EmptyText() { return CreateStr(malloc_, ""); }

char* ScriptOperations::TextOfBody(StringRep16* body) {
  // The text length is charged to the runtime before the copy is made. A null body gives null,
  // which ToString and ObjectToString turn into an empty text.
  if (body && runtime_) runtime_->ChargeText(size_t(body->Length()));
  char* copy = body ? body->Get8BitCopyOfStringData() : nullptr;
  if (!copy || body->GetAllocator() == malloc_) return copy;
  // Heap texts of conversions all come from the chunk malloc, whoever made the body.
  char* text = CreateStr(malloc_, copy);
  body->GetAllocator()->Free(copy);
  return text;
}

// Callers free the path through malloc_, so the targetPathOf hook has to hand over a text from
// that allocator. A clip that no longer resolves, or a missing hook, gives an empty text.
char* ScriptOperations::MovieClipTargetPath(const ScriptAtom& value) {
  ScriptThread* thread = value.GetMovieClip();
  char* path = nullptr;
  if (thread && runtime_ && runtime_->hooks.targetPathOf) path = runtime_->hooks.targetPathOf(thread);
  return path ? path : EmptyText();
}

char* ScriptOperations::ObjectToString(ScriptObject* object) {
  // A string object answers from its native text directly, without running a toString that script
  // may have put on it.
  if (GlintString16* text = StringObjectText(object)) {
    char* copy = TextOfBody(text->Body());
    return copy ? copy : EmptyText();
  }
  OwnedAtom result(malloc_);
  CallMethod(object, "toString", &*result);
  // Only a string result is accepted, so the nested ToString cannot come back here and recurse.
  // Any other result, or a failed call, falls back to the fixed type text.
  if (result->IsString()) return ToString(*result);
  return CreateStr(malloc_, object->IsScriptFunction() ? "[type Function]" : "[type Object]");
}

// The result is a fresh text from malloc_ that the caller owns. Any branch that yields null,
// including an unknown type, ends in an empty text at the bottom.
char* ScriptOperations::ToString(const ScriptAtom& value) {
  char* text = nullptr;
  switch (value.GetType()) {
    case ScriptAtom::kInteger:
      text = ConvertIntegerToString(malloc_, value.GetNumberAsInt(), 10, nullptr);
      break;
    case ScriptAtom::kNumber:
      text = ConvertDoubleToString(malloc_, value.GetNumber());
      break;
    case ScriptAtom::kUndefined:
      text = CreateStr(malloc_, swf7Rules ? "undefined" : "");
      break;
    case ScriptAtom::kNull:
      text = CreateStr(malloc_, "null");
      break;
    case ScriptAtom::kBoolean:
      // In the version 4 context booleans read as digits, so true joined to a text gives "1" and
      // not "true".
      if (version4Context) {
        text = CreateStr(malloc_, value.GetBoolean() ? "1" : "0");
      } else {
        text = CreateStr(malloc_, value.GetBoolean() ? "true" : "false");
      }
      break;
    case ScriptAtom::kMovieClip:
      text = MovieClipTargetPath(value);
      break;
    case ScriptAtom::kString:
      text = TextOfBody(value.GetStringRep16());
      break;
    case ScriptAtom::kObject:
      text = ObjectToString(value.GetScriptObject());
      break;
    default:
      break;
  }
  return text ? text : EmptyText();
}

void ScriptOperations::ToGlintString(const ScriptAtom& value, GlintString* string) {
  OwnedText text(malloc_, ToString(value));
  string->Set(text.OrEmpty());
}

// The result may be a body borrowed from the value or a new one, and madeNew tells which. The
// caller must release a new body and must not release a borrowed one, which is only good while the
// value holds it.
StringRep16* ScriptOperations::ToStringRep16(const ScriptAtom& value, bool* madeNew) {
  *madeNew = false;
  bool wants8Bit = CalcCorePlayerVersion() < 6;
  StringRep16* body = value.GetStringRep16();
  if (!body && value.IsObject()) {
    GlintString16* text = StringObjectText(value.GetScriptObject());
    body = text ? text->Body() : nullptr;
  }
  // An existing body is reused only when its encoding fits the version: multi-byte below 6, the
  // other form from 6 on. A version 5 movie given a body that is not multi-byte therefore goes
  // through text and gets a new one.
  if (body && body->IsMultiByte() == wants8Bit) return body;
  OwnedText text(malloc_, ToString(value));
  StringRep16* made =
      StringRep16::NewFrom8Bit(malloc_, text.Get(), GlintStrLen(text.Get()), CalcCorePlayerVersion(), CodePage());
  *madeNew = made != nullptr;
  return made;
}

void ScriptOperations::ToGlintString16(const ScriptAtom& value, GlintString16* string) {
  bool madeNew = false;
  StringRep16* body = ToStringRep16(value, &madeNew);
  if (!body) {
    string->Clear();
    return;
  }
  *string = GlintString16(body);
  // A borrowed body still belongs to the value, so releasing it here would take away a reference
  // this method never added.
  if (madeNew) body->Release();
}

bool ScriptOperations::ToScriptVariableName(const ScriptAtom& value, ScriptVariableName* name) {
  int type = value.GetType();
  if (type == ScriptAtom::kInteger) return name->Set(value.GetNumberAsInt(), runtime_);
  if (type == ScriptAtom::kNumber) {
    double number = value.GetNumber();
    // Whole doubles in the int32 range take the integer path, so 3.0 names the same member as 3,
    // while 2.5 goes through its text. The range is tested before the cast because casting a
    // double outside it is undefined; NaN fails the comparisons and also goes through text.
    if (number >= -2147483648.0 && number <= 2147483647.0 && number == GlintToInteger(number)) {
      return name->Set(int32_t(number), runtime_);
    }
  }
  if (type == ScriptAtom::kString) {
    // A string used as a name again and again is interned once: its body keeps the name.
    if (StringUID* interned = GetScriptVariableName(value.GetStringRep16(), runtime_)) {
      name->Set(interned);
      return true;
    }
  }
  OwnedText text(malloc_, ToString(value));
  return text.Get() && name->Set(text.Get(), runtime_);
}

// Strict turns off the lenient zero results. An object is converted through valueOf once, and its
// primitive is then read leniently whatever strict was; ToPrimitive has ruled out another object,
// so the recursion is one level deep. Movie clips have no case of their own and give the fallback.
double ScriptOperations::ToNumber(const ScriptAtom& value, bool strict) {
  int type = value.GetType();
  if (IsNumberType(type)) return value.GetNumber();
  if (type == ScriptAtom::kBoolean) return value.GetBoolean() ? 1 : 0;
  // What cannot be converted counts as 0 in the version 4 context and as NaN elsewhere; strict
  // callers get NaN in both.
  double fallback = (version4Context && !strict) ? 0.0 : GlintNaN();
  switch (type) {
    case ScriptAtom::kUndefined:
    case ScriptAtom::kNull:
      // Undefined and null read as 0 under the rules before version 7. With swf7Rules or strict
      // they take the fallback, which is NaN outside the version 4 context.
      return (!strict && !swf7Rules) ? 0.0 : fallback;
    case ScriptAtom::kString: {
      OwnedText text(malloc_, ToString(value));
      if (!text.Get()) return fallback;
      return ConvertScriptStringToNumber(text.Get(), CalcCorePlayerVersion(), version4Context, strict);
    }
    case ScriptAtom::kObject: {
      OwnedAtom primitive(malloc_);
      if (!ToPrimitive(value, &*primitive, kHintNumber)) return fallback;
      return ToNumber(*primitive, false);
    }
    default:
      return fallback;
  }
}

// Wraps modulo 2^32 instead of saturating. 4294967298 is reduced to 2; -1 becomes 4294967295 after
// the addition and comes back as -1 through the unsigned cast. NaN and the infinities give 0.
int32_t ScriptOperations::ToInt(double value) {
  if (GlintIsNaN(value) || GlintIsInf(value)) return 0;
  double whole = GlintToInteger(value);
  if (whole > 4294967295.0 || whole < -4294967295.0) whole = GlintMod(whole, kTwoTo32);
  // Negative values are moved into the unsigned range first, because casting a negative double to
  // uint32_t is undefined.
  if (whole < 0) whole += kTwoTo32;
  return int32_t(uint32_t(whole));
}

int32_t ScriptOperations::ToInt(const ScriptAtom& value) {
  if (value.IsInteger()) return value.GetNumberAsInt();
  return ToInt(ToNumber(value, false));
}

bool ScriptOperations::ToBoolean(const ScriptAtom& value) {
  switch (value.GetType()) {
    case ScriptAtom::kInteger:
      return value.GetNumberAsInt() != 0;
    case ScriptAtom::kNumber: {
      double number = value.GetNumber();
      return !GlintIsNaN(number) && number != 0;
    }
    case ScriptAtom::kMovieClip:
    case ScriptAtom::kObject:
      return true;
    case ScriptAtom::kString: {
      // The two rule sets disagree on the same text: "0" is true under swf7Rules because it is not
      // empty, and false under the older rules because its number is 0.
      if (swf7Rules) {
        StringRep16* body = value.GetStringRep16();
        return body && !body->IsEmpty();
      }
      double number = ToNumber(value, false);
      return !GlintIsNaN(number) && number != 0;
    }
    case ScriptAtom::kBoolean:
      return value.GetBoolean();
    default:
      return false;
  }
}

bool ScriptOperations::WrapPrimitive(const ScriptAtom& value, const char* className, ScriptAtom* out) {
  out->Reset(malloc_);
  if (!hooks.constructWrapper || !hooks.constructWrapper(this, className, value, out)) return false;
  ScriptObject* object = out->GetScriptObject();
  if (!object || !out->IsObject()) return false;
  // The origin is copied to both the new atom and the wrapper object, so it survives whichever of
  // the two the value is later reached through.
  if (StringUID* origin = value.GetOrigin()) {
    out->SetOrigin(origin->Text(), runtime_);
    object->SetOrigin(origin->Text());
  }
  return true;
}

// The type is passed in so that a caller that already has it need not read it again; it must be
// the value's own type. Undefined and null are copied to out and still answer false, so out alone
// does not show success.
bool ScriptOperations::ToObject(const ScriptAtom& value, int type, ScriptAtom* out) {
  switch (type) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
      return WrapPrimitive(value, "Number", out);
    case ScriptAtom::kString:
      return WrapPrimitive(value, "String", out);
    case ScriptAtom::kBoolean:
      return WrapPrimitive(value, "Boolean", out);
    case ScriptAtom::kUndefined:
    case ScriptAtom::kNull:
      out->Copy(malloc_, value);
      return false;
    case ScriptAtom::kMovieClip:
    case ScriptAtom::kObject:
      out->Copy(malloc_, value);
      return true;
    default:
      return false;
  }
}

// Makes no wrapper, so primitives give null. A movie clip may give null too, which callers have to
// check.
ScriptObject* ScriptOperations::ToObjectFast(const ScriptAtom& value, int type) {
  if (type == ScriptAtom::kObject) return value.GetScriptObject();
  if (type == ScriptAtom::kMovieClip) return value.GetMovieClipObject();
  return nullptr;
}

// A primitive is replaced in place by its wrapper. The returned pointer is borrowed from value and
// stays good only while value holds the object, which is why the wrapper is moved into value
// before the local atom goes away.
ScriptObject* ScriptOperations::ToObject(ScriptAtom& value) {
  int type = value.GetType();
  if (type == ScriptAtom::kObject || type == ScriptAtom::kMovieClip) return ToObjectFast(value, type);
  OwnedAtom wrapper(malloc_);
  if (!ToObject(value, type, &*wrapper) || !wrapper->IsObject()) return nullptr;
  value.Move(malloc_, *wrapper);
  return value.GetScriptObject();
}

// The names are string literals, which callers must not free, unlike the texts from ToString.
const char* ScriptOperations::TypeOf(const ScriptAtom& value) {
  switch (value.GetType()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
      return "number";
    case ScriptAtom::kString:
      return "string";
    case ScriptAtom::kMovieClip: {
      ScriptThread* thread = value.GetMovieClip();
      if (thread && runtime_ && runtime_->hooks.timelineCharacterType) {
        int kind = runtime_->hooks.timelineCharacterType(thread);
        if (kind == kCharacterButton || kind == kCharacterEditText || kind == kCharacterVideo) return "object";
      }
      return "movieclip";
    }
    case ScriptAtom::kObject: {
      ScriptObject* object = value.GetScriptObject();
      return object && object->IsScriptFunction() ? "function" : "object";
    }
    case ScriptAtom::kUndefined:
      return "undefined";
    case ScriptAtom::kNull:
      return "null";
    case ScriptAtom::kBoolean:
      return "boolean";
    default:
      return "";
  }
}

bool ScriptOperations::IsEqualSameType(const ScriptAtom& a, const ScriptAtom& b, int type) {
  switch (type) {
    case ScriptAtom::kInteger:
      return a.GetNumberAsInt() == b.GetNumberAsInt();
    case ScriptAtom::kNumber:
      // NaN is not equal to itself here, as in plain floating-point comparison.
      return a.GetNumber() == b.GetNumber();
    case ScriptAtom::kUndefined:
    case ScriptAtom::kNull:
      return true;
    case ScriptAtom::kMovieClip: {
      // Equal handles suffice even when the clip is gone. Clips with different handles must both
      // still resolve, and are then equal if they share a thread or have the same target path
      // text.
      if (a.GetHandle() == b.GetHandle()) return true;
      ScriptThread* threadA = a.GetMovieClip();
      ScriptThread* threadB = b.GetMovieClip();
      if (!threadA || !threadB) return false;
      if (threadA == threadB) return true;
      OwnedText pathA(malloc_, MovieClipTargetPath(a));
      OwnedText pathB(malloc_, MovieClipTargetPath(b));
      return pathA.Get() && pathB.Get() && StrEqual(pathA.Get(), pathB.Get());
    }
    case ScriptAtom::kString: {
      StringRep16* bodyA = a.GetStringRep16();
      StringRep16* bodyB = b.GetStringRep16();
      if (!bodyA || !bodyB) return bodyA == bodyB;
      return bodyA->Compare(bodyB) == 0;
    }
    case ScriptAtom::kObject:
      return a.GetScriptObject() == b.GetScriptObject();
    case ScriptAtom::kBoolean:
      return a.GetBoolean() == b.GetBoolean();
    default:
      return false;
  }
}

// Works by narrowing: each recursive call replaces a boolean by an integer or an object by its
// primitive, so it ends. For true == "1", true becomes the integer 1, and the pair of number and
// string is then compared as 1 and 1. Undefined and null equal each other, but undefined == 0
// falls through to false.
bool ScriptOperations::IsEqual(const ScriptAtom& a, int typeA, const ScriptAtom& b, int typeB) {
  if (typeA == typeB) return IsEqualSameType(a, b, typeA);
  bool specialA = typeA == ScriptAtom::kUndefined || typeA == ScriptAtom::kNull;
  bool specialB = typeB == ScriptAtom::kUndefined || typeB == ScriptAtom::kNull;
  if (specialA && specialB) return true;
  if ((typeA == ScriptAtom::kString && IsNumberType(typeB)) || (IsNumberType(typeA) && typeB == ScriptAtom::kString)) {
    return GlintNumEquals(ToNumber(a, false), ToNumber(b, false));
  }
  if (typeA == ScriptAtom::kBoolean) {
    OwnedAtom number(malloc_);
    number->SetInt(malloc_, a.GetBoolean() ? 1 : 0);
    return IsEqual(*number, ScriptAtom::kInteger, b, typeB);
  }
  if (typeB == ScriptAtom::kBoolean) {
    OwnedAtom number(malloc_);
    number->SetInt(malloc_, b.GetBoolean() ? 1 : 0);
    return IsEqual(a, typeA, *number, ScriptAtom::kInteger);
  }
  if (typeA == ScriptAtom::kObject || typeB == ScriptAtom::kObject) {
    OwnedAtom primitiveA(malloc_);
    OwnedAtom primitiveB(malloc_);
    // Only pairs with one object get here, as two objects were settled by identity above. A
    // valueOf that returns an object makes the pair unequal, which also keeps the recursion from
    // going on for ever.
    if (!ToPrimitive(a, &*primitiveA, kHintNumber)) return false;
    if (!ToPrimitive(b, &*primitiveB, kHintNumber)) return false;
    return IsEqual(*primitiveA, primitiveA->GetType(), *primitiveB, primitiveB->GetType());
  }
  return false;
}

// Three answers: 1 for less, 0 for not less, and -1 when either number is NaN and the order is
// undefined. A caller that tests the result as a truth value would take -1 for true.
int ScriptOperations::IsLessThan(const ScriptAtom& a, const ScriptAtom& b) {
  if (IsNumberType(a.GetType()) && IsNumberType(b.GetType())) {
    double numberA = a.GetNumber();
    double numberB = b.GetNumber();
    if (GlintIsNaN(numberA) || GlintIsNaN(numberB)) return -1;
    return numberA < numberB ? 1 : 0;
  }
  OwnedAtom primitiveA(malloc_);
  OwnedAtom primitiveB(malloc_);
  if (!ToPrimitive(a, &*primitiveA, kHintNumber)) return 0;
  if (!ToPrimitive(b, &*primitiveB, kHintNumber)) return 0;
  // Two strings compare as text, so "10" comes before "9"; if only one side is a string, both
  // become numbers and "10" is not less than 9.
  if (primitiveA->IsString() && primitiveB->IsString()) {
    StringRep16* bodyA = primitiveA->GetStringRep16();
    StringRep16* bodyB = primitiveB->GetStringRep16();
    if (!bodyA || !bodyB) return 0;
    return bodyA->Compare(bodyB) < 0 ? 1 : 0;
  }
  double numberA = ToNumber(*primitiveA, false);
  double numberB = ToNumber(*primitiveB, false);
  if (GlintIsNaN(numberA) || GlintIsNaN(numberB)) return -1;
  return numberA < numberB ? 1 : 0;
}

bool ScriptOperations::IsInstanceOf(const ScriptAtom& value, const ScriptAtom& constructor) {
  int type = value.GetType();
  if (type != ScriptAtom::kObject && type != ScriptAtom::kMovieClip) return false;
  ScriptObject* object = ToObjectFast(value, type);
  // The constructor is copied because ToObject rewrites its argument when it has to wrap a
  // primitive, and the caller's value is const.
  OwnedAtom constructorObject(malloc_);
  constructorObject->Copy(malloc_, constructor);
  ScriptObject* function = ToObject(*constructorObject);
  if (!object || !function) return false;
  OwnedAtom prototypeValue(malloc_);
  if (!GetMember(function, "prototype", &*prototypeValue)) return false;
  ScriptObject* prototype = ToObject(*prototypeValue);
  if (!prototype) return false;

  int version = CalcCorePlayerVersion();
  int steps = 0;
  // Interface hops count as steps too, so that an interface list that leads back to itself
  // ends like an overlong prototype chain instead of looping.
  auto tooLong = [&]() {
    // Once more than kMaxInstanceOfSteps hops are counted, the answer is false and the runtime's
    // abort flag is raised as well, so an endless chain stops the script instead of passing for an
    // ordinary "no".
    if (++steps <= kMaxInstanceOfSteps) return false;
    if (runtime_) runtime_->scriptAbort = true;
    return true;
  };
  // The walk starts at the object's prototype, so an object is not an instance merely by being the
  // prototype object itself.
  for (ScriptObject* link = object->GetPrototypeObject(version); link; link = link->GetPrototypeObject(version)) {
    if (tooLong()) return false;
    if (link == prototype) return true;
    for (int i = 0; i < link->InterfaceCount(); ++i) {
      // Each interface of a prototype link is entered, but from an interface only its first own
      // interface is followed.
      for (ScriptObject* face = link->GetInterface(i); face;
           face = face->InterfaceCount() ? face->GetInterface(0) : nullptr) {
        if (face == prototype) return true;
        if (tooLong()) return false;
      }
    }
  }
  return false;
}

// Members are read in the order x, y, and script getters may run in between. The point is written
// only after both reads succeed, so a failure leaves it untouched; ToRect and ToMatrix work the
// same way.
bool ScriptOperations::ToPoint(const ScriptAtom& value, SPOINT* point) {
  ScriptObject* object = value.IsObject() ? value.GetScriptObject() : nullptr;
  double x = 0;
  double y = 0;
  if (!GetMemberNumber(object, "x", &x) || !GetMemberNumber(object, "y", &y)) return false;
  point->x = SaturatingTruncate(x);
  point->y = SaturatingTruncate(y);
  return true;
}

bool ScriptOperations::ToRect(const ScriptAtom& value, SRECT* rect) {
  ScriptObject* object = value.IsObject() ? value.GetScriptObject() : nullptr;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  if (!GetMemberNumber(object, "x", &x) || !GetMemberNumber(object, "y", &y) ||
      !GetMemberNumber(object, "width", &width) || !GetMemberNumber(object, "height", &height)) {
    return false;
  }
  rect->xmin = SaturatingTruncate(x);
  // The far edge is summed before truncation: x 0.6 and width 0.6 give 1.2 and so 1, where
  // truncating each first would give 0.
  rect->xmax = SaturatingTruncate(x + width);
  rect->ymin = SaturatingTruncate(y);
  rect->ymax = SaturatingTruncate(y + height);
  return true;
}

bool ScriptOperations::ToMatrix(const ScriptAtom& value, MATRIX* matrix) {
  ScriptObject* object = value.IsObject() ? value.GetScriptObject() : nullptr;
  double fields[6] = {1, 0, 0, 1, 0, 0};
  const char* names[6] = {"a", "b", "c", "d", "tx", "ty"};
  for (int i = 0; i < 6; ++i) {
    if (!GetMemberNumber(object, names[i], &fields[i])) return false;
  }
  // The four factors become 16.16 fixed point, so 1.0 is stored as 65536 and 0.5 as 32768; the
  // translation is scaled from pixels to twips instead.
  matrix->a = SaturatingTruncate(fields[0] * kFixedOne);
  matrix->b = SaturatingTruncate(fields[1] * kFixedOne);
  matrix->c = SaturatingTruncate(fields[2] * kFixedOne);
  matrix->d = SaturatingTruncate(fields[3] * kFixedOne);
  matrix->tx = SaturatingTruncate(fields[4] * kTwipsPerPixel);
  matrix->ty = SaturatingTruncate(fields[5] * kTwipsPerPixel);
  return true;
}

bool ScriptOperations::UseCodepage() {
  ScriptObject* global = hooks.globalObject ? hooks.globalObject(this) : nullptr;
  OwnedAtom system(malloc_);
  if (!GetMember(global, "System", &*system)) return false;
  OwnedAtom flag(malloc_);
  // The flag is read while the local atom still holds the System object. If System is missing or a
  // primitive, the lookup has no object and the answer is false.
  if (!GetMember(ToObjectFast(*system, system->GetType()), "useCodepage", &*flag)) return false;
  return ToBoolean(*flag);
}

// ---------------------------------------------------------------------------------------
// Operators.

void ScriptOperations::ReplaceTopTwo(double result) {
  // Drops the right operand and writes the result over the left one, which saves a pop and a push.
  // Callers must already have found two numbers on the stack; their operands are read before the
  // call, as arguments, so the pop cannot disturb them.
  stack_.PopAndDiscard();
  ScriptAtom* lower = stack_.Peek(0);
  // A slot that already holds a double is first tried in place; SetNumber is the general way when
  // that is refused.
  if (lower->IsNumber() && lower->SetNumberDirect(malloc_, result)) return;
  lower->SetNumber(malloc_, result);
}

void ScriptOperations::ReplaceTopTwoByInteger(int32_t result) {
  stack_.PopAndDiscard();
  stack_.Peek(0)->SetInt(malloc_, result);
}

void ScriptOperations::ReplaceTopTwoByBoolean(bool result) {
  stack_.PopAndDiscard();
  stack_.Peek(0)->SetBoolean(malloc_, result);
}

void ScriptOperations::prvActionAdd() {
  // The kind is 0 for two integers, positive when both are numbers but not both integers, and
  // negative otherwise. The negative case also covers a short stack, where PopNumber supplies NaN.
  int kind = stack_.StackContainsTwoNumbers();
  if (kind == 0) {
    ReplaceTopTwoByInteger(stack_.Peek(1)->GetNumberAsInt() + stack_.Peek(0)->GetNumberAsInt());
  } else if (kind > 0) {
    ReplaceTopTwo(stack_.Peek(1)->GetNumber() + stack_.Peek(0)->GetNumber());
  } else {
    // The right operand is on top and so is popped first; with objects this also means its valueOf
    // runs first.
    double b = PopNumber();
    double a = PopNumber();
    PushNumber(a + b);
  }
}

void ScriptOperations::prvActionSubtract() {
  int kind = stack_.StackContainsTwoNumbers();
  if (kind == 0) {
    ReplaceTopTwoByInteger(stack_.Peek(1)->GetNumberAsInt() - stack_.Peek(0)->GetNumberAsInt());
  } else if (kind > 0) {
    ReplaceTopTwo(stack_.Peek(1)->GetNumber() - stack_.Peek(0)->GetNumber());
  } else {
    double b = PopNumber();
    double a = PopNumber();
    PushNumber(a - b);
  }
}

void ScriptOperations::prvActionMultiply() {
  int kind = stack_.StackContainsTwoNumbers();
  if (kind == 0) {
    int32_t a = stack_.Peek(1)->GetNumberAsInt();
    int32_t b = stack_.Peek(0)->GetNumberAsInt();
    if (a < kMaxSmallFactor && b < kMaxSmallFactor) {
      ReplaceTopTwoByInteger(a * b);
    } else {
      // Larger factors are multiplied as doubles: 40000 * 60000 is 2400000000, which does not fit
      // in an int32.
      ReplaceTopTwo(double(a) * double(b));
    }
  } else if (kind > 0) {
    ReplaceTopTwo(stack_.Peek(1)->GetNumber() * stack_.Peek(0)->GetNumber());
  } else {
    double b = PopNumber();
    double a = PopNumber();
    PushNumber(a * b);
  }
}

void ScriptOperations::prvActionDivide(int version) {
  int kind = stack_.StackContainsTwoNumbers();
  double a = 0;
  double b = 0;
  if (kind >= 0) {
    a = stack_.Peek(1)->GetNumber();
    b = stack_.Peek(0)->GetNumber();
    if (!(b == 0 && version4Context)) {
      // Integers are divided as doubles too, so 7 / 2 gives 3.5.
      ReplaceTopTwo(GlintDiv(a, b));
      return;
    }
    // Both operands are dropped here so that the two branches meet below with the same stack,
    // ready for one pushed result.
    stack_.PopAndDiscard();
    stack_.PopAndDiscard();
  } else {
    b = PopNumber();
    a = PopNumber();
  }
  if (b == 0 && version4Context) {
    if (!stack_.PushForOneScriptAtom()) return;
    stack_.Peek(0)->SetString(malloc_, "#ERROR#", version, CodePage());
    return;
  }
  PushNumber(GlintDiv(a, b));
}

void ScriptOperations::prvActionModulo() {
  int kind = stack_.StackContainsTwoNumbers();
  if (kind == 0) {
    int32_t a = stack_.Peek(1)->GetNumberAsInt();
    int32_t b = stack_.Peek(0)->GetNumberAsInt();
    if (b == 0) {
      // Integer remainder by zero is undefined in C++, so NaN is stored without computing it.
      // Otherwise the result takes the sign of the left operand: -7 % 3 is -1.
      ReplaceTopTwo(GlintNaN());
    } else {
      ReplaceTopTwoByInteger(a % b);
    }
  } else if (kind > 0) {
    ReplaceTopTwo(GlintMod(stack_.Peek(1)->GetNumber(), stack_.Peek(0)->GetNumber()));
  } else {
    double b = PopNumber();
    double a = PopNumber();
    PushNumber(GlintMod(a, b));
  }
}

// The addition that also joins text: 3 + "4" gives "34". Two numbers go straight to prvActionAdd.
// The other operands are popped into local atoms, which hold them while ToPrimitive may run
// script.
void ScriptOperations::prvActionAdd2() {
  if (stack_.StackContainsTwoNumbers() >= 0) {
    prvActionAdd();
    return;
  }
  OwnedAtom a(malloc_);
  OwnedAtom b(malloc_);
  stack_.PopScriptAtom(&*b);
  stack_.PopScriptAtom(&*a);
  // From version 6 on a date is turned into text by the default hint and so joins; older versions
  // ask for its valueOf and can add it as a number.
  int hint = CalcCorePlayerVersion() >= 6 ? kHintDefault : kHintNumber;
  OwnedAtom primitiveA(malloc_);
  OwnedAtom primitiveB(malloc_);
  ToPrimitive(*a, &*primitiveA, hint);
  ToPrimitive(*b, &*primitiveB, hint);
  if (!primitiveA->IsString() && !primitiveB->IsString()) {
    double numberB = ToNumber(*primitiveB, false);
    double numberA = ToNumber(*primitiveA, false);
    PushNumber(numberB + numberA);
    return;
  }
  bool madeA = false;
  bool madeB = false;
  StringRep16* bodyA = ToStringRep16(*primitiveA, &madeA);
  StringRep16* bodyB = ToStringRep16(*primitiveB, &madeB);
  if (stack_.PushForOneScriptAtom()) {
    GlintString16 joined(bodyA, bodyB);
    if (runtime_) runtime_->ChargeText(size_t(joined.Length()));
    if (joined.Body()) stack_.Peek(0)->SetString(malloc_, joined);
  }
  // Released whether or not the push succeeded, and only if made here; the other bodies belong to
  // the primitives.
  if (madeA) bodyA->Release();
  if (madeB) bodyB->Release();
}

// An integer stays an integer, a double is updated in its slot, and anything else is converted, so
// the string "5" steps up to the number 6. On an empty stack NaN is pushed.
void ScriptOperations::Step(int delta) {
  switch (stack_.StackContainsNumber()) {
    case 0: {
      ScriptAtom* top = stack_.Peek(0);
      top->SetInt(malloc_, top->GetNumberAsInt() + delta);
      return;
    }
    case 1: {
      ScriptAtom* top = stack_.Peek(0);
      double result = top->GetNumber() + delta;
      if (!top->SetNumberDirect(malloc_, result)) top->SetNumber(malloc_, result);
      return;
    }
    default:
      PushNumber(PopNumber() + delta);
      return;
  }
}

void ScriptOperations::prvActionIncrement() { Step(1); }
void ScriptOperations::prvActionDecrement() { Step(-1); }

// Compares numbers only, so the strings "1.0" and "1" are equal here, unlike in IsEqual, which
// compares two strings as text.
void ScriptOperations::prvActionEquals() {
  if (stack_.StackContainsTwoNumbers() >= 0) {
    ReplaceTopTwoByBoolean(stack_.Peek(1)->GetNumber() == stack_.Peek(0)->GetNumber());
    return;
  }
  double b = PopNumber();
  double a = PopNumber();
  if (stack_.PushForOneScriptAtom()) stack_.Peek(0)->SetBoolean(malloc_, a == b);
}

// NaN on either side gives plain false here, where IsLessThan reports -1.
void ScriptOperations::prvActionLessThan() {
  if (stack_.StackContainsTwoNumbers() >= 0) {
    ReplaceTopTwoByBoolean(stack_.Peek(1)->GetNumber() < stack_.Peek(0)->GetNumber());
    return;
  }
  double b = PopNumber();
  double a = PopNumber();
  if (stack_.PushForOneScriptAtom()) stack_.Peek(0)->SetBoolean(malloc_, a < b);
}

void ScriptOperations::BitOperator(BitOperation operation) {
  int32_t a = 0;
  int32_t b = 0;
  // Two numbers are read where they lie and replaced at the end. Other operands are popped into
  // atoms that hold them during conversion, the right one being converted first.
  bool inPlace = stack_.StackContainsTwoNumbers() >= 0;
  if (inPlace) {
    a = ToInt(*stack_.Peek(1));
    b = ToInt(*stack_.Peek(0));
  } else {
    OwnedAtom valueB(malloc_);
    OwnedAtom valueA(malloc_);
    stack_.PopScriptAtom(&*valueB);
    stack_.PopScriptAtom(&*valueA);
    b = ToInt(*valueB);
    a = ToInt(*valueA);
  }
  // Only the low five bits of the count are used, so a shift by 33 shifts by 1, and a C++ shift by
  // 32 or more, which is undefined, cannot occur.
  uint32_t shift = uint32_t(b) & 31u;
  double result = 0;
  switch (operation) {
    case BitOperation::kAnd:
      result = int32_t(uint32_t(a) & uint32_t(b));
      break;
    case BitOperation::kOr:
      result = int32_t(uint32_t(a) | uint32_t(b));
      break;
    case BitOperation::kXor:
      result = int32_t(uint32_t(a) ^ uint32_t(b));
      break;
    case BitOperation::kLeftShift:
      // The shift is done unsigned and then read as signed, so 1 << 31 gives -2147483648.
      result = int32_t(uint32_t(a) << shift);
      break;
    case BitOperation::kRightShift:
      result = a >> shift;
      break;
    case BitOperation::kUnsignedRightShift:
      // The result stays unsigned: -1 shifted by 0 gives 4294967295. No int32 can hold that, which
      // is why the result is kept as a double for all the operations.
      result = uint32_t(a) >> shift;
      break;
  }
  if (inPlace) {
    ReplaceTopTwo(result);
  } else {
    PushNumber(result);
  }
}

void ScriptOperations::prvActionBitAnd() { BitOperator(BitOperation::kAnd); }
void ScriptOperations::prvActionBitOr() { BitOperator(BitOperation::kOr); }
void ScriptOperations::prvActionBitXor() { BitOperator(BitOperation::kXor); }
void ScriptOperations::prvActionBitLShift() { BitOperator(BitOperation::kLeftShift); }
void ScriptOperations::prvActionBitRShift() { BitOperator(BitOperation::kRightShift); }
void ScriptOperations::prvActionBitURShift() { BitOperator(BitOperation::kUnsignedRightShift); }
