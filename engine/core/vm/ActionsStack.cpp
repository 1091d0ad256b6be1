// Actions that move values: pushes of every value type, registers, the constant pool, the
// stack operators, conversions, and array and object literals.
#include "core/vm/ActionPushTypes.h"
#include "core/vm/ActionRun.h"
#include "core/CorePlayer.h"
#include "core/natives/NativeRegistry.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "script/ConstantPool.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>
#include <new>

namespace {


// Counts of literals above this push undefined.
constexpr uint32_t kMaxLiteralCount = 0xFFFF;

void DecodeValue(ActionRun& run, PayloadReader& reader, ScriptAtom* slot) {
  ChunkMalloc* malloc = run.malloc;
  const uint8_t type = reader.U8();
  switch (type) {
    case kPushString:
      if (const char* text = reader.String()) slot->SetString(malloc, text, run.version, run.CodePage());
      return;
    case kPushFloat: {
      const uint32_t bits = reader.U32();
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      slot->SetNumber(malloc, double(value));
      return;
    }
    case kPushNull: slot->SetNull(malloc); return;
    case kPushRegister: {
      ScriptAtom* source = run.Register(reader.U8());
      if (source) slot->Copy(malloc, *source);
      return;
    }
    case kPushBoolean: slot->SetBoolean(malloc, reader.U8() != 0); return;
    case kPushDouble: {
      const uint64_t high = reader.U32();
      const uint64_t bits = (high << 32) | reader.U32();
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      slot->SetNumber(malloc, value);
      return;
    }
    case kPushInteger: slot->SetInt(malloc, int32_t(reader.U32())); return;
    case kPushConstant8:
    case kPushConstant16: {
      ConstantPool* pool = run.context->constantPool;
      if (!pool) return;  // the index bytes are not read
      const int32_t index = type == kPushConstant16 ? reader.U16() : reader.U8();
      pool->GetAtomAt(index, slot, run.version);
      return;
    }
    default: return;  // undefined, and types above 9 read nothing
  }
}

// TypeOf, TargetPath and the casts.
void TypeOf(ActionRun& run) {
  ScratchAtom value(run.malloc);
  run.ops->PopScriptAtom(&value.value);
  const char* text = run.ops->TypeOf(value.value);
  if (run.ops->PushForOneScriptAtom()) {
    run.ops->Stack().Peek(0)->SetString(run.malloc, text ? text : "", run.version, run.CodePage());
  }
}

void TargetPath(ActionRun& run) {
  ScratchAtom value(run.malloc);
  run.ops->PopScriptAtom(&value.value);
  ScriptThread* clip = value.value.IsMovieClip() ? value.value.GetMovieClip() : nullptr;
  if (!run.ops->PushForOneScriptAtom() || !clip) return;
  GlintString path(run.player->MainAllocator(), 32, 32);
  if (!run.player->GetTargetPath(path, clip, '.')) return;
  run.ops->Stack().Peek(0)->SetString(run.malloc, path, run.version, run.CodePage());
}

void CastOp(ActionRun& run) {
  ScratchAtom object(run.malloc);
  ScratchAtom constructor(run.malloc);
  run.ops->PopScriptAtom(&object.value);
  run.ops->PopScriptAtom(&constructor.value);
  if (run.ops->IsInstanceOf(object.value, constructor.value)) {
    run.ops->PushScriptAtomThenResetIt(object.value);
  } else if (run.ops->PushForOneScriptAtom()) {
    run.ops->Stack().Peek(0)->SetNull(run.malloc);
  }
}

bool PrototypeOf(ActionRun& run, ScriptAtom& function, ScriptAtom* out) {
  ScriptObject* object = run.ops->ToObject(function);
  ScriptVariable* slot = object ? object->FindVariable("prototype") : nullptr;
  return slot && out->Copy(run.malloc, slot->value) && out->IsObject();
}

void ImplementsOp(ActionRun& run) {
  ScratchAtom constructor(run.malloc);
  run.ops->PopScriptAtom(&constructor.value);
  const int32_t count = run.ops->ToInt(run.ops->PopNumber());
  ScratchAtom prototype(run.malloc);
  if (count <= 0 || !PrototypeOf(run, constructor.value, &prototype.value)) return;
  // More interfaces than values cannot be popped: the count is cut to the stack.
  const int32_t taken = count < run.ops->Stack().Count() ? count : run.ops->Stack().Count();
  ScriptAtom* interfaces = static_cast<ScriptAtom*>(run.malloc->Alloc(sizeof(ScriptAtom) * size_t(taken + 1)));
  if (!interfaces) return;
  int32_t found = 0;
  for (int32_t i = 0; i < taken; ++i) {
    ScratchAtom value(run.malloc);
    run.ops->PopScriptAtom(&value.value);
    new (&interfaces[found]) ScriptAtom;
    if (PrototypeOf(run, value.value, &interfaces[found])) ++found;
    else interfaces[found].Reset(run.malloc);
  }
  prototype.value.GetScriptObject()->ImplementInterfaces(interfaces, found);
  for (int32_t i = 0; i < found; ++i) interfaces[i].Reset(run.malloc);
  run.malloc->Free(interfaces);
}

}  // namespace

