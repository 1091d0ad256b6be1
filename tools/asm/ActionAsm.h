// The bytecode assembler and disassembler: turn the assembler text into action records and back.
#ifndef VIREO_TOOLS_ASM_ACTIONASM_H
#define VIREO_TOOLS_ASM_ACTIONASM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asm/ActionTable.h"

namespace actionasm {

struct AssembleResult {
  bool ok = false;
  std::vector<uint8_t> bytes;  // the action records, without a terminating `end` unless written
  int errorLine = 0;           // 1-based line of the first error
  std::string error;           // the message, without the line

  // "line N: message", for printing.
  std::string ErrorText() const;
};

// Assembles a listing (see tools/asm/README.md). Stops at the first error.
AssembleResult Assemble(const std::string& text);

// Lists action bytes as assembler text that assembles back to the same bytes. Anything that
// does not decode as a well-formed record is listed as `raw` bytes, so every input round-trips.
std::string Disassemble(const uint8_t* data, size_t size);
inline std::string Disassemble(const std::vector<uint8_t>& bytes) { return Disassemble(bytes.data(), bytes.size()); }

}  // namespace actionasm

#endif
