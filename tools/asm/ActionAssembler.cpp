// The assembler: parses the listing into a tree of statements, then writes the records with
// block sizes and branch offsets filled in.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "asm/ActionAsm.h"
#include "asm/NativeNames.h"
#include "common/ByteWriter.h"

namespace actionasm {

// Turns a listing into action bytes in two passes. Assemble runs a Parser, which lexes each line
// into tokens, reads operands through a LineParser and builds a tree of Nodes, with a stack of
// open blocks deciding where the next statement goes. If that succeeds, a Writer walks the tree
// and emits records with placeholders for sizes and label offsets. Sizes are patched as soon as
// their part is written, but label offsets wait for the whole tree, since a branch may point
// forward. The first error in either pass stops the work and reaches AssembleResult with its
// source line.
std::string AssembleResult::ErrorText() const { return "line " + std::to_string(errorLine) + ": " + error; }

namespace {

// Largest value of a 16-bit field, used for record lengths, body sizes, counts and frame numbers.
// Larger values are reported as errors, not truncated.
constexpr uint32_t kMaxU16 = 0xFFFF;

// ---------------------------------------------------------------------------------------------
// Tokens of one line.

struct Token {
  // Has no default, so LexLine must set it in each branch before it stores the token.
  enum Kind { kName, kNumber, kString, kPunct } kind;
  std::string text;  // for strings: the decoded bytes
  // Byte offset of the token in its line, from 0; the raw statement uses it to get back to the
  // source text.
  size_t column = 0;
};

// Taking an unsigned char matters: the ctype functions are undefined for the negative values a
// plain char can have.
bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$'; }
// The dot is a name character, so a reference such as Class.first.. arrives as a single token.
bool IsNameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c == '.'; }

// Returns 0 to 15, or -1 for a character that is no hex digit, which callers use as their error
// test.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a string literal starting at the opening quote; `i` ends after the closing quote.
bool LexString(const std::string& line, size_t& i, std::string* out, std::string* error) {
  ++i;
  while (i < line.size()) {
    unsigned char c = line[i++];
    if (c == '"') return true;
    if (c != '\\') {
      out->push_back(char(c));
      continue;
    }
    // A backslash as the last character of the line has nothing to escape, so the string is
    // reported as unterminated.
    if (i >= line.size()) break;
    unsigned char e = line[i++];
    switch (e) {
      case '"':
        out->push_back('"');
        continue;
      case '\\':
        out->push_back('\\');
        continue;
      case 'n':
        out->push_back('\n');
        continue;
      case 'r':
        out->push_back('\r');
        continue;
      case 't':
        out->push_back('\t');
        continue;
      // Takes exactly two digits, so \x4a1 gives the byte 0x4A followed by the character 1.
      case 'x': {
        int high = i < line.size() ? HexValue(line[i]) : -1;
        int low = i + 1 < line.size() ? HexValue(line[i + 1]) : -1;
        if (high < 0 || low < 0) {
          *error = "bad string escape '\\x': two hex digits must follow";
          return false;
        }
        if (high == 0 && low == 0) {
          *error = "bad string escape '\\x00': strings end at a NUL byte";
          return false;
        }
        out->push_back(char(high * 16 + low));
        i += 2;
        continue;
      }
      default:
        *error = std::string("bad string escape '\\") + char(e) + "'";
        return false;
    }
  }
  *error = "unterminated string";
  return false;
}

// Expects `i` on a character that LexLine accepted as the start of a number. It takes letters and
// dots without judging them, so 12abc becomes one token and the operand parser can report it
// whole.
bool LexNumber(const std::string& line, size_t& i, std::string* out) {
  size_t start = i;
  if (line[i] == '-' || line[i] == '+') ++i;
  bool hex = i + 1 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X');
  while (i < line.size()) {
    unsigned char c = line[i];
    // In 1e-5 the minus follows an exponent letter and belongs to the number. In 0x1e-5 the e is a
    // hex digit, so the token ends before the minus.
    bool exponentSign = (c == '+' || c == '-') && !hex && (line[i - 1] == 'e' || line[i - 1] == 'E');
    if (!std::isalnum(c) && c != '.' && !exponentSign) break;
    ++i;
  }
  *out = line.substr(start, i - start);
  return true;
}

// Splits a line into tokens; stops at a comment (`;` or `//`). `commentAt` receives where the
// code part of the line ends.
bool LexLine(const std::string& line, std::vector<Token>* tokens, size_t* codeEnd, std::string* error) {
  size_t i = 0;
  *codeEnd = line.size();
  while (i < line.size()) {
    unsigned char c = line[i];
    unsigned char next = i + 1 < line.size() ? line[i + 1] : 0;
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    if (c == ';' || (c == '/' && next == '/')) {
      *codeEnd = i;
      return true;
    }
    Token token;
    token.column = i;
    if (c == '"') {
      token.kind = Token::kString;
      if (!LexString(line, i, &token.text, error)) return false;
    } else if (std::isdigit(c) ||
               ((c == '-' || c == '+') && (std::isdigit(next) || next == '.' || next == 'i' || next == 'n')) ||
               (c == '.' && std::isdigit(next))) {
      // A sign followed by i or n also starts a number, which makes -inf and -nan one token each.
      // Without a sign, inf and nan come out as names and ParsePushValue deals with them.
      token.kind = Token::kNumber;
      LexNumber(line, i, &token.text);
    } else if (IsNameStart(c)) {
      token.kind = Token::kName;
      size_t start = i;
      while (i < line.size() && IsNameChar(line[i])) ++i;
      token.text = line.substr(start, i - start);
    } else if (std::strchr("(){},:", c) != nullptr) {
      token.kind = Token::kPunct;
      token.text = std::string(1, char(c));
      ++i;
    } else {
      *error = std::string("unexpected character '") + char(c) + "'";
      return false;
    }
    tokens->push_back(std::move(token));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The statement tree.

struct Param {
  std::string name;
  uint8_t reg = 0;
};

// One statement of the listing. A single struct serves all kinds, so only the fields of the node's
// own kind mean anything; blocks own their children by value in the body vectors.
struct Node {
  enum Kind { kAction, kRaw, kLabel, kBranch, kFunction, kTry, kWith } kind = kAction;
  int line = 0;
  uint8_t code = 0;
  std::vector<uint8_t> payload;  // kAction: payload of a 0x80+ record; kRaw: the bytes

  // kLabel: the label defined; kBranch: the target label, or a literal offset when numeric.
  std::string label;
  bool numeric = false;
  int32_t offset = 0;

  // kFunction (code tells DefineFunction from DefineFunction2).
  std::string name;
  std::vector<Param> params;
  uint16_t flags = 0;
  int registerCount = -1;  // -1: work it out from the registers used
  int highestRegister = -1;

  // kTry
  bool hasCatch = false;
  bool hasFinally = false;
  bool catchInRegister = false;
  uint8_t catchRegister = 0;
  std::string catchName;

  std::vector<Node> body;
  std::vector<Node> catchBody;
  std::vector<Node> finallyBody;
};

// ---------------------------------------------------------------------------------------------
// Operand parsing over the tokens of one line.

class LineParser {
 public:
  // Keeps a reference to the tokens, so the vector must outlive the parser. `index` lets the
  // caller start after a label.
  LineParser(const std::vector<Token>& tokens, size_t index) : tokens_(tokens), index_(index) {}

  bool AtEnd() const { return index_ >= tokens_.size(); }
  const Token* Peek() const { return AtEnd() ? nullptr : &tokens_[index_]; }
  std::string error;

  bool PeekPunct(char c) const {
    const Token* t = Peek();
    return t && t->kind == Token::kPunct && t->text[0] == c;
  }
  bool PeekName(const char* text) const {
    const Token* t = Peek();
    return t && t->kind == Token::kName && t->text == text;
  }
  bool TakePunct(char c) {
    if (!PeekPunct(c)) return false;
    ++index_;
    return true;
  }
  bool ExpectPunct(char c) {
    if (TakePunct(c)) return true;
    return Fail(std::string("expected '") + c + "' but found " + Describe());
  }
  bool String(std::string* out, const char* what) {
    const Token* t = Peek();
    if (!t || t->kind != Token::kString)
      return Fail(std::string("expected ") + what + " (a quoted string) but found " + Describe());
    *out = t->text;
    ++index_;
    return true;
  }
  bool NameOrString(std::string* out, const char* what) {
    const Token* t = Peek();
    if (!t || (t->kind != Token::kString && t->kind != Token::kName)) {
      return Fail(std::string("expected ") + what + " but found " + Describe());
    }
    *out = t->text;
    ++index_;
    return true;
  }
  // Reads a plain number from 0 to `max`. On failure the token is not consumed, so the error can
  // still describe it.
  bool Unsigned(uint32_t max, uint32_t* out, const char* what) {
    const Token* t = Peek();
    if (!t || t->kind != Token::kNumber) return Fail(std::string("expected ") + what + " but found " + Describe());
    // strtoull sets errno on overflow but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    char* end = nullptr;
    // Base 0 follows the C prefixes: 0x1F reads as 31 and 010 as 8.
    unsigned long long v = std::strtoull(t->text.c_str(), &end, 0);
    // The sign check is needed because strtoull accepts -1 and wraps it to a huge value. The end
    // check catches leftovers such as the abc in 12abc.
    if (*end != '\0' || errno != 0 || t->text[0] == '-' || t->text[0] == '+') {
      return Fail(std::string("bad ") + what + " '" + t->text + "'");
    }
    if (v > max) return Fail(std::string(what) + " " + t->text + " is above " + std::to_string(max));
    *out = uint32_t(v);
    ++index_;
    return true;
  }
  bool Register(uint8_t* out) {
    const Token* t = Peek();
    if (!t || !ParseRegisterName(t->text, t->kind, out))
      return Fail("expected a register rN (N up to 255) but found " + Describe());
    ++index_;
    return true;
  }
  // Accepts r or R with one to three digits, up to r255. The length limit keeps the sum small, and
  // the kind test stops a quoted "r1" from passing as a register.
  static bool ParseRegisterName(const std::string& text, Token::Kind kind, uint8_t* out) {
    if (kind != Token::kName || text.size() < 2 || text.size() > 4 || (text[0] != 'r' && text[0] != 'R')) return false;
    unsigned value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
      value = value * 10 + unsigned(text[i] - '0');
    }
    if (value > 255) return false;
    *out = uint8_t(value);
    return true;
  }
  bool ExpectEnd() {
    if (AtEnd()) return true;
    return Fail("unexpected " + Describe() + " after the operands");
  }
  // Keeps the first message, which is closest to the cause, and returns false so that callers can
  // return its result directly.
  bool Fail(const std::string& message) {
    if (error.empty()) error = message;
    return false;
  }
  std::string Describe() const {
    const Token* t = Peek();
    if (!t) return "the end of the line";
    if (t->kind == Token::kString) return "a string";
    return "'" + t->text + "'";
  }
  void Skip() { ++index_; }

 private:
  const std::vector<Token>& tokens_;
  size_t index_;
};

// ---------------------------------------------------------------------------------------------
// Push values.

bool ParseHexBits(const std::string& text, uint64_t* out) {
  // The prefix is checked by hand because strtoull in base 16 would also take digits without it.
  // More than 64 bits shows up in errno below.
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  errno = 0;
  char* end = nullptr;
  *out = std::strtoull(text.c_str(), &end, 16);
  return *end == '\0' && errno == 0;
}

// The spelling picks the type: 5 is an integer, 5.0 or 5e0 a double, 5f a float. `text` must not
// be empty, since its first and last characters are read unchecked.
bool ParsePushNumber(const std::string& text, ByteWriter* out, std::string* error) {
  bool hex = text.find("0x") != std::string::npos || text.find("0X") != std::string::npos;
  std::string body = text;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) body = body.substr(1);
  bool negative = text[0] == '-';
  if (body == "inf" || body == "nan") {
    double v = HUGE_VAL;
    if (body == "nan") {
      uint64_t bits = 0x7FF8000000000000ull;  // the quiet NaN the disassembler calls "nan"
      std::memcpy(&v, &bits, sizeof(v));
    }
    out->U8(kPushDouble);
    out->F64Swapped(negative ? -v : v);
    return true;
  }
  if (body == "inff" || body == "nanf") {
    float v = HUGE_VALF;
    if (body == "nanf") {
      uint32_t bits = 0x7FC00000u;
      std::memcpy(&v, &bits, sizeof(v));
    }
    out->U8(kPushFloat);
    out->F32(negative ? -v : v);
    return true;
  }
  char* end = nullptr;
  // Hex is excluded because the f in 0x1f is a digit; that text goes on to the integer case and
  // gives 31.
  if (!hex && (text.back() == 'f' || text.back() == 'F')) {
    std::string number = text.substr(0, text.size() - 1);
    float v = std::strtof(number.c_str(), &end);
    if (number.empty() || *end != '\0') {
      *error = "bad float '" + text + "'";
      return false;
    }
    out->U8(kPushFloat);
    out->F32(v);
    return true;
  }
  // Hex is excluded here too, since 0x1e contains an e that is no exponent.
  if (!hex && text.find_first_of(".eE") != std::string::npos) {
    double v = std::strtod(text.c_str(), &end);
    if (*end != '\0') {
      *error = "bad double '" + text + "'";
      return false;
    }
    out->U8(kPushDouble);
    out->F64Swapped(v);
    return true;
  }
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0) {
    *error = "bad integer '" + text + "'";
    return false;
  }
  // A value such as 3000000000 is refused instead of wrapping; written as 3000000000.0 it becomes
  // a double.
  if (v < INT32_MIN || v > INT32_MAX) {
    *error = "integer " + text + " does not fit in 32 bits (write it as a double)";
    return false;
  }
  out->U8(kPushInteger);
  out->S32(int32_t(v));
  return true;
}

