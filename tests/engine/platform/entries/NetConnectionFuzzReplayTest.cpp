// The NetConnection fuzz target's body in the ordinary build: its seeds, every prefix of each,
// and deterministic mutations, all under the sanitizers of the test build.
#include "fuzz/NetConnectionFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace netconnectionreplay {

std::string StoredValue() {
  PX_Object* handle = netconnectionfuzz::Player().player->Handle();
  char* text = ZI_GetVariable(handle, "/", "n");
  std::string result = text ? text : "(null)";
  ZI_ReleaseVariable(handle, text);
  return result;
}

TEST(NetConnectionFuzzReplayTest, RepliesAndCommandsReachTheirReceivers) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("netconnection_corpus");
  struct Case {
    const char* name;
    std::string stored;
  } cases[] = {
      // The second responder's result is the last value the echo reply stores.
      {"reply_echo", "got,svc.beta,"},
      // createStream's result (stream 1) reaches the responder of id 2.
      {"command_nginx_create_stream", "1"},
      {"command_peer_call", "w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> seed = ReadFuzzSeed("netconnection_corpus", c.name);
    ASSERT_FALSE(seed.empty());
    netconnectionfuzz::FuzzNetConnection(seed.data(), seed.size());
    EXPECT_EQ(StoredValue(), c.stored);
  }
  EXPECT_GE(seeds.size(), 14u);
}

// A command cut inside its arguments runs nothing: the values read before the cut would reach
// the connection's method as a call with its arguments missing.
TEST(NetConnectionFuzzReplayTest, ACommandCutInItsArgumentsCallsNothing) {
  std::vector<uint8_t> call = ReadFuzzSeed("netconnection_corpus", "command_peer_call");
  ASSERT_FALSE(call.empty());
  netconnectionfuzz::FuzzNetConnection(call.data(), call.size());
  ASSERT_EQ(StoredValue(), "w");
  // hello("x", a text of five bytes of which two came).
  const uint8_t cut[] = {0x01, 0x02, 0x00, 0x05, 'h',  'e',  'l',  'l', 'o', 0x00, 0, 0, 0,   0,
                         0,    0,    0,    0,    0x05, 0x02, 0x00, 1,   'x', 0x02, 0, 5, 'y', 'z'};
  netconnectionfuzz::FuzzNetConnection(cut, sizeof cut);
  EXPECT_EQ(StoredValue(), "w");
}

TEST(NetConnectionFuzzReplayTest, SeedsPrefixesAndMutations) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("netconnection_corpus");
  ASSERT_GE(seeds.size(), 14u);
  ReplayRandom random;
  for (const std::vector<uint8_t>& seed : seeds) {
    for (size_t n = 1; n <= seed.size(); ++n) netconnectionfuzz::FuzzNetConnection(seed.data(), n);
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> mutated = seed;
      for (int edits = 1 + int(random.Next() % 4); edits > 0; --edits) {
        const size_t at = 1 + random.Next() % (mutated.size() - 1);
        // Markers, lengths near the edges, and the end of an object.
        static const uint8_t kBytes[] = {0x00, 0x02, 0x03, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x10, 0xFF, 0x7F};
        mutated[at] = kBytes[random.Next() % sizeof(kBytes)];
      }
      netconnectionfuzz::FuzzNetConnection(mutated.data(), mutated.size());
    }
  }
}

}  // namespace netconnectionreplay
