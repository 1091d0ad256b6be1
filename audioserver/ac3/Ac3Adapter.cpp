// The AC-3 adapter (see Ac3Adapter.h): each one's memory recorded in its Ac3MemBlockList so that
// close, the next set-up or the adapter's end releases all of it once.
#include "ac3/Ac3Adapter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ac3/Ac3FrameSync.h"
#include "ac3kit/Ac3Kit.h"

namespace audiosrv {
namespace {

// The handle and the memory table hold addresses, so they are aligned to the address size.
constexpr uintptr_t kRecordAlignment = sizeof(void*);
// Letter i goes with the i-th four-bit field of the routing word, lowest field first, so the loop
// in sendRouting runs over exactly these six.
constexpr char kRouteLetters[] = "LCRlrs";

int32_t kit(Ac3AdapterState& s, int32_t command, int32_t index, intptr_t value) {
  return ac3kit_entry(s.handle, command, index, value);
}

intptr_t addressOf(const void* object) { return reinterpret_cast<intptr_t>(object); }

// Frees the recorded blocks, the handle's own among them, then resets the whole state: the handle
// and both buffer pointers go with their memory, and a second call finds nothing to free.
void releaseMemory(Ac3AdapterState& s) {
  for (int32_t i = 0; i < s.memory.count; ++i) std::free(s.memory.blocks[i]);
  s = Ac3AdapterState{};
}

// Allocates `bytes` plus `alignment`, records the block and returns its aligned address.
uint8_t* allocateAligned(Ac3AdapterState& s, int32_t bytes, uintptr_t alignment) {
  // A full list is refused before malloc, because a block that could not be recorded would never
  // be freed.
  if (bytes < 0 || s.memory.count == kAc3MaxMemBlocks) return nullptr;
  void* block = std::malloc(static_cast<size_t>(bytes) + alignment);
  if (block == nullptr) return nullptr;
  // The list keeps malloc's own address, since free cannot take the aligned one.
  s.memory.blocks[s.memory.count++] = block;
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  // Moves up by 1 to `alignment` bytes, never 0, which the extra bytes allow for. With alignment
  // 32, 0x1010 gives 0x1010 - 16 + 32 = 0x1020, and 0x1020, though aligned already, gives 0x1040.
  // `alignment` must not be 0.
  return reinterpret_cast<uint8_t*>(address - address % alignment + alignment);
}

// A negative word means "not set": the kit is not called and the step counts as a success.
int32_t sendWord(Ac3AdapterState& s, int32_t number, int32_t word) {
  if (word < 0) return 0;
  return kit(s, AC3KIT_SET_CONFIG, number, addressOf(&word));
}

// As in sendWord, a negative value is skipped; a NaN is not below zero, so it is sent.
int32_t sendFloat(Ac3AdapterState& s, int32_t number, float value) {
  if (value < 0.0f) return 0;
  return kit(s, AC3KIT_SET_CONFIG, number, addressOf(&value));
}

// Each four-bit field holds the position its letter goes to. 0xfff210 sends L to position 0, C to
// 1 and R to 2, and leaves out the three letters whose field is 0xf. A negative word sends
// nothing.
int32_t sendRouting(Ac3AdapterState& s, int32_t routing) {
  if (routing < 0) return 0;
  for (int32_t i = 0; i < 6; ++i) {
    int32_t position = (routing >> (4 * i)) & 0xf;
    if (position > 5) continue;
    int32_t letter = kRouteLetters[i];
    int32_t rc = kit(s, AC3KIT_SET_CONFIG, AC3KIT_CONFIG_ROUTE_FIRST + position, addressOf(&letter));
    if (rc < 0) return rc;
  }
  return 0;
}

// Sends the values in their numbered order; the first failure ends the set-up.
int32_t configure(Ac3AdapterState& s, const Ac3SetupParams& p) {
  // Neither 24 nor 0 is negative, so this word is sent in every set-up, unlike those a client can
  // leave out with a negative value.
  int32_t rc = sendWord(s, AC3KIT_CONFIG_OUTPUT_WORD, p.wideSamples != 0 ? 24 : 0);
  if (rc >= 0) rc = sendWord(s, 1, p.config1);
  if (rc >= 0) rc = sendWord(s, 2, p.config2);
  if (rc >= 0) rc = sendWord(s, 3, p.config3);
  if (rc >= 0) rc = sendWord(s, 4, p.config4);
  if (rc >= 0) rc = sendWord(s, 5, p.config5);
  if (rc >= 0) rc = sendFloat(s, 6, p.config6);
  if (rc >= 0) rc = sendWord(s, 7, p.config7);
  if (rc >= 0) rc = sendWord(s, 8, p.config8);
  if (rc >= 0) rc = sendFloat(s, 9, p.config9);
  if (rc >= 0) rc = sendFloat(s, 10, p.config10);
  if (rc >= 0) rc = sendRouting(s, p.routing);
  return rc;
}

// The size is asked for with a null handle because the handle's memory does not exist yet; kit()
// serves only from here on.
int32_t createHandle(Ac3AdapterState& s) {
  int32_t handleBytes = 0;
  int32_t rc = ac3kit_entry(nullptr, AC3KIT_GET_HANDLE_SIZE, 0, addressOf(&handleBytes));
  if (rc < 0) return rc;
  s.handle = allocateAligned(s, handleBytes, kRecordAlignment);
  if (s.handle == nullptr) return kAc3OutOfMemory;
  return kit(s, AC3KIT_INIT, AC3KIT_INIT_BEFORE_CONFIG, 0);
}

int32_t handOverMemoryTable(Ac3AdapterState& s) {
  int32_t tableBytes = 0;
  int32_t rc = kit(s, AC3KIT_GET_MEMTABLE_SIZE, 0, addressOf(&tableBytes));
  if (rc < 0) return rc;
  uint8_t* table = allocateAligned(s, tableBytes, kRecordAlignment);
  if (table == nullptr) return kAc3OutOfMemory;
  return kit(s, AC3KIT_SET_MEMTABLE, 0, addressOf(table));
}

// The input buffer goes inside the client's segment, which must hold all of it.
const uint8_t* placeInputBuffer(Ac3AdapterState& s, int32_t size, uintptr_t alignment, const uint8_t* segment,
                                uint32_t segmentBytes, Ac3SetupResult* result) {
  if (size > static_cast<int32_t>(kAc3MaxInputBuffer)) {
    std::puts("AC3 input buffer more than 3840.");
    return nullptr;
  }
  // The offset runs from 1 to `alignment`, so the buffer never begins at the segment's first byte.
  // A segment at a multiple of 8 with alignment 8 gives 8; a 2048-byte buffer then needs 2056
  // bytes of segment.
  uintptr_t offset = alignment - reinterpret_cast<uintptr_t>(segment) % alignment;
  if (size < 0 || offset + static_cast<uint32_t>(size) > segmentBytes) return nullptr;
  result->inputOffset = static_cast<int32_t>(offset);
  result->inputBytes = size;
  // This points into the client's segment and is not in the memory list, so releaseMemory forgets
  // it without freeing it. It is valid only while the segment stays attached.
  s.inputBuffer = segment + offset;
  s.inputBufferBytes = static_cast<uint32_t>(size);
  return s.inputBuffer;
}

int32_t placeBlock(Ac3AdapterState& s, int32_t number, const uint8_t* segment, uint32_t segmentBytes,
                   Ac3SetupResult* result) {
  int32_t size = 0, alignment = 0, type = 0;
  int32_t rc = kit(s, AC3KIT_GET_BLOCK_SIZE, number, addressOf(&size));
  if (rc >= 0) rc = kit(s, AC3KIT_GET_BLOCK_ALIGNMENT, number, addressOf(&alignment));
  if (rc >= 0) rc = kit(s, AC3KIT_GET_BLOCK_TYPE, number, addressOf(&type));
  if (rc < 0) return rc;
  // An alignment of 0 or less becomes 1, as the address arithmetic divides by it.
  uintptr_t align = alignment > 0 ? static_cast<uintptr_t>(alignment) : 1;
  const uint8_t* address = type == AC3KIT_MEMORY_INPUT ? placeInputBuffer(s, size, align, segment, segmentBytes, result)
                                                       : allocateAligned(s, size, align);
  // Every placement failure ends up here, so this status also covers an input buffer that is too
  // large or does not fit the segment.
  if (address == nullptr) return kAc3OutOfMemory;
  rc = kit(s, AC3KIT_SET_BLOCK, number, addressOf(address));
  if (type == AC3KIT_MEMORY_OUTPUT) s.outputBuffer = address;
  return rc;
}

// A failed count query skips the loop; a positive status from the kit is returned as 0.
int32_t placeBlocks(Ac3AdapterState& s, const uint8_t* segment, uint32_t segmentBytes, Ac3SetupResult* result) {
  int32_t count = 0;
  int32_t rc = kit(s, AC3KIT_GET_BLOCK_COUNT, 0, addressOf(&count));
  for (int32_t number = 0; rc >= 0 && number < count; ++number) {
    rc = placeBlock(s, number, segment, segmentBytes, result);
  }
  return rc < 0 ? rc : 0;
}

int32_t readWord(Ac3AdapterState& s, int32_t command, int32_t index, int32_t* word) {
  return kit(s, command, index, addressOf(word));
}

void readStreamWords(Ac3AdapterState& s, Ac3DecodeResult* result) {
  readWord(s, AC3KIT_GET_CONFIG, AC3KIT_CONFIG_SAMPLE_RATE, &result->sampleRate);
  readWord(s, AC3KIT_GET_CONFIG, AC3KIT_CONFIG_BIT_RATE, &result->bitRate);
  // Read straight from the head of the handle's memory, so the handle must not be null; ac3Decode
  // checks that first.
  result->extendedBsi = static_cast<const Ac3KitHandleHead*>(s.handle)->extendedBsi;
}

// Needs a frame start at the first byte of the input buffer: the kit is told a byte count but no
// offset.
int32_t decodeAtStart(Ac3AdapterState& s, int32_t bytes, Ac3DecodeResult* result) {
  if (bytes <= 0) kit(s, AC3KIT_END_OF_INPUT, 0, 0);
  kit(s, AC3KIT_SET_INPUT_BYTES, 0, addressOf(&bytes));
  int32_t rc = kit(s, AC3KIT_EXECUTE, AC3KIT_EXECUTE_FRAME, 0);
  if (rc < 0) {
    // Reports one byte to skip, so that the next search can begin past the frame start that
    // failed.
    result->consumed = 1;
    return rc;
  }
  readWord(s, AC3KIT_GET_OUTPUT_BYTES, 0, &result->pcmBytes);
  readWord(s, AC3KIT_EXECUTE, AC3KIT_EXECUTE_DONE_FLAG, &result->done);
  readWord(s, AC3KIT_GET_CONSUMED, 0, &result->consumed);
  // Nothing consumed and nothing written means no progress, so the kit is told that the input has
  // ended.
  if (result->consumed == 0 && result->pcmBytes == 0) kit(s, AC3KIT_END_OF_INPUT, 0, 0);
  return 0;
}

}  // namespace

Ac3Adapter::~Ac3Adapter() { ac3Close(*this); }

int32_t ac3SetUp(Ac3Adapter& adapter, const Ac3SetupParams& params, const uint8_t* segment, uint32_t segmentBytes,
                 Ac3SetupResult* result) {
  Ac3AdapterState& s = adapter.state_;
  *result = Ac3SetupResult{};
  // A set-up over an earlier one releases that one's memory rather than losing it.
  releaseMemory(s);
  // Each step builds on the one before, and the first negative status skips the rest. What was
  // allocated by then stays recorded until the next release.
  int32_t rc = createHandle(s);
  if (rc >= 0) rc = configure(s, params);
  if (rc >= 0) rc = handOverMemoryTable(s);
  if (rc >= 0) rc = kit(s, AC3KIT_INIT, AC3KIT_INIT_AFTER_CONFIG, 0);
  if (rc >= 0) rc = placeBlocks(s, segment, segmentBytes, result);
  return rc < 0 ? rc : 0;
}

int32_t ac3StreamInformation(Ac3Adapter& adapter, int32_t bytes, Ac3StreamInfo* info) {
  Ac3AdapterState& s = adapter.state_;
  *info = Ac3StreamInfo{};
  if (bytes <= 0) {
    bytes = 0;
    kit(s, AC3KIT_END_OF_INPUT, 0, 0);
  }
  info->bytesUsed = bytes;
  int32_t rc = kit(s, AC3KIT_SET_INPUT_BYTES, 0, addressOf(&bytes));
  if (rc >= 0) rc = kit(s, AC3KIT_INIT, AC3KIT_INIT_STEP, 0);
  if (rc >= 0) rc = readWord(s, AC3KIT_INIT, AC3KIT_INIT_DONE, &info->initDone);
  if (rc >= 0) rc = readWord(s, AC3KIT_GET_CONSUMED, 0, &info->consumed);
  if (rc < 0) return rc;
  // Until the kit reports its initialisation done, the stream's words keep their reset values and
  // the call still returns 0.
  if (info->initDone != 0) {
    readWord(s, AC3KIT_GET_CONFIG, AC3KIT_CONFIG_SAMPLE_RATE, &info->sampleRate);
    readWord(s, AC3KIT_GET_CONFIG, AC3KIT_CONFIG_BIT_RATE, &info->bitRate);
    readWord(s, AC3KIT_GET_CONFIG, AC3KIT_CONFIG_CHANNELS, &info->channels);
  }
  return 0;
}

// `bytes` is not compared with the buffer here, so it must not exceed ac3InputBufferBytes.
int32_t ac3Decode(Ac3Adapter& adapter, int32_t bytes, Ac3DecodeResult* result) {
  Ac3AdapterState& s = adapter.state_;
  *result = Ac3DecodeResult{};
  if (bytes <= 0) bytes = 0;
  result->bytesUsed = bytes;
  if (s.handle == nullptr || s.inputBuffer == nullptr || s.outputBuffer == nullptr) {
    return AC3KIT_ERROR_HANDLE;
  }
  FrameSearch search = findFrameStart(s.inputBuffer, bytes, &s.lockedSync);
  // Without a frame start at offset 0 nothing is decoded. A frame found at offset 5 returns
  // consumed 5 and no PCM, and is decoded once the client has moved it to the buffer's start.
  if (!search.found || search.offset > 0) {
    result->consumed = search.offset;
  } else {
    int32_t rc = decodeAtStart(s, bytes, result);
    if (rc < 0) return rc;
    // Points into the adapter's own memory, valid until the next set-up or close.
    result->pcm = s.outputBuffer;
  }
  readStreamWords(s, result);
  return 0;
}

void ac3Close(Ac3Adapter& adapter) { releaseMemory(adapter.state_); }

uint32_t ac3InputBufferBytes(const Ac3Adapter& adapter) { return adapter.state_.inputBufferBytes; }

}  // namespace audiosrv
