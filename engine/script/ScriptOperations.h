// The conversions of script values and the arithmetic, comparison and string operators of
// the interpreter, working on the player's operand stack. The player embeds one
// ScriptOperations; the interpreter keeps the running-code state current and wires the
// hooks through which conversions call into script code and the global classes.
#ifndef VIREO_SCRIPT_SCRIPTOPERATIONS_H
#define VIREO_SCRIPT_SCRIPTOPERATIONS_H

#include <cstdint>

#include "script/OperandStack.h"

class Allocator;
class ChunkMalloc;
class GlintString;
class GlintString16;
class ScriptAtom;
class ScriptObject;
class ScriptOperations;
class ScriptRuntime;
class ScriptVariableName;
class StringRep16;
struct MATRIX;
struct SPOINT;
struct SRECT;

// What conversions ask of the interpreter and the global object. A null hook means the
// service is not there: methods are not called and wrappers are not made.
struct ScriptOperationHooks {
  // Calls the method of that name on the object with no arguments and runs it to its end
  // (DoCallFunction, then DoActions (1, false)); its result goes to result, undefined on
  // entry. False when the object has no such callable method.
  bool (*callMethod)(ScriptOperations* operations, ScriptObject* object, const char* name,
                     ScriptAtom* result) = nullptr;
  // Calls the global function className ("Number", "String", "Boolean") as a constructor
  // with the one argument; the new object goes to result, undefined on entry.
  bool (*constructWrapper)(ScriptOperations* operations, const char* className, const ScriptAtom& argument,
                           ScriptAtom* result) = nullptr;
  // Reads a property of an object as a script read would (prototype chain, getters);
  // false when missing. Without the hook own and inherited slots are read directly.
  bool (*getMember)(ScriptOperations* operations, ScriptObject* object, const char* name, ScriptAtom* out) = nullptr;
  // The global object of the running code, for System.useCodepage; null when none.
  ScriptObject* (*globalObject)(ScriptOperations* operations) = nullptr;
};

class ScriptOperations {
 public:
  // ToPrimitive hints.
  enum Hint { kHintDefault = 0, kHintNumber = 1, kHintString = 2 };
  // Steps of a prototype walk in IsInstanceOf before scripts are aborted.
  static constexpr int kMaxInstanceOfSteps = 257;
  // Native kinds the conversions look at.
  static constexpr uint8_t kNativeKindString = 6;
  static constexpr uint8_t kNativeKindDate = 8;

  ScriptOperations() = default;

  // The stack's arrays come from allocator; values, strings and boxes from the runtime's
  // chunk malloc. Pushes are refused while the runtime's script-abort flag is set.
  void Init(ScriptRuntime* runtime, Allocator* allocator);
  void Destroy();

  // Running code. The interpreter updates these as call contexts change: the version-4
  // flag of the top context (SWF 4 or older code outside a function), and whether the
  // active movie is of SWF 7 or later. The running version and the code page are the
  // runtime's swfVersion and codePage.
  bool version4Context = false;
  bool swf7Rules = true;
  ScriptOperationHooks hooks;

  ScriptRuntime* Runtime() const { return runtime_; }
  ChunkMalloc* Malloc() const { return malloc_; }
  OperandStack& Stack() { return stack_; }
  int CalcCorePlayerVersion() const;
  int CodePage() const;

  // Operand stack.
  bool PushForOneScriptAtom() { return stack_.PushForOneScriptAtom(); }
  bool PushScriptAtom(const ScriptAtom& value) { return stack_.PushScriptAtom(value); }
  bool PushScriptAtomThenResetIt(ScriptAtom& value) { return stack_.PushScriptAtomThenResetIt(value); }
  bool PushNumber(double value) { return stack_.PushNumber(value); }
  // A clip whose timeline is gone, or an object the running code may not access, goes
  // on the stack as null.
  bool PushScriptAtom_Secure(const ScriptAtom& value);
  bool PopScriptAtom(ScriptAtom* out) { return stack_.PopScriptAtom(out); }
  bool PeekScriptAtom(ScriptAtom* out) { return stack_.PeekScriptAtom(out); }
  bool PopAndDiscard() { return stack_.PopAndDiscard(); }
  double PopNumber();
  // Heap texts from the chunk malloc, the caller's to free (an OwnedText holds them).
  char* Pop();
  char* PopStringOrNull();
  int StackContainsTwoNumbers() const { return stack_.StackContainsTwoNumbers(); }
  int StackContainsNumber() const { return stack_.StackContainsNumber(); }
  void PushException(const ScriptAtom& value) { stack_.PushException(value); }
  void PopException(ScriptAtom* out) { stack_.PopException(out); }

