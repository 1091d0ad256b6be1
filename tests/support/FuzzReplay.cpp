// Reading the fuzz corpora for the replay tests.
#include "support/FuzzReplay.h"

#include "support/TestFiles.h"

#include <dirent.h>

#include <algorithm>

std::vector<std::vector<uint8_t>> ReadFuzzCorpus(const std::string& corpus) {
  const std::string dir = std::string(VIREO_FUZZ_DIR) + "/" + corpus;
  std::vector<std::vector<uint8_t>> seeds;
  DIR* handle = opendir(dir.c_str());
  if (!handle) return seeds;
  // In the order of their names, not the file system's, so that a replay that draws its
  // mutations from one random sequence gives every seed the same mutations on every checkout.
  std::vector<std::string> names;
  while (dirent* entry = readdir(handle)) {
    if (entry->d_name[0] == '.') continue;
    names.push_back(entry->d_name);
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) seeds.push_back(ReadFileBytes(dir + "/" + name));
  return seeds;
}

std::vector<uint8_t> ReadFuzzSeed(const std::string& corpus, const std::string& name) {
  return ReadFileBytes(std::string(VIREO_FUZZ_DIR) + "/" + corpus + "/" + name);
}
