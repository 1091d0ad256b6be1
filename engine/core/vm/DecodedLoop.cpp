// Decoding a hot loop's records once (DecodedLoop.h). Every length and branch is checked
// here against the same bounds the byte path checks on each run; whatever does not pass is
// left to the byte path, which then reports it where it always has.
#include "core/vm/DecodedLoop.h"

#include "core/vm/ActionCodes.h"
#include "core/vm/ActionPushTypes.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/UTFConversion.h"
#include "foundation/WideString.h"
#include "script/ScriptAtom.h"

#include <cstring>

#include <new>

namespace {

using A = ActionCode;

// The two bytes are low first and read as signed, so F6 FF gives -10 and a branch can go
// backwards.
int16_t Offset(const uint8_t* at) { return int16_t(at[0] | (at[1] << 8)); }

// Reads the code and lengths of the record at position; false when the record runs past
// endBound (the byte path halts on it), and the form stops there.
bool ReadShape(const uint8_t* base, int32_t endBound, int32_t position, DecodedRecord* record) {
  record->position = position;
  record->code = base[position];
  record->payload = position + 1;
  record->end = record->payload;
  // Codes below kFirstActionWithLength are one byte with no payload, so payload and end both stay
  // at position + 1.
  if (record->code < kFirstActionWithLength) return true;
  // The two length bytes must lie inside the block before they are read. On this failure payload
  // is still position + 1, which is how Decode later tells that the header was cut.
  if (position + 3 > endBound) return false;
  record->payload = position + 3;
  // The length is unsigned, low byte first, and counts from after the three header bytes: a record
  // at 100 with length bytes 05 00 has its payload at 103 and its end at 108.
  record->end = record->payload + (int32_t(base[position + 1]) | (int32_t(base[position + 2]) << 8));
  return record->end <= endBound;
}

}  // namespace

DecodedLoop* DecodedLoop::Create(ChunkMalloc* malloc, const uint8_t* base, int32_t lowest, int32_t endBound,
                                 int32_t head, int32_t last, ScriptAtom* registers, int32_t registerCount,
                                 int version) {
  // The head has to be a readable byte of the block, and last may equal head, which makes a loop
  // of one record.
  if (!malloc || !base || head < lowest || head >= endBound || last < head) return nullptr;
  int32_t count = 0;
  bool whole = true;
  // The first pass only counts, so that one block of the right size can be asked for. A record cut
  // by endBound is counted too and ends the pass; every other record moves position on by at least
  // one byte, so the pass ends.
  for (int32_t position = head; position <= last && position < endBound && whole;) {
    // Tested before the record is counted: 4096 records pass and the 4097th gives up, while
    // nothing has been allocated yet.
    if (count == kMaxRecords) return nullptr;
    DecodedRecord shape;
    whole = ReadShape(base, endBound, position, &shape);
    ++count;
    position = shape.end;
  }
  // The form and its records share one block, records right behind the object. DecodedLoop holds a
  // DecodedRecord of its own (exit_), so its size is already a multiple of the alignment the
  // records need.
  const size_t size = sizeof(DecodedLoop) + sizeof(DecodedRecord) * size_t(count);
  void* block = malloc->Alloc(size);
  if (!block) return nullptr;
  auto* loop = new (block) DecodedLoop();
  auto* records = reinterpret_cast<DecodedRecord*>(static_cast<DecodedLoop*>(block) + 1);
  // Each record must be constructed before use: the defaults (kLeave, kOnItsOwn, kNowhere, null
  // units) are what the later passes leave in place wherever they decline a record.
  for (int32_t i = 0; i < count; ++i) new (records + i) DecodedRecord();
  loop->records_ = records;
  loop->exit_.fast = DecodedRecord::kLeaveStep;
  loop->exit_.fastRecords = 0;
  loop->count_ = count;
  loop->head_ = head;
  loop->last_ = last;
  loop->malloc_ = malloc;
  loop->registers_ = registers;
  // With no register file the count is forced to 0, so every later test of an index against
  // registerCount_ fails and no group can form a pointer into a null file.
  loop->registerCount_ = registers ? registerCount : 0;
  loop->size_ = size;
  int32_t position = head;
  for (int32_t i = 0; i < count; ++i) {
    DecodedRecord& record = loop->records_[i];
    if (!ReadShape(base, endBound, position, &record)) break;  // the last one: left as kLeave
    position = record.end;
  }
  // The order of the passes matters. Decode resolves branches by searching record positions, so
  // all positions are filled in first; Group follows the next and target indexes of records ahead
  // of it, so all are decoded first; FeedCall looks at what Group chose. The last pass stops one
  // short because it reads the record at i + 1.
  for (int32_t i = 0; i < count; ++i) loop->Decode(loop->records_[i], base, lowest, endBound);
  for (int32_t i = 0; i < count; ++i) loop->Group(i, base, version);
  for (int32_t i = 0; i + 1 < count; ++i) {
    loop->FeedCall(i);
    loop->FeedOperation(i);
  }
  return loop;
}

