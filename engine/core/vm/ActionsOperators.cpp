// Arithmetic, comparison and string actions. The numeric work is the operators' own
// (ScriptOperations); here the records are mapped onto them and comparison results go
// through the tail that lets a following Not/If pair branch without a push.
#include "core/vm/ActionRun.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString16.h"
#include "foundation/UTFConversion.h"
#include "script/OperandStack.h"
#include "script/OwnedAtom.h"
#include "script/PlayerString.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// Pops the top boolean the operators left.
bool PopBoolean(ActionRun& run) {
  OwnedAtom result(run.malloc);
  run.ops->PopScriptAtom(&*result);
  return result->GetBoolean();
}

bool PopToBoolean(ActionRun& run) {
  OwnedAtom value(run.malloc);
  run.ops->PopScriptAtom(&*value);
  return run.ops->ToBoolean(*value);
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
  OwnedAtom b(run.malloc);
  OwnedAtom a(run.malloc);
  run.ops->PopScriptAtom(&*b);
  run.ops->PopScriptAtom(&*a);
  if (!strict && run.version <= 5) {
    OwnedAtom primitiveA(run.malloc);
    OwnedAtom primitiveB(run.malloc);
    if (a->IsObject() && run.ops->ToPrimitive(*a, &*primitiveA, ScriptOperations::kHintNumber)) {
      a->Move(run.malloc, *primitiveA);
    }
    if (b->IsObject() && run.ops->ToPrimitive(*b, &*primitiveB, ScriptOperations::kHintNumber)) {
      b->Move(run.malloc, *primitiveB);
    }
  }
  const int typeA = a->GetType();
  const int typeB = b->GetType();
  if (strict && typeA != typeB) return false;
  return run.ops->IsEqual(*a, typeA, *b, typeB);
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
  OwnedAtom b(run.malloc);
  OwnedAtom a(run.malloc);
  run.ops->PopScriptAtom(&*b);
  run.ops->PopScriptAtom(&*a);
  const int less = greater ? run.ops->IsLessThan(*b, *a) : run.ops->IsLessThan(*a, *b);
  if (less < 0) {
    run.ops->PushForOneScriptAtom();
    return ActionFlow::kNext;
  }
  actions::BoolCheck(run, less == 1);
  return ActionFlow::kNext;
}

bool PopInstanceOf(ActionRun& run) {
  OwnedAtom constructor(run.malloc);
  OwnedAtom object(run.malloc);
  run.ops->PopScriptAtom(&*constructor);
  run.ops->PopScriptAtom(&*object);
  return run.ops->IsInstanceOf(*object, *constructor);
}

void PushText(ActionRun& run, const char* text) {
  if (text && run.runtime) run.runtime->ChargeText(std::strlen(text));
  if (!run.ops->PushForOneScriptAtom()) return;
  run.ops->Stack().Peek(0)->SetString(run.malloc, text ? text : "", run.version, run.CodePage());
}

}  // namespace

