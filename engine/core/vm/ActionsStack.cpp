// Actions that move values: pushes of every value type, registers, the constant pool, the
// stack operators, conversions, and array and object literals.
#include "core/vm/ActionInterpreter.h"
#include "core/vm/ActionPushTypes.h"
#include "core/vm/ActionRun.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "script/ConstantPool.h"
#include "script/OperandStack.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>
#include <new>

namespace {

// Counts of literals above this push undefined.
constexpr uint32_t kMaxLiteralCount = 0xFFFF;

// A short pushed text as the string the runtime made for the same bytes last time (shared,
// with its interned name); false where none is kept, after keeping the one made now.
bool PushKeptText(ActionRun& run, const char* text, ScriptAtom* slot) {
  ScriptRuntime* runtime = run.runtime;
  if (!runtime || !ActionFastPaths()) return false;
  const size_t length = strnlen(text, ScriptRuntime::kMaxPushedText + 1);
  if (length > ScriptRuntime::kMaxPushedText) return false;
  // Every low bit of the address counts: texts of one push lie a few bytes apart, and two
  // that shared an entry would push each other out on every run of the record.
  const uintptr_t address = reinterpret_cast<uintptr_t>(text);
  ScriptRuntime::PushedText& entry =
      runtime->pushedTexts[(address ^ (address >> 6) ^ (address >> 12)) % ScriptRuntime::kPushedTextCount];
  const int codePage = run.CodePage();
  if (entry.at == text && entry.version == run.version && entry.codePage == codePage &&
      std::memcmp(entry.text, text, length + 1) == 0) {
    return slot->Copy(run.malloc, entry.value);
  }
  if (!slot->SetString(run.malloc, text, run.version, codePage) || !slot->IsString()) return true;
  entry.value.Copy(run.malloc, *slot);
  entry.at = entry.value.IsString() ? text : nullptr;
  entry.version = run.version;
  entry.codePage = codePage;
  std::memcpy(entry.text, text, length + 1);
  return true;
}

void DecodeValue(ActionRun& run, PayloadReader& reader, ScriptAtom* slot) {
  ChunkMalloc* malloc = run.malloc;
  const uint8_t type = reader.U8();
  switch (type) {
    case kPushString:
      if (const char* text = reader.String()) {
        if (!PushKeptText(run, text, slot)) slot->SetString(malloc, text, run.version, run.CodePage());
      }
      return;
    case kPushFloat: {
      const uint32_t bits = reader.U32();
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      slot->SetNumber(malloc, double(value));
      return;
    }
    case kPushNull:
      slot->SetNull(malloc);
      return;
    case kPushRegister: {
      ScriptAtom* source = run.Register(reader.U8());
      if (source) slot->Copy(malloc, *source);
      return;
    }
    case kPushBoolean:
      slot->SetBoolean(malloc, reader.U8() != 0);
      return;
    case kPushDouble: {
      const uint64_t high = reader.U32();
      const uint64_t bits = (high << 32) | reader.U32();
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      slot->SetNumber(malloc, value);
      return;
    }
    case kPushInteger:
      slot->SetInt(malloc, int32_t(reader.U32()));
      return;
    case kPushConstant8:
    case kPushConstant16: {
      ConstantPool* pool = run.context->constantPool;
      if (!pool) return;  // the index bytes are not read
      const int32_t index = type == kPushConstant16 ? reader.U16() : reader.U8();
      pool->GetAtomAt(index, slot, run.version);
      return;
    }
    default:
      return;  // undefined, and types above 9 read nothing
  }
}

bool PrototypeOf(ActionRun& run, ScriptAtom& function, ScriptAtom* out) {
  ScriptObject* object = run.ops->ToObject(function);
  ScriptVariable* slot = object ? object->FindVariable("prototype") : nullptr;
  return slot && out->Copy(run.malloc, slot->value) && out->IsObject();
}

}  // namespace