// Takes null. The malloc must be the one given to Create, since the append texts, the boxed
// constants and the block itself came from it.
void DecodedLoop::Destroy(ChunkMalloc* malloc, DecodedLoop* loop) {
  if (!loop) return;
  // The records lie behind the object, where its destructor does not reach, so what they own is
  // given back by hand before the block goes.
  for (int32_t i = 0; i < loop->count_; ++i) {
    if (loop->records_[i].units) malloc->Free(loop->records_[i].units);
    for (ScriptAtom& text : loop->records_[i].texts) text.Reset(malloc);
    for (ScriptAtom& constant : loop->records_[i].constants) constant.Reset(malloc);
  }
  loop->~DecodedLoop();
  malloc->Free(loop);
}

// A binary search, which works because each record starts where the one before it ends, so
// positions strictly rise. With records at 10, 15 and 16, position 15 gives index 1, while 12,
// inside the first record, gives kNowhere.
int32_t DecodedLoop::IndexOf(int32_t position) const {
  int32_t low = 0;
  int32_t high = count_ - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t at = records_[middle].position;
    if (at == position) return middle;
    if (at < position) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return DecodedRecord::kNowhere;
}

void DecodedLoop::Decode(DecodedRecord& record, const uint8_t* base, int32_t lowest, int32_t endBound) const {
  const int32_t payload = record.payload;
  const int32_t end = record.end;
  // A record cut by endBound was never given its end: it stays kLeave.
  if (end > endBound || (record.code >= kFirstActionWithLength && payload != record.position + 3)) return;
  // Set before the cases so that each can move it on; a StoreRegister does so when it takes a Pop
  // with it.
  record.nextPosition = end;
  switch (A(record.code)) {
    case A::kPush: {
      record.op = DecodedRecord::kPushValues;
      // Each value is a type byte and its data. A value the form does not read, or a fifth one,
      // turns the whole record into kPush. Values already noted then remain in the record, so
      // values and count are meaningful as a whole push only under kPushValues. An empty payload
      // gives kPushValues with a count of 0.
      for (int32_t at = payload; at < end;) {
        const uint8_t type = base[at];
        if (record.count == DecodedRecord::kMaxValues) {
          record.op = DecodedRecord::kPush;
          break;
        }
        if (type == kPushRegister && end - at >= 2) {
          record.kinds[record.count] = DecodedRecord::kRegisterValue;
          record.values[record.count++] = base[at + 1];
          at += 2;
        } else if (type == kPushString && std::memchr(base + at + 1, 0, size_t(end - at - 1))) {
          // A whole text, ended inside the record as the general reader wants it.
          record.kinds[record.count] = DecodedRecord::kTextValue;
          record.textPositions[record.count] = at + 1;
          record.values[record.count++] = DecodedRecord::kNoRegister;
          // Type byte, text and closing zero: "ab" takes 4 bytes, 2 + 2. The strlen stays inside
          // the record because the memchr above has found a zero there.
          at += 2 + int32_t(std::strlen(reinterpret_cast<const char*>(base + at + 1)));
        } else if (type == kPushInteger && end - at >= 5) {
          record.kinds[record.count] = DecodedRecord::kIntegerValue;
          // Built unsigned, low byte first, so that the shift into the top bit is well defined,
          // then taken as signed: FF FF FF FF is -1.
          record.values[record.count++] = int32_t(uint32_t(base[at + 1]) | (uint32_t(base[at + 2]) << 8) |
                                                  (uint32_t(base[at + 3]) << 16) | (uint32_t(base[at + 4]) << 24));
          at += 5;
        } else {
          record.op = DecodedRecord::kPush;
          break;
        }
      }
      break;
    }
    case A::kPop:
      record.op = DecodedRecord::kPop;
      break;
    case A::kStoreRegister:
      record.op = DecodedRecord::kStoreRegister;
      record.registerIndex = end - payload >= 1 ? base[payload] : -1;
      // The Pop is skipped by moving nextPosition past it, but it keeps its own record, so a
      // branch that lands on it still resolves. The store's next is therefore usually two indexes
      // on, not one.
      if (end < endBound && base[end] == ActionByte(A::kPop)) {
        record.flags = 1;
        record.nextPosition = end + 1;
      }
      break;
    case A::kJump:
    case A::kIf: {
      // Returning here or just below leaves the record kLeave with next at kNowhere, so Resume
      // does not bring the run back into the form after it.
      if (end - payload < 2) return;
      // The offset counts from the end of the record: an If at 120 with a two-byte payload ends at
      // 125, and an offset of -25 leads to 100.
      const int32_t target = end + Offset(base + payload);
      // A target equal to endBound is accepted. No record starts there, so it resolves to kNowhere
      // and the run leaves the form at that position.
      if (target < lowest || target > endBound) return;
      record.op = A(record.code) == A::kJump ? DecodedRecord::kJump : DecodedRecord::kIf;
      record.targetPosition = target;
      break;
    }
    case A::kAdd:
    case A::kAdd2:
    case A::kSubtract:
      record.op = DecodedRecord::kAddSubtract;
      break;
    case A::kLess2:
    case A::kGreater: {
      // As the comparison's tail reads the bytes after it: a Not negates the result, two
      // cancel, and an If then takes the result without a push.
      record.op = DecodedRecord::kCompare;
      // This walks over the bytes the compare absorbs. For a Less2 at 40, a Not at 41 and an If at
      // 42, it sets kNegate, reads the offset at 45, takes the target relative to 47 and makes 47
      // the fall. The Not and the If keep records of their own, and nextPosition remains 41.
      int32_t at = end;
      if (at < endBound && base[at] == ActionByte(A::kNot)) {
        ++at;
        if (at < endBound && base[at] == ActionByte(A::kNot)) {
          ++at;
        } else {
          record.flags |= DecodedRecord::kNegate;
        }
      }
      // An If is five bytes here: its code, two length bytes and two offset bytes. All five must
      // fit before the offset is read.
      if (at + 5 <= endBound && base[at] == ActionByte(A::kIf)) {
        record.flags |= DecodedRecord::kFusedIf;
        record.targetPosition = at + 5 + Offset(base + at + 3);
        at += 5;
      }
      record.fallPosition = at;
      break;
    }
    case A::kIncrement:
    case A::kDecrement:
      record.op = DecodedRecord::kStep;
      break;
    case A::kMultiply:
    case A::kModulo:
    case A::kDivide:
      record.op = DecodedRecord::kNumberOp;
      break;
    case A::kGetVariable:
    case A::kSetVariable:
    case A::kGetMember:
    case A::kSetMember:
      record.op = DecodedRecord::kNameAction;
      break;
    case A::kCallFunction:
    case A::kCallMethod:
    case A::kNewObject:
    case A::kNewMethod:
      record.op = DecodedRecord::kCall;
      break;
    case A::kReturn:
      record.op = DecodedRecord::kReturn;
      break;
    default:
      // The byte path runs it; the run comes back into the form after it.
      record.next = Resolve(record.nextPosition);
      return;
  }
  // A position that was never set stays kNowhere. One outside the loop, or inside a record, gets
  // the index kNowhere while the position itself is kept, which tells the run where to leave the
  // form.
  record.next = Resolve(record.nextPosition);
  record.target = Resolve(record.targetPosition);
  record.fall = Resolve(record.fallPosition);
}

