// The notices a host sends the engine: the stream-sound device's set-up and buffers and host
// sockets; and where the notice and set-up entries sit in the engine's function table.
#include "MovieHost.h"

#include "core/CorePlayer.h"
#include "core/navigation/DelayedEvent.h"
#include "foundation/Allocator.h"
#include "media/PlatformSoundMix.h"
#include "net/socket/GlintNetSocket.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Image.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the host-facing notice entries against a real player and checks both their return values
// and the engine state they leave behind. The sound tests read and set the mixer's fields
// directly, which puts it into states that would otherwise need a playing sound. The socket tests
// register a recording socket under a known id, send reports for that id, and tick the player so
// that queued events reach the socket. Entries are also called with a null player, before the
// first tick and from inside another entry, because each has its own rule about when it may run.
constexpr uint32_t kFrameMs = 42;

PlatformPlayer* PlayerOfHost(const MovieHost& host) { return host.player->player; }

PlatformSoundMix* Mixer(const MovieHost& host) { return PlayerOfHost(host)->Globals()->soundMix; }

// A player whose movie has run its first tick.
void Start(MovieHost& host) {
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(1, kFrameMs);
  ASSERT_TRUE(PlayerOfHost(host)->Tick().PlayerStarted());
}

// Hosts reach these functions through the table by group and slot number, so an entry that moved
// would make them call a different function. The numbers are written out here to pin that layout.
// The casts only give the entries one common pointer type for the comparison; nothing is called
// through them.
TEST(NotificationSlots, EntriesSitInTheirGroupsAndSlots) {
  MovieHost host;
  const ZI_Fncs* table = host.player->engineFunctions;
  struct Case {
    int group;
    int slot;
    ZI_GenericFunc entry;
  } cases[] = {
      {ZI_Group_Sound, 1, reinterpret_cast<ZI_GenericFunc>(&ZI_SetupStreamSound)},
      {ZI_Group_Sound, 2, reinterpret_cast<ZI_GenericFunc>(&ZI_StreamSoundBufferComplete)},
      {ZI_Group_Sound, 3, reinterpret_cast<ZI_GenericFunc>(&ZI_StreamSoundReset)},
      {ZI_Group_Socket, 0, reinterpret_cast<ZI_GenericFunc>(&ZI_SocketRecv)},
      {ZI_Group_Socket, 1, reinterpret_cast<ZI_GenericFunc>(&ZI_NotifySocketStatus)},
      {ZI_Group_Socket, 2, reinterpret_cast<ZI_GenericFunc>(&ZI_NotifyResolvedAddress)},
      {ZI_Group_Image, 0, reinterpret_cast<ZI_GenericFunc>(&ZI_GetDecodeImageBuffer)},
      {ZI_Group_Image, 1, reinterpret_cast<ZI_GenericFunc>(&ZI_NotifyImageDecodeStatus)},
      {ZI_Group_Container, 8, reinterpret_cast<ZI_GenericFunc>(&ZI_CanContainerAccessMovie)},
      {ZI_Group_Container, 9, reinterpret_cast<ZI_GenericFunc>(&ZI_SetContainerSecurityContext)},
      {ZI_Group_Container, 10, reinterpret_cast<ZI_GenericFunc>(&ZI_LoadLayer)},
      {ZI_Group_Player, 44, reinterpret_cast<ZI_GenericFunc>(&ZI_SetPreInstalledASClass)},
      {ZI_Group_VectorFont, 0, reinterpret_cast<ZI_GenericFunc>(&ZI_SetVectorFontData)},
      {ZI_Group_VectorFont, 2, reinterpret_cast<ZI_GenericFunc>(&ZI_AddVectorFontFile)},
  };
  for (const Case& c : cases) EXPECT_EQ(table->groups[c.group][c.slot], c.entry) << c.group << "/" << c.slot;
}

// Stream sound.

