// The assembler's action table, made from the engine's rows of action codes: one per code the
// player executes, plus the block terminator.
#include "asm/ActionTable.h"

#include <strings.h>

namespace actionasm {
namespace {

constexpr ActionInfo kActions[] = {
#define VIREO_ASM_ACTION_INFO(name, mnemonic, code, form) \
  {mnemonic, code, code >= kFirstActionWithLength, OperandForm::form},
    VIREO_ACTION_CODES(VIREO_ASM_ACTION_INFO)
#undef VIREO_ASM_ACTION_INFO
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