bool DecodedLoop::AppendOperands(const DecodedRecord& push, const uint8_t* base, int version, int32_t* index,
                                 uint16_t** units, int32_t* count, size_t* bytes) const {
  // The text is made as a push under version 6 or later makes it, from UTF-8; earlier
  // versions keep 8-bit text, which the join converts by code page.
  if (version < 6 || (push.op != DecodedRecord::kPush && push.op != DecodedRecord::kPushValues)) return false;
  const uint8_t* payload = base + push.payload;
  const int32_t length = push.end - push.payload;
  // The payload must be register type, index, string type, text, zero. Five bytes is the least,
  // with a text of one byte; "ab" makes 6, and 6 - 4 gives its length back.
  if (length < 5 || payload[0] != kPushRegister || payload[2] != kPushString || payload[length - 1] != 0) return false;
  const char* text = reinterpret_cast<const char*>(payload + 3);
  const int32_t textLength = length - 4;
  // A zero before the last byte means the text ends early and something else follows it, so this
  // is not a push of just one register and one text.
  if (std::memchr(text, 0, size_t(textLength)) || payload[1] >= registerCount_) return false;
  uint16_t* made = CopyUTF8to16N(malloc_, text, textLength);
  const int32_t made16 = made ? wstrlen(made) : 0;
  // A failed conversion and one that yields no units are both refused, and the buffer is freed
  // here. After a true return the units belong to the caller, which must store or free them.
  if (made16 <= 0) {
    if (made) malloc_->Free(made);
    return false;
  }
  *index = payload[1];
  *units = made;
  *count = made16;
  *bytes = sizeof(uint16_t) * size_t(textLength + 1);  // what the copy asked for
  return true;
}

