// The script data message writer.
#include "media/AMFDataWriter.h"

#include "foundation/Allocator.h"
#include "foundation/UTFConversion.h"

#include <cstring>

// Frees a message that was begun but not handed over; EndAMF0Data clears the pointer, so a
// finished message is not freed here.
AMFDataWriter::~AMFDataWriter() { AllocatorFree(buffer); }

// Drops any message in progress and clears an earlier failure, so the writer can be used again.
bool AMFDataWriter::BeginAMF0Data() {
  AllocatorFree(buffer);
  buffer = static_cast<uint8_t*>(AllocatorAlloc(allocator, kInitialCapacity));
  capacity = buffer ? kInitialCapacity : 0;
  length = 0;
  failed = buffer == nullptr;
  return !failed;
}

// Makes room for more bytes by doubling. With a capacity of 256 and 600 bytes needed it grows to
// 1024. The sums are 64-bit so they cannot wrap, and a size beyond 32 bits fails like a refused
// allocation. A failure sticks: later writes do nothing until the message is ended or begun anew.
bool AMFDataWriter::Reserve(size_t more) {
  if (failed) return false;
  if (length + uint64_t(more) <= capacity) return true;
  uint64_t grown = capacity ? capacity : kInitialCapacity;
  while (grown < length + uint64_t(more)) grown *= 2;
  uint8_t* larger = grown <= UINT32_MAX ? static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(grown))) : nullptr;
  if (!larger) {
    failed = true;
    return false;
  }
  if (length) std::memcpy(larger, buffer, length);
  AllocatorFree(buffer);
  buffer = larger;
  capacity = uint32_t(grown);
  return true;
}

// Reports no error itself; callers learn of a failure from the null that EndAMF0Data returns.
void AMFDataWriter::WriteBytes(const void* bytes, size_t count) {
  if (count == 0 || !Reserve(count)) return;
  std::memcpy(buffer + length, bytes, count);
  length += uint32_t(count);
}

void AMFDataWriter::WriteAMF0Byte(uint8_t byte) { WriteBytes(&byte, 1); }

// The high byte goes first: 0x1234 is written as 12 34.
void AMFDataWriter::WriteU16(uint16_t value) {
  uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
  WriteBytes(bytes, 2);
}

void AMFDataWriter::WriteU32(uint32_t value) {
  uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  WriteBytes(bytes, 4);
}

void AMFDataWriter::AddAMF0Number(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  uint8_t bytes[9] = {kAMF0Number};
  // Sends the bits of the double from the top byte down, so 1.0 follows its marker as 3F F0 and
  // six zero bytes.
  for (int i = 0; i < 8; ++i) bytes[1 + i] = uint8_t(bits >> (56 - 8 * i));
  WriteBytes(bytes, 9);
}

void AMFDataWriter::AddAMF0String(const char* text) {
  AddAMF0Text(reinterpret_cast<const uint8_t*>(text), text ? std::strlen(text) : 0);
}

// The first two bytes choose the form: FF FF gives an empty string, FE FF marks big-endian UTF-16
// that is converted to UTF-8 without the mark, and anything else is written as it is. The length
// field has 16 bits, so the text is cut at 65535 bytes.
void AMFDataWriter::AddAMF0Text(const uint8_t* text, size_t count) {
  WriteAMF0Byte(kAMF0String);
  if (count >= 2 && text[0] == 0xFF && text[1] == 0xFF) count = 0;
  if (count >= 2 && text[0] == 0xFE && text[1] == 0xFF) {
    const size_t capacity = UTF8CapacityForUTF16Bytes(count - 2);
    auto* utf8 = static_cast<uint8_t*>(AllocatorAlloc(allocator, capacity));
    if (!utf8) {
      // The type marker is already in the buffer, so the whole message has to fail.
      failed = true;
      return;
    }
    UTF16ToUTF8Writer writer(SurrogateRule::kPairsJoined);
    size_t written = ConvertUTF16BytesToUTF8(text + 2, count - 2, true, &writer, utf8, capacity).bytesWritten;
    if (written > 0xFFFF) written = 0xFFFF;
    WriteU16(uint16_t(written));
    WriteBytes(utf8, written);
    AllocatorFree(utf8);
    return;
  }
  if (count > 0xFFFF) count = 0xFFFF;
  WriteU16(uint16_t(count));
  WriteBytes(text, count);
}

