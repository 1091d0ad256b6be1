// Assembler output checked against action records written out by hand, field by field.
#include <gtest/gtest.h>

#include "asm/ActionAsm.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes MustAssemble(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text);
  EXPECT_TRUE(result.ok) << result.ErrorText();
  return result.bytes;
}

TEST(AssemblerGolden, PushOfEveryValueType) {
  Bytes expected = {
      0x96, 0x2A, 0x00,                    // Push, payload length 42
      0x00, 'a',  'b',  0x00,              // string "ab"
      0x01, 0x00, 0x00, 0xC0, 0x3F,        // float 1.5 (0x3FC00000, little-endian)
      0x02,                                // null
      0x03,                                // undefined
      0x04, 0x02,                          // register 2
      0x05, 0x01,                          // boolean true
      0x05, 0x00,                          // boolean false
      0x06,                                // double 1.1 = 0x3FF199999999999A:
      0x99, 0x99, 0xF1, 0x3F,              //   high word 0x3FF19999 first, little-endian
      0x9A, 0x99, 0x99, 0x99,              //   then low word 0x9999999A
      0x07, 0xF9, 0xFF, 0xFF, 0xFF,        // integer -7
      0x08, 0x04,                          // constant 4 (u8 index)
      0x09, 0x34, 0x12,                    // constant 0x1234 (u16 index)
      0x00, 'a',  ' ',  '"',  '\n', 0x00,  // string with escapes
  };
  EXPECT_EQ(
      MustAssemble("push \"ab\", 1.5f, null, undefined, r2, true, false, 1.1, -7, c:4, c16:0x1234, \"a \\\"\\n\""),
      expected);
}

TEST(AssemblerGolden, DoubleSpellings) {
  // A double keeps its exact bits whatever the spelling: negative zero, infinities, NaN bits.
  Bytes expected = {
      0x96, 0x24, 0x00,                                      // Push, 4 doubles of 9 bytes
      0x06, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,  // -0.0 = 0x8000000000000000
      0x06, 0x00, 0x00, 0xF0, 0x7F, 0x00, 0x00, 0x00, 0x00,  // inf = 0x7FF0000000000000
      0x06, 0x00, 0x00, 0xF0, 0xFF, 0x00, 0x00, 0x00, 0x00,  // -inf
      0x06, 0x01, 0x00, 0xF8, 0x7F, 0x02, 0x00, 0x00, 0x00,  // NaN with payload bits
  };
  EXPECT_EQ(MustAssemble("push -0.0, inf, -inf, d:0x7FF8000100000002"), expected);
}

TEST(AssemblerGolden, DefineFunction2WithRegistersAndFlags) {
  Bytes expected = {
      0x8E, 0x11, 0x00,        // DefineFunction2, header length 17
      'a',  'd',  'd',  0x00,  // name "add"
      0x02, 0x00,              // 2 parameters
      0x04,                    // 4 registers
      0x29, 0x00,              // PreloadThis 0x01 | SuppressArguments 0x08 | SuppressSuper 0x20
      0x02, 'a',  0x00,        // parameter a in register 2
      0x00, 'b',  0x00,        // parameter b by name
      0x09, 0x00,              // body size 9
      0x96, 0x04, 0x00,        // body: Push
      0x04, 0x02,              //   register 2
      0x04, 0x03,              //   register 3
      0x47,                    //   Add2
      0x3E,                    //   Return
  };
  EXPECT_EQ(MustAssemble("function2 add(a:r2, b) regs 4 preload(this) suppress(arguments, super) {\n"
                         "  push r2, r3\n"
                         "  add2\n"
                         "  return\n"
                         "}\n"),
            expected);
}

