// The decoded form of a hot loop of an action block: the records from the loop's head up to
// the record that branches back to it, each with its operands already read, its lengths
// already checked against the block and its branches resolved to record indexes, so that the
// interpreter's fast path runs them without reading or checking bytes again. A record the
// form does not run, and a branch that lands anywhere but on a record start of the loop, sends
// the run back to the byte path at that position, which then behaves as it always does.
//
// A form belongs to one run of one entry (the entry's bytes and bounds cannot move while it
// runs) and takes its memory from the player's small-block allocator, which also holds the
// strings it keeps for pushed texts until it is destroyed.
#ifndef VIREO_CORE_VM_DECODEDLOOP_H
#define VIREO_CORE_VM_DECODEDLOOP_H

#include "script/ScriptAtom.h"
#include "script/ScriptRuntime.h"

#include <cstddef>
#include <cstdint>

class ChunkMalloc;
class ScriptAtom;

struct DecodedRecord {
  // What the fast path does with the record.
  enum Op : uint8_t {
    kLeave,       // the byte path runs it
    kPushValues,  // a push of registers, integers and whole texts only (values below)
    kPush,        // any other push, through the action's own handler
    kPop,
    kStoreRegister,  // flag set: a Pop follows and is spent with it
    kJump,
    kIf,
    kAddSubtract,  // Add, Add2, Subtract
    kCompare,      // Less2, Greater, with the Not/If that may follow taken with them
    kStep,         // Increment, Decrement
    kNumberOp,     // Multiply, Modulo, Divide on two numbers
    kNameAction,   // GetVariable, SetVariable, GetMember, SetMember: the action's own handler,
                   // after which the general loop's checks of the run's state are made again
    kCall,         // CallFunction, CallMethod, NewObject, NewMethod: as a name action, and a
                   // call that pushed a context hands the switch on
    kReturn,       // Return where no try block or completion is about (the run is quiet)
  };
  // The push values the form reads itself; a text's value is kNoRegister, and the position
  // of its bytes is in textPositions.
  enum ValueKind : uint8_t { kRegisterValue, kIntegerValue, kTextValue };
  static constexpr int32_t kNoRegister = -1;
  // Compare flags: the result is negated by one Not, and an If takes it instead of a push.
  static constexpr uint8_t kNegate = 1;
  static constexpr uint8_t kFusedIf = 2;
  static constexpr int kMaxValues = 4;
  static constexpr int32_t kNowhere = -1;

