// The XML socket fuzz target's body in the ordinary build: its seeds, every prefix of each,
// and deterministic mutations, all under the sanitizers of the test build.
#include "fuzz/XMLSocketFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xmlsocketreplay {

// The last message each player's onData stored in n.
std::string LastMessage(uint8_t choice) {
  PX_Object* handle = xmlsocketfuzz::PlayerFor(choice).player->Handle();
  char* text = ZI_GetVariable(handle, "/", "n");
  std::string result = text ? text : "(null)";
  ZI_ReleaseVariable(handle, text);
  return result;
}

TEST(XMLSocketFuzzReplayTest, EveryPlayerDeliversWhatItReceives) {
  struct Case {
    uint8_t player;
    std::string input;
    std::string message;
  } cases[] = {
      {0, std::string("\0\x01hey", 5), "hey"},
      {1,
       std::string("\1\x07"
                   "a\0bc",
                   6),
       "bc"},
      {2, std::string("\2\x03\xFE\xFF\x4E\x2D", 6), "\xE4\xB8\xAD"},
      {3, std::string("\3\x05\xFF\xFE\x2D\x4E", 6), "\xE4\xB8\xAD"},
      // Windows-1252 bytes with the system code page, UTF-8 without.
      {3,
       std::string("\3\x05"
                   "caf\xE9",
                   6),
       "caf\xC3\xA9"},
      {2,
       std::string("\2\x05"
                   "caf\xC3\xA9",
                   7),
       "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.player));
    xmlsocketfuzz::FuzzXMLSocket(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size());
    EXPECT_EQ(LastMessage(c.player), c.message);
  }
}

TEST(XMLSocketFuzzReplayTest, SeedsPrefixesAndMutations) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("xmlsocket_corpus");
  ASSERT_GE(seeds.size(), 90u);
  ReplayRandom random;
  for (const std::vector<uint8_t>& seed : seeds) {
    // Every prefix of the small seeds; every 97th of the long ones.
    const size_t step = seed.size() > 600 ? 97 : 1;
    for (size_t n = 2; n <= seed.size(); n += step) xmlsocketfuzz::FuzzXMLSocket(seed.data(), n);
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> mutated = seed;
      for (int edits = 1 + int(random.Next() % 4); edits > 0; --edits) {
        const size_t at = random.Next() % mutated.size();
        // Zero bytes end messages, the marks pick UTF-16, high bytes test the conversions.
        static const uint8_t kBytes[] = {0x00, 0x00, 0xFE, 0xFF, 0x3C, 0x26, 0x80, 0xC3, 0xE4, 0xED, 0x41};
        mutated[at] = kBytes[random.Next() % sizeof(kBytes)];
      }
      xmlsocketfuzz::FuzzXMLSocket(mutated.data(), mutated.size());
    }
  }
}

}  // namespace xmlsocketreplay