// A native class id, an index of a native or the binding names of a run of them, from the
// engine's method lists: `class:Class`, `index:Class.name`, `names:Class.first..`.
bool ParseNativeReference(LineParser& p, const std::string& form, ByteWriter* out) {
  if (!p.ExpectPunct(':')) return false;
  const Token* t = p.Peek();
  if (!t || t->kind != Token::kName) return p.Fail("expected a native class reference after '" + form + ":'");
  const std::string reference = t->text;
  p.Skip();
  std::string error;
  if (form == "names") {
    // This form yields one string value, while the class and index forms below yield an integer.
    std::string names;
    if (!ResolveNativeNames(reference, &names, &error)) return p.Fail(error);
    out->U8(kPushString);
    out->CString(names);
    return true;
  }
  uint32_t value = 0;
  const bool ok =
      form == "class" ? ResolveNativeClassId(reference, &value, &error) : ResolveNativeIndex(reference, &value, &error);
  if (!ok) return p.Fail(error);
  out->U8(kPushInteger);
  out->S32(int32_t(value));
  return true;
}

// Reads one push value; `highestRegister` tracks registers a DefineFunction2 body uses.
bool ParsePushValue(LineParser& p, ByteWriter* out, int* highestRegister) {
  // The caller must make sure that a token is left, because the result of Peek is used without a
  // null check.
  const Token* t = p.Peek();
  if (t->kind == Token::kString) {
    out->U8(kPushString);
    out->CString(t->text);
    p.Skip();
    return true;
  }
  if (t->kind == Token::kNumber) {
    std::string error;
    if (!ParsePushNumber(t->text, out, &error)) return p.Fail(error);
    p.Skip();
    return true;
  }
  if (t->kind != Token::kName) return p.Fail("expected a push value but found " + p.Describe());
  std::string word = t->text;
  uint8_t reg = 0;
  if (LineParser::ParseRegisterName(word, t->kind, &reg)) {
    out->U8(kPushRegister);
    out->U8(reg);
    // Only ever raises the mark, so one variable can collect over all values of a push.
    if (reg > *highestRegister) *highestRegister = reg;
    p.Skip();
    return true;
  }
  // The word is consumed before its meaning is known. The forms below therefore begin at their
  // ':', and the final error names the saved copy.
  p.Skip();
  if (word == "null" || word == "undefined") {
    out->U8(word == "null" ? kPushNull : kPushUndefined);
    return true;
  }
  if (word == "true" || word == "false") {
    out->U8(kPushBoolean);
    out->U8(word == "true" ? 1 : 0);
    return true;
  }
  if (word == "inf" || word == "nan" || word == "inff" || word == "nanf") {
    std::string error;
    return ParsePushNumber(word, out, &error) || p.Fail(error);
  }
  // The writer of the listing chooses the index width: c:5 stores the index in one byte, c16:5
  // stores the same index in two.
  if (word == "c" || word == "c16") {
    uint32_t index = 0;
    if (!p.ExpectPunct(':')) return false;
    bool wide = word == "c16";
    if (!p.Unsigned(wide ? 0xFFFF : 0xFF, &index, "constant index")) return false;
    out->U8(wide ? kPushConstant16 : kPushConstant8);
    if (wide) {
      out->U16(index);
    } else {
      out->U8(index);
    }
    return true;
  }
  // These forms give the exact bits, so they can express NaN payloads that a decimal number
  // cannot.
  if (word == "d" || word == "f") {
    if (!p.ExpectPunct(':')) return false;
    const Token* bits = p.Peek();
    uint64_t value = 0;
    if (!bits || bits->kind != Token::kNumber || !ParseHexBits(bits->text, &value) ||
        (word == "f" && value > 0xFFFFFFFFull)) {
      return p.Fail("expected the value's bits in hex after '" + word + ":'");
    }
    p.Skip();
    if (word == "f") {
      out->U8(kPushFloat);
      out->U32(uint32_t(value));
    } else {
      // The high half goes first: d:0x3FF0000000000000, which is 1.0, writes 0x3FF00000 and then
      // 0.
      out->U8(kPushDouble);
      out->U32(uint32_t(value >> 32));
      out->U32(uint32_t(value));
    }
    return true;
  }
  if (word == "class" || word == "index" || word == "names") return ParseNativeReference(p, word, out);
  return p.Fail("unknown push value '" + word + "'");
}