// The value lives in the record itself, and records do not move after Create, so the pointer can
// be kept in left or right until Destroy. A second call with the same k replaces the value.
const ScriptAtom* DecodedLoop::Constant(DecodedRecord& record, int k, int32_t value) {
  ScriptAtom& constant = record.constants[k];
  if (!constant.SetInt(malloc_, value)) return nullptr;
  if (!constant.IsInteger()) size_ += sizeof(double);  // its box
  return &constant;
}

// For a Less2, a Not and an If with target 200 and fall 47, a true "less" becomes false and the If
// is not taken. The two are swapped here, so fastTarget is 47 and fastFall 200, and the step needs
// no test for the Not.
void DecodedLoop::BranchAsCompare(DecodedRecord& head, const DecodedRecord& compare) const {
  const bool negate = (compare.flags & DecodedRecord::kNegate) != 0;
  head.fastTarget = At(negate ? compare.fall : compare.target);
  head.fastTargetPosition = negate ? compare.fallPosition : compare.targetPosition;
  head.fastFall = At(negate ? compare.target : compare.fall);
  head.fastFallPosition = negate ? compare.targetPosition : compare.fallPosition;
}

// The caller must have set fastRecords already, because a Jump taken along adds one to it: an
// operate and store goes from 3 to 4. The fused Pop is not counted.
void DecodedLoop::GoOnAfterStore(DecodedRecord& head, int32_t index) const {
  using R = DecodedRecord;
  const R& store = records_[index];
  head.fastTarget = At(store.next);
  head.fastTargetPosition = store.nextPosition;
  // A jump right after the store is taken with the group.
  if (store.next != R::kNowhere && records_[store.next].op == R::kJump) {
    const R& jump = records_[store.next];
    ++head.fastRecords;
    head.fastTarget = At(jump.target);
    head.fastTargetPosition = jump.targetPosition;
  }
}

void DecodedLoop::FeedCall(int32_t index) {
  using R = DecodedRecord;
  R& push = records_[index];
  const R& call = records_[index + 1];
  // Only a push left on its own can hand values to the call, and the call must be the very next
  // record.
  if (push.op != R::kPushValues || push.fast != R::kOnItsOwn || push.next != index + 1 || call.op != R::kCall) return;
  const bool method = A(call.code) == A::kCallMethod;
  if (!method && A(call.code) != A::kCallFunction) return;
  const int count = push.count;
  // The name is the last value pushed, so without a text there is nothing to feed, whatever lies
  // below it.
  if (count < 1 || push.kinds[count - 1] != R::kTextValue) return;
  int fed = 1;
  // An object is taken as it would be pushed: an integer, or a register the push reads.
  if (method && count >= 2 && push.kinds[count - 2] != R::kTextValue) ++fed;
  // The argument count is considered only when everything above it is fed. Pushing 7, 2, "f"
  // before a CallFunction feeds 2 values, "f" and the 2, and leaves 7 for the stack; pushing 0,
  // r1, "m" before a CallMethod feeds all 3.
  if (fed == (method ? 2 : 1) && count > fed && push.kinds[count - fed - 1] == R::kIntegerValue) ++fed;
  push.feedsCall = uint8_t(fed);
}

