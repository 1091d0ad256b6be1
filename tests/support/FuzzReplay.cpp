// Reading the fuzz corpora for the replay tests.
#include "support/FuzzReplay.h"

#include <dirent.h>

#include <fstream>
#include <iterator>

std::vector<std::vector<uint8_t>> ReadFuzzCorpus(const std::string& corpus) {
  const std::string dir = std::string(VIREO_FUZZ_DIR) + "/" + corpus;
  std::vector<std::vector<uint8_t>> seeds;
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