// ---------------------------------------------------------------------------------------------
// The parser: lines to a tree.

class Parser {
 public:
  bool Parse(const std::string& text);

  // Complete only when Parse has returned true; after an error it holds the statements read so
  // far.
  std::vector<Node> top;
  int errorLine = 0;
  std::string error;

 private:
  // One entry per block whose '}' is still to come. `into` is the list that receives new
  // statements, and `part` tells which clauses may still follow a try.
  struct OpenBlock {
    Node* node;
    std::vector<Node>* into;
    Node* function2;  // the DefineFunction2 whose registers this code uses, or null
    enum Part { kBody, kCatch, kFinally } part;
  };

  bool ParseLine(const std::string& line);
  bool ParseStatement(const std::vector<Token>& tokens, size_t index, const std::string& line, size_t codeEnd);
  bool ParseClose(LineParser& p);
  bool ParseSimple(const ActionInfo& info, LineParser& p, Node* node);
  bool ParseFunction(const ActionInfo& info, LineParser& p, Node* node);
  bool ParseFunction2Options(LineParser& p, Node* node);
  bool ParseTry(LineParser& p, Node* node);
  bool FinishFunction2(Node* node);
  bool ParseRaw(const std::string& text, Node* node);
  void NoteRegister(int reg);
  // The list for the next statement: the innermost open block's, or the top level when none is
  // open.
  std::vector<Node>& Current() { return open_.empty() ? top : *open_.back().into; }
  Node* CurrentFunction2() { return open_.empty() ? nullptr : open_.back().function2; }
  bool Fail(const std::string& message) {
    errorLine = line_;
    error = message;
    return false;
  }

