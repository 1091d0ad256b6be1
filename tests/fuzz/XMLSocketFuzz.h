// What the XML socket fuzz target does with one input: the first byte picks a player (SWF 5,
// 6 or 8, the last with and without the system code page), the second seeds the sizes of the
// pieces, and the rest reaches the player's connected XMLSocket through ZI_SocketRecv in those
// pieces. A final zero byte ends whatever message was left open and a tick delivers the
// messages to onData. Shared by the libFuzzer target and the replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_XMLSOCKETFUZZ_H
#define VIREO_TESTS_FUZZ_XMLSOCKETFUZZ_H

#include "asm/ActionAsm.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "swf/SwfWriter.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace xmlsocketfuzz {

constexpr size_t kMaxInput = size_t(64) << 10;
constexpr uint32_t kSocketId = 1;
constexpr int kDeviceControlGroup = 9;
constexpr int kCapabilitiesSlot = 7;

// One player with a connected socket "s", kept for every input of its configuration.
struct FuzzPlayer {
  FuzzPlayer(int version, bool codePage) {
    host.SetTime(10000);
    host.SetAnswer(kDeviceControlGroup, kCapabilitiesSlot, 0x80);
    host.openSocket = [](PX_Object*, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo*) -> int16_t {
      info->socketId = kSocketId;
      return 1;
    };
    if (!block.InitGlobals() || !(player = block.CreatePlayer())) std::abort();
    std::string script =
        "push \"s\"\npush 0, \"XMLSocket\"\nnewObject\nsetVariable\n"
        "push \"s\"\ngetVariable\npush \"onData\"\nfunction (d) {\npush \"n\", \"d\"\ngetVariable\nsetVariable\n}\n"
        "setMember\n";
    if (codePage) script += "push \"System\"\ngetVariable\npush \"useCodepage\", true\nsetMember\n";
    script += "push 4000, \"127.0.0.1\", 2, \"s\"\ngetVariable\npush \"connect\"\ncallMethod\npop\nstop\nend\n";
    actionasm::AssembleResult program = actionasm::Assemble(script);
    if (!program.ok) std::abort();
    swf::SwfMovie movie(version, swf::Rect{0, 0, 2000, 2000});
    movie.Add(swf::DoAction(program.bytes));
    movie.Add(swf::ShowFrame());
    std::vector<uint8_t> bytes = movie.Write();
    if (ZI_SetSWFDataBuffer(player->Handle(), "file:///fuzz/socket.swf", bytes.data(), uint32_t(bytes.size()), 0, 0,
                            0) != 1)
      std::abort();
    Tick();
    if (ZI_NotifySocketStatus(player->Handle(), kSocketId, 0) != 1) std::abort();
    Tick();
  }
  void Tick() {
    host.Advance(100);
    ZI_DoPlay(player->Handle(), 0);
    host.debugTexts.clear();
  }
  void Receive(const uint8_t* bytes, uint32_t length) {
    std::vector<uint8_t> copy(bytes, bytes + length);
    ZI_NetworkBufferInfo info = {copy.data(), length, length, 0};
    uint32_t out = 0;
    ZI_SocketRecv(player->Handle(), kSocketId, &info, &out);
  }

  FakeHost host;
  PlayerHost block{&host, size_t(16) << 20};
  PlatformPlayer* player = nullptr;
};

inline FuzzPlayer& PlayerFor(uint8_t choice) {
  static FuzzPlayer five(5, false);
  static FuzzPlayer six(6, false);
  static FuzzPlayer eight(8, false);
  static FuzzPlayer eightCodePage(8, true);
  switch (choice % 4) {
    case 0:
      return five;
    case 1:
      return six;
    case 2:
      return eight;
    default:
      return eightCodePage;
  }
}

inline void FuzzXMLSocket(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInput) return;
  FuzzPlayer& fuzz = PlayerFor(data[0]);
  uint32_t random = 0x9E3779B9u ^ (uint32_t(data[1]) * 2654435761u);
  const uint8_t* bytes = data + 2;
  size_t left = size - 2;
  while (left > 0) {
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    // Mostly small pieces, some large, so messages straddle receives in every way.
    size_t piece = (random & 0x300) == 0x300 ? 1 + random % 4096 : 1 + random % 16;
    if (piece > left) piece = left;
    fuzz.Receive(bytes, uint32_t(piece));
    bytes += piece;
    left -= piece;
  }
  const uint8_t end = 0;
  fuzz.Receive(&end, 1);
  fuzz.Tick();
}

}  // namespace xmlsocketfuzz

#endif
