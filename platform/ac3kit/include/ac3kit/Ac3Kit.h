// Stand-in of the device's AC-3 decoder kit: one entry point that takes a handle, a command, an
// index and a value (a number or the address of a word) and returns 0 or a positive value on
// success and a negative code on failure. The caller owns every byte of memory the kit uses: it
// asks for the sizes, allocates the handle, the memory table and each block, and hands them over.
#pragma once

#include <cstdint>

// Commands (the second argument).
enum Ac3KitCommand : int32_t {
  AC3KIT_GET_HANDLE_SIZE = 2,    // value: address of a word; called with handle 0
  AC3KIT_INIT = 3,               // index: one of AC3KIT_INIT_*
  AC3KIT_SET_CONFIG = 4,         // index: configuration number 0 to 16; value: address of the value
  AC3KIT_GET_CONFIG = 5,         // index: AC3KIT_CONFIG_SAMPLE_RATE, _CHANNELS or _BIT_RATE
  AC3KIT_GET_MEMTABLE_SIZE = 6,  // value: address of a word
  AC3KIT_SET_MEMTABLE = 7,       // value: address of the memory table record
  AC3KIT_GET_BLOCK_COUNT = 8,    // value: address of a word
  AC3KIT_EXECUTE = 9,            // index: AC3KIT_EXECUTE_FRAME or AC3KIT_EXECUTE_DONE_FLAG
  AC3KIT_GET_CONSUMED = 11,      // value: address of a word
  AC3KIT_SET_INPUT_BYTES = 12,   // value: address of the byte count
  AC3KIT_GET_OUTPUT_BYTES = 13,  // value: address of a word
  AC3KIT_END_OF_INPUT = 14,
  AC3KIT_GET_BLOCK_SIZE = 16,  // index: block number; value: address of a word
  AC3KIT_GET_BLOCK_ALIGNMENT = 17,
  AC3KIT_GET_BLOCK_TYPE = 18,
  AC3KIT_SET_BLOCK = 21,  // index: block number; value: address of the block
};

enum : int32_t {
  AC3KIT_INIT_BEFORE_CONFIG = 0x100,
  AC3KIT_INIT_AFTER_CONFIG = 0x200,
  AC3KIT_INIT_STEP = 0x300,          // one initialisation step over the input bytes
  AC3KIT_INIT_DONE = 0x400,          // value: address of a word, 1 once the stream is known
  AC3KIT_EXECUTE_FRAME = 0x100,      // decodes the frame at the start of the input buffer
  AC3KIT_EXECUTE_DONE_FLAG = 0x200,  // value: address of a word, 1 when the last frame completed
};

// Configuration numbers.
enum : int32_t {
  AC3KIT_CONFIG_OUTPUT_WORD = 0,   // 0: 16-bit samples; 24: 24-bit values in 32-bit words
  AC3KIT_CONFIG_ROUTE_FIRST = 11,  // 11 + k: the letter (L C R l r s) written at position k
  AC3KIT_CONFIG_ROUTE_LAST = 16,
  AC3KIT_CONFIG_SAMPLE_RATE = 17,
  AC3KIT_CONFIG_CHANNELS = 18,
  AC3KIT_CONFIG_BIT_RATE = 19,
};

// Memory types of the blocks; every other type is plain memory.
enum : int32_t {
  AC3KIT_MEMORY_INPUT = 2,
  AC3KIT_MEMORY_OUTPUT = 3,
};

// Failure codes.
enum : int32_t {
  AC3KIT_ERROR_HANDLE = -1,    // no handle, or one not initialised
  AC3KIT_ERROR_ARGUMENT = -2,  // unknown command, index or configuration value
  AC3KIT_ERROR_MEMORY = -3,    // a block or the memory table is missing
  AC3KIT_ERROR_FRAME = -4,     // no valid frame at the start of the input
  AC3KIT_ERROR_DECODE = -5,    // the frame did not decode
};

// The head of the handle record, which the caller may read between commands.
struct Ac3KitHandleHead {
  // The extended bit-stream information of the last frame: all bits set when it carried none.
  // Otherwise bit 30 marks the first extension, with its five fields (down-mix mode, Lt/Rt
  // centre and surround levels, Lo/Ro centre and surround levels) in bits 16 to 29 from the high
  // end; bit 14 marks the second, with its fields (surround EX mode, headphone mode, converter
  // type, 8 reserved bits, encoder information) in bits 0 to 13.
  uint32_t extendedBsi;
};

extern "C" int32_t ac3kit_entry(void* handle, int32_t command, int32_t index, intptr_t value);
