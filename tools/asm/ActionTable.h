// The table of every action code the player knows: its mnemonic, code, record shape and operand form.
#ifndef VIREO_TOOLS_ASM_ACTIONTABLE_H
#define VIREO_TOOLS_ASM_ACTIONTABLE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/vm/ActionCodes.h"
#include "core/vm/ActionPushTypes.h"

namespace actionasm {

// How the payload of an action record is laid out. The codes, their forms and the record flag
// bits come from the engine's own table (ActionCodes.h).
using OperandForm = ActionOperandForm;

struct ActionInfo {
  const char* name;  // mnemonic in the assembler text
  uint8_t code;
  bool hasPayload;  // a u16 length and payload follow the code (codes 0x80 and above)
  OperandForm form;
};

// All known actions, including `end` (code 0, the block terminator), ordered by code.
const ActionInfo* ActionTable();
size_t ActionTableSize();

// Lookups; null when unknown. Names match without regard to letter case.
const ActionInfo* FindActionByCode(uint8_t code);
const ActionInfo* FindActionByName(const std::string& name);

}  // namespace actionasm

#endif
