// The URL fuzz target's body in the ordinary build: its seeds, every prefix of each, hostile
// texts (unclosed brackets, bare escapes, very long URLs) and deterministic mutations, all
// under the sanitizers.
#include "fuzz/UrlFuzz.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Seeds() {
  std::string data = VIREO_TEST_DATA_DIR;
  std::string dir = data.substr(0, data.rfind("/engine/net/data")) + "/fuzz/url_corpus";
  std::vector<std::string> seeds;
  DIR* handle = opendir(dir.c_str());
  if (!handle) return seeds;
  while (dirent* entry = readdir(handle)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + entry->d_name, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  closedir(handle);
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
      "http://", "://", "[::1", "%", "%2", "file://%", "http://[::1\n../x", "\\\\", "\\\\.\\",
      "file:////\x95", "C|", "?\n?", "//\n//", std::string(200, '/') + "\n" + std::string(300, '.'),
      std::string(100000, 'a'), longPath, longHost, "http://h/" + std::string(120, '/') + "..",
  };
  for (const std::string& text : texts) RunText(text);
}

TEST(UrlFuzzReplayTest, Mutations) {
  std::vector<std::string> seeds = Seeds();
  const char alphabet[] = "/\\:.%?|[]@#2eEfF0189 \x95\x5C\x81\xFF\n";
  uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      std::string mutated = seed;
      int edits = 1 + int(next() % 4);
      for (int e = 0; e < edits; ++e) {
        size_t at = mutated.empty() ? 0 : next() % (mutated.size() + 1);
        char c = alphabet[next() % (sizeof(alphabet) - 1)];
        switch (next() % 3) {
          case 0:
            mutated.insert(at, 1, c);
            break;
          case 1:
            if (at < mutated.size()) mutated[at] = c;
            break;
          default:
            if (at < mutated.size()) mutated.erase(at, 1 + next() % 3);
        }
      }
      RunText(mutated);
    }
  }
}

}  // namespace
