// The state of one interpreter run over one queued entry, and the handlers of the action
// set that the dispatch loop (ActionInterpreter.h) calls. Handlers read their operands
// through the run's bounded payload readers and report how the loop goes on.
#ifndef VIREO_CORE_VM_ACTIONRUN_H
#define VIREO_CORE_VM_ACTIONRUN_H

#include "core/vm/ActionCodes.h"
#include "core/vm/ActionContext.h"
#include "core/vm/ScriptMachineHost.h"
#include "script/ScriptAtom.h"
#include "script/ScriptRuntime.h"

#include <cstdint>

class ChunkMalloc;
class ScriptMachineHost;
class ScriptOperations;
class ScriptRuntime;
class ScriptThread;
class ScriptVariable;
class StringRep16;

// What the loop does after an action.
enum class ActionFlow : uint8_t {
  kNext,      // on to the next record
  kEndEntry,  // the entry is done (End, Return, a pending completion left the context)
  kSwitch,    // a new context was pushed: run it, the entry stays queued
  kBadData,   // a record broke its bounds: the player is halted
};

struct ActionRun {
  static constexpr int kGlobalRegisters = 4;

  ScriptMachineHost* host = nullptr;
  // The host's halted flag, read between the values of one action.
  const bool* halted = nullptr;
  ScriptOperations* ops = nullptr;
  ScriptRuntime* runtime = nullptr;
  ChunkMalloc* malloc = nullptr;

  ActionContext* context = nullptr;
  ActionEntry* entry = nullptr;
  // The entry's bytes: positions are offsets from base; a record may reach back to
  // -backExtent (when bounded) and up to endBound.
  const uint8_t* base = nullptr;
  int32_t backExtent = ActionEntry::kUnbounded;
  int32_t endBound = 0;
  int32_t position = 0;
  // The current record: its code, payload [payload, next) and the next position. The
  // payload start and the next position lie apart: the loop stores them one by one just
  // before a handler reads them, and a read of both in one wide load would stall on it.
  uint8_t code = 0;
  int32_t payload = 0;
  ScriptThread* target = nullptr;
  int32_t next = 0;
  int version = 0;
  int skip = 0;
  bool returned = false;
  // The run came back into this context from one it pushed.
  bool returnedInto = false;

  ScriptAtom registers[kGlobalRegisters];

  // The target once more, for an action that popped and converted its operands first: their
  // valueOf or toString may have removed the targeted clip, which the context forgets
  // (ActionContext::ForgetThread); the run then targets its own timeline, if that is still there.
  ScriptThread* RefreshTarget() {
    target = context->targetFlag ? context->target : entry->thread;
    return target;
  }
  // Whether a position is inside the entry's bounds (the end itself included).
  bool InBounds(int32_t at) const {
    return (backExtent == ActionEntry::kUnbounded || at >= -backExtent) && at <= endBound;
  }
  const uint8_t* Address(int32_t at) const { return base + at; }
  int32_t PayloadLength() const { return next - payload; }
  // A byte at a position known to be in bounds; 0 past the end.
  uint8_t ByteAt(int32_t at) const { return InBounds(at) && at < endBound ? base[at] : 0; }
  // Makes the run resume at an absolute address of the same bytes.
  void JumpTo(const uint8_t* address) { next = int32_t(address - base); }
  // Moves the entry on to the position (a call's switch resumes it there). The run may see
  // the entry's bytes from where it began them (a call it took on itself kept its place), so
  // the move is by address.
  void MoveEntryTo(int32_t at) {
    int32_t delta = entry->actions ? int32_t(Address(at) - entry->actions) : 0;
    entry->JumpRelative(delta);
  }
  ScriptAtom* Register(int index) {
    if (context && context->registers)
      return index >= 0 && index < context->registerCount ? &context->registers[index] : nullptr;
    return index >= 0 && index < kGlobalRegisters ? &registers[index] : nullptr;
  }
  // The code page strings are made under (1 when the host gave none).
  int CodePage() const { return runtime->codePage ? runtime->codePage : 1; }
  // A record broke its bounds: the player halts with bad data.
  ActionFlow BadData();
};