  std::vector<OpenBlock> open_;
  int line_ = 0;
};

// Feeds the text to ParseLine one line at a time and then checks that all blocks were closed.
bool Parser::Parse(const std::string& text) {
  size_t start = 0;
  // The <= admits one last empty line after a final newline, and one empty line for an empty text.
  // Both parse to nothing.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++line_;
    if (!ParseLine(line)) return false;
    start = end + 1;
  }
  if (!open_.empty()) {
    const Node* node = open_.back().node;
    const char* kind = node->kind == Node::kWith                                ? "with"
                       : node->kind == Node::kTry                               ? "try"
                       : node->code == ActionByte(ActionCode::kDefineFunction2) ? "function2"
                                                                                : "function";
    // Points at the line that opened the innermost block, since the end of the text would say
    // little about where the brace is missing.
    errorLine = node->line;
    error = std::string("unclosed '") + kind + "' block opened at line " + std::to_string(node->line) + ": missing '}'";
    return false;
  }
  return true;
}

bool Parser::ParseLine(const std::string& line) {
  std::vector<Token> tokens;
  size_t codeEnd = 0;
  std::string lexError;
  if (!LexLine(line, &tokens, &codeEnd, &lexError)) return Fail(lexError);
  size_t index = 0;
  // A label may share its line with a statement. In "done: }" the label is stored before the brace
  // closes the block, so it marks the end of that body.
  if (tokens.size() >= 2 && tokens[0].kind == Token::kName && tokens[1].kind == Token::kPunct &&
      tokens[1].text == ":") {
    Node label;
    label.kind = Node::kLabel;
    label.line = line_;
    label.label = tokens[0].text;
    Current().push_back(std::move(label));
    index = 2;
  }
  // Blank lines, comment lines and lines with only a label end here.
  if (index >= tokens.size()) return true;
  return ParseStatement(tokens, index, line, codeEnd);
}

// Builds a node from the mnemonic's operand form, stores it in the current list and, for a block,
// opens it so that the following lines land inside.
bool Parser::ParseStatement(const std::vector<Token>& tokens, size_t index, const std::string& line, size_t codeEnd) {
  LineParser p(tokens, index);
  if (p.PeekPunct('}')) return ParseClose(p) || Fail(p.error);
  const Token& head = tokens[index];
  if (head.kind != Token::kName) return Fail("expected a mnemonic but found " + p.Describe());
  p.Skip();
  Node node;
  node.line = line_;
  if (head.text == "raw") {
    // Hex digits are not tokens (a byte like "ab" reads as a name), so take the text itself.
    size_t at = head.column + 3;
    // ParseRaw reports through Parser::Fail itself, so the error is already set and must not be
    // replaced by the empty one in `p`.
    if (!ParseRaw(line.substr(at, codeEnd - at), &node)) return false;
    Current().push_back(std::move(node));
    return true;
  }
  const ActionInfo* info = FindActionByName(head.text);
  if (!info) return Fail("unknown mnemonic '" + head.text + "'");
  node.code = info->code;
  bool ok = true;
  switch (info->form) {
    case OperandForm::kFunction:
    case OperandForm::kFunction2:
      ok = ParseFunction(*info, p, &node);
      break;
    case OperandForm::kTry:
      ok = ParseTry(p, &node);
      break;
    case OperandForm::kWith:
      node.kind = Node::kWith;
      ok = p.ExpectPunct('{') && p.ExpectEnd();
      break;
    default:
      // Simple statements get their end-of-line check here; the block forms check it themselves
      // after their '{'.
      ok = ParseSimple(*info, p, &node) && p.ExpectEnd();
  }
  if (!ok) return Fail(p.error);
  // Functions, try and with carry no payload in the node, so their record lengths are checked in
  // the Writer.
  if (info->hasPayload && node.payload.size() > kMaxU16) {
    return Fail("'" + std::string(info->name) + "' payload is " + std::to_string(node.payload.size()) +
                " bytes, more than 65535");
  }
  std::vector<Node>& into = Current();
  into.push_back(std::move(node));
  Node* placed = &into.back();
  // A block's children go into the node just placed; the enclosing vectors stay untouched
  // until the block closes, so the pointers stay valid.
  if (placed->kind == Node::kFunction) {
    // A plain function sets this to null, even inside a function2, so its registers do not count
    // towards the outer function.
    Node* function2 = placed->code == ActionByte(ActionCode::kDefineFunction2) ? placed : nullptr;
    open_.push_back({placed, &placed->body, function2, OpenBlock::kBody});
  } else if (placed->kind == Node::kTry || placed->kind == Node::kWith) {
    // Try and with run in the registers of the function around them and so inherit its function2.
    open_.push_back({placed, &placed->body, CurrentFunction2(), OpenBlock::kBody});
  }
  return true;
}

