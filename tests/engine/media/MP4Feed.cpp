// The feeding helpers of the MP4 reader tests.
#include "MP4Feed.h"

#include <fstream>
#include <iterator>

// A file that can't be opened gives an empty vector, not an error. FeedMP4 then never calls Parse,
// and the test fails on parsed == 0.
std::vector<uint8_t> ReadMediaFixture(const std::string& name) {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FeedResult FeedMP4(MP4File& file, MemIO& io, Allocator* allocator, const std::vector<uint8_t>& bytes, FeedMode mode,
                   uint32_t seed) {
  FeedResult result;
  std::mt19937 random(seed);
  size_t given = 0;
  int64_t size = int64_t(bytes.size());
  while (given < bytes.size()) {
    size_t piece = bytes.size() - given;
    if (mode == FeedMode::kByteByByte) piece = 1;
    // 1 to 700 bytes, held to what is left; the 1 keeps the loop moving.
    if (mode == FeedMode::kRandomPieces) piece = std::min<size_t>(piece, 1 + random() % 700);
    io.Append(allocator, bytes.data() + given, int32_t(piece));
    given += piece;
    ++result.parseCalls;
    // Gets the full size from the first piece on, so a short buffer means waiting, not a cut file.
    result.parsed = file.Parse(&io, size, -1, true);
    if (result.parsed || file.StructureInvalid()) break;
  }
  result.stopped = file.StructureInvalid();
  return result;
}

// Uses up the reader's samples; the cap ends a run that would not stop by itself.
std::vector<Seekable> AllSeekables(MP4File& file) {
  std::vector<Seekable> all;
  Seekable seekable;
  while (file.NextSeekable(&seekable) && all.size() < 1000000) all.push_back(seekable);
  return all;
}

// The size counts the 8-byte header: a body of 8 gives 00 00 00 10. Exactly four characters of
// type are copied.
std::vector<uint8_t> MP4Box(const char* type, const std::vector<uint8_t>& body) {
  uint32_t size = uint32_t(body.size() + 8);
  std::vector<uint8_t> box = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
  box.insert(box.end(), type, type + 4);
  box.insert(box.end(), body.begin(), body.end());
  return box;
}
