// The action table: one row per action code the player executes, plus the block terminator.
#include "asm/ActionTable.h"

#include <strings.h>

namespace actionasm {
namespace {

using F = OperandForm;

constexpr ActionInfo kActions[] = {
    {"end", 0x00, false, F::kNone},
    {"nextFrame", 0x04, false, F::kNone},
    {"prevFrame", 0x05, false, F::kNone},
    {"play", 0x06, false, F::kNone},
    {"stop", 0x07, false, F::kNone},
    {"toggleQuality", 0x08, false, F::kNone},
    {"stopSounds", 0x09, false, F::kNone},
    {"add", 0x0A, false, F::kNone},
    {"subtract", 0x0B, false, F::kNone},
    {"multiply", 0x0C, false, F::kNone},
    {"divide", 0x0D, false, F::kNone},
    {"equals", 0x0E, false, F::kNone},
    {"less", 0x0F, false, F::kNone},
    {"and", 0x10, false, F::kNone},
    {"or", 0x11, false, F::kNone},
    {"not", 0x12, false, F::kNone},
    {"stringEquals", 0x13, false, F::kNone},
    {"stringLength", 0x14, false, F::kNone},
    {"stringExtract", 0x15, false, F::kNone},
    {"pop", 0x17, false, F::kNone},
    {"toInteger", 0x18, false, F::kNone},
    {"getVariable", 0x1C, false, F::kNone},
    {"setVariable", 0x1D, false, F::kNone},
    {"setTarget2", 0x20, false, F::kNone},
    {"stringAdd", 0x21, false, F::kNone},
    {"getProperty", 0x22, false, F::kNone},
    {"setProperty", 0x23, false, F::kNone},
    {"cloneSprite", 0x24, false, F::kNone},
    {"removeSprite", 0x25, false, F::kNone},
    {"trace", 0x26, false, F::kNone},
    {"startDrag", 0x27, false, F::kNone},
    {"endDrag", 0x28, false, F::kNone},
    {"stringLess", 0x29, false, F::kNone},
    {"throw", 0x2A, false, F::kNone},
    {"castOp", 0x2B, false, F::kNone},
    {"implementsOp", 0x2C, false, F::kNone},
    {"hxCommand2", 0x2D, false, F::kNone},
    {"randomNumber", 0x30, false, F::kNone},
    {"mbStringLength", 0x31, false, F::kNone},
    {"charToAscii", 0x32, false, F::kNone},
    {"asciiToChar", 0x33, false, F::kNone},
    {"getTime", 0x34, false, F::kNone},
    {"mbStringExtract", 0x35, false, F::kNone},
    {"mbCharToAscii", 0x36, false, F::kNone},
    {"mbAsciiToChar", 0x37, false, F::kNone},
    {"delete", 0x3A, false, F::kNone},
    {"delete2", 0x3B, false, F::kNone},
    {"defineLocal", 0x3C, false, F::kNone},
    {"callFunction", 0x3D, false, F::kNone},
    {"return", 0x3E, false, F::kNone},
    {"modulo", 0x3F, false, F::kNone},
    {"newObject", 0x40, false, F::kNone},
    {"defineLocal2", 0x41, false, F::kNone},
    {"initArray", 0x42, false, F::kNone},
    {"initObject", 0x43, false, F::kNone},
    {"typeOf", 0x44, false, F::kNone},
    {"targetPath", 0x45, false, F::kNone},
    {"enumerate", 0x46, false, F::kNone},
    {"add2", 0x47, false, F::kNone},
    {"less2", 0x48, false, F::kNone},
    {"equals2", 0x49, false, F::kNone},
    {"toNumber", 0x4A, false, F::kNone},
    {"toString", 0x4B, false, F::kNone},
    {"pushDuplicate", 0x4C, false, F::kNone},
    {"stackSwap", 0x4D, false, F::kNone},
    {"getMember", 0x4E, false, F::kNone},
    {"setMember", 0x4F, false, F::kNone},
    {"increment", 0x50, false, F::kNone},
    {"decrement", 0x51, false, F::kNone},
    {"callMethod", 0x52, false, F::kNone},
    {"newMethod", 0x53, false, F::kNone},
    {"instanceOf", 0x54, false, F::kNone},
    {"enumerate2", 0x55, false, F::kNone},
    {"bitAnd", 0x60, false, F::kNone},
    {"bitOr", 0x61, false, F::kNone},
    {"bitXor", 0x62, false, F::kNone},
    {"bitLShift", 0x63, false, F::kNone},
    {"bitRShift", 0x64, false, F::kNone},
    {"bitURShift", 0x65, false, F::kNone},
    {"strictEquals", 0x66, false, F::kNone},
    {"greater", 0x67, false, F::kNone},
    {"stringGreater", 0x68, false, F::kNone},
    {"extends", 0x69, false, F::kNone},
    {"gotoFrame", 0x81, true, F::kFrame},
    {"getUrl", 0x83, true, F::kUrlAndTarget},
    {"storeRegister", 0x87, true, F::kRegister},
    {"constants", 0x88, true, F::kConstantPool},
    {"strictMode", 0x89, true, F::kByte},
    {"waitForFrame", 0x8A, true, F::kWaitForFrame},
    {"setTarget", 0x8B, true, F::kString},
    {"goToLabel", 0x8C, true, F::kString},
    {"waitForFrame2", 0x8D, true, F::kByte},
    {"function2", 0x8E, true, F::kFunction2},
    {"try", 0x8F, true, F::kTry},
    {"with", 0x94, true, F::kWith},
    {"push", 0x96, true, F::kPush},
    {"jump", 0x99, true, F::kBranch},
    {"getUrl2", 0x9A, true, F::kGetUrl2Flags},
    {"function", 0x9B, true, F::kFunction},
    {"if", 0x9D, true, F::kBranch},
    {"call", 0x9E, true, F::kNone},
    {"gotoFrame2", 0x9F, true, F::kGotoFrame2},
};

}  // namespace

const ActionInfo* ActionTable() { return kActions; }
size_t ActionTableSize() { return sizeof(kActions) / sizeof(kActions[0]); }

const ActionInfo* FindActionByCode(uint8_t code) {
  for (const ActionInfo& info : kActions) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

const ActionInfo* FindActionByName(const std::string& name) {
  for (const ActionInfo& info : kActions) {
    if (strcasecmp(info.name, name.c_str()) == 0) return &info;
  }
  return nullptr;
}

}  // namespace actionasm