TEST(StreamSoundSetup, StoresOneFormatPerRateAndTellsTheContent) {
  MovieHost host;
  PlatformPlayer* player = PlayerOfHost(host);
  // With both pointers null the call sets nothing up: it asks which rate is in use, and none is
  // yet.
  EXPECT_EQ(ZI_SetupStreamSound(host.player, nullptr, nullptr), ZI_NO_SAMPLE_RATE);

  const uint32_t codecs[] = {0x1030000, 0x1010001};
  ZI_StreamSoundInfo cd = {4, 2, 2};
  ZI_StreamSoundSetupInfo setup = {4096, 8, 2, codecs};
  EXPECT_EQ(ZI_SetupStreamSound(host.player, &cd, &setup), 1);
  PlatformSoundMix* mixer = Mixer(host);
  ASSERT_NE(mixer->RateFormat(0), nullptr);  // 44,100 Hz is the first slot
  EXPECT_EQ(mixer->RateFormat(0)->channels, 2);
  EXPECT_EQ(mixer->streamConfigured, 1);
  // Stream sound (0x8000) and, from the decoder list, MP3 (16).
  EXPECT_EQ(player->audioCapabilities, 0x8000u | 0x10u);
  ASSERT_EQ(mixer->codecCount, 2);

  // The first decoder list stays.
  const uint32_t other[] = {0x1020000};
  ZI_StreamSoundInfo phone = {5, 1, 1};
  ZI_StreamSoundSetupInfo otherSetup = {1024, 4, 1, other};
  // The format and the decoder list are treated separately. This call succeeds and adds its rate,
  // while its list of one decoder is ignored: the count stays 2 and the second entry is still the
  // one from the first call.
  EXPECT_EQ(ZI_SetupStreamSound(host.player, &phone, &otherSetup), 1);
  EXPECT_EQ(mixer->codecCount, 2);
  EXPECT_EQ(mixer->Codecs()[1], 0x1010001u);
  ASSERT_NE(mixer->RateFormat(5), nullptr);  // 8,000 Hz

  // Types outside 1..7 are refused; the rates offered before stay usable.
  for (uint16_t type : {0, 8, 0xFFFF}) {
    ZI_StreamSoundInfo bad = {type, 2, 2};
    // The setup is valid and was accepted earlier, so the refusal can come only from the type. The
    // values tried are the neighbours of the range, 0 and 8, and the largest 16-bit number.
    EXPECT_EQ(ZI_SetupStreamSound(host.player, &bad, &setup), 0) << type;
  }
  EXPECT_EQ(mixer->streamConfigured, 1);
}

TEST(StreamSoundSetup, RateInUseIsAnsweredEvenInsideAnotherEntry) {
  MovieHost host;
  PlatformPlayer* player = PlayerOfHost(host);
  PlatformSoundMix* mixer = Mixer(host);
  ZI_StreamSoundInfo format = {3, 2, 1};
  ZI_StreamSoundSetupInfo setup = {2048, 4, 0, nullptr};
  ASSERT_EQ(ZI_SetupStreamSound(host.player, &format, &setup), 1);
  mixer->currentSlot = 2;  // a sound chose 22,050 Hz
  // The answer uses the host's type number, not the mixer's slot: slot 2 comes back as type 3. The
  // two orders differ, as type 4 sits in slot 0 and type 5 in slot 5.
  EXPECT_EQ(ZI_SetupStreamSound(host.player, nullptr, nullptr), 3);
  // While a rate is in use new formats are refused.
  EXPECT_EQ(ZI_SetupStreamSound(host.player, &format, &setup), 0);
  mixer->SetNoCurrentRate();
  EXPECT_EQ(ZI_SetupStreamSound(host.player, nullptr, nullptr), ZI_NO_SAMPLE_RATE);
  {
    // The guard makes the player look busy with another entry for the length of this block. The
    // query still gets its answer, but a new format is turned away.
    RecursiveZI_FuncGuard inside(player);
    EXPECT_EQ(ZI_SetupStreamSound(host.player, nullptr, nullptr), ZI_NO_SAMPLE_RATE);
    EXPECT_EQ(ZI_SetupStreamSound(host.player, &format, &setup), 0);
  }
  // A halted player gives 0 even for the query that was answered a moment ago, and so does a null
  // player.
  SetHalted(player, true);
  EXPECT_EQ(ZI_SetupStreamSound(host.player, nullptr, nullptr), 0);
  EXPECT_EQ(ZI_SetupStreamSound(nullptr, nullptr, nullptr), 0);
}