namespace actions {

// Registers and integers, the values loops push most, are read straight from the payload
// when they are whole; every other value (and a cut one) goes through the bounded reader.
ActionFlow Push(ActionRun& run) {
  const uint8_t* const data = run.base;
  const int32_t end = run.next;
  OperandStack& stack = run.ops->Stack();
  int32_t at = run.payload;
  while (at < end && !*run.halted) {
    if (!stack.PushForOneScriptAtom()) return ActionFlow::kNext;
    ScriptAtom* slot = stack.Peek(0);
    const uint8_t type = data[at];
    if (type == kPushRegister && end - at >= 2) {
      if (ScriptAtom* source = run.Register(data[at + 1])) slot->Copy(run.malloc, *source);
      at += 2;
      continue;
    }
    if (type == kPushInteger && end - at >= 5) {
      const uint32_t bits = uint32_t(data[at + 1]) | (uint32_t(data[at + 2]) << 8) | (uint32_t(data[at + 3]) << 16) |
                            (uint32_t(data[at + 4]) << 24);
      slot->SetInt(run.malloc, int32_t(bits));
      at += 5;
      continue;
    }
    PayloadReader reader(run, at);
    DecodeValue(run, reader, slot);
    at = reader.Position();
  }
  return ActionFlow::kNext;
}

ActionFlow ToInteger(ActionRun& run) {
  ScriptOperations* ops = run.ops;
  const int kind = ops->StackContainsNumber();
  if (kind == 0) return ActionFlow::kNext;
  if (kind == 1) {
    ScriptAtom* top = ops->Stack().Peek(0);
    top->SetNumberDirect(run.malloc, double(ops->ToInt(top->GetNumber())));
    return ActionFlow::kNext;
  }
  OwnedAtom value(run.malloc);
  ops->PopScriptAtom(&*value);
  ops->PushNumber(double(ops->ToInt(*value)));
  return ActionFlow::kNext;
}

ActionFlow ToNumber(ActionRun& run) {
  ScriptOperations* ops = run.ops;
  if (ops->StackContainsNumber() >= 0) return ActionFlow::kNext;
  OwnedAtom value(run.malloc);
  ops->PopScriptAtom(&*value);
  ops->PushNumber(ops->ToNumber(*value, false));
  return ActionFlow::kNext;
}

ActionFlow ToString(ActionRun& run) {
  ScratchText text(run.malloc, run.ops->Pop());
  if (run.ops->PushForOneScriptAtom()) {
    run.ops->Stack().Peek(0)->SetString(run.malloc, text.Get(), run.version, run.CodePage());
  }
  return ActionFlow::kNext;
}

ActionFlow PushDuplicate(ActionRun& run) {
  OwnedAtom copy(run.malloc);
  run.ops->PeekScriptAtom(&*copy);
  run.ops->PushScriptAtomThenResetIt(*copy);
  return ActionFlow::kNext;
}

ActionFlow StackSwap(ActionRun& run) {
  OwnedAtom b(run.malloc);
  OwnedAtom a(run.malloc);
  run.ops->PopScriptAtom(&*b);
  run.ops->PopScriptAtom(&*a);
  run.ops->PushScriptAtomThenResetIt(*b);
  run.ops->PushScriptAtomThenResetIt(*a);
  return ActionFlow::kNext;
}

ActionFlow StoreRegister(ActionRun& run) {
  PayloadReader reader(run);
  const uint8_t index = reader.U8();
  ScriptAtom* slot = reader.Short() ? nullptr : run.Register(index);
  // StoreRegister then Pop moves the value instead of copying it, and the Pop is spent.
  const bool fused = run.next < run.endBound && run.base[run.next] == ActionByte(ActionCode::kPop);
  if (fused) {
    OperandStack& stack = run.ops->Stack();
    if (slot) {
      stack.PopScriptAtom(slot);
    } else {
      stack.PopAndDiscard();
    }
    ++run.next;
    return ActionFlow::kNext;
  }
  if (slot) run.ops->PeekScriptAtom(slot);
  return ActionFlow::kNext;
}

namespace {

// The pool of a ConstantPool action in a movie's own buffer is made once and kept with the
// movie; a pool of bytes no movie holds is made on every run.
ConstantPool* PoolForAction(ActionRun& run, bool* madeNew) {
  const uint8_t* action = run.Address(run.payload);
  const int32_t length = run.PayloadLength();
  // Only levels keep caches: they let go of them before the script state goes.
  ScriptPlayer* movie = run.host->MovieHolding(nullptr, action, length);
  ConstantPoolCache* cache = movie ? run.host->ConstantPoolsOf(movie) : nullptr;
  if (ConstantPool* cached = cache ? cache->Find(action) : nullptr) {
    *madeNew = false;
    return cached;
  }
  *madeNew = true;
  ConstantPool* pool = ConstantPool::Create(run.runtime, action, length, run.version, false);
  if (pool && cache) cache->Add(action, pool);
  return pool;
}

}  // namespace

ActionFlow ConstantPoolAction(ActionRun& run) {
  bool madeNew = false;
  ConstantPool* pool = PoolForAction(run, &madeNew);
  if (!pool) {
    // An empty pool is no failure of the movie's, but the action then sets nothing.
    if (run.PayloadLength() >= 2 && (run.base[run.payload] | run.base[run.payload + 1]) != 0) {
      run.host->StopScripts();
    }
    return ActionFlow::kNext;
  }
  run.context->SetConstantPool(pool);
  if (madeNew) pool->ReleaseRef();
  return ActionFlow::kNext;
}

ActionFlow InitArray(ActionRun& run) {
  OwnedAtom countValue(run.malloc);
  run.ops->PopScriptAtom(&*countValue);
  if (countValue->IsUndefined() || countValue->IsNull()) {
    return run.BadData();
  }
  const uint32_t count = uint32_t(run.ops->ToInt(*countValue));
  OwnedAtom array(run.malloc);
  if (count > kMaxLiteralCount || !array->NewArray(run.runtime)) {
    run.ops->PushForOneScriptAtom();
    return ActionFlow::kNext;
  }
  ScriptObject* object = array->GetScriptObject();
  for (uint32_t i = 0; i < count; ++i) {
    OwnedAtom value(run.malloc);
    run.ops->PopScriptAtom(&*value);
    object->SetAt(int(i), *value, true);
  }
  run.ops->PushScriptAtomThenResetIt(*array);
  return ActionFlow::kNext;
}

void LinkToObjectPrototype(ActionRun& run, ScriptObject* object) {
  ScriptObject* prototype = run.host->ObjectPrototype();
  if (!prototype || !object) return;
  OwnedAtom link(run.malloc);
  link->SetScriptObject(run.malloc, prototype);
  object->SetPrototypeProperty(*link, 0);
}

ActionFlow InitObject(ActionRun& run) {
  const uint32_t count = uint32_t(run.ops->ToInt(run.ops->PopNumber()));
  OwnedAtom made(run.malloc);
  if (count > kMaxLiteralCount || !made->NewObject(run.runtime, false)) {
    run.ops->PushForOneScriptAtom();
    return ActionFlow::kNext;
  }
  ScriptObject* object = made->GetScriptObject();
  LinkToObjectPrototype(run, object);
  for (uint32_t i = 0; i < count; ++i) {
    OwnedAtom value(run.malloc);
    run.ops->PopScriptAtom(&*value);
    ScratchText name(run.malloc, run.ops->Pop());
    object->SetSlotThenResetSrc(name.Get(), *value, false, 0);
  }
  run.ops->PushScriptAtomThenResetIt(*made);
  return ActionFlow::kNext;
}

ActionFlow TypeOf(ActionRun& run) {
  OwnedAtom value(run.malloc);
  run.ops->PopScriptAtom(&*value);
  const char* text = run.ops->TypeOf(*value);
  if (run.ops->PushForOneScriptAtom()) {
    run.ops->Stack().Peek(0)->SetString(run.malloc, text ? text : "", run.version, run.CodePage());
  }
  return ActionFlow::kNext;
}

ActionFlow TargetPath(ActionRun& run) {
  OwnedAtom value(run.malloc);
  run.ops->PopScriptAtom(&*value);
  ScriptThread* clip = value->IsMovieClip() ? value->GetMovieClip() : nullptr;
  if (!run.ops->PushForOneScriptAtom() || !clip) return ActionFlow::kNext;
  GlintString path(run.host->PlayerAllocator(), 32, 32);
  if (!run.host->TargetPath(path, clip, '.')) return ActionFlow::kNext;
  run.ops->Stack().Peek(0)->SetString(run.malloc, path, run.version, run.CodePage());
  return ActionFlow::kNext;
}

ActionFlow CastOp(ActionRun& run) {
  OwnedAtom object(run.malloc);
  OwnedAtom constructor(run.malloc);
  run.ops->PopScriptAtom(&*object);
  run.ops->PopScriptAtom(&*constructor);
  if (run.ops->IsInstanceOf(*object, *constructor)) {
    run.ops->PushScriptAtomThenResetIt(*object);
  } else if (run.ops->PushForOneScriptAtom()) {
    run.ops->Stack().Peek(0)->SetNull(run.malloc);
  }
  return ActionFlow::kNext;
}

ActionFlow ImplementsOp(ActionRun& run) {
  OwnedAtom constructor(run.malloc);
  run.ops->PopScriptAtom(&*constructor);
  const int32_t count = run.ops->ToInt(run.ops->PopNumber());
  OwnedAtom prototype(run.malloc);
  if (count <= 0 || !PrototypeOf(run, *constructor, &*prototype)) return ActionFlow::kNext;
  // More interfaces than values cannot be popped: the count is cut to the stack.
  const int32_t taken = count < run.ops->Stack().Count() ? count : run.ops->Stack().Count();
  ScriptAtom* interfaces = static_cast<ScriptAtom*>(run.malloc->Alloc(sizeof(ScriptAtom) * size_t(taken + 1)));
  if (!interfaces) return ActionFlow::kNext;
  int32_t found = 0;
  for (int32_t i = 0; i < taken; ++i) {
    OwnedAtom value(run.malloc);
    run.ops->PopScriptAtom(&*value);
    new (&interfaces[found]) ScriptAtom;
    if (PrototypeOf(run, *value, &interfaces[found]))
      ++found;
    else
      interfaces[found].Reset(run.malloc);
  }
  // The prototype keeps the list it takes; only a list it could not take is let go of here.
  if (prototype->GetScriptObject()->ImplementInterfaces(interfaces, found)) return ActionFlow::kNext;
  for (int32_t i = 0; i < found; ++i) interfaces[i].Reset(run.malloc);
  run.malloc->Free(interfaces);
  return ActionFlow::kNext;
}

}  // namespace actions
