// Arithmetic, comparison and string actions. The numeric work is the operators' own
// (ScriptOperations); here the records are mapped onto them and comparison results go
// through the tail that lets a following Not/If pair branch without a push.
#include "core/vm/ActionRun.h"
#include "core/CorePlayer.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString16.h"
#include "script/OperandStack.h"
#include "script/PlayerString.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// Pops the top boolean the operators left.
bool PopBoolean(ActionRun& run) {
  ScratchAtom result(run.malloc);
  run.ops->PopScriptAtom(&result.value);
  return result.value.GetBoolean();
}

bool PopToBoolean(ActionRun& run) {
  ScratchAtom value(run.malloc);
  run.ops->PopScriptAtom(&value.value);
  return run.ops->ToBoolean(value.value);
}

// The comparison of two UTF-16 bodies as the text comparison of version 6 makes it, without
// copying them to texts; false for bodies it cannot settle (code-page text, surrogates,
// whose UTF-8 round trip the text comparison reads differently).
bool CompareUnits(const ScriptAtom& first, const ScriptAtom& second, int* out) {
  StringRep16* a = first.GetStringRep16();
  StringRep16* b = second.GetStringRep16();
  if (!a || !b || a->IsMultiByte() || b->IsMultiByte()) return false;
  static const uint16_t kEmpty[1] = {0};
  const uint16_t* unitsA = a->Units() ? a->Units() : kEmpty;
  const uint16_t* unitsB = b->Units() ? b->Units() : kEmpty;
  for (;; ++unitsA, ++unitsB) {
    const uint16_t unitA = *unitsA;
    const uint16_t unitB = *unitsB;
    if ((unitA >= 0xD800 && unitA <= 0xDFFF) || (unitB >= 0xD800 && unitB <= 0xDFFF)) return false;
    if (unitA != unitB || unitA == 0) {
      *out = int(unitA) - int(unitB);
      return true;
    }
  }
}

// Pops b, then a, as texts, and compares them as the running version does.
int CompareStrings(ActionRun& run, bool bFirst) {
  OperandStack& stack = run.ops->Stack();
  if (run.version >= 6 && stack.Count() >= 2) {
    ScriptAtom& b = *stack.Peek(0);
    ScriptAtom& a = *stack.Peek(1);
    int result = 0;
    if (bFirst ? CompareUnits(b, a, &result) : CompareUnits(a, b, &result)) {
      stack.PopAndDiscard();
      stack.PopAndDiscard();
      return result;
    }
  }
  ScratchText b(run.malloc, run.ops->Pop());
  ScratchText a(run.malloc, run.ops->Pop());
  const char* left = bFirst ? b.Get() : a.Get();
  const char* right = bFirst ? a.Get() : b.Get();
  return PlayerStringCompare(run.malloc, left, right, run.version, run.CodePage());
}

bool EqualsTyped(ActionRun& run, bool strict) {
  ScratchAtom b(run.malloc);
  ScratchAtom a(run.malloc);
  run.ops->PopScriptAtom(&b.value);
  run.ops->PopScriptAtom(&a.value);
  if (!strict && run.version <= 5) {
    ScratchAtom primitiveA(run.malloc);
    ScratchAtom primitiveB(run.malloc);
    if (a.value.IsObject() && run.ops->ToPrimitive(a.value, &primitiveA.value, ScriptOperations::kHintNumber)) {
      a.value.Move(run.malloc, primitiveA.value);
    }
    if (b.value.IsObject() && run.ops->ToPrimitive(b.value, &primitiveB.value, ScriptOperations::kHintNumber)) {
      b.value.Move(run.malloc, primitiveB.value);
    }
  }
  const int typeA = a.value.GetType();
  const int typeB = b.value.GetType();
  if (strict && typeA != typeB) return false;
  return run.ops->IsEqual(a.value, typeA, b.value, typeB);
}

