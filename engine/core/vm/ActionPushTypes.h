// The value type bytes of a Push action record, shared by the interpreter and the bytecode
// assembler (a header of numbers only).
#pragma once

#include <cstdint>

enum ActionPushType : uint8_t {
  kPushString = 0,
  kPushFloat = 1,
  kPushNull = 2,
  kPushUndefined = 3,
  kPushRegister = 4,
  kPushBoolean = 5,
  kPushDouble = 6,
  kPushInteger = 7,
  kPushConstant8 = 8,
  kPushConstant16 = 9,
};