// Reads a record's payload without ever passing its end: a read past it gives 0, an empty
// string or null, and marks the reader short.
class PayloadReader {
 public:
  explicit PayloadReader(const ActionRun& run) : data_(run.base), at_(run.payload), end_(run.next) {}
  // A reader of the rest of the payload from at.
  PayloadReader(const ActionRun& run, int32_t at) : data_(run.base), at_(at), end_(run.next) {}
  uint8_t U8() {
    if (at_ >= end_) {
      short_ = true;
      return 0;
    }
    return data_[at_++];
  }
  uint16_t U16() {
    const uint16_t low = U8();
    return uint16_t(low | (uint16_t(U8()) << 8));
  }
  int16_t S16() { return int16_t(U16()); }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | (uint32_t(U16()) << 16);
  }
  // The NUL-terminated text at the reader, or null when it runs past the payload.
  const char* String();
  int32_t Remaining() const { return end_ - at_; }
  int32_t Position() const { return at_; }
  bool Short() const { return short_; }

 private:
  const uint8_t* data_;
  int32_t at_;
  int32_t end_;
  bool short_ = false;
};

// A text of the chunk malloc (as conversions give them) freed when the handler returns (its
// values are held by OwnedAtom).
class ScratchText {
 public:
  ScratchText(ChunkMalloc* malloc, char* text) : text(text), malloc_(malloc) {}
  ~ScratchText();
  const char* Get() const { return text ? text : ""; }
  char* text;

 private:
  ChunkMalloc* malloc_;
  ScratchText(const ScratchText&) = delete;
  ScratchText& operator=(const ScratchText&) = delete;
};