// Less2 and Greater: an undefined comparison pushes undefined and has no tail.
ActionFlow LessTyped(ActionRun& run, bool greater) {
  OperandStack& stack = run.ops->Stack();
  if (stack.StackContainsTwoNumbers() >= 0) {
    // Two numbers compare in place: no value moves off the stack but to be dropped.
    const double b = stack.Peek(0)->GetNumber();
    const double a = stack.Peek(1)->GetNumber();
    stack.PopAndDiscard();
    stack.PopAndDiscard();
    if (a != a || b != b) {
      stack.PushForOneScriptAtom();
      return ActionFlow::kNext;
    }
    actions::BoolCheck(run, greater ? b < a : a < b);
    return ActionFlow::kNext;
  }
  ScratchAtom b(run.malloc);
  ScratchAtom a(run.malloc);
  run.ops->PopScriptAtom(&b.value);
  run.ops->PopScriptAtom(&a.value);
  const int less = greater ? run.ops->IsLessThan(b.value, a.value) : run.ops->IsLessThan(a.value, b.value);
  if (less < 0) {
    run.ops->PushForOneScriptAtom();
    return ActionFlow::kNext;
  }
  actions::BoolCheck(run, less == 1);
  return ActionFlow::kNext;
}

bool InstanceOf(ActionRun& run) {
  ScratchAtom constructor(run.malloc);
  ScratchAtom object(run.malloc);
  run.ops->PopScriptAtom(&constructor.value);
  run.ops->PopScriptAtom(&object.value);
  return run.ops->IsInstanceOf(object.value, constructor.value);
}

void PushText(ActionRun& run, const char* text) {
  if (text && run.runtime) run.runtime->ChargeText(std::strlen(text));
  if (!run.ops->PushForOneScriptAtom()) return;
  run.ops->Stack().Peek(0)->SetString(run.malloc, text ? text : "", run.version, run.CodePage());
}

void StringLength(ActionRun& run, bool multiByte) {
  ScratchText text(run.malloc, run.ops->Pop());
  run.ops->PushNumber(PlayerStringLength(text.Get(), run.version, run.CodePage(), multiByte));
}

void StringExtract(ActionRun& run, bool multiByte) {
  const int32_t count = run.ops->ToInt(run.ops->PopNumber());
  const int32_t index = run.ops->ToInt(run.ops->PopNumber());
  ScratchText text(run.malloc, run.ops->Pop());
  ScratchText part(run.malloc, PlayerStringExtract(run.malloc, text.Get(), index - 1, count, run.version,
                                                   run.CodePage(), multiByte));
  if (part.text) PushText(run, part.text);
}

void StringAdd(ActionRun& run) {
  ScratchText b(run.malloc, run.ops->Pop());
  ScratchText a(run.malloc, run.ops->Pop());
  const size_t lengthA = std::strlen(a.Get());
  const size_t lengthB = std::strlen(b.Get());
  ScratchText joined(run.malloc, static_cast<char*>(run.malloc->Alloc(lengthA + lengthB + 1)));
  if (!joined.text) {
    run.ops->PushForOneScriptAtom();
    return;
  }
  std::memcpy(joined.text, a.Get(), lengthA);
  std::memcpy(joined.text + lengthA, b.Get(), lengthB + 1);
  PushText(run, joined.text);
}

// The first character's code: a UTF-16 unit from version 6, else a byte (or, for the
// multibyte form, a lead byte and its follower).
void CharToAscii(ActionRun& run, bool multiByte) {
  ScratchText text(run.malloc, run.ops->Pop());
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.Get());
  if (run.version >= 6) {
    uint32_t code = bytes[0];
    if (code >= 0xC0 && (bytes[1] & 0xC0) == 0x80) {
      if (code < 0xE0) {
        code = ((code & 0x1F) << 6) | (bytes[1] & 0x3F);
      } else if ((bytes[2] & 0xC0) == 0x80) {
        code = ((code & 0x0F) << 12) | (uint32_t(bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
      }
    }
    run.ops->PushNumber(code & 0xFFFF);
    return;
  }
  const char* after = multiByte ? AdvanceToNextCharInCodePage(text.Get(), run.CodePage()) : nullptr;
  if (after && after - text.Get() == 2) {
    run.ops->PushNumber(bytes[0] * 256 + bytes[1]);
    return;
  }
  run.ops->PushNumber(bytes[0]);
}

void AsciiToChar(ActionRun& run, bool multiByte) {
  const int32_t code = run.ops->ToInt(run.ops->PopNumber());
  char text[4] = {0, 0, 0, 0};
  if (run.version >= 6) {
    const uint32_t unit = uint32_t(code) & 0xFFFF;
    if (unit < 0x80) {
      text[0] = char(unit);
    } else if (unit < 0x800) {
      text[0] = char(0xC0 | (unit >> 6));
      text[1] = char(0x80 | (unit & 0x3F));
    } else {
      text[0] = char(0xE0 | (unit >> 12));
      text[1] = char(0x80 | ((unit >> 6) & 0x3F));
      text[2] = char(0x80 | (unit & 0x3F));
    }
  } else if (multiByte && (code & 0xFFFF) > 0xFF) {
    text[0] = char((code >> 8) & 0xFF);
    text[1] = char(code & 0xFF);
  } else {
    text[0] = char(code & 0xFF);
  }
  PushText(run, text);
}

}  // namespace