TEST(StreamSoundBuffers, CompletionsTakeTheOldestBufferAndResetEmptiesTheRings) {
  MovieHost host;
  PlatformPlayer* player = PlayerOfHost(host);
  PlatformSoundMix* mixer = Mixer(host);
  // Two buffers handed to the host, the ring wrapping at its end.
  mixer->playing[31] = 7;
  mixer->playing[0] = 8;
  // The ring has 32 places, so the oldest buffer is in the last one and the next in place 0. The
  // first completion must move the head from 31 to 0 and the second from 0 to 1.
  mixer->playHead = 31;
  mixer->playCount = 2;
  {
    // The host may finish a buffer while the engine is inside another entry.
    RecursiveZI_FuncGuard inside(player);
    ZI_StreamSoundBufferComplete(host.player);
  }
  EXPECT_EQ(mixer->playHead, 0);
  EXPECT_EQ(mixer->playCount, 1);
  EXPECT_EQ(mixer->closeRequested, 0);
  ZI_StreamSoundBufferComplete(host.player);
  EXPECT_EQ(mixer->playCount, 0);
  // The close request appears only when the last buffer comes back; with one still playing it was
  // 0.
  EXPECT_EQ(mixer->closeRequested, 1);
  // More completions than buffers change nothing.
  ZI_StreamSoundBufferComplete(host.player);
  EXPECT_EQ(mixer->playCount, 0);
  // The head is still where the second completion left it, so a surplus report neither moves it
  // nor takes the count below zero.
  EXPECT_EQ(mixer->playHead, 1);

  // Values a reset has to clear, all different from their cleared state, so that an untouched
  // field would show.
  mixer->pendingCount = 3;
  mixer->playCount = 2;
  mixer->sentTotal = 9;
  mixer->previousSlot = 4;
  {
    RecursiveZI_FuncGuard inside(player);
    ZI_StreamSoundReset(host.player);  // refused inside another entry
  }
  EXPECT_EQ(mixer->pendingCount, 3);
  ZI_StreamSoundReset(host.player);
  EXPECT_EQ(mixer->pendingCount, 0);
  EXPECT_EQ(mixer->playCount, 0);
  EXPECT_EQ(mixer->sentTotal, 0);
  // Slots count from 0, so "no previous slot" has to be -1; a 0 would name the 44,100 Hz slot.
  EXPECT_EQ(mixer->previousSlot, -1);
}

// Sockets.

// A socket that records what the host's reports turn into.
class RecordingSocket : public GlintNetSocket {
 public:
  RecordingSocket(CorePlayer* player, ASyncManager* manager) : GlintNetSocket(player, manager) {}
  void OnReceive(bool, const uint8_t* bytes, uint32_t length) override { received.append(bytes, bytes + length); }
  void OnResolve(const ZI_IpInfo* address) override { resolved = *address; }
  void DelayedOnConnect(int failed) override { connects.push_back(failed); }
  void DelayedOnClose() override { ++closes; }

  std::string received;
  ZI_IpInfo resolved = {};
  std::vector<int> connects;
  int closes = 0;
};

// Gives each test a started player and one socket, registered as id 77 and already connecting. The
// start comes first because socket notices are refused until the player has run a tick. The
// connecting state matters too: it makes a status of 0 a real change to connected, and a status of
// 2 a failed connect.
class SocketNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    Start(host);
    player = PlayerOfHost(host);
    socket = AllocatorNew<RecordingSocket>(player->MainAllocator(), player, player->Globals()->asyncManager);
    ASSERT_NE(socket, nullptr);
    socket->hostSocketId = kId;
    ASSERT_TRUE(player->Sockets().Add(player->MainAllocator(), kId, socket));
    socket->ChangeState(GlintNetSocket::kConnecting, false);
  }
  // The socket may already have been deleted, so its pointer is only compared with the objects
  // still in the manager's list and is written through only after a match. The host is a member of
  // the fixture and outlives this call, so the flags are set by the time the player is destroyed.
  void TearDown() override {
    // The registry deletes the socket with the player, unless its trash already took it.
    for (NetworkASync* object = player->Globals()->asyncManager->head; object; object = object->next) {
      if (object != socket) continue;
      socket->complete = 1;
      socket->deleted = 1;
    }
  }
  int EventCount(uint32_t code) const {
    int count = 0;
    for (DelayedEvent* event = player->Events().Head(); event; event = event->next) count += event->type == code;
    return count;
  }

  static constexpr uint32_t kId = 77;
  MovieHost host;
  PlatformPlayer* player = nullptr;
  RecordingSocket* socket = nullptr;
};

TEST_F(SocketNotices, ReceivedBytesReachTheSocketOfTheirId) {
  uint8_t bytes[] = {'<', 'a', '/', '>', 0, 'x'};
  // The buffer holds six bytes, of which four are filled, so only "<a/>" may arrive and the zero
  // and the 'x' must not.
  ZI_NetworkBufferInfo buffer = {bytes, sizeof(bytes), 4, 0};
  uint32_t out = 9;
  EXPECT_EQ(ZI_SocketRecv(host.player, kId, &buffer, &out), 1);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(socket->received, "<a/>");
  // A host that claims more than its buffer holds is held to the buffer.
  buffer.filled = 1000;
  EXPECT_EQ(ZI_SocketRecv(host.player, kId, &buffer, &out), 1);
  // The claim of 1000 is cut to the six bytes of the buffer, which are added to the four from
  // before: ten in all. The zero byte among them counts like any other.
  EXPECT_EQ(socket->received.size(), 4u + sizeof(bytes));

  struct Refused {
    const char* name;
    uint32_t id;
    ZI_NetworkBufferInfo* buffer;
  } refused[] = {{"null buffer", kId, nullptr}, {"unknown id", kId + 1, &buffer}};
  ZI_NetworkBufferInfo empty = {nullptr, 16, 4, 0};
  Refused nullData = {"null data", kId, &empty};
  std::vector<Refused> all(std::begin(refused), std::end(refused));
  all.push_back(nullData);
  for (const Refused& r : all) {
    // Set to a nonzero value before each call, so the check for 0 proves that a refused call
    // writes the result too.
    out = 5;
    EXPECT_EQ(ZI_SocketRecv(host.player, r.id, r.buffer, &out), 0) << r.name;
    EXPECT_EQ(out, 0u) << r.name;
  }
  EXPECT_EQ(socket->received.size(), 4u + sizeof(bytes));
}