  // How the fast path takes the record: on its own, or as the head of a run of records it
  // may take as one step while no time-out check falls inside it.
  enum Fast : uint8_t {
    kOnItsOwn,
    kCompareBranch,    // push a, b; a compare with its If
    kOperateStore,     // push a, b; Add, Add2 or Subtract; StoreRegister r; Pop (then maybe a Jump)
    kStepStore,        // push a; Increment or Decrement; StoreRegister r; Pop (then maybe a Jump)
    kJumpStep,         // a Jump
    kAppendStore,      // push r, "text"; Add2; StoreRegister r; Pop (then maybe a Jump)
    kCopyStore,        // push a; StoreRegister r; Pop (then maybe a Jump)
    kLeaveStep,        // the form's exit: where a step goes out of the loop
    kMemberStep,       // push r, "a", s, "b"; GetMember; Increment or Decrement; SetMember
    kStepCompare,      // push r; Increment or Decrement; StoreRegister s (no Pop); push b; a
                       // compare with its If
    kVariableCompare,  // push "x"; GetVariable; push b; a compare with its If
    kVariableStep,     // push "x", "y"; GetVariable; Increment or Decrement; SetVariable
    kVariableOperate,  // push "x", "y"; GetVariable; push b (or push "z"; GetVariable);
                       // Add, Add2 or Subtract; SetVariable
    // A function body's form, which names no register file: its registers are read from the
    // run's file by index when the step runs.
    kRegisterCompare,  // push a, b (registers, inline integers); a compare with its If
    kRegisterOperate,  // push a, b; Add, Add2 or Subtract (or push r; Increment or Decrement):
                       // the result pushed
    kPushStep,         // a push of registers and integers that no record after it takes
    kStackOperate,     // Add, Add2 or Subtract on the two values on top of the stack
    kPopStore,         // StoreRegister r; Pop: the top of the stack moved into the register
  };
  Op op = kLeave;
  Fast fast = kOnItsOwn;
  // The records the step spans, each charged to the countdown; for a record on its own more
  // than any countdown, so that one test (countdown > fastRecords) both picks steps and
  // keeps the time-out check out of them.
  uint16_t fastRecords = 0xFFFF;
  // A group: it computes left < right (a Greater has its operands swapped, and a Not
  // swaps where it goes), or left + right into a register (left - right when subtract; a
  // step adds or subtracts the integer 1), or copies left into a register. A step compare
  // stores left + 1 (or - 1) into a register and compares the result with right; a member
  // step reads the member of the object in left and stores it plus 1 (or minus 1) into the
  // member of the object in store, the names being the push's texts. A variable group reads
  // and writes the variables its pushes name through the name records' remembered slots: x
  // against right (compare), y + 1 or - 1 into x (step), y + right or - right into x, right
  // being null where it is the variable z (operate).
  bool subtract = false;
  // A step compare (or a variable compare) of a Greater: the result (the variable) is
  // compared as the right operand.
  bool greater = false;
  // A group's pushed operands: a register of the run's register file (checked to lie inside
  // it when decoded), or one of the record's constants.
  const ScriptAtom* left = nullptr;
  const ScriptAtom* right = nullptr;
  // The integers a group pushes (a step's 1 among them), as the values the push would make.
  ScriptAtom constants[2];
  // A register group's operands, left then right: the index of a register (kNoRegister for
  // an integer), else an integer of the inline range.
  int32_t operandRegisters[2] = {kNoRegister, kNoRegister};
  int32_t operandIntegers[2] = {0, 0};
  ScriptAtom* store = nullptr;
  // Where the step goes on: a compare to the target when it holds, else to the fall; a
  // store and a jump to the target. Outside the loop it is the form's exit record.
  const DecodedRecord* fastTarget = nullptr;
  const DecodedRecord* fastFall = nullptr;
  int32_t fastTargetPosition = kNowhere;
  int32_t fastFallPosition = kNowhere;
  // An append's text as the push would make it, already in units (owned by the form).
  uint16_t* units = nullptr;
  int32_t unitCount = 0;
  uint8_t code = 0;
  uint8_t count = 0;  // push values
  // A push right before a CallFunction or CallMethod: how many of its last values the call
  // may take straight from it (the name; then a CallFunction's argument count, or a
  // CallMethod's object and then its argument count), counting only integers as counts.
  uint8_t feedsCall = 0;
  // A push of registers and integers only whose values are all the record right after it
  // takes: the two of an Add, Add2, Subtract or compare, the one of an Increment or Decrement.
  bool feedsOperation = false;
  uint8_t flags = 0;           // StoreRegister: fused Pop; Compare: kNegate, kFusedIf
  int32_t registerIndex = -1;  // StoreRegister: -1 when the payload holds none
  int32_t position = 0;        // the record's code byte
  int32_t payload = 0;         // its payload [payload, end) as the handlers read it
  int32_t end = 0;
  // Where the run goes on after it, and that record's index (kNowhere outside the loop).
  int32_t nextPosition = 0;
  int32_t next = kNowhere;
  // The branch of Jump and If, and a compare's fused If; for a compare, fall is where a
  // result that does not branch goes (after the Nots and the If, or after the Nots alone).
  int32_t targetPosition = kNowhere;
  int32_t target = kNowhere;
  int32_t fallPosition = kNowhere;
  int32_t fall = kNowhere;
  uint8_t kinds[kMaxValues] = {};
  int32_t values[kMaxValues] = {};
  // A pushed text as the string made for it the first time, shared by every later push of
  // the record while the version and code page it was made under hold.
  int32_t textPositions[kMaxValues] = {};
  mutable ScriptAtom texts[kMaxValues];
  mutable int32_t textCodePage = -1;
  mutable int32_t textVersion = -1;
  // A name action's slot, where the last run found its name.
  mutable RememberedSlot remembered;
};

class DecodedLoop {
 public:
  // At most this many records are decoded; a longer loop runs on the byte path.
  static constexpr int32_t kMaxRecords = 4096;

