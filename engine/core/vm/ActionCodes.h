// The action codes, named once: one row per code the player knows (its name, its byte, the
// mnemonic of the assembler's text and the shape of its payload), from which the interpreter's
// ActionCode and the bytecode assembler's table are both made; and the flag bits of the records
// whose payload carries flags. A header of numbers and names only.
#ifndef VIREO_CORE_VM_ACTIONCODES_H
#define VIREO_CORE_VM_ACTIONCODES_H

#include <cstdint>

// How a record's payload is laid out (and written in the assembler's text).
enum class ActionOperandForm : uint8_t {
  kNone,          // no operands (codes below 0x80, and Call, whose payload is empty)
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
  kGotoFrame2,    // u8 flags, u16 bias when the bias flag is set
};

// X(Name, mnemonic, code, operand form), ordered by code; End (0) terminates a block.
#define VIREO_ACTION_CODES(X)                          \
  X(End, "end", 0x00, kNone)                           \
  X(NextFrame, "nextFrame", 0x04, kNone)               \
  X(PrevFrame, "prevFrame", 0x05, kNone)               \
  X(Play, "play", 0x06, kNone)                         \
  X(Stop, "stop", 0x07, kNone)                         \
  X(ToggleQuality, "toggleQuality", 0x08, kNone)       \
  X(StopSounds, "stopSounds", 0x09, kNone)             \
  X(Add, "add", 0x0A, kNone)                           \
  X(Subtract, "subtract", 0x0B, kNone)                 \
  X(Multiply, "multiply", 0x0C, kNone)                 \
  X(Divide, "divide", 0x0D, kNone)                     \
  X(Equals, "equals", 0x0E, kNone)                     \
  X(Less, "less", 0x0F, kNone)                         \
  X(And, "and", 0x10, kNone)                           \
  X(Or, "or", 0x11, kNone)                             \
  X(Not, "not", 0x12, kNone)                           \
  X(StringEquals, "stringEquals", 0x13, kNone)         \
  X(StringLength, "stringLength", 0x14, kNone)         \
  X(StringExtract, "stringExtract", 0x15, kNone)       \
  X(Pop, "pop", 0x17, kNone)                           \
  X(ToInteger, "toInteger", 0x18, kNone)               \
  X(GetVariable, "getVariable", 0x1C, kNone)           \
  X(SetVariable, "setVariable", 0x1D, kNone)           \
  X(SetTarget2, "setTarget2", 0x20, kNone)             \
  X(StringAdd, "stringAdd", 0x21, kNone)               \
  X(GetProperty, "getProperty", 0x22, kNone)           \
  X(SetProperty, "setProperty", 0x23, kNone)           \
  X(CloneSprite, "cloneSprite", 0x24, kNone)           \
  X(RemoveSprite, "removeSprite", 0x25, kNone)         \
  X(Trace, "trace", 0x26, kNone)                       \
  X(StartDrag, "startDrag", 0x27, kNone)               \
  X(EndDrag, "endDrag", 0x28, kNone)                   \
  X(StringLess, "stringLess", 0x29, kNone)             \
  X(Throw, "throw", 0x2A, kNone)                       \
  X(CastOp, "castOp", 0x2B, kNone)                     \
  X(ImplementsOp, "implementsOp", 0x2C, kNone)         \
  X(HxCommand2, "hxCommand2", 0x2D, kNone)             \
  X(RandomNumber, "randomNumber", 0x30, kNone)         \
  X(MbStringLength, "mbStringLength", 0x31, kNone)     \
  X(CharToAscii, "charToAscii", 0x32, kNone)           \
  X(AsciiToChar, "asciiToChar", 0x33, kNone)           \
  X(GetTime, "getTime", 0x34, kNone)                   \
  X(MbStringExtract, "mbStringExtract", 0x35, kNone)   \
  X(MbCharToAscii, "mbCharToAscii", 0x36, kNone)       \
  X(MbAsciiToChar, "mbAsciiToChar", 0x37, kNone)       \
  X(Delete, "delete", 0x3A, kNone)                     \
  X(Delete2, "delete2", 0x3B, kNone)                   \
  X(DefineLocal, "defineLocal", 0x3C, kNone)           \
  X(CallFunction, "callFunction", 0x3D, kNone)         \
  X(Return, "return", 0x3E, kNone)                     \
  X(Modulo, "modulo", 0x3F, kNone)                     \
  X(NewObject, "newObject", 0x40, kNone)               \
  X(DefineLocal2, "defineLocal2", 0x41, kNone)         \
  X(InitArray, "initArray", 0x42, kNone)               \
  X(InitObject, "initObject", 0x43, kNone)             \
  X(TypeOf, "typeOf", 0x44, kNone)                     \
  X(TargetPath, "targetPath", 0x45, kNone)             \
  X(Enumerate, "enumerate", 0x46, kNone)               \
  X(Add2, "add2", 0x47, kNone)                         \
  X(Less2, "less2", 0x48, kNone)                       \
  X(Equals2, "equals2", 0x49, kNone)                   \
  X(ToNumber, "toNumber", 0x4A, kNone)                 \
  X(ToString, "toString", 0x4B, kNone)                 \
  X(PushDuplicate, "pushDuplicate", 0x4C, kNone)       \
  X(StackSwap, "stackSwap", 0x4D, kNone)               \
  X(GetMember, "getMember", 0x4E, kNone)               \
  X(SetMember, "setMember", 0x4F, kNone)               \
  X(Increment, "increment", 0x50, kNone)               \
  X(Decrement, "decrement", 0x51, kNone)               \
  X(CallMethod, "callMethod", 0x52, kNone)             \
  X(NewMethod, "newMethod", 0x53, kNone)               \
  X(InstanceOf, "instanceOf", 0x54, kNone)             \
  X(Enumerate2, "enumerate2", 0x55, kNone)             \
  X(BitAnd, "bitAnd", 0x60, kNone)                     \
  X(BitOr, "bitOr", 0x61, kNone)                       \
  X(BitXor, "bitXor", 0x62, kNone)                     \
  X(BitLShift, "bitLShift", 0x63, kNone)               \
  X(BitRShift, "bitRShift", 0x64, kNone)               \
  X(BitURShift, "bitURShift", 0x65, kNone)             \
  X(StrictEquals, "strictEquals", 0x66, kNone)         \
  X(Greater, "greater", 0x67, kNone)                   \
  X(StringGreater, "stringGreater", 0x68, kNone)       \
  X(Extends, "extends", 0x69, kNone)                   \
  X(GotoFrame, "gotoFrame", 0x81, kFrame)              \
  X(GetUrl, "getUrl", 0x83, kUrlAndTarget)             \
  X(StoreRegister, "storeRegister", 0x87, kRegister)   \
  X(ConstantPool, "constants", 0x88, kConstantPool)    \
  X(StrictMode, "strictMode", 0x89, kByte)             \
  X(WaitForFrame, "waitForFrame", 0x8A, kWaitForFrame) \
  X(SetTarget, "setTarget", 0x8B, kString)             \
  X(GoToLabel, "goToLabel", 0x8C, kString)             \
  X(WaitForFrame2, "waitForFrame2", 0x8D, kByte)       \
  X(DefineFunction2, "function2", 0x8E, kFunction2)    \
  X(Try, "try", 0x8F, kTry)                            \
  X(With, "with", 0x94, kWith)                         \
  X(Push, "push", 0x96, kPush)                         \
  X(Jump, "jump", 0x99, kBranch)                       \
  X(GetUrl2, "getUrl2", 0x9A, kGetUrl2Flags)           \
  X(DefineFunction, "function", 0x9B, kFunction)       \
  X(If, "if", 0x9D, kBranch)                           \
  X(Call, "call", 0x9E, kNone)                         \
  X(GotoFrame2, "gotoFrame2", 0x9F, kGotoFrame2)

