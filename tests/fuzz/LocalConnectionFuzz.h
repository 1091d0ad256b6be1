// What the LocalConnection fuzz target does with one input: the bytes are a segment image as
// other processes could have left it, and a player with connections of its own ("_test" and
// "example.com:plain") ticks twice over it, the second time 31 s later. Shared by the
// libFuzzer target and the replay test.
//
// Input: the slot's length word and the message's age in milliseconds at the first tick (4 bytes
// each, the device's byte order), a u16 count of names-list bytes (big-endian), those bytes,
// then the message bytes. Everything past what the input gives is zero.
#ifndef VIREO_TESTS_FUZZ_LOCALCONNECTIONFUZZ_H
#define VIREO_TESTS_FUZZ_LOCALCONNECTIONFUZZ_H

#include "core/ScriptHost.h"
#include "net/shared/LocalConnectionManager.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace localconnectionfuzz {

constexpr size_t kMaxInput = 2 + 8 + localsegment::kNamesCapacity + localsegment::kMessageCapacity;

// The segment, in this process's memory.
struct FuzzSegment {
  static uint8_t bytes[localsegment::kSize];
  static uint32_t Create(PX_Object*, uint32_t size) { return size <= sizeof(bytes) ? 1 : 0; }
  static void Destroy(PX_Object*, uint32_t) {}
  static void* Lock(PX_Object*, uint32_t handle) { return handle == 1 ? bytes : nullptr; }
  static void Unlock(PX_Object*, uint32_t) {}
};
inline uint8_t FuzzSegment::bytes[localsegment::kSize];

// The receiver's movie: two connections, a method that reads its arguments, and an allowDomain
// that lets every sender in.
inline std::vector<uint8_t> ReceiverMovie() {
  const char* program =
      "push \"lc\", 0, \"LocalConnection\"\nnewObject\nsetVariable\n"
      "push \"lc\"\ngetVariable\npush \"got\"\nfunction2 (a:r1, b:r2) {\npush r1, \"a\"\ngetMember\npop\n"
      "push r2\ntoString\ntrace\n}\nsetMember\n"
      "push \"lc\"\ngetVariable\npush \"allowDomain\"\nfunction2 (d:r1) {\npush true\nreturn\n}\nsetMember\n"
      "push \"_test\", 1, \"lc\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n"
      "push \"other\", 0, \"LocalConnection\"\nnewObject\nsetVariable\n"
      "push \"plain\", 1, \"other\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n"
      "stop\nend";
  swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000});
  actionasm::AssembleResult code = actionasm::Assemble(program);
  if (!code.ok) std::abort();
  movie.Add(swf::DoAction(code.bytes));
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

// One player for every input.
struct FuzzPlayer {
  FuzzPlayer() {
    SI_DataAccessFncs& group = host.DataAccess();
    group.CreateSharedMemory = &FuzzSegment::Create;
    group.DestroySharedMemory = &FuzzSegment::Destroy;
    group.LockSharedMemory = &FuzzSegment::Lock;
    group.UnlockSharedMemory = &FuzzSegment::Unlock;
    host.SetTime(10000);
    if (!block.InitGlobals()) std::abort();
    if (!(player = block.CreatePlayer())) std::abort();
    std::vector<uint8_t> bytes = ReceiverMovie();
    if (!ZI_SetSWFDataBuffer(player->Handle(), "http://example.com/r.swf", bytes.data(), uint32_t(bytes.size()), 0, 0,
                             0)) {
      std::abort();
    }
    for (int i = 0; i < 2; ++i) {
      host.Advance(100);
      ZI_DoPlay(player->Handle(), 0);
    }
    if (!player->LocalConnections() || !player->LocalConnections()->HasConnections()) std::abort();
  }
  FakeHost host;
  PlayerHost block{&host, size_t(16) << 20};
  PlatformPlayer* player = nullptr;
};

inline FuzzPlayer& ThePlayer() {
  static FuzzPlayer fuzz;
  return fuzz;
}

inline void FuzzLocalConnection(const uint8_t* data, size_t size) {
  if (size < 10 || size > kMaxInput) return;
  FuzzPlayer& fuzz = ThePlayer();
  using namespace localsegment;
  uint8_t* segment = FuzzSegment::bytes;
  memset(segment, 0, kSize);
  segment[kInitialisedOffset] = 1;
  WriteWord(segment, kAttachedOffset, 1);
  uint32_t length, time;
  memcpy(&length, data, 4);
  memcpy(&time, data + 4, 4);
  WriteWord(segment, kLengthOffset, length);
  // The time word counts back from the player's clock, so that every input means the same.
  WriteWord(segment, kTimeOffset, (fuzz.player->GetTime() + 100 - time) & LocalConnectionManager::kClockMask);
  size_t names = (size_t(data[8]) << 8) | data[9];
  data += 10;
  size -= 10;
  if (names > size) names = size;
  if (names > kNamesCapacity) names = kNamesCapacity;
  memcpy(segment + kNamesOffset, data, names);
  data += names;
  size -= names;
  memcpy(segment + kMessageOffset, data, size < kMessageCapacity ? size : kMessageCapacity);
  // The step runs inside the tick, where the script calls it makes can run.
  fuzz.host.Advance(100);
  ZI_DoPlay(fuzz.player->Handle(), 0);
  fuzz.host.Advance(31000);
  ZI_DoPlay(fuzz.player->Handle(), 0);
}

}  // namespace localconnectionfuzz

#endif