TEST(AssemblerGolden, Function2RegisterCountWorkedOutWhenNotGiven) {
  struct Case {
    const char* source;
    uint8_t registers;
  };
  const Case cases[] = {
      {"function2 f() {\n}", 0},
      {"function2 f(a:r3) {\n}", 4},                               // parameter register
      {"function2 f() {\n storeRegister r5\n}", 6},                // register the body writes
      {"function2 f() preload(this, _root, _global) {\n}", 4},     // r1..r3 preloaded
      {"function2 f() {\n function2 g() {\n  push r9\n }\n}", 0},  // inner function's own
      {"function2 f() {\n try {\n } catch (r7) {\n }\n}", 8},      // catch register
  };
  for (const Case& c : cases) {
    Bytes bytes = MustAssemble(c.source);
    ASSERT_GT(bytes.size(), 9u) << c.source;
    // Record: code, u16 length, "f\0", u16 parameter count, then the register count.
    EXPECT_EQ(bytes[7], c.registers) << c.source;
  }
}

TEST(AssemblerGolden, DefineFunction) {
  Bytes expected = {
      0x9B, 0x0A, 0x00,        // DefineFunction, header length 10
      'f',  0x00,              // name "f"
      0x02, 0x00,              // 2 parameters
      'a',  0x00, 'b',  0x00,  // their names
      0x01, 0x00,              // body size 1
      0x3E,                    // body: Return
      0x9B, 0x05, 0x00,        // anonymous DefineFunction, header length 5
      0x00,                    // empty name
      0x00, 0x00,              // no parameters
      0x00, 0x00,              // empty body
  };
  EXPECT_EQ(MustAssemble("function f(a, b) {\n return\n}\nfunction () {\n}\n"), expected);
}

TEST(AssemblerGolden, TryWithCatchAndFinally) {
  Bytes expected = {
      0x8F, 0x09, 0x00,                                // Try, header length 9
      0x03,                                            // flags: has catch 0x01 | has finally 0x02
      0x07, 0x00,                                      // try size 7
      0x01, 0x00,                                      // catch size 1
      0x08, 0x00,                                      // finally size 8
      'e',  0x00,                                      // catch variable "e"
      0x96, 0x03, 0x00, 0x00, 'x',  0x00,              // try: Push "x"
      0x2A,                                            //      Throw
      0x17,                                            // catch: Pop
      0x96, 0x05, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00,  // finally: Push 1
      0x8F, 0x08, 0x00,                                // Try, header length 8
      0x05,                                            // flags: has catch 0x01 | catch in register 0x04
      0x00, 0x00,                                      // empty try
      0x00, 0x00,                                      // empty catch
      0x00, 0x00,                                      // no finally
      0x03,                                            // catch register 3
      0x8F, 0x08, 0x00,                                // Try, header length 8
      0x02,                                            // flags: has finally only
      0x01, 0x00,                                      // try size 1
      0x00, 0x00,                                      // no catch
      0x01, 0x00,                                      // finally size 1
      0x00,                                            // empty catch name
      0x3E,                                            // try: Return
      0x17,                                            // finally: Pop
  };
  EXPECT_EQ(MustAssemble("try {\n"
                         "  push \"x\"\n"
                         "  throw\n"
                         "} catch (e) {\n"
                         "  pop\n"
                         "} finally {\n"
                         "  push 1\n"
                         "}\n"
                         "try {\n"
                         "} catch (r3) {\n"
                         "}\n"
                         "try {\n"
                         "  return\n"
                         "} finally {\n"
                         "  pop\n"
                         "}\n"),
            expected);
}

TEST(AssemblerGolden, ForwardAndBackwardBranches) {
  Bytes expected = {
      0x96, 0x02, 0x00, 0x05, 0x01,  // 0: Push true
      0x9D, 0x02, 0x00, 0x05, 0x00,  // 5: If, next 10, target 15: offset +5
      0x99, 0x02, 0x00, 0xF1, 0xFF,  // 10: Jump, next 15, target 0: offset -15
      0x99, 0x02, 0x00, 0xFB, 0xFF,  // 15: Jump to itself: offset -5
      0x99, 0x02, 0x00, 0x07, 0x00,  // 20: Jump with a literal offset +7
  };
  EXPECT_EQ(MustAssemble("start:\n"
                         "  push true\n"
                         "  if done\n"
                         "  jump start\n"
                         "done: jump done\n"
                         "  jump 7\n"),
            expected);
}

