// What the NetConnection fuzz target does with one input: the first byte picks the path, the
// rest is the bytes. Even: a reply of the remoting gateway, read by the connection's packet
// with three responders recorded (ids 1, 2 and 3). Odd: the body of a command message on the
// command channel of an RTMP connection, with responders for ids 2, 3 and 4. Shared by the libFuzzer target and the
// replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_NETCONNECTIONFUZZ_H
#define VIREO_TESTS_FUZZ_NETCONNECTIONFUZZ_H

#include "asm/ActionAsm.h"
#include "net/amf/GAPPacket.h"
#include "net/rtmp/KPMessageStream.h"
#include "net/rtmp/TeleSocket.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "script/ScriptObject.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "swf/SwfWriter.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace netconnectionfuzz {

constexpr size_t kMaxInput = size_t(64) << 10;

// One player with a gateway connection "g", an RTMP connection "t" and a responder "r", whose
// methods store what they get in n.
struct FuzzPlayer {
  FuzzPlayer() {
    host.SetTime(10000);
    // The device has sockets.
    host.SetAnswer(9, 7, 0x80);
    host.openSocket = [](PX_Object*, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo*) -> int16_t {
      info->socketId = 1;
      return 1;
    };
    if (!block.InitGlobals() || !(player = block.CreatePlayer())) std::abort();
    const std::string store = "function2 (v:r1) {\npush \"n\", r1\nsetVariable\npush 1\nreturn\n}\n";
    std::string script =
        "push \"r\", 0, \"Object\"\nnewObject\nsetVariable\n"
        "push \"r\"\ngetVariable\npush \"onResult\"\n" +
        store +
        "setMember\n"
        "push \"r\"\ngetVariable\npush \"onStatus\"\n" +
        store + "setMember\n";
    for (const char* name : {"g", "t"}) {
      const std::string object(name);
      script += "push \"" + object +
                "\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
                "push \"" +
                object + "\"\ngetVariable\npush \"onStatus\"\n" + store +
                "setMember\n"
                "push \"" +
                object + "\"\ngetVariable\npush \"hello\"\n" + store + "setMember\n";
    }
    script +=
        "push \"http://127.0.0.1/gw\", 1, \"g\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n"
        "push \"rtmp://127.0.0.1/app\", 1, \"t\"\ngetVariable\npush \"connect\"\ncallMethod\npop\nstop\nend\n";
    actionasm::AssembleResult program = actionasm::Assemble(script);
    if (!program.ok) std::abort();
    swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000});
    movie.Add(swf::DoAction(program.bytes));
    movie.Add(swf::ShowFrame());
    std::vector<uint8_t> bytes = movie.Write();
    if (ZI_SetSWFDataBuffer(player->Handle(), "http://127.0.0.1/fuzz.swf", bytes.data(), uint32_t(bytes.size()), 0, 0,
                            0) != 1)
      std::abort();
    Tick();
    Tick();
    for (TeleSocket* socket = player->TeleSockets(); socket; socket = socket->next) {
      if (socket->HasZizPacket()) gateway = socket;
      if (socket->CommandStream()) rtmp = socket;
    }
    ScriptVariable* slot = player->RootMovie().GetScriptObject()->FindVariable("r");
    responder = slot && slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
    if (!gateway || !rtmp || !responder) std::abort();
    // Replies to the server's calls pile up unsent: a few are enough.
    rtmp->CommandStream()->maximumLength = 8;
  }
  void Tick() {
    host.Advance(100);
    ZI_DoPlay(player->Handle(), 0);
    host.debugTexts.clear();
  }

  FakeHost host;
  PlayerHost block{&host, size_t(16) << 20};
  PlatformPlayer* player = nullptr;
  TeleSocket* gateway = nullptr;
  TeleSocket* rtmp = nullptr;
  ScriptObject* responder = nullptr;
};

inline FuzzPlayer& Player() {
  static FuzzPlayer player;
  return player;
}

inline void FuzzNetConnection(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return;
  FuzzPlayer& fuzz = Player();
  // Replies and commands are read inside the player's tick, where script may run.
  fuzz.player->Tick().EnterTick();
  if (data[0] % 2 == 0) {
    for (uint32_t id = 1; id <= 3; ++id) {
      fuzz.gateway->DropResponder(id);
      fuzz.gateway->AddResponder(fuzz.responder, id);
    }
    GAPPacket* packet = fuzz.gateway->Packets();
    if (packet) packet->Parse(data + 1, uint32_t(size - 1));
  } else {
    for (uint32_t id = 2; id <= 4; ++id) {
      fuzz.rtmp->DropResponder(id);
      fuzz.rtmp->AddResponder(fuzz.responder, id);
    }
    fuzz.rtmp->ProcessCommand(data + 1, uint32_t(size - 1));
  }
  fuzz.player->Tick().LeaveTick();
}

}  // namespace netconnectionfuzz

#endif
