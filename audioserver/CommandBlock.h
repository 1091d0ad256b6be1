// The shared command block: its keys, the command codes and codec tags a client and the server
// agree on, and access to its fields by layout that stays byte-exact on any word size.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "CommandLayouts.h"

namespace audiosrv {

constexpr int kCommandShmKey = 0xde3;
constexpr int kSemKey = 0xde4;
constexpr int kOutputShmKey = 0xde5;
constexpr uint32_t kCommandBlockBytes = 1024;
constexpr uint32_t kOutputSegmentBytes = 0x60000;

// Semaphore indexes of the set.
constexpr unsigned short kSemDone = 0;
constexpr unsigned short kSemCommand = 1;

constexpr int32_t kCmdSelect = 0x1234;
constexpr int32_t kCmdOpen = 0x9abc;
constexpr int32_t kCmdDecode = 0xdef0;
constexpr int32_t kCmdFlush = 0x168;
constexpr int32_t kCmdClose = 0x6543;
constexpr int32_t kCmdQuit = 0xedcb;
constexpr int32_t kAckSelect = 0x5678;
constexpr int32_t kRefused = -1;

constexpr int32_t kTagWmaPro = 0x57500162;
constexpr int32_t kTagCook = 0x636f6f6b;
constexpr int32_t kTagAc3 = 0x69616333;

// The block as the server sees it: 1024 bytes of native-order 32-bit words. The server reaches
// a word only as a field of a layout (CommandLayouts.h), one field at a time and in the order
// the code names them: a client polls word 0 for ACK_SELECT without a semaphore, so a reply's
// words must be there before its code. Each access is a memcpy, one plain load or store at any
// alignment.
class CommandBlock {
 public:
  explicit CommandBlock(uint8_t* bytes) : bytes_(bytes) {}

  template <typename Layout, typename T>
  T read(T Layout::*field) const {
    T value;
    std::memcpy(&value, bytes_ + offsetOf(field), sizeof value);
    return value;
  }
  template <typename Layout, typename T>
  void write(T Layout::*field, T value) {
    std::memcpy(bytes_ + offsetOf(field), &value, sizeof value);
  }

  int32_t code() const { return read(&CommandWord::code); }
  void setCode(int32_t value) { write(&CommandWord::code, value); }

  // The word at a byte offset, as a client addresses the block.
  int32_t word(uint32_t offset) const {
    int32_t value;
    std::memcpy(&value, bytes_ + offset, sizeof value);
    return value;
  }
  void setWord(uint32_t offset, int32_t value) { std::memcpy(bytes_ + offset, &value, sizeof value); }
  uint8_t* bytes() { return bytes_; }

 private:
  // Where `field` lies in its layout: the offset its layout's static_asserts pin.
  template <typename Layout, typename T>
  static uint32_t offsetOf(T Layout::*field) {
    static_assert(std::is_standard_layout<Layout>::value && std::is_trivially_copyable<Layout>::value,
                  "a layout is plain words");
    static_assert(sizeof(Layout) <= kCommandBlockBytes, "a layout lies inside the block");
    const Layout layout{};
    const auto* start = reinterpret_cast<const unsigned char*>(&layout);
    const auto* at = reinterpret_cast<const unsigned char*>(&(layout.*field));
    return static_cast<uint32_t>(at - start);
  }

  uint8_t* bytes_;
};

}  // namespace audiosrv
