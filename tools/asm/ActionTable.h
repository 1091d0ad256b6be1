// The table of every action code the player knows: its mnemonic, code, record shape and operand form.
#ifndef VIREO_TOOLS_ASM_ACTIONTABLE_H
#define VIREO_TOOLS_ASM_ACTIONTABLE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/vm/ActionPushTypes.h"

namespace actionasm {

// How the payload of an action record is laid out (and written in the assembler text).
enum class OperandForm {
  kNone,          // no operands (codes below 0x80, and Call which has an empty payload)
  kFrame,         // u16 frame number (GotoFrame)
  kUrlAndTarget,  // two strings (GetURL)
  kRegister,      // u8 register (StoreRegister)
  kConstantPool,  // u16 count, count strings
  kByte,          // one u8 (StrictMode flag, WaitForFrame2 skip count)
  kWaitForFrame,  // u16 frame, u8 skip count
  kString,        // one string (SetTarget, GoToLabel)
  kFunction2,     // DefineFunction2 header, body follows the record
  kTry,           // u8 flags, u16 try/catch/finally sizes, catch name or register
  kWith,          // u16 body size, body follows the record
  kPush,          // typed values until the payload ends
  kBranch,        // s16 offset from the next position (Jump, If)
  kGetUrl2Flags,  // u8 send method and load flags
  kFunction,      // DefineFunction header, body follows the record
  kGotoFrame2,    // u8 flags, u16 bias when flag 0x2 is set
};

struct ActionInfo {
  const char* name;  // mnemonic in the assembler text
  uint8_t code;
  bool hasPayload;   // a u16 length and payload follow the code (codes 0x80 and above)
  OperandForm form;
};

// All known actions, including `end` (code 0, the block terminator), ordered by code.
const ActionInfo* ActionTable();
size_t ActionTableSize();

// Lookups; null when unknown. Names match without regard to letter case.
const ActionInfo* FindActionByCode(uint8_t code);
const ActionInfo* FindActionByName(const std::string& name);

// Action codes the assembler and disassembler treat specially.
enum : uint8_t {
  kActionEnd = 0x00,
  kActionConstantPool = 0x88,
  kActionDefineFunction2 = 0x8E,
  kActionTry = 0x8F,
  kActionWith = 0x94,
  kActionPush = 0x96,
  kActionJump = 0x99,
  kActionGetUrl2 = 0x9A,
  kActionDefineFunction = 0x9B,
  kActionIf = 0x9D,
  kActionGotoFrame2 = 0x9F,
};

// DefineFunction2 flag bits.
enum : uint16_t {
  kPreloadThis = 0x0001,
  kSuppressThis = 0x0002,
  kPreloadArguments = 0x0004,
  kSuppressArguments = 0x0008,
  kPreloadSuper = 0x0010,
  kSuppressSuper = 0x0020,
  kPreloadRoot = 0x0040,
  kPreloadParent = 0x0080,
  kPreloadGlobal = 0x0100,
};

// Try flag bits.
enum : uint8_t {
  kTryHasCatch = 0x01,
  kTryHasFinally = 0x02,
  kTryCatchInRegister = 0x04,
};

// GetURL2 flag bits (the low two bits are the send method: 1 GET, 2 POST).
enum : uint8_t {
  kGetUrl2MethodMask = 0x03,
  kGetUrl2LoadTarget = 0x40,
  kGetUrl2LoadVariables = 0x80,
};

// GotoFrame2 flag bits.
enum : uint8_t {
  kGotoFrame2Play = 0x01,
  kGotoFrame2HasBias = 0x02,
};

}  // namespace actionasm

#endif
