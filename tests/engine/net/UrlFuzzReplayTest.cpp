// The URL fuzz target's body in the ordinary build: its seeds, every prefix of each, hostile
// texts (unclosed brackets, bare escapes, very long URLs) and deterministic mutations, all
// under the sanitizers.
#include "fuzz/UrlFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  for (const std::vector<uint8_t>& bytes : ReadFuzzCorpus("url_corpus")) seeds.emplace_back(bytes.begin(), bytes.end());
  return seeds;
}

void RunText(const std::string& text) {
  // A copy of exactly the text's bytes, so reading past it is a sanitizer report.
  std::vector<uint8_t> bytes(text.begin(), text.end());
  urlfuzz::FuzzUrl(bytes.data(), bytes.size());
}

TEST(UrlFuzzReplayTest, SeedsAndEveryPrefix) {
  std::vector<std::string> seeds = Seeds();
  ASSERT_GE(seeds.size(), 5u);
  for (const std::string& seed : seeds) {
    for (size_t n = 0; n <= seed.size(); ++n) RunText(seed.substr(0, n));
  }
}

TEST(UrlFuzzReplayTest, HostileTexts) {
  std::string longPath = "http://h";
  for (int i = 0; i < 5000; ++i) longPath += "/../%2e%";
  std::string longHost = "http://[" + std::string(70000, ':') + "\nfile:///" + std::string(70000, '|');
  const std::string texts[] = {
      "http://",
      "://",
      "[::1",
      "%",
      "%2",
      "file://%",
      "http://[::1\n../x",
      "\\\\",
      "\\\\.\\",
      "file:////\x95",
      "C|",
      "?\n?",
      "//\n//",
      std::string(200, '/') + "\n" + std::string(300, '.'),
      std::string(100000, 'a'),
      longPath,
      longHost,
      "http://h/" + std::string(120, '/') + "..",
  };
  for (const std::string& text : texts) RunText(text);
}

TEST(UrlFuzzReplayTest, Mutations) {
  std::vector<std::string> seeds = Seeds();
  const char alphabet[] = "/\\:.%?|[]@#2eEfF0189 \x95\x5C\x81\xFF\n";
  ReplayRandom random;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      std::string mutated = seed;
      int edits = 1 + int(random.Next() % 4);
      for (int e = 0; e < edits; ++e) {
        size_t at = mutated.empty() ? 0 : random.Next() % (mutated.size() + 1);
        char c = alphabet[random.Next() % (sizeof(alphabet) - 1)];
        switch (random.Next() % 3) {
          case 0:
            mutated.insert(at, 1, c);
            break;
          case 1:
            if (at < mutated.size()) mutated[at] = c;
            break;
          default:
            if (at < mutated.size()) mutated.erase(at, 1 + random.Next() % 3);
        }
      }
      RunText(mutated);
    }
  }
}

}  // namespace
