// Assembler errors: each names the problem and the line it is on.
#include <gtest/gtest.h>

#include <string>

#include "asm/ActionAsm.h"

namespace {

// One bad source and the error it must give. A table row is self-contained, so a new error is
// covered by adding a row.
struct ErrorCase {
  const char* what;
  // An owning string rather than a literal pointer, because the two oversized sources are built at
  // run time.
  std::string source;
  // Counted from 1. For a block left open this is the line that opened it, not the end of the
  // input where the lack shows.
  int line;
  const char* message;  // a part of the expected message
};

std::string FarLabelSource() {
  // 40000 bytes between the branch and its label: beyond a signed 16-bit offset.
  std::string raw = "raw";
  // Each " 17" is one byte in hex, and all stay on one line. The offset would be 40000, above the
  // limit of 32767.
  for (int i = 0; i < 40000; ++i) raw += " 17";
  return "push true\nif far\n" + raw + "\nfar:\n";
}

std::string HugeFunctionSource() {
  std::string raw = "  raw";
  for (int i = 0; i < 70000; ++i) raw += " 17";
  return "\nfunction big() {\n" + raw + "\n}\n";
}

TEST(AssemblerErrors, ReportMessageAndLine) {
  const ErrorCase cases[] = {
      {"unknown mnemonic", "push 1\n  pushh 2\n", 2, "unknown mnemonic 'pushh'"},
      {"undefined label", "push 1\n\njump nowhere\n", 3, "undefined label 'nowhere'"},
      {"label inside a function is not seen outside", "function f() {\n inner:\n}\njump inner\n", 4,
       "undefined label 'inner'"},
      {"label defined twice", "a:\npop\na:\n", 3, "label 'a' is already defined at line 1"},
      {"branch out of range", FarLabelSource(), 2, "branch out of range"},
      {"literal branch offset out of range", "jump 32768\n", 1, "branch out of range"},
      {"bad string escape", "push \"ok\"\npush \"a\\qb\"\n", 2, "bad string escape '\\q'"},
      {"bad hex escape", "push \"\\x4\"\n", 1, "bad string escape '\\x'"},
      {"NUL in a string", "setTarget \"a\\x00b\"\n", 1, "NUL"},
      {"unterminated string", "trace\npush \"abc\n", 2, "unterminated string"},
      {"unclosed function", "push 1\nfunction f() {\n  push 2\n", 2, "unclosed 'function' block opened at line 2"},
      {"unclosed inner block", "function f() {\n  with {\n}\n", 1, "unclosed 'function'"},
      {"unclosed try", "try {\n} catch (e) {\n", 1, "unclosed 'try'"},
      {"stray close", "pop\n}\n", 2, "'}' without an open block"},
      {"catch after with", "with {\n} catch (e) {\n}\n", 2, "after '}'"},
      {"two catch parts", "try {\n} catch (e) {\n} catch (f) {\n}\n", 3, "expected 'catch"},
      {"integer too wide", "push 3000000000\n", 1, "does not fit in 32 bits"},
      {"unknown push value", "push maybe\n", 1, "unknown push value 'maybe'"},
      {"register above 255", "storeRegister r256\n", 1, "register"},
      {"missing operand", "gotoFrame\n", 1, "expected frame number"},
      {"frame too large", "gotoFrame 70000\n", 1, "above 65535"},
      {"trailing operand", "pop 1\n", 1, "unexpected '1'"},
      {"bad raw byte", "raw 0g\n", 1, "bad hex digit 'g'"},
      {"odd raw digits", "raw 012\n", 1, "odd number of hex digits"},
      {"unknown getUrl2 flag", "getUrl2 put\n", 1, "unknown getUrl2 flag"},
      {"unknown preload", "function2 f() preload(self) {\n}\n", 1, "cannot preload 'self'"},
      {"cannot suppress _root", "function2 f() suppress(_root) {\n}\n", 1, "cannot suppress '_root'"},
      {"function body too large", HugeFunctionSource(), 2, "function body is 70000 bytes"},
      {"unexpected character", "push 1 # 2\n", 1, "unexpected character '#'"},
  };
  // The checks are EXPECT, not ASSERT, so one failing row doesn't hide the rows after it; the
  // streamed name tells which row failed.
  for (const ErrorCase& c : cases) {
    actionasm::AssembleResult result = actionasm::Assemble(c.source);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.errorLine, c.line) << c.what << ": " << result.ErrorText();
    EXPECT_NE(result.error.find(c.message), std::string::npos) << c.what << ": " << result.ErrorText();
    // A failed run returns no partial output, even when earlier lines were valid, as with the
    // "push 1" before "pushh 2".
    EXPECT_TRUE(result.bytes.empty()) << c.what;
  }
}

TEST(AssemblerErrors, ErrorTextLeadsWithTheLine) {
  actionasm::AssembleResult result = actionasm::Assemble("\n\nbogus\n");
  EXPECT_EQ(result.ErrorText(), "line 3: unknown mnemonic 'bogus'");
}

TEST(AssemblerErrors, BranchesAtTheEdgeOfTheRangeAssemble) {
  // The farthest backward target: 32768 bytes before the next position.
  std::string raw = "raw";
  // 32763 raw bytes plus the 5-byte jump record make 32768, so the jump back to 0 has offset
  // -32768, the lowest a signed 16-bit value holds. One more byte would be out of range.
  for (int i = 0; i < 32763; ++i) raw += " 17";
  actionasm::AssembleResult result = actionasm::Assemble("back:\n" + raw + "\njump back\n");
  // Must stop here on failure, since the indexing below needs at least two bytes.
  ASSERT_TRUE(result.ok) << result.ErrorText();
  size_t n = result.bytes.size();
  // The jump is the last record and its offset the last two bytes: -32768 is 0x8000, stored low
  // byte first as 00 80.
  EXPECT_EQ(result.bytes[n - 2], 0x00);
  EXPECT_EQ(result.bytes[n - 1], 0x80);
}

}  // namespace