TEST_F(SocketNotices, ConnectedThenClosedTellsTheContentOnceEach) {
  EXPECT_EQ(ZI_NotifySocketStatus(host.player, kId, 0), 1);
  EXPECT_EQ(socket->state, GlintNetSocket::kConnected);
  EXPECT_EQ(ZI_NotifySocketStatus(host.player, kId, 0), 1);  // no change, no second event
  EXPECT_EQ(EventCount(DelayedEvent::kEventSocketConnected), 1);
  // The report only queues an event; the socket's own callback runs in the next tick. The recorded
  // 0 means the connect did not fail.
  host.Tick(1, kFrameMs);
  EXPECT_EQ(socket->connects, std::vector<int>{0});

  EXPECT_EQ(ZI_NotifySocketStatus(host.player, kId, 1), 1);
  EXPECT_EQ(socket->state, GlintNetSocket::kClosed);
  // The id leaves the registry during the call itself, while the close callback waits for the tick
  // below. The socket object therefore has to outlive its registration.
  EXPECT_EQ(player->Sockets().Count(), 0u);
  EXPECT_EQ(EventCount(DelayedEvent::kEventSocketClosed), 1);
  // The id is gone: later reports name no socket.
  EXPECT_EQ(ZI_NotifySocketStatus(host.player, kId, 0), 0);
  host.Tick(1, kFrameMs);
  EXPECT_EQ(socket->closes, 1);
  EXPECT_EQ(socket->busy, 0);
}

TEST_F(SocketNotices, AFailedConnectIsReportedAsAFailedConnect) {
  EXPECT_EQ(ZI_NotifySocketStatus(host.player, kId, 2), 1);
  EXPECT_EQ(player->Sockets().Count(), 0u);
  // Status 2 also removes the socket, but no close event may be queued: the content hears of a
  // connection that failed, not of one that ended.
  EXPECT_EQ(EventCount(DelayedEvent::kEventSocketClosed), 0);
  host.Tick(1, kFrameMs);
  EXPECT_EQ(socket->connects, std::vector<int>{1});
}

TEST_F(SocketNotices, ResolvedAddressesReachTheSocketWhole) {
  ZI_IpInfo address = {};
  const uint8_t dotted[4] = {127, 0, 0, 1};
  std::memcpy(address.address, dotted, 4);
  address.port = 843;
  EXPECT_EQ(ZI_NotifyResolvedAddress(host.player, kId, &address), 1);
  // Compares the whole structure byte by byte, so a field lost on the way shows up even if the
  // test never set it apart from zero.
  EXPECT_EQ(std::memcmp(&socket->resolved, &address, sizeof(address)), 0);
  EXPECT_EQ(ZI_NotifyResolvedAddress(host.player, kId, nullptr), 0);
  EXPECT_EQ(ZI_NotifyResolvedAddress(host.player, kId + 1, &address), 0);
}

// The first three calls come before any movie is loaded, and the receive call must still set its
// count to 0. After the start the status entry refuses for another reason, the unknown id.
TEST(SocketNoticeGuards, RefusedBeforeTheFirstTickAndInsideAnotherEntry) {
  MovieHost host;
  uint8_t bytes[4] = {};
  ZI_NetworkBufferInfo buffer = {bytes, 4, 4, 0};
  ZI_IpInfo address = {};
  uint32_t out = 3;
  EXPECT_EQ(ZI_SocketRecv(host.player, 1, &buffer, &out), 0);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(ZI_NotifySocketStatus(host.player, 1, 0), 0);
  EXPECT_EQ(ZI_NotifyResolvedAddress(host.player, 1, &address), 0);
  Start(host);
  // Started, but no socket was ever opened: every id is unknown.
  EXPECT_EQ(ZI_NotifySocketStatus(host.player, 1, 0), 0);
  {
    RecursiveZI_FuncGuard inside(PlayerOfHost(host));
    EXPECT_EQ(ZI_SocketRecv(host.player, 1, &buffer, &out), 0);
  }
  EXPECT_EQ(ZI_SocketRecv(nullptr, 1, &buffer, &out), 0);
}

}  // namespace