  // Decodes the records that start from head up to last (the branch back) in base[lowest,
  // endBound), for a run whose registers (registerCount of them) stay where they are while
  // the form lives and whose code has that version; null when nothing worth running was
  // found or memory could not be had.
  static DecodedLoop* Create(ChunkMalloc* malloc, const uint8_t* base, int32_t lowest, int32_t endBound, int32_t head,
                             int32_t last, ScriptAtom* registers, int32_t registerCount, int version);
  static void Destroy(ChunkMalloc* malloc, DecodedLoop* loop);

  bool Covers(int32_t position) const { return position >= head_ && position <= last_; }
  int32_t Head() const { return head_; }
  // The index of the record that starts at position, or kNowhere.
  int32_t IndexOf(int32_t position) const;
  // The index the run goes on at after record, arriving at position; kNowhere when that
  // position is none the record names (the byte path takes it from there).
  static int32_t Resume(const DecodedRecord& record, int32_t position) {
    if (position == record.nextPosition) return record.next;
    if (position == record.fallPosition) return record.fall;
    if (position == record.targetPosition) return record.target;
    return DecodedRecord::kNowhere;
  }
  const DecodedRecord* Records() const { return records_; }
  // The registers the groups name.
  const ScriptAtom* Registers() const { return registers_; }
  int32_t Count() const { return count_; }
  // The bytes the form asked of its allocator: its records and the texts of its appends.
  size_t Size() const { return size_; }

 private:
  DecodedLoop() = default;
  void Decode(DecodedRecord& record, const uint8_t* base, int32_t lowest, int32_t endBound) const;
  // Marks the record at index as the head of a group when it and the ones after it form one,
  // or as a jump step.
  void Group(int32_t index, const uint8_t* base, int version);
  // The register and text of a push of exactly one register and one text, which is made
  // into units as the push would make it; false when the push is not that or has no text.
  bool AppendOperands(const DecodedRecord& push, const uint8_t* base, int version, int32_t* index, uint16_t** units,
                      int32_t* count, size_t* bytes) const;
  // Marks the push at index as a member step (o.a = p.b + 1 or - 1) or a step compare
  // (r = s + 1 or - 1, then r against a value) when it heads one; false otherwise.
  bool MemberStep(int32_t index);
  bool StepCompare(int32_t index);
  // Marks the push at index as the head of a variable group (DecodedRecord::kVariableCompare,
  // kVariableStep, kVariableOperate) when it heads one; false otherwise.
  bool VariableGroup(int32_t index);
  // Marks the push at index as a register group (DecodedRecord::kRegisterCompare,
  // kRegisterOperate) when the operation right after takes exactly its values; false otherwise.
  bool RegisterGroup(int32_t index);
  // Marks the record at index as a step of its own (DecodedRecord::kPushStep, kStackOperate,
  // kPopStore) where it is one; false otherwise.
  bool SingleStep(int32_t index);
  // Marks the push at index with what the call right after it may take from it.
  void FeedCall(int32_t index);
  // Marks the push at index as the operands of the operation right after it.
  void FeedOperation(int32_t index);
  // The record's constant k made the integer value; null when its box could not be had.
  const ScriptAtom* Constant(DecodedRecord& record, int k, int32_t value);
  // Where a group that ends with the store record at index goes on.
  void GoOnAfterStore(DecodedRecord& head, int32_t index) const;
  // Where a group that ends with the compare record (and its If) goes on: to the target when
  // its result holds, else to the fall, a Not turning the two.
  void BranchAsCompare(DecodedRecord& head, const DecodedRecord& compare) const;
  const DecodedRecord* At(int32_t index) const { return index == DecodedRecord::kNowhere ? &exit_ : records_ + index; }
  int32_t Resolve(int32_t position) const { return position == DecodedRecord::kNowhere ? position : IndexOf(position); }

  DecodedRecord* records_ = nullptr;
  // The step every step that leaves the loop goes on to: it charges nothing, and the run
  // leaves the form at the position the step named.
  DecodedRecord exit_;
  int32_t count_ = 0;
  int32_t head_ = 0;
  int32_t last_ = 0;
  ChunkMalloc* malloc_ = nullptr;
  ScriptAtom* registers_ = nullptr;
  int32_t registerCount_ = 0;
  size_t size_ = 0;
};

#endif