namespace actions {

ActionFlow Push(ActionRun& run) {
  PayloadReader reader(run);
  while (reader.Remaining() > 0 && !run.player->tick.halted) {
    if (!run.ops->PushForOneScriptAtom()) return ActionFlow::kNext;
    DecodeValue(run, reader, run.ops->Stack().Peek(0));
  }
  return ActionFlow::kNext;
}

ActionFlow StackOperator(ActionRun& run) {
  ScriptOperations* ops = run.ops;
  switch (run.code) {
    case 0x17: ops->PopAndDiscard(); break;
    case 0x18: {
      const int kind = ops->StackContainsNumber();
      if (kind == 0) break;
      if (kind == 1) {
        ScriptAtom* top = ops->Stack().Peek(0);
        top->SetNumberDirect(run.malloc, double(ops->ToInt(top->GetNumber())));
        break;
      }
      ScratchAtom value(run.malloc);
      ops->PopScriptAtom(&value.value);
      ops->PushNumber(double(ops->ToInt(value.value)));
      break;
    }
    case 0x4A: {
      if (ops->StackContainsNumber() >= 0) break;
      ScratchAtom value(run.malloc);
      ops->PopScriptAtom(&value.value);
      ops->PushNumber(ops->ToNumber(value.value, false));
      break;
    }
    case 0x4B: {
      ScratchText text(run.malloc, ops->Pop());
      if (ops->PushForOneScriptAtom()) {
        ops->Stack().Peek(0)->SetString(run.malloc, text.Get(), run.version, run.CodePage());
      }
      break;
    }
    case 0x4C: {
      ScratchAtom copy(run.malloc);
      ops->PeekScriptAtom(&copy.value);
      ops->PushScriptAtomThenResetIt(copy.value);
      break;
    }
    case 0x4D: {
      ScratchAtom b(run.malloc);
      ScratchAtom a(run.malloc);
      ops->PopScriptAtom(&b.value);
      ops->PopScriptAtom(&a.value);
      ops->PushScriptAtomThenResetIt(b.value);
      ops->PushScriptAtomThenResetIt(a.value);
      break;
    }
    default: break;
  }
  return ActionFlow::kNext;
}

ActionFlow StoreRegister(ActionRun& run) {
  PayloadReader reader(run);
  const uint8_t index = reader.U8();
  ScriptAtom* slot = reader.Short() ? nullptr : run.Register(index);
  // StoreRegister then Pop moves the value instead of copying it, and the Pop is spent.
  const bool fused = run.next < run.endBound && run.base[run.next] == action::kPop;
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
  ScriptPlayer* movie = run.player->Levels().MovieHoldingBytes(nullptr, action, length);
  ConstantPoolCache* cache = movie ? movie->ConstantPools() : nullptr;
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
      run.player->AbortScripts();
    }
    return ActionFlow::kNext;
  }
  run.context->SetConstantPool(pool);
  if (madeNew) pool->ReleaseRef();
  return ActionFlow::kNext;
}

ActionFlow InitArray(ActionRun& run) {
  ScratchAtom countValue(run.malloc);
  run.ops->PopScriptAtom(&countValue.value);
  if (countValue.value.IsUndefined() || countValue.value.IsNull()) {
    run.player->AbortPlayer(ZI_ErrorCorruptData);
    return ActionFlow::kBadData;
  }
  const uint32_t count = uint32_t(run.ops->ToInt(countValue.value));
  ScratchAtom array(run.malloc);
  if (count > kMaxLiteralCount || !array.value.NewArray(run.runtime)) {
    run.ops->PushForOneScriptAtom();
    return ActionFlow::kNext;
  }
  ScriptObject* object = array.value.GetScriptObject();
  for (uint32_t i = 0; i < count; ++i) {
    ScratchAtom value(run.malloc);
    run.ops->PopScriptAtom(&value.value);
    object->SetAt(int(i), value.value, true);
  }
  run.ops->PushScriptAtomThenResetIt(array.value);
  return ActionFlow::kNext;
}

void LinkToObjectPrototype(ActionRun& run, ScriptObject* object) {
  ScriptObject* prototype = GlobalClassPrototype(run.player, ScriptRuntime::kNameObject);
  if (!prototype || !object) return;
  ScratchAtom link(run.malloc);
  link.value.SetScriptObject(run.malloc, prototype);
  object->SetPrototypeProperty(link.value, 0);
}

ActionFlow InitObject(ActionRun& run) {
  const uint32_t count = uint32_t(run.ops->ToInt(run.ops->PopNumber()));
  ScratchAtom made(run.malloc);
  if (count > kMaxLiteralCount || !made.value.NewObject(run.runtime, false)) {
    run.ops->PushForOneScriptAtom();
    return ActionFlow::kNext;
  }
  ScriptObject* object = made.value.GetScriptObject();
  LinkToObjectPrototype(run, object);
  for (uint32_t i = 0; i < count; ++i) {
    ScratchAtom value(run.malloc);
    run.ops->PopScriptAtom(&value.value);
    ScratchText name(run.malloc, run.ops->Pop());
    object->SetSlotThenResetSrc(name.Get(), value.value, false, 0);
  }
  run.ops->PushScriptAtomThenResetIt(made.value);
  return ActionFlow::kNext;
}

ActionFlow TypeOperator(ActionRun& run) {
  switch (run.code) {
    case 0x2B: CastOp(run); break;
    case 0x2C: ImplementsOp(run); break;
    case 0x44: TypeOf(run); break;
    case 0x45: TargetPath(run); break;
    default: break;
  }
  return ActionFlow::kNext;
}

}  // namespace actions