  // Conversions.
  bool ToPrimitive(const ScriptAtom& value, ScriptAtom* out, int hint);
  // A new heap text from the chunk malloc (an OwnedText holds it); null only when not even
  // an empty text can be had.
  char* ToString(const ScriptAtom& value);
  void ToGlintString(const ScriptAtom& value, GlintString* string);
  void ToGlintString16(const ScriptAtom& value, GlintString16* string);
  // The body of a string value or String object when it already has the form the running
  // version needs, else a new body (*madeNew true: the caller releases it). Null only
  // when out of memory.
  StringRep16* ToStringRep16(const ScriptAtom& value, bool* madeNew);
  bool ToScriptVariableName(const ScriptAtom& value, ScriptVariableName* name);
  double ToNumber(const ScriptAtom& value, bool strict);
  int32_t ToInt(const ScriptAtom& value);
  static int32_t ToInt(double value);
  bool ToBoolean(const ScriptAtom& value);
  // A clip gives its timeline object, an object itself; a primitive is replaced by a
  // wrapper object. Null when there is none.
  ScriptObject* ToObject(ScriptAtom& value);
  bool ToObject(const ScriptAtom& value, int type, ScriptAtom* out);
  ScriptObject* ToObjectFast(const ScriptAtom& value, int type);
  const char* TypeOf(const ScriptAtom& value);
  bool IsEqual(const ScriptAtom& a, int typeA, const ScriptAtom& b, int typeB);
  // 1 when a < b, 0 when not, -1 when undefined (NaN).
  int IsLessThan(const ScriptAtom& a, const ScriptAtom& b);
  bool IsInstanceOf(const ScriptAtom& value, const ScriptAtom& constructor);
  bool ToRect(const ScriptAtom& value, SRECT* rect);
  bool ToPoint(const ScriptAtom& value, SPOINT* point);
  bool ToMatrix(const ScriptAtom& value, MATRIX* matrix);
  bool UseCodepage();

  // Operator handlers: a is the second value from the top, b the top.
  void prvActionAdd();
  void prvActionAdd2();
  void prvActionSubtract();
  void prvActionMultiply();
  void prvActionDivide(int version);
  void prvActionModulo();
  void prvActionIncrement();
  void prvActionDecrement();
  void prvActionEquals();
  void prvActionLessThan();
  void prvActionBitAnd();
  void prvActionBitOr();
  void prvActionBitXor();
  void prvActionBitLShift();
  void prvActionBitRShift();
  void prvActionBitURShift();

 private:
  enum class BitOperation { kAnd, kOr, kXor, kLeftShift, kRightShift, kUnsignedRightShift };

  bool CallMethod(ScriptObject* object, const char* name, ScriptAtom* result);
  bool GetMember(ScriptObject* object, const char* name, ScriptAtom* out);
  bool GetMemberNumber(ScriptObject* object, const char* name, double* out);
  char* EmptyText();
  // A chunk-malloc copy of a body's 8-bit text; null for an empty body.
  char* TextOfBody(StringRep16* body);
  char* ObjectToString(ScriptObject* object);
  char* MovieClipTargetPath(const ScriptAtom& value);
  bool IsEqualSameType(const ScriptAtom& a, const ScriptAtom& b, int type);
  bool WrapPrimitive(const ScriptAtom& value, const char* className, ScriptAtom* out);
  // Replaces the two top values by the number result.
  void ReplaceTopTwo(double result);
  void ReplaceTopTwoByInteger(int32_t result);
  void ReplaceTopTwoByBoolean(bool result);
  void Step(int delta);
  void BitOperator(BitOperation operation);

  ScriptRuntime* runtime_ = nullptr;
  ChunkMalloc* malloc_ = nullptr;
  OperandStack stack_;
};

#endif  // VIREO_SCRIPT_SCRIPTOPERATIONS_H