// Closes the innermost block. For a try it may reopen the same node to collect its catch or
// finally statements.
bool Parser::ParseClose(LineParser& p) {
  p.Skip();
  if (open_.empty()) return p.Fail("'}' without an open block");
  // Copied before the pop, because the code below still needs the node, the part and the
  // function2.
  OpenBlock block = open_.back();
  open_.pop_back();
  if (block.node->kind == Node::kFunction && block.node->code == ActionByte(ActionCode::kDefineFunction2) &&
      !FinishFunction2(block.node)) {
    // FinishFunction2 left its message in the parser; passing it through `p` keeps ParseStatement
    // from overwriting it with an empty one.
    return p.Fail(error);
  }
  // A brace alone on its line ends the whole statement, so catch and finally must stand on the
  // same line as the '}' before them.
  if (p.AtEnd()) return true;
  if (block.node->kind != Node::kTry) return p.Fail("unexpected " + p.Describe() + " after '}'");
  Node* node = block.node;
  // Allowed only right after the try body, so there is at most one catch and it comes before
  // finally.
  if (p.PeekName("catch") && block.part == OpenBlock::kBody) {
    p.Skip();
    if (!p.ExpectPunct('(')) return false;
    const Token* t = p.Peek();
    uint8_t reg = 0;
    if (t && LineParser::ParseRegisterName(t->text, t->kind, &reg)) {
      // The Writer stores either a register or a name, and this flag decides which. An unnamed
      // register would otherwise be written as an empty name.
      node->catchInRegister = true;
      node->catchRegister = reg;
      if (block.function2 && reg > block.function2->highestRegister) block.function2->highestRegister = reg;
      p.Skip();
    } else if (!p.NameOrString(&node->catchName, "a catch variable name or register")) {
      return false;
    }
    if (!p.ExpectPunct(')') || !p.ExpectPunct('{') || !p.ExpectEnd()) return false;
    node->hasCatch = true;
    open_.push_back({node, &node->catchBody, block.function2, OpenBlock::kCatch});
    return true;
  }
  // May follow the try body or the catch, but not another finally.
  if (p.PeekName("finally") && block.part != OpenBlock::kFinally) {
    p.Skip();
    if (!p.ExpectPunct('{') || !p.ExpectEnd()) return false;
    node->hasFinally = true;
    open_.push_back({node, &node->finallyBody, block.function2, OpenBlock::kFinally});
    return true;
  }
  return p.Fail("unexpected " + p.Describe() + " after '}' (expected 'catch (...) {' or 'finally {')");
}

// Outside a function2 there is no register count to work out, so the register is ignored.
void Parser::NoteRegister(int reg) {
  Node* function2 = CurrentFunction2();
  if (function2 && reg > function2->highestRegister) function2->highestRegister = reg;
}

