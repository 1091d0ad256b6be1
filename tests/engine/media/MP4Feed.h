// Feeds an MP4 file to the reader the ways a download delivers it (whole, byte by byte, in
// random pieces) and collects what the reader hands out.
#ifndef VIREO_TESTS_ENGINE_MEDIA_MP4FEED_H
#define VIREO_TESTS_ENGINE_MEDIA_MP4FEED_H

#include "media/MP4File.h"
#include "media/MemIO.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

std::vector<uint8_t> ReadMediaFixture(const std::string& name);

enum class FeedMode { kWhole, kByteByByte, kRandomPieces };

struct FeedResult {
  int parsed = 0;  // Parse's last result
  int parseCalls = 0;
  bool stopped = false;  // the stop flag
};

// Appends the bytes piece by piece, parsing after each, until the moov box is read, the stop
// flag is set or the bytes are all there.
FeedResult FeedMP4(MP4File& file, MemIO& io, Allocator* allocator, const std::vector<uint8_t>& bytes, FeedMode mode,
                   uint32_t seed = 1);
std::vector<Seekable> AllSeekables(MP4File& file);
// A box: its 32-bit size, type and body.
std::vector<uint8_t> MP4Box(const char* type, const std::vector<uint8_t>& body);

#endif
