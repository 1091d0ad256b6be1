// Reading the fuzz corpora for the replay tests.
#include "support/FuzzReplay.h"

#include "support/TestFiles.h"

#include <dirent.h>

std::vector<std::vector<uint8_t>> ReadFuzzCorpus(const std::string& corpus) {
  const std::string dir = std::string(VIREO_FUZZ_DIR) + "/" + corpus;
  std::vector<std::vector<uint8_t>> seeds;
  DIR* handle = opendir(dir.c_str());
  if (!handle) return seeds;
  while (dirent* entry = readdir(handle)) {
    if (entry->d_name[0] == '.') continue;
    seeds.push_back(ReadFileBytes(dir + "/" + entry->d_name));
  }
  closedir(handle);
  return seeds;
}

std::vector<uint8_t> ReadFuzzSeed(const std::string& corpus, const std::string& name) {
  return ReadFileBytes(std::string(VIREO_FUZZ_DIR) + "/" + corpus + "/" + name);
}