namespace actions {

void BoolCheck(ActionRun& run, bool result) {
  int32_t at = run.next;
  if (run.ByteAt(at) == action::kNot && at < run.endBound) {
    ++at;
    if (run.ByteAt(at) == action::kNot && at < run.endBound) {
      ++at;
    } else {
      result = !result;
    }
  }
  // The If record is code, length and a 16-bit offset; its length field is not read.
  if (run.ByteAt(at) == action::kIf && at + 5 <= run.endBound) {
    const int16_t offset = int16_t(run.base[at + 3] | (run.base[at + 4] << 8));
    at += 5;
    run.next = result ? at + offset : at;
    return;
  }
  run.next = at;
  if (run.ops->PushForOneScriptAtom()) run.ops->Stack().Peek(0)->SetBoolean(run.malloc, result);
}

ActionFlow Operator(ActionRun& run) {
  ScriptOperations* ops = run.ops;
  switch (run.code) {
    case 0x0A: ops->prvActionAdd(); break;
    case 0x0B: ops->prvActionSubtract(); break;
    case 0x0C: ops->prvActionMultiply(); break;
    case 0x0D: ops->prvActionDivide(run.context->version4 ? 4 : run.version); break;
    case 0x3F: ops->prvActionModulo(); break;
    case 0x47: ops->prvActionAdd2(); break;
    case 0x50: ops->prvActionIncrement(); break;
    case 0x51: ops->prvActionDecrement(); break;
    case 0x60: ops->prvActionBitAnd(); break;
    case 0x61: ops->prvActionBitOr(); break;
    case 0x62: ops->prvActionBitXor(); break;
    case 0x63: ops->prvActionBitLShift(); break;
    case 0x64: ops->prvActionBitRShift(); break;
    case 0x65: ops->prvActionBitURShift(); break;
    default: break;
  }
  return ActionFlow::kNext;
}

ActionFlow Comparison(ActionRun& run) {
  bool result = false;
  switch (run.code) {
    case 0x0E:
      run.ops->prvActionEquals();
      result = PopBoolean(run);
      break;
    case 0x0F:
      run.ops->prvActionLessThan();
      result = PopBoolean(run);
      break;
    case 0x10: {
      const bool b = PopToBoolean(run);
      const bool a = PopToBoolean(run);
      result = b && a;
      break;
    }
    case 0x11: {
      const bool b = PopToBoolean(run);
      const bool a = PopToBoolean(run);
      result = b || a;
      break;
    }
    case 0x13: result = CompareStrings(run, true) == 0; break;
    case 0x29: result = CompareStrings(run, false) < 0; break;
    case 0x68: result = CompareStrings(run, false) > 0; break;
    case 0x48: return LessTyped(run, false);
    case 0x67: return LessTyped(run, true);
    case 0x49: result = EqualsTyped(run, false); break;
    case 0x66: result = EqualsTyped(run, true); break;
    case 0x54: result = InstanceOf(run); break;
    default: return ActionFlow::kNext;
  }
  BoolCheck(run, result);
  return ActionFlow::kNext;
}

ActionFlow StringOperator(ActionRun& run) {
  switch (run.code) {
    case 0x12: {
      const bool value = PopToBoolean(run);
      if (run.ops->PushForOneScriptAtom()) run.ops->Stack().Peek(0)->SetBoolean(run.malloc, !value);
      break;
    }
    case 0x14: StringLength(run, false); break;
    case 0x31: StringLength(run, run.version < 6); break;
    case 0x15: StringExtract(run, false); break;
    case 0x35: StringExtract(run, run.version < 6); break;
    case 0x21: StringAdd(run); break;
    case 0x32: CharToAscii(run, false); break;
    case 0x36: CharToAscii(run, true); break;
    case 0x33: AsciiToChar(run, false); break;
    case 0x37: AsciiToChar(run, true); break;
    default: break;
  }
  return ActionFlow::kNext;
}

}  // namespace actions