// Encodes the operands straight into payload bytes. Branches are the exception: they return early,
// because a label's offset is unknown until the code is written.
bool Parser::ParseSimple(const ActionInfo& info, LineParser& p, Node* node) {
  ByteWriter out;
  uint32_t value = 0;
  std::string text;
  switch (info.form) {
    case OperandForm::kNone:
      break;
    case OperandForm::kFrame:
      if (!p.Unsigned(kMaxU16, &value, "frame number")) return false;
      out.U16(value);
      break;
    case OperandForm::kUrlAndTarget:
      if (!p.String(&text, "a URL")) return false;
      out.CString(text);
      // The result is ignored on purpose: commas between these operands are optional.
      p.TakePunct(',');
      if (!p.String(&text, "a target")) return false;
      out.CString(text);
      break;
    case OperandForm::kRegister: {
      uint8_t reg = 0;
      if (!p.Register(&reg)) return false;
      NoteRegister(reg);
      out.U8(reg);
      break;
    }
    case OperandForm::kConstantPool: {
      std::vector<std::string> pool;
      while (!p.AtEnd()) {
        if (!pool.empty()) p.TakePunct(',');
        if (!p.String(&text, "a constant")) return false;
        pool.push_back(text);
      }
      // Checked before the count is written, as it goes into a 16-bit field.
      if (pool.size() > kMaxU16) return p.Fail("more than 65535 constants");
      out.U16(uint32_t(pool.size()));
      for (const std::string& s : pool) out.CString(s);
      break;
    }
    case OperandForm::kByte:
      if (!p.Unsigned(0xFF, &value, "byte operand")) return false;
      out.U8(value);
      break;
    case OperandForm::kWaitForFrame:
      if (!p.Unsigned(kMaxU16, &value, "frame number")) return false;
      out.U16(value);
      p.TakePunct(',');
      if (!p.Unsigned(0xFF, &value, "skip count")) return false;
      out.U8(value);
      break;
    case OperandForm::kString:
      if (!p.String(&text, "a string operand")) return false;
      out.CString(text);
      break;
    case OperandForm::kPush: {
      int highest = -1;
      bool first = true;
      while (!p.AtEnd()) {
        if (!first) p.TakePunct(',');
        first = false;
        // Catches a trailing comma, and also keeps the promise to ParsePushValue that a token is
        // left. A push without any values is accepted and gets an empty payload.
        if (p.AtEnd()) return p.Fail("expected a push value after ','");
        if (!ParsePushValue(p, &out, &highest)) return false;
      }
      if (highest >= 0) NoteRegister(highest);
      break;
    }
    case OperandForm::kBranch: {
      node->kind = Node::kBranch;
      const Token* t = p.Peek();
      if (t && t->kind == Token::kName) {
        // Only the name is kept here; whether the label exists is checked when the Writer resolves
        // it.
        node->label = t->text;
        p.Skip();
        return true;
      }
      if (!t || t->kind != Token::kNumber) return p.Fail("expected a label or a byte offset but found " + p.Describe());
      errno = 0;
      char* end = nullptr;
      long long v = std::strtoll(t->text.c_str(), &end, 0);
      if (*end != '\0' || errno != 0) return p.Fail("bad branch offset '" + t->text + "'");
      if (v < INT16_MIN || v > INT16_MAX)
        return p.Fail("branch out of range: offset " + t->text + " does not fit in 16 bits");
      // A literal offset is written as it stands, without a check that it lands on a record.
      node->numeric = true;
      node->offset = int32_t(v);
      p.Skip();
      return true;
    }
    case OperandForm::kGetUrl2Flags: {
      // A number sets the whole flag byte; otherwise the words below are combined, and no words
      // give 0.
      if (p.Peek() && p.Peek()->kind == Token::kNumber) {
        if (!p.Unsigned(0xFF, &value, "flags")) return false;
        out.U8(value);
        break;
      }
      uint32_t flags = 0;
      while (!p.AtEnd()) {
        const Token* t = p.Peek();
        std::string word = t->kind == Token::kName ? t->text : "";
        if (word == "get" || word == "post") {
          // get and post share the method bits, so a second one, even a repeated one, is refused
          // instead of mixed in.
          if (flags & kGetUrl2MethodMask) return p.Fail("two send methods given");
          flags |= word == "get" ? kGetUrl2SendGet : kGetUrl2SendPost;
        } else if (word == "loadTarget") {
          flags |= kGetUrl2LoadTarget;
        } else if (word == "loadVariables") {
          flags |= kGetUrl2LoadVariables;
        } else {
          return p.Fail("unknown getUrl2 flag " + p.Describe() + " (get, post, loadTarget, loadVariables or a number)");
        }
        p.Skip();
      }
      out.U8(flags);
      break;
    }
    case OperandForm::kGotoFrame2: {
      uint32_t flags = 0;
      uint32_t bias = 0;
      while (!p.AtEnd()) {
        if (p.PeekName("play")) {
          flags |= kGotoFrame2Play;
          p.Skip();
        } else if (p.PeekName("bias")) {
          p.Skip();
          if (!p.Unsigned(kMaxU16, &bias, "frame bias")) return false;
          // The flag, not the value, decides whether the bias is written, so "bias 0" still
          // produces its two bytes.
          flags |= kGotoFrame2HasBias;
        } else {
          return p.Fail("unknown gotoFrame2 operand " + p.Describe() + " (play, bias N)");
        }
      }
      out.U8(flags);
      if (flags & kGotoFrame2HasBias) out.U16(bias);
      break;
    }
    default:
      return p.Fail("internal: unhandled operand form");
  }
  node->payload = out.Take();
  return true;
}

// Reads the header up to the '{'; the body arrives with the following lines.
bool Parser::ParseFunction(const ActionInfo& info, LineParser& p, Node* node) {
  node->kind = Node::kFunction;
  bool v2 = info.form == OperandForm::kFunction2;
  // The name may be left out, as in "function (a) {", and is then written as an empty string.
  if (!p.PeekPunct('(') && !p.NameOrString(&node->name, "a function name")) return false;
  if (!p.ExpectPunct('(')) return false;
  // A missing ')' cannot loop forever: at the end of the line one of the reads below fails.
  while (!p.PeekPunct(')')) {
    if (!node->params.empty() && !p.ExpectPunct(',')) return false;
    Param param;
    if (!p.NameOrString(&param.name, "a parameter name")) return false;
    // Only function2 takes a register, as in x:r2. Without one the register stays 0.
    if (v2 && p.TakePunct(':') && !p.Register(&param.reg)) return false;
    node->params.push_back(param);
  }
  p.Skip();
  if (node->params.size() > kMaxU16) return p.Fail("more than 65535 parameters");
  if (v2 && !ParseFunction2Options(p, node)) return false;
  return p.ExpectPunct('{') && p.ExpectEnd();
}

// Options may come in any order. Flags accumulate across them, while a repeated regs replaces the
// earlier count.
bool Parser::ParseFunction2Options(LineParser& p, Node* node) {
  // A zero marks a combination that does not exist: _root, _parent and _global can be preloaded
  // but not suppressed.
  static const struct {
    const char* word;
    uint16_t preload;
    uint16_t suppress;
  } kNames[] = {
      {"this", kPreloadThis, kSuppressThis},    {"arguments", kPreloadArguments, kSuppressArguments},
      {"super", kPreloadSuper, kSuppressSuper}, {"_root", kPreloadRoot, 0},
      {"_parent", kPreloadParent, 0},           {"_global", kPreloadGlobal, 0},
  };
  // Also stops at the end of the line; ParseFunction then reports the missing '{'.
  while (!p.PeekPunct('{') && !p.AtEnd()) {
    uint32_t value = 0;
    if (p.PeekName("regs")) {
      p.Skip();
      if (!p.Unsigned(0xFF, &value, "register count")) return false;
      node->registerCount = int(value);
      continue;
    }
    if (p.PeekName("flags")) {
      p.Skip();
      if (!p.Unsigned(kMaxU16, &value, "flags")) return false;
      node->flags = uint16_t(node->flags | value);
      continue;
    }
    bool preload = p.PeekName("preload");
    if (!preload && !p.PeekName("suppress")) {
      return p.Fail("unexpected " + p.Describe() +
                    " in the function2 header (regs N, preload(...), suppress(...), flags N)");
    }
    p.Skip();
    if (!p.ExpectPunct('(')) return false;
    bool first = true;
    while (!p.TakePunct(')')) {
      if (!first && !p.ExpectPunct(',')) return false;
      first = false;
      std::string word;
      if (!p.NameOrString(&word, "a register name")) return false;
      uint16_t bit = 0;
      for (const auto& n : kNames) {
        // The leading underscore is optional, so root matches _root.
        if (word == n.word || (word[0] != '_' && "_" + word == n.word)) bit = preload ? n.preload : n.suppress;
      }
      // Reached both for an unknown word and for a known one without the requested bit.
      if (bit == 0) {
        return p.Fail("cannot " + std::string(preload ? "preload" : "suppress") + " '" + word + "'");
      }
      node->flags = uint16_t(node->flags | bit);
    }
  }
  return true;
}