// The operations of the actions, one per action (or one for a few actions that differ only in
// a flag the dispatch passes), by family: arithmetic, comparisons and strings
// (ActionsOperators.cpp); stack, registers, pushes, conversions and object literals
// (ActionsStack.cpp); control flow, try blocks, with and definitions (ActionsControl.cpp);
// timelines, targets, properties, clips and host requests (ActionsTimeline.cpp); variables,
// members and calls (ActionsNames.cpp). Actions that are one operator of ScriptOperations
// call it from the dispatch itself.
namespace actions {

// Divide, whose version-4 code divides by zero as that version did.
ActionFlow Divide(ActionRun& run);
// Comparisons: each ends in BoolCheck.
ActionFlow Equals(ActionRun& run);
ActionFlow Less(ActionRun& run);
ActionFlow And(ActionRun& run);
ActionFlow Or(ActionRun& run);
ActionFlow StringEquals(ActionRun& run);
ActionFlow StringLess(ActionRun& run);
ActionFlow StringGreater(ActionRun& run);
ActionFlow Less2(ActionRun& run);
ActionFlow Greater(ActionRun& run);
ActionFlow Equals2(ActionRun& run);
ActionFlow StrictEquals(ActionRun& run);
ActionFlow InstanceOf(ActionRun& run);
// The comparison tail: a following Not/If pair takes the result without a push.
void BoolCheck(ActionRun& run, bool result);
// Strings: the multibyte forms (multiByte set) read code-page text by characters.
ActionFlow Not(ActionRun& run);
ActionFlow StringLength(ActionRun& run, bool multiByte);
ActionFlow StringExtract(ActionRun& run, bool multiByte);
ActionFlow StringAdd(ActionRun& run);
ActionFlow CharToAscii(ActionRun& run, bool multiByte);
ActionFlow AsciiToChar(ActionRun& run, bool multiByte);

ActionFlow Push(ActionRun& run);
ActionFlow ToInteger(ActionRun& run);
ActionFlow ToNumber(ActionRun& run);
ActionFlow ToString(ActionRun& run);
ActionFlow PushDuplicate(ActionRun& run);
ActionFlow StackSwap(ActionRun& run);
ActionFlow StoreRegister(ActionRun& run);
ActionFlow ConstantPoolAction(ActionRun& run);
ActionFlow InitArray(ActionRun& run);
ActionFlow InitObject(ActionRun& run);
ActionFlow CastOp(ActionRun& run);
ActionFlow ImplementsOp(ActionRun& run);
ActionFlow TypeOf(ActionRun& run);
ActionFlow TargetPath(ActionRun& run);
// Makes a new object an instance of Object (its __proto__ is Object's prototype).
void LinkToObjectPrototype(ActionRun& run, ScriptObject* object);

ActionFlow Jump(ActionRun& run);
ActionFlow If(ActionRun& run);
ActionFlow Try(ActionRun& run);
ActionFlow Throw(ActionRun& run);
ActionFlow Return(ActionRun& run);
ActionFlow With(ActionRun& run);
ActionFlow CallFrame(ActionRun& run);
// DefineFunction, and DefineFunction2 with function2 set.
ActionFlow DefineFunction(ActionRun& run, bool function2);
ActionFlow Extends(ActionRun& run);
// Exception and return bookkeeping before each action.
ActionFlow SettleCompletion(ActionRun& run);

ActionFlow NextFrame(ActionRun& run);
ActionFlow PrevFrame(ActionRun& run);
ActionFlow Play(ActionRun& run);
ActionFlow Stop(ActionRun& run);
ActionFlow GotoFrame(ActionRun& run);
ActionFlow GoToLabel(ActionRun& run);
ActionFlow WaitForFrame(ActionRun& run);
ActionFlow WaitForFrame2(ActionRun& run);
ActionFlow GotoFrame2(ActionRun& run);
ActionFlow SetTarget(ActionRun& run);
ActionFlow SetTarget2(ActionRun& run);
ActionFlow GetProperty(ActionRun& run);
ActionFlow SetProperty(ActionRun& run);
ActionFlow CloneSprite(ActionRun& run);
ActionFlow RemoveSprite(ActionRun& run);
ActionFlow ToggleQuality(ActionRun& run);
ActionFlow StopSounds(ActionRun& run);
ActionFlow Trace(ActionRun& run);
ActionFlow StartDrag(ActionRun& run);
ActionFlow EndDrag(ActionRun& run);
ActionFlow HxCommand2(ActionRun& run);
ActionFlow RandomNumber(ActionRun& run);
ActionFlow GetTime(ActionRun& run);
ActionFlow GetUrl(ActionRun& run);
ActionFlow GetUrl2(ActionRun& run);

// The short forms of GetVariable and GetMember: a plain slot read where the general form
// would find the same slot and run no code; false, having done nothing, anywhere else.
// remember, where given, is the record's remembered slot (filled where a later run may
// take the slot again; the variable forms answer from it).
bool ReadVariableSlot(ActionRun& run, RememberedSlot* remember = nullptr);
bool ReadMemberSlot(ActionRun& run, RememberedSlot* remember = nullptr);
// A member read or plain store through the record's remembered slot, while it holds for
// the object and name on the stack; false, having done nothing, anywhere else.
bool ReadRememberedMember(ActionRun& run, const RememberedSlot& remembered);
// The remembered slot while it holds for that object and name (a string body), or null.
ScriptVariable* RememberedMemberOf(ActionRun& run, const RememberedSlot& remembered, const ScriptObject* object,
                                   StringRep16* name);
bool WriteRememberedMember(ActionRun& run, const RememberedSlot& remembered);
// The same for a variable record, with the name read from the timeline target: the remembered
// slot while it holds for them, or null; a read also leaves a timeline's variable to the
// general form where fields show variables.
ScriptVariable* RememberedVariableOf(ActionRun& run, const RememberedSlot& remembered, const ScriptThread* target,
                                     StringRep16* name);
const ScriptVariable* RememberedVariableRead(ActionRun& run, const RememberedSlot& remembered,
                                             const ScriptThread* target, StringRep16* name);
bool ReadRememberedVariable(ActionRun& run, const RememberedSlot& remembered, const ScriptThread* target);
bool WriteRememberedVariable(ActionRun& run, const RememberedSlot& remembered, const ScriptThread* target);
ActionFlow GetVariable(ActionRun& run);
ActionFlow SetVariable(ActionRun& run, RememberedSlot* remember = nullptr);
// DefineLocal (withValue set) and DefineLocal2.
ActionFlow DefineLocal(ActionRun& run, bool withValue);
// Delete (a member of an object) and Delete2 (a variable of the scope).
ActionFlow DeleteMember(ActionRun& run);
ActionFlow DeleteVariable(ActionRun& run);
ActionFlow GetMember(ActionRun& run);
ActionFlow SetMember(ActionRun& run, RememberedSlot* remember = nullptr);
ActionFlow Enumerate(ActionRun& run);
ActionFlow Enumerate2(ActionRun& run);
// CallFunction and NewObject call a function by name; CallMethod and NewMethod (method set)
// one of an object; the New forms construct.
ActionFlow Call(ActionRun& run, bool method, bool construct);
// A CallFunction or CallMethod whose name (and, when given, its object and argument count,
// which the stack then does not hold) a push right before it hands over without putting them
// on the stack; what is not given is popped as Call pops it.
// The two kinds go to their own handlers straight from the record.
ActionFlow CallFunctionNamed(ActionRun& run, const ScriptAtom& nameValue, const ScriptAtom* object,
                             const int32_t* count);
ActionFlow CallMethodNamed(ActionRun& run, const ScriptAtom& nameValue, const ScriptAtom* object, const int32_t* count);
inline ActionFlow CallNamed(ActionRun& run, bool method, const ScriptAtom& nameValue, const ScriptAtom* object,
                            const int32_t* count) {
  return method ? CallMethodNamed(run, nameValue, object, count) : CallFunctionNamed(run, nameValue, object, count);
}

}  // namespace actions

#endif