// Writes a length and the bytes without a type marker. The name must not be null and must fit the
// 16-bit length.
void AMFDataWriter::AddName(const char* name) {
  size_t count = std::strlen(name);
  WriteU16(uint16_t(count));
  WriteBytes(name, count);
}

void AMFDataWriter::AddNamedAMF0Number(const char* name, double value) {
  AddName(name);
  AddAMF0Number(value);
}

void AMFDataWriter::AddNamedAMF0String(const char* name, const char* text) {
  AddName(name);
  AddAMF0String(text);
}

void AMFDataWriter::BeginObject(const char* name) {
  if (name) AddName(name);
  WriteAMF0Byte(kAMF0Object);
}

// Writes only the header; the caller must then add exactly count values. A null name leaves the
// name out.
void AMFDataWriter::BeginStrictArray(const char* name, uint32_t count) {
  if (name) AddName(name);
  WriteAMF0Byte(kAMF0StrictArray);
  WriteU32(count);
}

void AMFDataWriter::BeginEcmaArray(const char* name, uint32_t count) {
  if (name) AddName(name);
  WriteAMF0Byte(kAMF0EcmaArray);
  WriteU32(count);
}

// An empty name followed by the end marker closes the list of named values.
void AMFDataWriter::EndObject() {
  WriteU16(0);
  WriteAMF0Byte(kAMF0ObjectEnd);
}

// Writes seven bits per byte, high bits first, with the top bit set while more bytes follow: 300
// becomes 82 2C. Values over 29 bits are written as a single zero.
void AMFDataWriter::WriteAMF3Uint29(uint32_t value) {
  if (value > kLargestUint29) {
    WriteAMF0Byte(0);
    return;
  }
  if (value < 0x80) {
    WriteAMF0Byte(uint8_t(value));
  } else if (value < 0x4000) {
    uint8_t bytes[2] = {uint8_t(0x80 | value >> 7), uint8_t(value & 0x7F)};
    WriteBytes(bytes, 2);
  } else if (value < 0x200000) {
    uint8_t bytes[3] = {uint8_t(0x80 | value >> 14), uint8_t(0x80 | ((value >> 7) & 0x7F)), uint8_t(value & 0x7F)};
    WriteBytes(bytes, 3);
  } else {
    // The fourth byte carries eight bits instead of seven, so the shifts are 22, 15 and 8, and 7 +
    // 7 + 7 + 8 makes 29.
    uint8_t bytes[4] = {uint8_t(0x80 | value >> 22), uint8_t(0x80 | ((value >> 15) & 0x7F)),
                        uint8_t(0x80 | ((value >> 8) & 0x7F)), uint8_t(value)};
    WriteBytes(bytes, 4);
  }
}

// The switch marker must come first, since the surrounding message is AMF0. The length is doubled
// and the low bit set to show that the bytes follow: 5 bytes give 11.
void AMFDataWriter::AddAMF3ByteArray(const uint8_t* bytes, uint32_t count) {
  WriteAMF0Byte(kAMF0SwitchToAMF3);
  WriteAMF0Byte(kAMF3ByteArray);
  // The length and its inline flag share one 29-bit field: longer arrays cannot be told.
  WriteAMF3Uint29(count <= (kLargestUint29 >> 1) ? count * 2 + 1 : kLargestUint29 + 1);
  WriteBytes(bytes, count);
}

// Passes the buffer to the caller, who must free it, and resets the writer. After a failure the
// partial buffer is freed, and the result is null with length 0.
uint8_t* AMFDataWriter::EndAMF0Data(uint32_t* outLength) {
  uint8_t* message = failed ? nullptr : buffer;
  if (failed) AllocatorFree(buffer);
  *outLength = message ? length : 0;
  buffer = nullptr;
  capacity = length = 0;
  failed = false;
  return message;
}