// Runs when the body closes, because only then are all registers used in it known.
bool Parser::FinishFunction2(Node* node) {
  // An explicit regs count is kept as written, without comparing it to the registers used.
  if (node->registerCount >= 0) return true;
  // Registers the body needs: those it names, parameter registers, and the preloaded ones,
  // which take registers 1, 2, ... in order.
  int needed = node->highestRegister + 1;
  // Register numbers start at 0, so the count is the highest number plus one. With r4 in the body,
  // a parameter in r3 and two preloads, the candidates are 5, 4 and 3, and the result is 5.
  for (const Param& param : node->params) needed = std::max(needed, param.reg + 1);
  int preloads = 0;
  for (uint16_t bit : {kPreloadThis, kPreloadArguments, kPreloadSuper, kPreloadRoot, kPreloadParent, kPreloadGlobal}) {
    if (node->flags & bit) ++preloads;
  }
  // The extra one stands for register 0, which preloading skips. Bits set through a numeric flags
  // option count as well.
  if (preloads > 0) needed = std::max(needed, preloads + 1);
  // The count is limited to 255, so r254 is the highest register that can be worked out; r255
  // would need 256.
  if (needed > 255) return Fail("the function needs more than 255 registers");
  node->registerCount = needed;
  return true;
}

bool Parser::ParseTry(LineParser& p, Node* node) {
  node->kind = Node::kTry;
  return p.ExpectPunct('{') && p.ExpectEnd();
}

// Reads pairs of hex digits, with or without separators between the pairs; no digits at all give
// an empty node.
bool Parser::ParseRaw(const std::string& text, Node* node) {
  node->kind = Node::kRaw;
  // Holds the first digit of a pair, or -1 between pairs.
  int pending = -1;
  for (unsigned char c : text) {
    if (std::isspace(c) || c == ',') {
      // A separator may not split a byte, so "a b" is an error and does not mean 0x0A 0x0B.
      if (pending >= 0) return Fail("odd number of hex digits in raw bytes");
      continue;
    }
    int v = HexValue(c);
    if (v < 0) return Fail(std::string("bad hex digit '") + char(c) + "' in raw bytes");
    if (pending < 0) {
      pending = v;
    } else {
      // For 4f this is 4 * 16 + 15 = 79.
      node->payload.push_back(uint8_t(pending * 16 + v));
      pending = -1;
    }
  }
  if (pending >= 0) return Fail("odd number of hex digits in raw bytes");
  return true;
}

// ---------------------------------------------------------------------------------------------
// The writer: tree to bytes.

class Writer {
 public:
  bool Write(const std::vector<Node>& nodes);

  ByteWriter out;
  int errorLine = 0;
  std::string error;

 private:
  struct Fixup {
    size_t at;    // where the s16 offset goes
    size_t next;  // the position the offset counts from
    std::string label;
    int scope;
    int line;
  };
  struct LabelSite {
    size_t position;
    int line;
  };

  bool WriteList(const std::vector<Node>& nodes, int scope);
  bool WriteFunction(const Node& node, int scope);
  bool WriteTry(const Node& node, int scope);
  bool WriteWith(const Node& node, int scope);
  bool WriteBody(const std::vector<Node>& nodes, int scope, int line, const char* what, size_t sizeAt);
  bool PatchLength(size_t lengthAt, int line);
  bool Resolve();
  // Adds to both vectors, which share the scope number as index. The growth can move their
  // elements, so callers hold on to the number and not to a reference.
  int NewScope(int parent) {
    scopeParent_.push_back(parent);
    labels_.emplace_back();
    return int(scopeParent_.size()) - 1;
  }
  bool Fail(int line, const std::string& message) {
    errorLine = line;
    error = message;
    return false;
  }

  // Parent of each scope, with -1 for the top level; Resolve follows it outwards.
  std::vector<int> scopeParent_;
  std::vector<std::map<std::string, LabelSite>> labels_;
  std::vector<Fixup> fixups_;
};

// Resolving comes last because a branch can name a label further down, whose position is unknown
// until then.
bool Writer::Write(const std::vector<Node>& nodes) {
  int scope = NewScope(-1);
  return WriteList(nodes, scope) && Resolve();
}

// Writes the nodes in order. Blocks call back into it for their children, so nesting follows the
// tree.
bool Writer::WriteList(const std::vector<Node>& nodes, int scope) {
  for (const Node& node : nodes) {
    switch (node.kind) {
      case Node::kLabel: {
        // Names must be unique only within a scope; a nested function may use the same label
        // again.
        auto found = labels_[scope].find(node.label);
        if (found != labels_[scope].end()) {
          return Fail(node.line,
                      "label '" + node.label + "' is already defined at line " + std::to_string(found->second.line));
        }
        // The position of the next byte, so a label at the end of a list points just past its last
        // record.
        labels_[scope][node.label] = {out.size(), node.line};
        break;
      }
      case Node::kRaw:
        out.Raw(node.payload);
        break;
      case Node::kAction:
        out.U8(node.code);
        // Codes below this bound are a single byte, with neither length nor payload.
        if (node.code >= kFirstActionWithLength) {
          out.U16(uint32_t(node.payload.size()));
          out.Raw(node.payload);
        }
        break;
      case Node::kBranch:
        out.U8(node.code);
        out.U16(2);
        // Recorded before the offset is written, while the size still gives its place. For a
        // branch starting at byte 10 the offset sits at 13 and counts from 15, the end of the
        // record.
        if (!node.numeric) fixups_.push_back({out.size(), out.size() + 2, node.label, scope, node.line});
        out.S16(node.offset);
        break;
      case Node::kFunction:
        if (!WriteFunction(node, scope)) return false;
        break;
      case Node::kTry:
        if (!WriteTry(node, scope)) return false;
        break;
      case Node::kWith:
        if (!WriteWith(node, scope)) return false;
        break;
    }
  }
  return true;
}