TEST(AssemblerGolden, BranchesOutOfAFunctionBodyAndLabelsLocalToIt) {
  Bytes expected = {
      0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,  // 0: anonymous function, body 10
      0x99, 0x02, 0x00, 0x00, 0x00,                    // 8: Jump to the body's own "top" at 13
      0x99, 0x02, 0x00, 0xEE, 0xFF,                    // 13: Jump to the outer "end" at 0: -18
  };
  // "top" is defined both inside and outside: the inner one wins inside the function.
  EXPECT_EQ(MustAssemble("end:\n"
                         "function () {\n"
                         "  jump top\n"
                         "top:\n"
                         "  jump end\n"
                         "}\n"
                         "top:\n"),
            expected);
}

TEST(AssemblerGolden, ConstantPool) {
  Bytes expected = {
      0x88, 0x07, 0x00,  // ConstantPool, payload length 7
      0x02, 0x00,        // 2 constants
      'a',  0x00,        // "a"
      'b',  'c',  0x00,  // "bc"
      0x88, 0x02, 0x00,  // an empty pool
      0x00, 0x00,
  };
  EXPECT_EQ(MustAssemble("constants \"a\", \"bc\"\nconstants\n"), expected);
}

TEST(AssemblerGolden, WithBlock) {
  Bytes expected = {
      0x96, 0x03, 0x00, 0x00, 'o', 0x00,  // Push "o"
      0x1C,                               // GetVariable
      0x94, 0x02, 0x00,                   // With, payload length 2
      0x08, 0x00,                         // body size 8
      0x96, 0x03, 0x00, 0x00, 'x', 0x00,  // body: Push "x"
      0x1C,                               //       GetVariable
      0x17,                               //       Pop
  };
  EXPECT_EQ(MustAssemble("push \"o\"\ngetVariable\nwith {\n  push \"x\"\n  getVariable\n  pop\n}\n"), expected);
}

TEST(AssemblerGolden, RecordsWithSmallOperands) {
  Bytes expected = {
      0x9A, 0x01, 0x00, 0xC2,                    // GetURL2: POST 0x02 | target 0x40 | variables 0x80
      0x9A, 0x01, 0x00, 0x01,                    // GetURL2: GET
      0x9A, 0x01, 0x00, 0x03,                    // GetURL2 written as a number
      0x9F, 0x03, 0x00, 0x03, 0x2C, 0x01,        // GotoFrame2: play 0x01 | bias 0x02, bias 300
      0x9F, 0x01, 0x00, 0x00,                    // GotoFrame2 without flags: no bias bytes
      0x81, 0x02, 0x00, 0x05, 0x00,              // GotoFrame 5
      0x83, 0x04, 0x00, 'u',  0x00, 't',  0x00,  // GetURL "u" "t"
      0x87, 0x01, 0x00, 0x03,                    // StoreRegister 3
      0x89, 0x01, 0x00, 0x01,                    // StrictMode 1
      0x8A, 0x03, 0x00, 0x0A, 0x00, 0x02,        // WaitForFrame frame 10, skip 2
      0x8B, 0x02, 0x00, 'p',  0x00,              // SetTarget "p"
      0x8C, 0x02, 0x00, 'l',  0x00,              // GoToLabel "l"
      0x8D, 0x01, 0x00, 0x04,                    // WaitForFrame2 skip 4
      0x9E, 0x00, 0x00,                          // Call: a length field with an empty payload
      0x00,                                      // End
      0x01, 0x02, 0xAB,                          // raw bytes
  };
  EXPECT_EQ(MustAssemble("getUrl2 post loadTarget loadVariables\n"
                         "getUrl2 get\n"
                         "getUrl2 3\n"
                         "gotoFrame2 play bias 300\n"
                         "gotoFrame2\n"
                         "gotoFrame 5\n"
                         "getUrl \"u\" \"t\"\n"
                         "storeRegister r3\n"
                         "strictMode 1\n"
                         "waitForFrame 10, 2\n"
                         "setTarget \"p\"\n"
                         "goToLabel \"l\"\n"
                         "waitForFrame2 4\n"
                         "call\n"
                         "end   ; comments end a line\n"
                         "draw: raw 01 02ab // either comment form\n"),
            expected);
}

}  // namespace
