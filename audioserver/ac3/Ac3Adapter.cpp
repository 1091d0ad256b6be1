// The AC-3 adapter (see Ac3Adapter.h): one instance in the process, its memory recorded in
// Ac3MemBlockList so that close, or the next set-up, releases all of it once.
#include "ac3/Ac3Adapter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ac3/Ac3FrameSync.h"
#include "ac3kit/Ac3Kit.h"

namespace audiosrv {
namespace {

constexpr int32_t kMaxBlocks = 16;
// The handle and the memory table hold addresses, so they are aligned to the address size.
constexpr uintptr_t kRecordAlignment = sizeof(void*);
constexpr char kRouteLetters[] = "LCRlrs";

struct Ac3MemBlockList {
  void* blocks[kMaxBlocks];
  int32_t count;
};

struct Ac3AdapterState {
  void* handle;
  Ac3MemBlockList memory;
  uint8_t* inputBuffer;
  uint32_t inputBufferBytes;
  const uint8_t* outputBuffer;
  uint16_t lockedSync;
};

Ac3AdapterState g_ac3;

int32_t kit(int32_t command, int32_t index, intptr_t value) {
  return ac3kit_entry(g_ac3.handle, command, index, value);
}

intptr_t addressOf(const void* object) { return reinterpret_cast<intptr_t>(object); }

void releaseMemory() {
  for (int32_t i = 0; i < g_ac3.memory.count; ++i) std::free(g_ac3.memory.blocks[i]);
  g_ac3 = Ac3AdapterState{};
}

// Allocates `bytes` plus `alignment`, records the block and returns its aligned address.
uint8_t* allocateAligned(int32_t bytes, uintptr_t alignment) {
  if (bytes < 0 || g_ac3.memory.count == kMaxBlocks) return nullptr;
  void* block = std::malloc(static_cast<size_t>(bytes) + alignment);
  if (block == nullptr) return nullptr;
  g_ac3.memory.blocks[g_ac3.memory.count++] = block;
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<uint8_t*>(address - address % alignment + alignment);
}

int32_t sendWord(int32_t number, int32_t word) {
  if (word < 0) return 0;
  return kit(AC3KIT_SET_CONFIG, number, addressOf(&word));
}

int32_t sendFloat(int32_t number, float value) {
  if (value < 0.0f) return 0;
  return kit(AC3KIT_SET_CONFIG, number, addressOf(&value));
}

int32_t sendRouting(int32_t routing) {
  if (routing < 0) return 0;
  for (int32_t i = 0; i < 6; ++i) {
    int32_t position = (routing >> (4 * i)) & 0xf;
    if (position > 5) continue;
    int32_t letter = kRouteLetters[i];
    int32_t rc = kit(AC3KIT_SET_CONFIG, AC3KIT_CONFIG_ROUTE_FIRST + position, addressOf(&letter));
    if (rc < 0) return rc;
  }
  return 0;
}

// Sends the values in their numbered order; the first failure ends the set-up.
int32_t configure(const Ac3SetupParams& p) {
  int32_t rc = sendWord(AC3KIT_CONFIG_OUTPUT_WORD, p.wideSamples != 0 ? 24 : 0);
  if (rc >= 0) rc = sendWord(1, p.config1);
  if (rc >= 0) rc = sendWord(2, p.config2);
  if (rc >= 0) rc = sendWord(3, p.config3);
  if (rc >= 0) rc = sendWord(4, p.config4);
  if (rc >= 0) rc = sendWord(5, p.config5);
  if (rc >= 0) rc = sendFloat(6, p.config6);
  if (rc >= 0) rc = sendWord(7, p.config7);
  if (rc >= 0) rc = sendWord(8, p.config8);
  if (rc >= 0) rc = sendFloat(9, p.config9);
  if (rc >= 0) rc = sendFloat(10, p.config10);
  if (rc >= 0) rc = sendRouting(p.routing);
  return rc;
}

int32_t createHandle() {
  int32_t handleBytes = 0;
  int32_t rc = ac3kit_entry(nullptr, AC3KIT_GET_HANDLE_SIZE, 0, addressOf(&handleBytes));
  if (rc < 0) return rc;
  g_ac3.handle = allocateAligned(handleBytes, kRecordAlignment);
  if (g_ac3.handle == nullptr) return kAc3OutOfMemory;
  return kit(AC3KIT_INIT, AC3KIT_INIT_BEFORE_CONFIG, 0);
}

int32_t handOverMemoryTable() {
  int32_t tableBytes = 0;
  int32_t rc = kit(AC3KIT_GET_MEMTABLE_SIZE, 0, addressOf(&tableBytes));
  if (rc < 0) return rc;
  uint8_t* table = allocateAligned(tableBytes, kRecordAlignment);
  if (table == nullptr) return kAc3OutOfMemory;
  return kit(AC3KIT_SET_MEMTABLE, 0, addressOf(table));
}

// The input buffer goes inside the client's segment, which must hold all of it.
uint8_t* placeInputBuffer(int32_t size, uintptr_t alignment, uint8_t* segment, uint32_t segmentBytes,
                          Ac3SetupResult* result) {
  if (size > static_cast<int32_t>(kAc3MaxInputBuffer)) {
    std::puts("AC3 input buffer more than 3840.");
    return nullptr;
  }
  uintptr_t offset = alignment - reinterpret_cast<uintptr_t>(segment) % alignment;
  if (size < 0 || offset + static_cast<uint32_t>(size) > segmentBytes) return nullptr;
  result->inputOffset = static_cast<int32_t>(offset);
  result->inputBytes = size;
  g_ac3.inputBuffer = segment + offset;
  g_ac3.inputBufferBytes = static_cast<uint32_t>(size);
  return g_ac3.inputBuffer;
}

int32_t placeBlock(int32_t number, uint8_t* segment, uint32_t segmentBytes, Ac3SetupResult* result) {
  int32_t size = 0, alignment = 0, type = 0;
  int32_t rc = kit(AC3KIT_GET_BLOCK_SIZE, number, addressOf(&size));
  if (rc >= 0) rc = kit(AC3KIT_GET_BLOCK_ALIGNMENT, number, addressOf(&alignment));
  if (rc >= 0) rc = kit(AC3KIT_GET_BLOCK_TYPE, number, addressOf(&type));
  if (rc < 0) return rc;
  uintptr_t align = alignment > 0 ? static_cast<uintptr_t>(alignment) : 1;
  uint8_t* address = type == AC3KIT_MEMORY_INPUT
                         ? placeInputBuffer(size, align, segment, segmentBytes, result)
                         : allocateAligned(size, align);
  if (address == nullptr) return kAc3OutOfMemory;
  rc = kit(AC3KIT_SET_BLOCK, number, addressOf(address));
  if (type == AC3KIT_MEMORY_OUTPUT) g_ac3.outputBuffer = address;
  return rc;
}

int32_t placeBlocks(uint8_t* segment, uint32_t segmentBytes, Ac3SetupResult* result) {
  int32_t count = 0;
  int32_t rc = kit(AC3KIT_GET_BLOCK_COUNT, 0, addressOf(&count));
  for (int32_t number = 0; rc >= 0 && number < count; ++number) {
    rc = placeBlock(number, segment, segmentBytes, result);
  }
  return rc < 0 ? rc : 0;
}

int32_t readWord(int32_t command, int32_t index, int32_t* word) {
  return kit(command, index, addressOf(word));
}

void readStreamWords(Ac3DecodeResult* result) {
  readWord(AC3KIT_GET_CONFIG, AC3KIT_CONFIG_SAMPLE_RATE, &result->sampleRate);
  readWord(AC3KIT_GET_CONFIG, AC3KIT_CONFIG_BIT_RATE, &result->bitRate);
  result->extendedBsi = static_cast<const Ac3KitHandleHead*>(g_ac3.handle)->extendedBsi;
}

int32_t decodeAtStart(int32_t bytes, Ac3DecodeResult* result) {
  if (bytes <= 0) kit(AC3KIT_END_OF_INPUT, 0, 0);
  kit(AC3KIT_SET_INPUT_BYTES, 0, addressOf(&bytes));
  int32_t rc = kit(AC3KIT_EXECUTE, AC3KIT_EXECUTE_FRAME, 0);
  if (rc < 0) {
    result->consumed = 1;
    return rc;
  }
  readWord(AC3KIT_GET_OUTPUT_BYTES, 0, &result->pcmBytes);
  readWord(AC3KIT_EXECUTE, AC3KIT_EXECUTE_DONE_FLAG, &result->done);
  readWord(AC3KIT_GET_CONSUMED, 0, &result->consumed);
  if (result->consumed == 0 && result->pcmBytes == 0) kit(AC3KIT_END_OF_INPUT, 0, 0);
  return 0;
}

}  // namespace

int32_t ac3SetUp(const Ac3SetupParams& params, uint8_t* segment, uint32_t segmentBytes,
                 Ac3SetupResult* result) {
  *result = Ac3SetupResult{};
  // A set-up over an earlier one releases that one's memory rather than losing it.
  releaseMemory();
  int32_t rc = createHandle();
  if (rc >= 0) rc = configure(params);
  if (rc >= 0) rc = handOverMemoryTable();
  if (rc >= 0) rc = kit(AC3KIT_INIT, AC3KIT_INIT_AFTER_CONFIG, 0);
  if (rc >= 0) rc = placeBlocks(segment, segmentBytes, result);
  return rc < 0 ? rc : 0;
}

int32_t ac3StreamInformation(int32_t bytes, Ac3StreamInfo* info) {
  *info = Ac3StreamInfo{};
  if (bytes <= 0) {
    bytes = 0;
    kit(AC3KIT_END_OF_INPUT, 0, 0);
  }
  info->bytesUsed = bytes;
  int32_t rc = kit(AC3KIT_SET_INPUT_BYTES, 0, addressOf(&bytes));
  if (rc >= 0) rc = kit(AC3KIT_INIT, AC3KIT_INIT_STEP, 0);
  if (rc >= 0) rc = readWord(AC3KIT_INIT, AC3KIT_INIT_DONE, &info->initDone);
  if (rc >= 0) rc = readWord(AC3KIT_GET_CONSUMED, 0, &info->consumed);
  if (rc < 0) return rc;
  if (info->initDone != 0) {
    readWord(AC3KIT_GET_CONFIG, AC3KIT_CONFIG_SAMPLE_RATE, &info->sampleRate);
    readWord(AC3KIT_GET_CONFIG, AC3KIT_CONFIG_BIT_RATE, &info->bitRate);
    readWord(AC3KIT_GET_CONFIG, AC3KIT_CONFIG_CHANNELS, &info->channels);
  }
  return 0;
}

int32_t ac3Decode(int32_t bytes, Ac3DecodeResult* result) {
  *result = Ac3DecodeResult{};
  if (bytes <= 0) bytes = 0;
  result->bytesUsed = bytes;
  if (g_ac3.handle == nullptr || g_ac3.inputBuffer == nullptr || g_ac3.outputBuffer == nullptr) {
    return AC3KIT_ERROR_HANDLE;
  }
  FrameSearch search = findFrameStart(g_ac3.inputBuffer, bytes, &g_ac3.lockedSync);
  if (!search.found || search.offset > 0) {
    result->consumed = search.offset;
  } else {
    int32_t rc = decodeAtStart(bytes, result);
    if (rc < 0) return rc;
    result->pcm = g_ac3.outputBuffer;
  }
  readStreamWords(result);
  return 0;
}

void ac3Close() { releaseMemory(); }

uint32_t ac3InputBufferBytes() { return g_ac3.inputBufferBytes; }

}  // namespace audiosrv
