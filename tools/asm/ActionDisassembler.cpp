// The disassembler: lists action bytes as assembler text, with blocks for function, try and with
// bodies and labels for branch targets, falling back to `raw` for anything malformed.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "asm/ActionAsm.h"
#include "asm/AsmSyntax.h"

namespace actionasm {
namespace {

// Blocks nested deeper than this are listed as raw headers followed by their bodies' records, so
// that hostile input cannot exhaust the stack.
constexpr int kMaxBlockDepth = 64;

// Reads little-endian fields from [pos, end) and never past it.
class Reader {
 public:
  // Needs pos <= end. The methods compute end_ - pos_ as an unsigned difference, so a start past
  // the end would wrap to a huge count and defeat the bounds checks.
  Reader(const uint8_t* data, size_t pos, size_t end) : data_(data), pos_(pos), end_(end) {}

  bool U8(uint32_t* out) {
    if (end_ - pos_ < 1) return false;
    *out = data_[pos_++];
    return true;
  }
  bool U16(uint32_t* out) {
    if (end_ - pos_ < 2) return false;
    *out = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8;
    pos_ += 2;
    return true;
  }
  // Low half first. If only two or three bytes remain, the first U16 has already moved the
  // position when this fails, so a caller must give up on the record and not retry.
  bool U32(uint32_t* out) {
    uint32_t low = 0, high = 0;
    if (!U16(&low) || !U16(&high)) return false;
    *out = low | high << 16;
    return true;
  }
  bool CString(std::string* out) {
    // The search stops at end_, so an unterminated string fails without moving the position. With
    // no bytes left the length is zero and memchr finds nothing.
    const void* nul = std::memchr(data_ + pos_, 0, end_ - pos_);
    if (!nul) return false;
    size_t length = size_t(static_cast<const uint8_t*>(nul) - (data_ + pos_));
    out->assign(reinterpret_cast<const char*>(data_ + pos_), length);
    // Skips the terminator as well, which is not part of the returned string. An empty string
    // therefore still consumes one byte.
    pos_ += length + 1;
    return true;
  }
  bool AtEnd() const { return pos_ == end_; }