enum class ActionCode : uint8_t {
#define VIREO_ACTION_CODE_ENUM(name, mnemonic, code, form) k##name = code,
  VIREO_ACTION_CODES(VIREO_ACTION_CODE_ENUM)
#undef VIREO_ACTION_CODE_ENUM
};

// Codes from this one on are followed by a u16 payload length and the payload.
constexpr uint8_t kFirstActionWithLength = 0x80;

constexpr uint8_t ActionByte(ActionCode code) { return static_cast<uint8_t>(code); }

// DefineFunction2: the registers preloaded with a value, and the names the activation does
// without.
enum DefineFunction2Flags : uint16_t {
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

// Try: the parts that follow the try part, and where the caught value goes.
enum TryFlags : uint8_t {
  kTryHasCatch = 0x01,
  kTryHasFinally = 0x02,
  kTryCatchInRegister = 0x04,
};

// GetURL2: the send method in the low two bits, and what the request loads.
enum GetUrl2Flags : uint8_t {
  kGetUrl2MethodMask = 0x03,
  kGetUrl2SendGet = 0x01,
  kGetUrl2SendPost = 0x02,
  kGetUrl2LoadTarget = 0x40,  // the target names a timeline (a load into it)
  kGetUrl2LoadVariables = 0x80,
};

// GotoFrame2: play after the seek, and a u16 frame bias follows the flags.
enum GotoFrame2Flags : uint8_t {
  kGotoFrame2Play = 0x01,
  kGotoFrame2HasBias = 0x02,
};

#endif
