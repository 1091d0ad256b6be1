// The shared command block: its byte layout, the command codes and codec tags a client and the
// server agree on, and word access at byte offsets that stays byte-exact on any word size.
#pragma once

#include <cstdint>
#include <cstring>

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

constexpr uint32_t kPidOffset = 0x54;

// The block as the server sees it: 1024 bytes of native-order 32-bit words at byte offsets.
// Reads and writes go through memcpy so that a word at any offset is one plain load or store.
class CommandBlock {
public:
  explicit CommandBlock(uint8_t* bytes) : bytes_(bytes) {}

  int32_t word(uint32_t offset) const {
    int32_t value;
    std::memcpy(&value, bytes_ + offset, sizeof value);
    return value;
  }
  void setWord(uint32_t offset, int32_t value) { std::memcpy(bytes_ + offset, &value, sizeof value); }
  float floatWord(uint32_t offset) const {
    float value;
    std::memcpy(&value, bytes_ + offset, sizeof value);
    return value;
  }
  int32_t code() const { return word(0); }
  void setCode(int32_t value) { setWord(0, value); }
  uint8_t* bytes() { return bytes_; }

private:
  uint8_t* bytes_;
};

}  // namespace audiosrv