void DecodedLoop::FeedOperation(int32_t index) {
  using R = DecodedRecord;
  R& push = records_[index];
  const R& operation = records_[index + 1];
  // Unlike FeedCall, this does not ask that the push be on its own: the head of a group is marked
  // too, for when its records run one by one.
  if (push.op != R::kPushValues || push.next != index + 1) return;
  const int operands = operation.op == R::kStep                                         ? 1
                       : operation.op == R::kAddSubtract || operation.op == R::kCompare ? 2
                                                                                        : 0;
  // The push must hold exactly the operands. Three values before an Add are not marked, as the
  // first would have to stay on the stack.
  if (operands == 0 || push.count != operands) return;
  for (int i = 0; i < operands; ++i) {
    if (push.kinds[i] == R::kTextValue) return;
  }
  push.feedsOperation = true;
}

// Only the head record is changed. The records behind it keep their own decoded form and are
// offered to Group in turn, so a branch into the middle of a group still finds a record it can
// run, and groups may overlap.
void DecodedLoop::Group(int32_t index, const uint8_t* base, int version) {
  using R = DecodedRecord;
  R& head = records_[index];
  if ((head.op == R::kPush || head.op == R::kPushValues) && head.next == index + 1 && index + 2 < count_ &&
      records_[index + 1].next == index + 2) {
    // s = s + "text" into the register that was pushed: the register's text grows in place
    // when nothing else holds it. (The push is decoded whole or left to its handler.)
    const R& join = records_[index + 1];
    const R& store = records_[index + 2];
    int32_t pushed = -1;
    uint16_t* units = nullptr;
    int32_t count = 0;
    size_t bytes = 0;
    if (ActionCode(join.code) == ActionCode::kAdd2 && store.op == R::kStoreRegister && store.flags &&
        AppendOperands(head, base, version, &pushed, &units, &count, &bytes)) {
      // The text would go into another register than the one it extends, so the units are given
      // back. No later group takes a register and a text before an Add2, so nothing else is tried.
      if (pushed != store.registerIndex) {
        malloc_->Free(units);
        return;
      }
      head.fast = R::kAppendStore;
      head.fastRecords = 3;
      head.store = registers_ + pushed;
      head.units = units;
      head.unitCount = count;
      size_ += bytes;
      GoOnAfterStore(head, index + 2);
      return;
    }
  }
  if (head.op == R::kJump) {
    head.fast = R::kJumpStep;
    head.fastRecords = 1;
    head.fastTarget = At(head.target);
    head.fastTargetPosition = head.targetPosition;
    return;
  }
  if (SingleStep(index)) return;
  // All remaining groups start with a push whose next record follows it directly.
  if (head.op != R::kPushValues || head.next != index + 1 || index + 1 >= count_) return;
  // These two come first because their pushes hold texts, which the checks further down refuse.
  if (MemberStep(index) || VariableGroup(index)) return;
  // A body's form knows no register file: its groups read registers by index.
  if (!registers_) {
    RegisterGroup(index);
    return;
  }
  // Groups take registers and integers only; a register out of range is read as nothing by
  // the push: the record path keeps that.
  for (int i = 0; i < head.count; ++i) {
    if (head.kinds[i] == R::kTextValue) return;
    if (head.kinds[i] == R::kRegisterValue && head.values[i] >= registerCount_) return;
  }
  const R& second = records_[index + 1];
  // An operand is the register itself, or an integer as a value of the record's own (boxed
  // where it is too large for the value's word; null when no box could be had).
  int constants = 0;
  // Each integer operand takes the next of the record's two constants, so this may be called for
  // two values at most.
  auto operand = [this, &head, &constants](int i) -> const ScriptAtom* {
    if (head.kinds[i] == R::kRegisterValue) return registers_ + head.values[i];
    return Constant(head, constants++, head.values[i]);
  };
  if (head.count == 2 && second.op == R::kCompare && (second.flags & R::kFusedIf)) {
    const bool greater = ActionCode(second.code) == ActionCode::kGreater;
    // Less2 tests first < second. Greater is turned into the same test with its operands
    // exchanged: for a push of 7, 4 and a Greater, left is 4 and right is 7, and 4 < 7 holds just
    // as 7 > 4 does.
    head.left = operand(greater ? 1 : 0);
    head.right = operand(greater ? 0 : 1);
    // If no box could be had, fast has not been set yet and the push simply stays on its own.
    if (!head.left || !head.right) return;
    head.fast = R::kCompareBranch;
    head.fastRecords = 2;
    BranchAsCompare(head, second);
    return;
  }
  if (StepCompare(index)) return;
  // The Pop is required: without it the value would also have to stay on the stack, which a copy
  // into the register does not do.
  if (head.count == 1 && second.op == R::kStoreRegister && second.flags && second.registerIndex >= 0 &&
      second.registerIndex < registerCount_) {
    head.left = operand(0);
    if (!head.left) return;
    head.fast = R::kCopyStore;
    head.fastRecords = 2;
    head.store = registers_ + second.registerIndex;
    GoOnAfterStore(head, index + 1);
    return;
  }
  if (second.next != index + 2 || index + 2 >= count_) return;
  const R& third = records_[index + 2];
  if (third.op != R::kStoreRegister || !third.flags || third.registerIndex < 0 || third.registerIndex >= registerCount_)
    return;
  const ActionCode operation = ActionCode(second.code);
  if (head.count == 2 && second.op == R::kAddSubtract) {
    head.left = operand(0);
    head.right = operand(1);
    head.fast = R::kOperateStore;
    head.subtract = operation == ActionCode::kSubtract;
  } else if (head.count == 1 && head.kinds[0] == R::kRegisterValue && second.op == R::kStep) {
    head.left = operand(0);
    // Constant 0 is free here, because the one value pushed is a register. A step on a pushed
    // integer makes no group.
    head.right = Constant(head, 0, 1);
    head.fast = R::kStepStore;
    head.subtract = operation == ActionCode::kDecrement;
  } else {
    return;
  }
  // Here fast was set before the operands were known to exist, so it has to be taken back when a
  // box is missing.
  if (!head.left || !head.right) {
    head.fast = R::kOnItsOwn;
    return;
  }
  head.fastRecords = 3;
  head.store = registers_ + third.registerIndex;
  GoOnAfterStore(head, index + 2);
}