// The length covers everything after its own two bytes up to the current end, so it must be called
// at the exact point where the record ends.
bool Writer::PatchLength(size_t lengthAt, int line) {
  size_t length = out.size() - (lengthAt + 2);
  if (length > kMaxU16) return Fail(line, "record is " + std::to_string(length) + " bytes, more than 65535");
  out.PatchU16(lengthAt, uint32_t(length));
  return true;
}

// Writes the statements and then patches their size into the field at `sizeAt`. `line` is the
// block's opening line, used when the body is too large.
bool Writer::WriteBody(const std::vector<Node>& nodes, int scope, int line, const char* what, size_t sizeAt) {
  size_t start = out.size();
  if (!WriteList(nodes, scope)) return false;
  size_t size = out.size() - start;
  if (size > kMaxU16) {
    return Fail(line, std::string(what) + " is " + std::to_string(size) + " bytes, more than 65535");
  }
  out.PatchU16(sizeAt, uint32_t(size));
  return true;
}

bool Writer::WriteFunction(const Node& node, int scope) {
  bool v2 = node.code == ActionByte(ActionCode::kDefineFunction2);
  out.U8(node.code);
  size_t lengthAt = out.size();
  // Placeholder, filled in by PatchLength once the header is complete.
  out.U16(0);
  out.CString(node.name);
  out.U16(uint32_t(node.params.size()));
  if (v2) {
    out.U8(uint32_t(node.registerCount));
    out.U16(node.flags);
  }
  for (const Param& param : node.params) {
    if (v2) out.U8(param.reg);
    out.CString(param.name);
  }
  size_t sizeAt = out.size();
  out.U16(0);
  // Must come before the body: the length covers the header with its size field, while the body
  // follows the record and has a size of its own.
  if (!PatchLength(lengthAt, node.line)) return false;
  // Each function gets a new scope, so its labels stay hidden from the code around it.
  return WriteBody(node.body, NewScope(scope), node.line, "function body", sizeAt);
}

// Unlike a function, the three bodies share the surrounding scope, so branches can cross between
// them and the code outside.
bool Writer::WriteTry(const Node& node, int scope) {
  out.U8(ActionByte(ActionCode::kTry));
  size_t lengthAt = out.size();
  out.U16(0);
  // The flags come from the clauses seen, not from the body sizes, so an empty catch differs from
  // a missing one.
  uint32_t flags = (node.hasCatch ? kTryHasCatch : 0) | (node.hasFinally ? kTryHasFinally : 0) |
                   (node.catchInRegister ? kTryCatchInRegister : 0);
  out.U8(flags);
  // Three 16-bit sizes in a row: try at +0, catch at +2, finally at +4. The bodies follow in the
  // same order, and a missing one keeps size 0.
  size_t sizesAt = out.size();
  out.U16(0);
  out.U16(0);
  out.U16(0);
  if (node.catchInRegister) {
    out.U8(node.catchRegister);
  } else {
    out.CString(node.catchName);
  }
  if (!PatchLength(lengthAt, node.line)) return false;
  return WriteBody(node.body, scope, node.line, "try body", sizesAt) &&
         WriteBody(node.catchBody, scope, node.line, "catch body", sizesAt + 2) &&
         WriteBody(node.finallyBody, scope, node.line, "finally body", sizesAt + 4);
}

bool Writer::WriteWith(const Node& node, int scope) {
  out.U8(ActionByte(ActionCode::kWith));
  // The record holds nothing but the 16-bit body size, so its length is fixed.
  out.U16(2);
  size_t sizeAt = out.size();
  out.U16(0);
  return WriteBody(node.body, scope, node.line, "with body", sizeAt);
}

// Fills in the offsets of all branches that name a label, once every position is final.
bool Writer::Resolve() {
  for (const Fixup& fixup : fixups_) {
    const LabelSite* site = nullptr;
    // Searches the branch's own scope first and then the enclosing ones, so the nearest definition
    // wins. Labels inside a nested function are not found from outside it.
    for (int scope = fixup.scope; scope >= 0 && !site; scope = scopeParent_[scope]) {
      auto found = labels_[scope].find(fixup.label);
      if (found != labels_[scope].end()) site = &found->second;
    }
    if (!site) return Fail(fixup.line, "undefined label '" + fixup.label + "'");
    // Negative for a jump back: a label at byte 5 and a branch record ending at byte 15 give -10.
    long long offset = (long long)site->position - (long long)fixup.next;
    if (offset < INT16_MIN || offset > INT16_MAX) {
      return Fail(fixup.line, "branch out of range: label '" + fixup.label + "' is " + std::to_string(offset) +
                                  " bytes away, beyond a 16-bit offset");
    }
    // The low 16 bits carry the two's complement value: -10 becomes 0xFFFFFFF6, of which 0xFFF6 is
    // stored.
    out.PatchU16(fixup.at, uint32_t(int32_t(offset)));
  }
  return true;
}

}  // namespace

// On failure `ok` stays false and `bytes` empty, so no partial output gets out.
AssembleResult Assemble(const std::string& text) {
  AssembleResult result;
  Parser parser;
  if (!parser.Parse(text)) {
    result.errorLine = parser.errorLine;
    result.error = parser.error;
    return result;
  }
  Writer writer;
  // Reached only after the whole text has parsed, so a syntax error far down is reported before an
  // undefined label near the top.
  if (!writer.Write(parser.top)) {
    result.errorLine = writer.errorLine;
    result.error = writer.error;
    return result;
  }
  result.ok = true;
  result.bytes = writer.out.Take();
  return result;
}

}  // namespace actionasm