 private:
  const uint8_t* data_;
  size_t pos_;
  size_t end_;
};

// digits is a minimum width, so larger values print in full. The longest result, 0x plus eight
// digits, fits the buffer with its terminator.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%0*X", digits, value);
  return text;
}

// True for r or R followed by one or more decimal digits, such as r12, but not for a lone r or for
// r1a. ListTry uses it to tell a catch variable with such a name from a real register.
bool LooksLikeRegister(const std::string& name) {
  if (name.size() < 2 || (name[0] != 'r' && name[0] != 'R')) return false;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// Reads one type byte and its operand. On false the reader may have stopped partway through the
// value, so SimpleText drops the whole push and the record is listed raw.
bool DecodePushValue(Reader& r, std::string* out) {
  uint32_t type = 0, value = 0, high = 0;
  std::string text;
  if (!r.U8(&type)) return false;
  switch (type) {
    case kPushString:
      if (!r.CString(&text)) return false;
      *out = QuoteString(text);
      return true;
    case kPushFloat: {
      if (!r.U32(&value)) return false;
      float f;
      std::memcpy(&f, &value, sizeof(f));
      *out = FormatFloat(f);
      return true;
    }
    case kPushNull:
      *out = "null";
      return true;
    case kPushUndefined:
      *out = "undefined";
      return true;
    case kPushRegister:
      if (!r.U8(&value)) return false;
      *out = "r" + std::to_string(value);
      return true;
    case kPushBoolean:
      // Only 0 and 1 have a text form; other bytes are listed raw.
      if (!r.U8(&value) || value > 1) return false;
      *out = value ? "true" : "false";
      return true;
    case kPushDouble: {
      // The high word is stored first, though each word is little-endian itself. For 1.0 the bytes
      // 00 00 F0 3F 00 00 00 00 give high = 0x3FF00000 and value = 0, which join to
      // 0x3FF0000000000000.
      if (!r.U32(&high) || !r.U32(&value)) return false;
      uint64_t bits = uint64_t(high) << 32 | value;
      double d;
      std::memcpy(&d, &bits, sizeof(d));
      *out = FormatDouble(d);
      return true;
    }
    case kPushInteger:
      if (!r.U32(&value)) return false;
      *out = std::to_string(int32_t(value));
      return true;
    case kPushConstant8:
      if (!r.U8(&value)) return false;
      *out = "c:" + std::to_string(value);
      return true;
    case kPushConstant16:
      if (!r.U16(&value)) return false;
      *out = "c16:" + std::to_string(value);
      return true;
    default:
      // The operand size of an unknown type cannot be known, so the values after it cannot be
      // located either.
      return false;
  }
}

// Works in two stages. The List methods turn bytes into items and record where lines start;
// AssignLabels and Print then resolve branches. Labels have to wait because a forward branch is
// met before its target has been listed. The input bytes are borrowed and must outlive the object,
// and Run appends to the members, so each object serves one run.
class Lister {
 public:
  Lister(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  std::string Run() {
    int top = NewScope(-1);
    ListRange(0, size_, top, 0);
    // An item with empty text prints no line but makes the end of the data a valid place for a
    // label, so a branch to just past the last record can still be named.
    Add(size_, top, 0, "");
    AssignLabels();
    return Print();
  }

 private:
  struct Item {
    // Offset in the input where the line starts; closing lines hold the offset just past the body
    // they close.
    size_t pos;
    // Index into scopeParent_. Offset alone is ambiguous: a function body's end and the record
    // after the function share one offset but lie on different sides of the closing brace, so
    // labels are keyed by scope and offset together.
    int scope;
    int indent;
    std::string text;
    bool branch = false;
    // Absolute offset, kept signed and wide because a malformed branch can point before the start
    // or past the end of the data.
    long long target = 0;
    int labelIndent = 0;  // a label before a function's closing line belongs to the body
    bool carriesLabel = true;
  };

  // Scopes form a tree through parent indexes, with -1 above the top level. Only functions open
  // one; try and with bodies stay in the scope around them.
  int NewScope(int parent) {
    scopeParent_.push_back(parent);
    return int(scopeParent_.size()) - 1;
  }
  // The returned reference points into items_, so it is valid only until the next Add; set any
  // extra fields at once.
  Item& Add(size_t pos, int scope, int indent, std::string text) {
    items_.push_back({pos, scope, indent, std::move(text)});
    items_.back().labelIndent = indent;
    boundaries_.insert({scope, pos});
    return items_.back();
  }
  // A label at the end of a function body goes before its "}" (it belongs to the body's scope);
  // one at the end of a try or with part goes after, on the next line of the same scope.
  void AddFunctionClose(size_t pos, int scope, int indent) { Add(pos, scope, indent, "}").labelIndent = indent + 1; }
  // The item still records a boundary, but the label itself waits for the next item at this offset
  // and scope that may carry one: a following record, the function's closing line or the end
  // marker.
  void AddClose(size_t pos, int scope, int indent, std::string text) {
    Add(pos, scope, indent, std::move(text)).carriesLabel = false;
  }
  void AddRaw(size_t begin, size_t end, int scope, int indent) {
    std::string text = "raw";
    char hex[4];
    for (size_t i = begin; i < end; ++i) {
      std::snprintf(hex, sizeof(hex), " %02X", data_[i]);
      text += hex;
    }
    Add(begin, scope, indent, text);
  }

  // Lists records until end. ListRecord returns a position past pos and no further than end, which
  // guarantees progress and makes the loop stop exactly at the end of a body.
  void ListRange(size_t begin, size_t end, int scope, int indent);
  size_t ListRecord(size_t pos, size_t end, int scope, int indent);
  bool SimpleText(const ActionInfo& info, size_t pos, size_t recordEnd, std::string* text);
  size_t ListFunction(const ActionInfo& info, size_t pos, size_t recordEnd, size_t end, int scope, int indent);
  size_t ListTry(size_t pos, size_t recordEnd, size_t end, int scope, int indent);
  size_t ListWith(size_t pos, size_t recordEnd, size_t end, int scope, int indent);
  void AssignLabels();
  std::string Print();

  const uint8_t* data_;
  size_t size_;
  std::vector<Item> items_;
  // Parent of each scope, by scope index. A parent's index is lower than its child's, so walks
  // towards -1 terminate.
  std::vector<int> scopeParent_;
  // Scope and offset of the items added so far, the only places a branch target may be given a
  // label.
  std::set<std::pair<int, size_t>> boundaries_;
  std::map<std::pair<int, size_t>, std::string> labels_;
};

void Lister::ListRange(size_t begin, size_t end, int scope, int indent) {
  size_t pos = begin;
  while (pos < end) pos = ListRecord(pos, end, scope, indent);
}

// Lists the record at pos (and a block's body) and returns the position after it.
size_t Lister::ListRecord(size_t pos, size_t end, int scope, int indent) {
  uint8_t code = data_[pos];
  const ActionInfo* info = FindActionByCode(code);
  // Codes below this limit are a single byte with no length field, so an unknown one costs one raw
  // byte and listing resumes right after it.
  if (code < kFirstActionWithLength) {
    if (info) {
      Add(pos, scope, indent, info->name);
    } else {
      AddRaw(pos, pos + 1, scope, indent);
    }
    return pos + 1;
  }
  // Too short for the code and its two length bytes. The next record cannot be found, so the rest
  // of this range becomes one raw line; inside a block, that stops at the block's end.
  if (end - pos < 3) {
    AddRaw(pos, end, scope, indent);
    return end;
  }
  size_t length = size_t(data_[pos + 1]) | size_t(data_[pos + 2]) << 8;
  // The check above keeps this subtraction from wrapping. A length that runs past the range would
  // otherwise read into whatever follows the enclosing body.
  if (length > end - pos - 3) {
    AddRaw(pos, end, scope, indent);
    return end;
  }
  size_t recordEnd = pos + 3 + length;
  bool opensBlock = info && (info->form == OperandForm::kFunction || info->form == OperandForm::kFunction2 ||
                             info->form == OperandForm::kTry || info->form == OperandForm::kWith);
  // The indent doubles as the nesting depth, since each block lists its body at indent + 1.
  if (opensBlock && indent >= kMaxBlockDepth) {
    AddRaw(pos, recordEnd, scope, indent);
    return recordEnd;
  }
  if (info) {
    switch (info->form) {
      case OperandForm::kFunction:
      case OperandForm::kFunction2:
        return ListFunction(*info, pos, recordEnd, end, scope, indent);
      case OperandForm::kTry:
        return ListTry(pos, recordEnd, end, scope, indent);
      case OperandForm::kWith:
        return ListWith(pos, recordEnd, end, scope, indent);
      case OperandForm::kBranch:
        if (length == 2) {
          // The offset is signed and counts from the end of the record. Bytes FB FF give -5, and
          // as a branch record is five bytes long, its target is its own start.
          int16_t offset = int16_t(uint16_t(data_[pos + 3] | data_[pos + 4] << 8));
          Item& item = Add(pos, scope, indent, info->name);
          item.branch = true;
          item.target = (long long)recordEnd + offset;
          return recordEnd;
        }
        break;
      default: {
        std::string text;
        // Failure leaves text untouched and adds no item, so control can fall through to the raw
        // listing below.
        if (SimpleText(*info, pos, recordEnd, &text)) {
          Add(pos, scope, indent, text);
          return recordEnd;
        }
      }
    }
  }
  AddRaw(pos, recordEnd, scope, indent);
  return recordEnd;
}

// Builds the line in a local string and hands it over only once the whole payload has been
// decoded; false means the caller lists the record raw.
bool Lister::SimpleText(const ActionInfo& info, size_t pos, size_t recordEnd, std::string* text) {
  Reader r(data_, pos + 3, recordEnd);
  std::string out = info.name;
  uint32_t value = 0, second = 0;
  std::string s1, s2;
  switch (info.form) {
    case OperandForm::kNone:
      break;
    case OperandForm::kFrame:
      if (!r.U16(&value)) return false;
      out += " " + std::to_string(value);
      break;
    case OperandForm::kUrlAndTarget:
      if (!r.CString(&s1) || !r.CString(&s2)) return false;
      out += " " + QuoteString(s1) + " " + QuoteString(s2);
      break;
    case OperandForm::kRegister:
      if (!r.U8(&value)) return false;
      out += " r" + std::to_string(value);
      break;
    case OperandForm::kConstantPool:
      if (!r.U16(&value)) return false;
      // The count is not trusted to match the data: each string uses at least its terminator, so
      // an excessive count fails once the payload runs out.
      for (uint32_t i = 0; i < value; ++i) {
        if (!r.CString(&s1)) return false;
        out += (i ? ", " : " ") + QuoteString(s1);
      }
      break;
    case OperandForm::kByte:
      if (!r.U8(&value)) return false;
      out += " " + std::to_string(value);
      break;
    case OperandForm::kWaitForFrame:
      if (!r.U16(&value) || !r.U8(&second)) return false;
      out += " " + std::to_string(value) + ", " + std::to_string(second);
      break;
    case OperandForm::kString:
      if (!r.CString(&s1)) return false;
      out += " " + QuoteString(s1);
      break;
    case OperandForm::kPush:
      // Runs until the payload is used up. Each value takes at least its type byte, so the loop
      // ends, and an empty payload leaves the bare mnemonic.
      for (bool first = true; !r.AtEnd(); first = false) {
        if (!DecodePushValue(r, &s1)) return false;
        out += (first ? " " : ", ") + s1;
      }
      break;
    case OperandForm::kGetUrl2Flags: {
      if (!r.U8(&value)) return false;
      uint32_t method = value & kGetUrl2MethodMask;
      // A method of 3 or any bit without a word is shown as the whole byte in hex, so no part of
      // the value is lost.
      if (method == 3 || (value & ~uint32_t(kGetUrl2MethodMask | kGetUrl2LoadTarget | kGetUrl2LoadVariables))) {
        out += " " + Hex(value, 2);
        break;
      }
      if (method) out += method == kGetUrl2SendGet ? " get" : " post";
      if (value & kGetUrl2LoadTarget) out += " loadTarget";
      if (value & kGetUrl2LoadVariables) out += " loadVariables";
      break;
    }
    case OperandForm::kGotoFrame2:
      if (!r.U8(&value) || (value & ~uint32_t(kGotoFrame2Play | kGotoFrame2HasBias))) return false;
      if (value & kGotoFrame2Play) out += " play";
      // The two bias bytes are present only when this flag is set; without it, any further bytes
      // fail the final check.
      if (value & kGotoFrame2HasBias) {
        if (!r.U16(&second)) return false;
        out += " bias " + std::to_string(second);
      }
      break;
    default:
      return false;
  }
  // Leftover bytes have no place in the text, so a record with a longer payload than its form
  // needs is rejected and listed raw.
  if (!r.AtEnd()) return false;
  *text = out;
  return true;
}

// The record holds only the header; the body follows it and is sized by the header's last field.
// Returns the offset after the body, or after the header alone when it is malformed.
size_t Lister::ListFunction(const ActionInfo& info, size_t pos, size_t recordEnd, size_t end, int scope, int indent) {
  bool v2 = info.form == OperandForm::kFunction2;
  Reader r(data_, pos + 3, recordEnd);
  std::string name, param;
  uint32_t count = 0, registers = 0, flags = 0, reg = 0, bodySize = 0;
  std::string text = info.name;
  // The short-circuit order is the field order in the record. The register count and flags exist
  // only in the second form.
  bool ok = r.CString(&name) && r.U16(&count) && (!v2 || (r.U8(&registers) && r.U16(&flags)));
  if (ok) {
    text += name.empty() ? " (" : " " + FormatName(name) + "(";
    for (uint32_t i = 0; ok && i < count; ++i) {
      ok = (!v2 || r.U8(&reg)) && r.CString(&param);
      text += (i ? ", " : "") + FormatName(param);
      // A zero register means the parameter has none assigned and gets no suffix. In the first
      // form reg stays zero throughout.
      if (v2 && reg) text += ":r" + std::to_string(reg);
    }
    text += ")";
  }
  // The size must be the last field, and the body must fit in the enclosing range, not just in the
  // data, so a nested function cannot reach past its parent's end.
  ok = ok && r.U16(&bodySize) && r.AtEnd() && bodySize <= end - recordEnd;
  if (!ok) {
    // The body (if any) is then listed as ordinary records after the header.
    AddRaw(pos, recordEnd, scope, indent);
    return recordEnd;
  }
  if (v2) {
    text += " regs " + std::to_string(registers);
    static const struct {
      uint16_t bit;
      const char* word;
      bool preload;
    } kFlags[] = {
        {kPreloadThis, "this", true},   {kPreloadArguments, "arguments", true},   {kPreloadSuper, "super", true},
        {kPreloadRoot, "_root", true},  {kPreloadParent, "_parent", true},        {kPreloadGlobal, "_global", true},
        {kSuppressThis, "this", false}, {kSuppressArguments, "arguments", false}, {kSuppressSuper, "super", false},
    };
    // Two passes over the table put the preload list before the suppress list, each in table
    // order, and leave out a list with no entries.
    for (bool preload : {true, false}) {
      std::string list;
      for (const auto& f : kFlags) {
        if (f.preload == preload && (flags & f.bit)) list += (list.empty() ? "" : ", ") + std::string(f.word);
      }
      if (!list.empty()) text += std::string(preload ? " preload(" : " suppress(") + list + ")";
    }
    // Bits above the low nine are kept as a number: flags of 0x0200 add " flags 0x0200" to the
    // line.
    uint32_t other = flags & ~uint32_t(0x01FF);
    if (other) text += " flags " + Hex(other, 4);
  }
  Add(pos, scope, indent, text + " {");
  // The opening line was added to the outer scope, while the body and its closing line use the new
  // one. A branch to the body's end thus gets its label before the brace, not after it.
  int inner = NewScope(scope);
  size_t bodyEnd = recordEnd + bodySize;
  ListRange(recordEnd, bodyEnd, inner, indent + 1);
  AddFunctionClose(bodyEnd, inner, indent);
  return bodyEnd;
}

// The header gives three body sizes, and the bodies follow the record back to back in the order
// try, catch, finally. They share the caller's scope, so branches between the parts can use
// labels.
size_t Lister::ListTry(size_t pos, size_t recordEnd, size_t end, int scope, int indent) {
  Reader r(data_, pos + 3, recordEnd);
  uint32_t flags = 0, trySize = 0, catchSize = 0, finallySize = 0, reg = 0;
  std::string name;
  bool ok = r.U8(&flags) && r.U16(&trySize) && r.U16(&catchSize) && r.U16(&finallySize);
  bool hasCatch = flags & kTryHasCatch;
  bool inRegister = flags & kTryCatchInRegister;
  ok = ok && (inRegister ? r.U8(&reg) : r.CString(&name)) && r.AtEnd();
  // Only headers the text form writes back identically become blocks.
  ok = ok && (flags & ~uint32_t(kTryHasCatch | kTryHasFinally | kTryCatchInRegister)) == 0;
  // Without a catch part the text has nowhere to show a register, a name or a catch size, so a
  // header that carries one anyway stays raw.
  ok = ok && (hasCatch || (!inRegister && name.empty() && catchSize == 0));
  ok = ok && ((flags & kTryHasFinally) || finallySize == 0);
  // Widening the first operand makes the sum size_t; three 16-bit sizes cannot overflow it.
  ok = ok && size_t(trySize) + catchSize + finallySize <= end - recordEnd;
  if (!ok) {
    AddRaw(pos, recordEnd, scope, indent);
    return recordEnd;
  }
  Add(pos, scope, indent, "try {");
  size_t at = recordEnd;
  ListRange(at, at + trySize, scope, indent + 1);
  at += trySize;
  if (hasCatch) {
    // A variable named r1 goes through QuoteString, so it cannot be confused with register 1,
    // which is written as a bare r1.
    std::string what =
        inRegister ? "r" + std::to_string(reg) : (LooksLikeRegister(name) ? QuoteString(name) : FormatName(name));
    AddClose(at, scope, indent, "} catch (" + what + ") {");
    ListRange(at, at + catchSize, scope, indent + 1);
    at += catchSize;
  }
  if (flags & kTryHasFinally) {
    AddClose(at, scope, indent, "} finally {");
    ListRange(at, at + finallySize, scope, indent + 1);
    at += finallySize;
  }
  AddClose(at, scope, indent, "}");
  return at;
}

// The payload must be exactly one 16-bit body size, and the body follows the record. No scope is
// opened, so branches can enter or leave the body by label.
size_t Lister::ListWith(size_t pos, size_t recordEnd, size_t end, int scope, int indent) {
  Reader r(data_, pos + 3, recordEnd);
  uint32_t size = 0;
  if (!r.U16(&size) || !r.AtEnd() || size > end - recordEnd) {
    AddRaw(pos, recordEnd, scope, indent);
    return recordEnd;
  }
  Add(pos, scope, indent, "with {");
  ListRange(recordEnd, recordEnd + size, scope, indent + 1);
  AddClose(recordEnd + size, scope, indent, "}");
  return recordEnd + size;
}

// Labels are numbered in the order they appear in the listing.
void Lister::AssignLabels() {
  std::set<std::pair<int, size_t>> targets;
  for (const Item& item : items_) {
    if (!item.branch || item.target < 0 || (unsigned long long)item.target > size_) continue;
    // Searches outward from the branch's own scope and takes the first with a line at the target.
    // The inside of a function is not on this path for a branch outside it, so such a target gets
    // no label.
    for (int scope = item.scope; scope >= 0; scope = scopeParent_[scope]) {
      std::pair<int, size_t> key(scope, size_t(item.target));
      if (!boundaries_.count(key)) continue;
      targets.insert(key);
      break;
    }
  }
  // Names are given in a second pass over the items because the first collects targets in branch
  // order, which can differ from listing order.
  int next = 1;
  for (const Item& item : items_) {
    std::pair<int, size_t> key(item.scope, item.pos);
    if (item.carriesLabel && targets.count(key) && !labels_.count(key)) labels_[key] = "L" + std::to_string(next++);
  }
}

std::string Lister::Print() {
  std::string out;
  std::set<std::pair<int, size_t>> printed;
  for (const Item& item : items_) {
    std::string pad(size_t(item.indent) * 2, ' ');
    std::pair<int, size_t> key(item.scope, item.pos);
    auto label = labels_.find(key);
    // Recording the key in printed keeps a label from being written twice if several items share a
    // scope and offset.
    if (item.carriesLabel && label != labels_.end() && printed.insert(key).second) {
      out += std::string(size_t(item.labelIndent) * 2, ' ') + label->second + ":\n";
    }
    if (item.text.empty()) continue;
    out += pad + item.text;
    if (item.branch) {
      std::string target;
      if (item.target >= 0 && (unsigned long long)item.target <= size_) {
        // Repeats the outward search of AssignLabels, so the branch names the same nearest label
        // that was chosen there.
        for (int scope = item.scope; scope >= 0 && target.empty(); scope = scopeParent_[scope]) {
          auto found = labels_.find({scope, size_t(item.target)});
          if (found != labels_.end()) target = found->second;
        }
      }
      if (target.empty()) {
        // No line starts at the target: keep the offset itself (relative to the next record).
        target = std::to_string(item.target - (long long)(item.pos + 5));
      }
      out += " " + target;
    }
    out += "\n";
  }
  return out;
}

}  // namespace

// Returns empty text for empty input before data is looked at, so the pointer may be null when
// size is zero.
std::string Disassemble(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  return Lister(data, size).Run();
}

}  // namespace actionasm