bool DecodedLoop::MemberStep(int32_t index) {
  using R = DecodedRecord;
  R& head = records_[index];
  // The push is o, "a", p, "b". GetMember takes the upper pair, p and "b", and o and "a" wait
  // below for SetMember; this is why values[2] becomes the object read and values[0] the object
  // written.
  if (head.count != 4 || index + 3 >= count_) return false;
  const R::ValueKind shape[] = {R::kRegisterValue, R::kTextValue, R::kRegisterValue, R::kTextValue};
  for (int i = 0; i < 4; ++i) {
    if (head.kinds[i] != shape[i]) return false;
  }
  if (head.values[0] >= registerCount_ || head.values[2] >= registerCount_) return false;
  const R& read = records_[index + 1];
  const R& step = records_[index + 2];
  const R& write = records_[index + 3];
  if (A(read.code) != A::kGetMember || read.op != R::kNameAction || read.next != index + 2 || step.op != R::kStep ||
      step.next != index + 3 || A(write.code) != A::kSetMember || write.op != R::kNameAction) {
    return false;
  }
  head.fast = R::kMemberStep;
  head.fastRecords = 4;
  head.left = registers_ + head.values[2];
  head.store = registers_ + head.values[0];
  head.subtract = A(step.code) == A::kDecrement;
  // The write may be the last record of the loop: its next is then kNowhere, and At turns that
  // into the exit record.
  head.fastTarget = At(write.next);
  head.fastTargetPosition = write.nextPosition;
  return true;
}

