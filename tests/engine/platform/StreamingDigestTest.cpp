// Digest mode of the streaming handshake as the player decides it at creation: a host table
// whose RTMPDigest group has all six slots puts the player in digest mode, and its chunk writer
// then marks and signs C1 through the host; out of digest mode no digest slot is called and
// C1's bytes 4-7 are zero.
#include "net/rtmp/KPChunkStream.h"
#include "net/rtmp/KPMessage.h"
#include "platform/PlatformPlayer.h"
#include "public/SI_Fncs.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Captured {
  std::vector<uint8_t> bytes;
  static uint32_t Write(void* self, const uint8_t* bytes, uint32_t length) {
    auto& out = static_cast<Captured*>(self)->bytes;
    out.insert(out.end(), bytes, bytes + length);
    return length;
  }
};

int DigestCalls(const FakeHost& host) {
  int count = 0;
  for (int slot = 0; slot < 6; ++slot) count += host.CallCount(SI_Group_RTMPDigest, slot);
  return count;
}

TEST(StreamingDigestTest, TheHostsDigestGroupDecidesDigestMode) {
  for (bool digest : {true, false}) {
    SCOPED_TRACE(digest);
    FakeHost host;
    PlayerHost block(&host);
    ASSERT_TRUE(block.InitGlobals());
    PlatformPlayer* player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    // The fake host's table has all six slots.
    EXPECT_TRUE(player->streamingDigestAvailable);
    if (!digest) player->streamingDigestAvailable = false;
    host.ClearCalls();
    KPChunkOutputStream writer(player);
    Captured out;
    writer.SetCallbacks(Captured::Write, &out);
    bool progress = false;
    KPMessage::DeleteKPMessage(writer.WriteMessage(&progress));
    ASSERT_EQ(out.bytes.size(), 1537u);
    const std::vector<uint8_t> mark(out.bytes.begin() + 5, out.bytes.begin() + 9);
    if (digest) {
      EXPECT_EQ(mark, (std::vector<uint8_t>{0x80, 0x00, 0x03, 0x02}));
      EXPECT_EQ(host.CallCount(SI_Group_RTMPDigest, 2), 1);
      EXPECT_EQ(DigestCalls(host), 1);
    } else {
      EXPECT_EQ(mark, (std::vector<uint8_t>{0, 0, 0, 0}));
      EXPECT_EQ(DigestCalls(host), 0);
    }
  }
}

}  // namespace