namespace actions {

void BoolCheck(ActionRun& run, bool result) {
  int32_t at = run.next;
  if (run.ByteAt(at) == ActionByte(ActionCode::kNot) && at < run.endBound) {
    ++at;
    if (run.ByteAt(at) == ActionByte(ActionCode::kNot) && at < run.endBound) {
      ++at;
    } else {
      result = !result;
    }
  }
  // The If record is code, length and a 16-bit offset; its length field is not read.
  if (run.ByteAt(at) == ActionByte(ActionCode::kIf) && at + 5 <= run.endBound) {
    const int16_t offset = int16_t(run.base[at + 3] | (run.base[at + 4] << 8));
    at += 5;
    run.next = result ? at + offset : at;
    return;
  }
  run.next = at;
  if (run.ops->PushForOneScriptAtom()) run.ops->Stack().Peek(0)->SetBoolean(run.malloc, result);
}

ActionFlow Divide(ActionRun& run) {
  run.ops->prvActionDivide(run.context->version4 ? 4 : run.version);
  return ActionFlow::kNext;
}

ActionFlow Equals(ActionRun& run) {
  run.ops->prvActionEquals();
  BoolCheck(run, PopBoolean(run));
  return ActionFlow::kNext;
}

ActionFlow Less(ActionRun& run) {
  run.ops->prvActionLessThan();
  BoolCheck(run, PopBoolean(run));
  return ActionFlow::kNext;
}

ActionFlow And(ActionRun& run) {
  const bool b = PopToBoolean(run);
  const bool a = PopToBoolean(run);
  BoolCheck(run, b && a);
  return ActionFlow::kNext;
}

ActionFlow Or(ActionRun& run) {
  const bool b = PopToBoolean(run);
  const bool a = PopToBoolean(run);
  BoolCheck(run, b || a);
  return ActionFlow::kNext;
}

ActionFlow StringEquals(ActionRun& run) {
  BoolCheck(run, CompareStrings(run, true) == 0);
  return ActionFlow::kNext;
}

ActionFlow StringLess(ActionRun& run) {
  BoolCheck(run, CompareStrings(run, false) < 0);
  return ActionFlow::kNext;
}

ActionFlow StringGreater(ActionRun& run) {
  BoolCheck(run, CompareStrings(run, false) > 0);
  return ActionFlow::kNext;
}

ActionFlow Less2(ActionRun& run) { return LessTyped(run, false); }

ActionFlow Greater(ActionRun& run) { return LessTyped(run, true); }

ActionFlow Equals2(ActionRun& run) {
  BoolCheck(run, EqualsTyped(run, false));
  return ActionFlow::kNext;
}

ActionFlow StrictEquals(ActionRun& run) {
  BoolCheck(run, EqualsTyped(run, true));
  return ActionFlow::kNext;
}

ActionFlow InstanceOf(ActionRun& run) {
  BoolCheck(run, PopInstanceOf(run));
  return ActionFlow::kNext;
}

ActionFlow Not(ActionRun& run) {
  const bool value = PopToBoolean(run);
  if (run.ops->PushForOneScriptAtom()) run.ops->Stack().Peek(0)->SetBoolean(run.malloc, !value);
  return ActionFlow::kNext;
}

// The multibyte length and extraction count characters of the code page only before
// version 6; from it on every text is counted the same way.
ActionFlow StringLength(ActionRun& run, bool multiByte) {
  ScratchText text(run.malloc, run.ops->Pop());
  run.ops->PushNumber(PlayerStringLength(text.Get(), run.version, run.CodePage(), multiByte && run.version < 6));
  return ActionFlow::kNext;
}

ActionFlow StringExtract(ActionRun& run, bool multiByte) {
  const int32_t count = run.ops->ToInt(run.ops->PopNumber());
  const int32_t index = run.ops->ToInt(run.ops->PopNumber());
  ScratchText text(run.malloc, run.ops->Pop());
  ScratchText part(run.malloc, PlayerStringExtract(run.malloc, text.Get(), index - 1, count, run.version,
                                                   run.CodePage(), multiByte && run.version < 6));
  if (part.text) PushText(run, part.text);
  return ActionFlow::kNext;
}

ActionFlow StringAdd(ActionRun& run) {
  ScratchText b(run.malloc, run.ops->Pop());
  ScratchText a(run.malloc, run.ops->Pop());
  const size_t lengthA = std::strlen(a.Get());
  const size_t lengthB = std::strlen(b.Get());
  ScratchText joined(run.malloc, static_cast<char*>(run.malloc->Alloc(lengthA + lengthB + 1)));
  if (!joined.text) {
    run.ops->PushForOneScriptAtom();
    return ActionFlow::kNext;
  }
  std::memcpy(joined.text, a.Get(), lengthA);
  std::memcpy(joined.text + lengthA, b.Get(), lengthB + 1);
  PushText(run, joined.text);
  return ActionFlow::kNext;
}

// The first character's code: a UTF-16 unit from version 6, else a byte (or, for the
// multibyte form, a lead byte and its follower).
ActionFlow CharToAscii(ActionRun& run, bool multiByte) {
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
    return ActionFlow::kNext;
  }
  const char* after = multiByte ? AdvanceToNextCharInCodePage(text.Get(), run.CodePage()) : nullptr;
  if (after && after - text.Get() == 2) {
    run.ops->PushNumber(bytes[0] * 256 + bytes[1]);
    return ActionFlow::kNext;
  }
  run.ops->PushNumber(bytes[0]);
  return ActionFlow::kNext;
}

ActionFlow AsciiToChar(ActionRun& run, bool multiByte) {
  const int32_t code = run.ops->ToInt(run.ops->PopNumber());
  char text[4] = {0, 0, 0, 0};
  if (run.version >= 6) {
    auto* bytes = reinterpret_cast<uint8_t*>(text);
    U16CharToUTF8(uint16_t(code & 0xFFFF), bytes, bytes + 3);
  } else if (multiByte && (code & 0xFFFF) > 0xFF) {
    text[0] = char((code >> 8) & 0xFF);
    text[1] = char(code & 0xFF);
  } else {
    text[0] = char(code & 0xFF);
  }
  PushText(run, text);
  return ActionFlow::kNext;
}

}  // namespace actions