bool DecodedLoop::StepCompare(int32_t index) {
  using R = DecodedRecord;
  R& head = records_[index];
  if (head.count != 1 || head.kinds[0] != R::kRegisterValue || index + 4 >= count_) return false;
  const R& step = records_[index + 1];
  const R& store = records_[index + 2];
  const R& push = records_[index + 3];
  const R& compare = records_[index + 4];
  // The store must have no Pop after it: the stepped value stays on the stack and becomes the
  // first operand of the compare.
  if (step.op != R::kStep || step.next != index + 2 || store.op != R::kStoreRegister || store.flags ||
      store.registerIndex < 0 || store.registerIndex >= registerCount_ || store.next != index + 3 ||
      push.op != R::kPushValues || push.count != 1 || push.kinds[0] == R::kTextValue || push.next != index + 4 ||
      compare.op != R::kCompare || !(compare.flags & R::kFusedIf)) {
    return false;
  }
  if (push.kinds[0] == R::kRegisterValue && push.values[0] >= registerCount_) return false;
  // The compared register is checked just above, as it comes from a later push. Group has already
  // checked the head's own register before calling this.
  head.right = push.kinds[0] == R::kRegisterValue ? registers_ + push.values[0] : Constant(head, 0, push.values[0]);
  if (!head.right) return false;
  head.fast = R::kStepCompare;
  head.fastRecords = 5;
  head.left = registers_ + head.values[0];
  head.store = registers_ + store.registerIndex;
  head.subtract = A(step.code) == A::kDecrement;
  // The stepped value exists only while the step runs, so the operands cannot be exchanged now and
  // a flag records the order. With s at 4, a pushed 10 and a Greater, the step tests 10 < 5, which
  // is 5 > 10.
  head.greater = A(compare.code) == A::kGreater;
  BranchAsCompare(head, compare);
  return true;
}

bool DecodedLoop::VariableGroup(int32_t index) {
  using R = DecodedRecord;
  R& head = records_[index];
  // The records from index up to last follow one another, each a record of the form.
  auto runsOn = [this, index](int32_t last) {
    if (last >= count_) return false;
    for (int32_t i = index; i < last; ++i) {
      if (records_[i].next != i + 1) return false;
    }
    return true;
  };
  auto nameAction = [this](int32_t i, A code) {
    return i < count_ && records_[i].op == R::kNameAction && A(records_[i].code) == code;
  };
  // A value a push of one value gives a group: a register of the file or an integer; null
  // for a text or a register out of it.
  auto operand = [this, &head](const R& push) -> const ScriptAtom* {
    if (push.op != R::kPushValues || push.count != 1) return nullptr;
    if (push.kinds[0] == R::kRegisterValue)
      return push.values[0] < registerCount_ ? registers_ + push.values[0] : nullptr;
    return push.kinds[0] == R::kIntegerValue ? Constant(head, 0, push.values[0]) : nullptr;
  };
  // A push of no values is turned away here too, since kinds[0] is kRegisterValue by default.
  if (!nameAction(index + 1, A::kGetVariable) || head.kinds[0] != R::kTextValue) return false;
  if (head.count == 1 && runsOn(index + 3)) {
    const R& compare = records_[index + 3];
    if (compare.op != R::kCompare || !(compare.flags & R::kFusedIf)) return false;
    head.right = operand(records_[index + 2]);
    if (!head.right) return false;
    head.fast = R::kVariableCompare;
    head.fastRecords = 4;
    head.greater = A(compare.code) == A::kGreater;
    BranchAsCompare(head, compare);
    return true;
  }
  // With "x" and "y" pushed, GetVariable takes "y" from the top and leaves "x" below as the name
  // SetVariable will write.
  if (head.count != 2 || head.kinds[1] != R::kTextValue || !runsOn(index + 3)) return false;
  const R& second = records_[index + 2];
  int32_t operation = index + 3;
  if (second.op == R::kStep) {
    if (!nameAction(index + 3, A::kSetVariable)) return false;
    head.fast = R::kVariableStep;
    head.subtract = A(second.code) == A::kDecrement;
  } else {
    if (second.op != R::kPushValues || second.count != 1) return false;
    if (second.kinds[0] == R::kTextValue) {
      // The GetVariable that reads z is passed over, so operation then names the arithmetic
      // record, as it does when right is a register or integer.
      if (!nameAction(operation++, A::kGetVariable)) return false;
    } else {
      head.right = operand(second);
      if (!head.right) return false;
    }
    // The runsOn test has to come first: it proves that both records exist before they are read.
    if (!runsOn(operation + 1) || records_[operation].op != R::kAddSubtract ||
        !nameAction(operation + 1, A::kSetVariable)) {
      // A null right stands for the variable z, so an operand taken for a group that fails is not
      // left behind.
      head.right = nullptr;
      return false;
    }
    head.fast = R::kVariableOperate;
    head.subtract = A(records_[operation].code) == A::kSubtract;
    ++operation;
  }
  // At this point operation is the index of the SetVariable in each form. From a head at 20, a
  // step ends at 23 and counts 4; adding an integer ends at 24 and counts 5; adding z ends at 25
  // and counts 6.
  head.fastRecords = uint16_t(operation + 1 - index);
  head.fastTarget = At(records_[operation].next);
  head.fastTargetPosition = records_[operation].nextPosition;
  return true;
}

