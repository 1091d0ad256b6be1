// The kit's entry point: sizes and placement of its memory, configuration, initialisation and
// the per-frame commands, each checked against the handle's state before it runs.
#include <cstring>
#include <new>

#include "Ac3KitState.h"

namespace ac3kit {
namespace {

// Takes a caller from raw memory to decoded frames through a sequence of commands: size and stamp
// the handle, configure it, place the memory table and then the blocks, supply input, step until
// the stream is known, and execute frames. The entry point checks the handle and dispatch routes
// the command. Progress lives in the state block, which is looked up through the handle's memory
// table on every call, so commands that need it fail until both are placed. Results travel through
// the address in value, and the return code only tells success or failure.
constexpr uint32_t kHandleMagic = 0x41433321;

struct BlockSpec {
  int32_t size;
  int32_t alignment;
  int32_t type;
};

// Indexed by block number, so the rows must keep the order of kStateBlock, kInputBlock and
// kOutputBlock. The output row comes to 1536 * 6 * 4 = 36864 bytes.
constexpr BlockSpec kBlocks[kBlockCount] = {
    {static_cast<int32_t>(sizeof(State)), 16, 1},
    {static_cast<int32_t>(kInputBufferBytes), 4, AC3KIT_MEMORY_INPUT},
    {static_cast<int32_t>(kOutputBufferBytes), 16, AC3KIT_MEMORY_OUTPUT},
};

int32_t* wordAt(intptr_t value) { return reinterpret_cast<int32_t*>(value); }

int32_t answer(intptr_t value, int32_t word) {
  if (value == 0) return AC3KIT_ERROR_ARGUMENT;
  *wordAt(value) = word;
  return 0;
}

// Null stands for a missing table as well as a block not yet set; callers turn either into
// AC3KIT_ERROR_MEMORY.
void* block(Handle& handle, int32_t number) { return handle.memTable ? handle.memTable->blocks[number] : nullptr; }

State* stateOf(Handle& handle) { return static_cast<State*>(block(handle, kStateBlock)); }

int32_t setConfig(Handle& handle, int32_t number, intptr_t value) {
  // Numbers 17 to 19 are refused here because getConfig answers them from the state, not from the
  // config array.
  if (number < 0 || number > AC3KIT_CONFIG_ROUTE_LAST || value == 0) return AC3KIT_ERROR_ARGUMENT;
  // Values 6, 9 and 10 are floats; the kit keeps their bits as they came.
  std::memcpy(&handle.config[number], reinterpret_cast<const void*>(value), sizeof(int32_t));
  return 0;
}

int32_t getConfig(Handle& handle, int32_t number, intptr_t value) {
  State* state = stateOf(handle);
  if (state == nullptr) return AC3KIT_ERROR_MEMORY;
  if (number == AC3KIT_CONFIG_SAMPLE_RATE) return answer(value, state->sampleRate);
  if (number == AC3KIT_CONFIG_CHANNELS) return answer(value, state->channels);
  if (number == AC3KIT_CONFIG_BIT_RATE) return answer(value, state->bitRate);
  return AC3KIT_ERROR_ARGUMENT;
}

// The answers are constants, so they can be asked for before any memory table exists.
int32_t blockSpec(int32_t command, int32_t number, intptr_t value) {
  if (number < 0 || number >= kBlockCount) return AC3KIT_ERROR_ARGUMENT;
  const BlockSpec& spec = kBlocks[number];
  if (command == AC3KIT_GET_BLOCK_SIZE) return answer(value, spec.size);
  if (command == AC3KIT_GET_BLOCK_ALIGNMENT) return answer(value, spec.alignment);
  return answer(value, spec.type);
}

int32_t setBlock(Handle& handle, int32_t number, intptr_t value) {
  if (number < 0 || number >= kBlockCount || value == 0) return AC3KIT_ERROR_ARGUMENT;
  if (handle.memTable == nullptr) return AC3KIT_ERROR_MEMORY;
  void* address = reinterpret_cast<void*>(value);
  handle.memTable->blocks[number] = address;
  if (number != kStateBlock) return 0;
  // Setting block 0 again starts over: input count, stream details and flags are cleared, while
  // the configuration survives in the handle.
  State* state = new (address) State{};
  // Reported as the channel count until a frame header has been read.
  state->channels = 6;
  state->decoder = startDecoder();
  return state->decoder ? 0 : AC3KIT_ERROR_MEMORY;
}

int32_t initialise(Handle& handle, int32_t index, intptr_t value) {
  if (index == AC3KIT_INIT_BEFORE_CONFIG) {
    // This also wipes the configuration and the table pointer, so it must come before both are
    // set.
    std::memset(&handle, 0, sizeof handle);
    handle.head.extendedBsi = 0xffffffffu;
    handle.magic = kHandleMagic;
    return 0;
  }
  if (index == AC3KIT_INIT_AFTER_CONFIG) {
    int32_t word = handle.config[AC3KIT_CONFIG_OUTPUT_WORD];
    // The output word is checked here, not when it is set; writeSamples would treat a value such
    // as 16 as 16-bit output.
    return word == 0 || word == 24 ? 0 : AC3KIT_ERROR_ARGUMENT;
  }
  State* state = stateOf(handle);
  const uint8_t* input = static_cast<const uint8_t*>(block(handle, kInputBlock));
  if (state == nullptr || input == nullptr) return AC3KIT_ERROR_MEMORY;
  if (index == AC3KIT_INIT_STEP) {
    initialiseStep(*state, input);
    // Success even if no frame was found; the caller learns that from AC3KIT_INIT_DONE.
    return 0;
  }
  if (index == AC3KIT_INIT_DONE) return answer(value, state->initDone ? 1 : 0);
  return AC3KIT_ERROR_ARGUMENT;
}

int32_t execute(Handle& handle, int32_t index, intptr_t value) {
  State* state = stateOf(handle);
  const uint8_t* input = static_cast<const uint8_t*>(block(handle, kInputBlock));
  uint8_t* output = static_cast<uint8_t*>(block(handle, kOutputBlock));
  if (state == nullptr || input == nullptr || output == nullptr) return AC3KIT_ERROR_MEMORY;
  // An incomplete frame also returns 0, with the done flag left at 0.
  if (index == AC3KIT_EXECUTE_FRAME) return decodeFrame(handle, *state, input, output);
  if (index == AC3KIT_EXECUTE_DONE_FLAG) return answer(value, state->frameDone);
  return AC3KIT_ERROR_ARGUMENT;
}

int32_t setInputBytes(Handle& handle, intptr_t value) {
  State* state = stateOf(handle);
  if (state == nullptr) return AC3KIT_ERROR_MEMORY;
  if (value == 0) return AC3KIT_ERROR_ARGUMENT;
  int32_t bytes = *wordAt(value);
  // Keeps later scans inside the input block: 3840 is accepted, 3841 refused with the old count
  // kept.
  if (bytes < 0 || static_cast<uint32_t>(bytes) > kInputBufferBytes) return AC3KIT_ERROR_ARGUMENT;
  state->inputBytes = static_cast<uint32_t>(bytes);
  // New bytes cancel an earlier end of input, whereas a count of 0 leaves it standing.
  if (bytes > 0) state->endOfInput = false;
  return 0;
}

int32_t stateCommand(Handle& handle, int32_t command, intptr_t value) {
  State* state = stateOf(handle);
  if (state == nullptr) return AC3KIT_ERROR_MEMORY;
  switch (command) {
    case AC3KIT_GET_CONSUMED:
      return answer(value, static_cast<int32_t>(state->consumed));
    case AC3KIT_GET_OUTPUT_BYTES:
      return answer(value, static_cast<int32_t>(state->outputBytes));
    case AC3KIT_END_OF_INPUT:
      state->endOfInput = true;
      return 0;
    default:
      return AC3KIT_ERROR_ARGUMENT;
  }
}

int32_t dispatch(Handle& handle, int32_t command, int32_t index, intptr_t value) {
  switch (command) {
    case AC3KIT_SET_CONFIG:
      return setConfig(handle, index, value);
    case AC3KIT_GET_CONFIG:
      return getConfig(handle, index, value);
    case AC3KIT_GET_MEMTABLE_SIZE:
      return answer(value, static_cast<int32_t>(sizeof(MemTable)));
    case AC3KIT_SET_MEMTABLE:
      if (value == 0) return AC3KIT_ERROR_ARGUMENT;
      // Clears every block pointer, so blocks must be set after the table.
      handle.memTable = new (reinterpret_cast<void*>(value)) MemTable{};
      return 0;
    case AC3KIT_GET_BLOCK_COUNT:
      return answer(value, kBlockCount);
    case AC3KIT_EXECUTE:
      return execute(handle, index, value);
    case AC3KIT_SET_INPUT_BYTES:
      return setInputBytes(handle, value);
    case AC3KIT_GET_BLOCK_SIZE:
    case AC3KIT_GET_BLOCK_ALIGNMENT:
    case AC3KIT_GET_BLOCK_TYPE:
      return blockSpec(command, index, value);
    case AC3KIT_SET_BLOCK:
      return setBlock(handle, index, value);
    default:
      // Without a state block, even an unknown command reports a memory error here.
      return stateCommand(handle, command, value);
  }
}

}  // namespace
}  // namespace ac3kit

extern "C" int32_t ac3kit_entry(void* handle, int32_t command, int32_t index, intptr_t value) {
  using namespace ac3kit;
  // Answered first because the caller has no handle yet.
  if (command == AC3KIT_GET_HANDLE_SIZE) return answer(value, static_cast<int32_t>(sizeof(Handle)));
  if (handle == nullptr) return AC3KIT_ERROR_HANDLE;
  Handle& record = *static_cast<Handle*>(handle);
  if (command == AC3KIT_INIT) {
    // The first initialisation is exempt, since it is what writes the magic.
    if (index != AC3KIT_INIT_BEFORE_CONFIG && record.magic != kHandleMagic) return AC3KIT_ERROR_HANDLE;
    return initialise(record, index, value);
  }
  if (record.magic != kHandleMagic) return AC3KIT_ERROR_HANDLE;
  return dispatch(record, command, index, value);
}