bool DecodedLoop::RegisterGroup(int32_t index) {
  using R = DecodedRecord;
  R& head = records_[index];
  if (index + 1 >= count_) return false;
  const R& operation = records_[index + 1];
  const bool compare = operation.op == R::kCompare && (operation.flags & R::kFusedIf);
  const int operands = operation.op == R::kStep ? 1 : compare || operation.op == R::kAddSubtract ? 2 : 0;
  if (operands == 0 || head.count != operands) return false;
  for (int i = 0; i < operands; ++i) {
    // An integer outside the inline range is boxed by the push: the records take it.
    if (head.kinds[i] == R::kTextValue) return false;
    if (head.kinds[i] == R::kIntegerValue && (head.values[i] < 0 || head.values[i] > ScriptAtom::kMaxInlineInteger))
      return false;
  }
  // A Greater compares its operands the other way round; a step's other operand is 1.
  const bool swap = compare && A(operation.code) == A::kGreater;
  for (int i = 0; i < operands; ++i) {
    const int from = swap ? 1 - i : i;
    // Exactly one half of each operand is in use. For a push of r3, 10 and a Greater, operand 0 is
    // the integer 10 with kNoRegister and operand 1 is register 3, so the step tests 10 < r3.
    // Register indexes are not range-checked here, as no file is known.
    head.operandRegisters[i] = head.kinds[from] == R::kRegisterValue ? head.values[from] : R::kNoRegister;
    head.operandIntegers[i] = head.kinds[from] == R::kIntegerValue ? head.values[from] : 0;
  }
  // The second register is still kNoRegister from the defaults, so a step reads as its operand
  // plus or minus the integer 1.
  if (operands == 1) head.operandIntegers[1] = 1;
  head.fastRecords = 2;
  if (compare) {
    head.fast = R::kRegisterCompare;
    BranchAsCompare(head, operation);
    return true;
  }
  head.fast = R::kRegisterOperate;
  head.subtract = A(operation.code) == A::kSubtract || A(operation.code) == A::kDecrement;
  head.fastTarget = At(operation.next);
  head.fastTargetPosition = operation.nextPosition;
  return true;
}

bool DecodedLoop::SingleStep(int32_t index) {
  using R = DecodedRecord;
  R& record = records_[index];
  // This test comes before the one on registers_, so a store with its Pop is a step in loops and
  // bodies alike.
  if (record.op == R::kStoreRegister && record.flags && record.registerIndex >= 0) {
    // The register is checked against the run's file when the step runs.
    record.fast = R::kPopStore;
  } else if (registers_) {
    // Loops keep the groups they had; the steps below are a body's.
    return false;
  } else if (record.op == R::kAddSubtract) {
    record.fast = R::kStackOperate;
    record.subtract = A(record.code) == A::kSubtract;
  } else if (record.op == R::kPushValues) {
    // A push whose values an operation, call or name action right after it may take is left
    // to the record, which takes them so.
    for (int i = 0; i < record.count; ++i) {
      if (record.kinds[i] == R::kTextValue) return false;
    }
    // A push with no record after it in the form counts as followed by kLeave and may be a step.
    // The kinds refused below include each operation RegisterGroup looks for, so taking a push
    // here never costs a register group.
    const R::Op after = record.next == R::kNowhere ? R::kLeave : records_[record.next].op;
    if (after == R::kNameAction || after == R::kCall || after == R::kStep || after == R::kAddSubtract ||
        after == R::kCompare || after == R::kNumberOp) {
      return false;
    }
    record.fast = R::kPushStep;
  } else {
    return false;
  }
  // Each of these steps charges one record, including a store that takes its Pop along, and goes
  // on at the record's own next.
  record.fastRecords = 1;
  record.fastTarget = At(record.next);
  record.fastTargetPosition = record.nextPosition;
  return true;
}
