// What the MP3 converter fuzz target does with one input: the last byte chooses the piece
// size, the one before it the seeks; the rest is the file, which arrives in those pieces.
// Between pieces the download may jump, as after a seek: to the seek table's offset of a
// second already converted (the host's seek; the movie goes on, numbered from that second's
// first frame), or back to the start as a new movie (a new request); it goes on with the
// file's bytes from there. Every chunk made is read back by a tag walker
// that must find whole tags only, the frame numbers must run on, and every offset the seek
// table gives must hold a frame header of the file. Then the same bytes are wrapped whole as
// a loaded sound's device-sound movie, which must carry them unchanged. Shared by the
// libFuzzer target and the replay test.
#ifndef VIREO_TESTS_FUZZ_MP3CONVERTERFUZZ_H
#define VIREO_TESTS_FUZZ_MP3CONVERTERFUZZ_H

#include "core/stream/MP3StreamConverter.h"
#include "core/ScriptPlayer.h"
#include "foundation/MP3Header.h"
#include "fuzz/ReusedPlayer.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"
#include "support/TestAllocator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace mp3converterfuzz {

inline void Check(bool holds) {
  if (!holds) std::abort();
}

inline uint32_t Le32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Walks the tags of a chunk from `at`; every tag must end inside it.
inline void CheckTags(const uint8_t* data, uint32_t length, uint32_t at) {
  while (at < length) {
    Check(at + 2 <= length);
    uint32_t body = (data[at] | data[at + 1] << 8) & 0x3F;
    at += 2;
    if (body == 0x3F) {
      Check(at + 4 <= length);
      body = Le32(data + at);
      at += 4;
    }
    Check(body <= length - at);
    at += body;
  }
}

// Every second the seek table knows starts with a frame header inside the file.
inline void CheckSeekTable(const MP3StreamConverter& converter, const uint8_t* file, uint32_t length) {
  for (uint32_t second = 0; second < converter.SeekCount(); ++second) {
    const int64_t offset = converter.GetSeekOffset(second);
    Check(offset >= 0 && offset + 4 <= int64_t(length));
    Check(file[offset] == 0xFF && (file[offset + 1] & 0xE0) == 0xE0);
  }
  Check(converter.GetSeekOffset(converter.SeekCount()) == -1);
}

inline void ConvertWithSeeks(const uint8_t* file, uint32_t length, uint32_t piece, uint8_t seeks) {
  TestAllocator allocator;
  {
    MP3StreamConverter converter(&allocator);
    Check(converter.Construct());
    uint32_t nextFrame = 0;
    bool movieStarted = false;
    int seeksLeft = seeks & 3;
    uint32_t schedule = seeks >> 2;
    for (uint32_t at = 0; at <= length;) {
      const uint32_t n = length - at < piece ? length - at : piece;
      const bool finished = at + n >= length;
      MP3StreamConverter::Chunk chunk;
      const MP3StreamConverter::Result result = converter.Convert(file + at, n, finished, &chunk);
      Check((result == MP3StreamConverter::kChunk) == (chunk.data != nullptr));
      if (chunk.data) {
        Check(chunk.firstFrame == nextFrame && chunk.lastFrame >= chunk.firstFrame);
        nextFrame = chunk.lastFrame + 1;
        // A new movie begins with its 21-byte header, then whole tags.
        Check(chunk.length >= 21 || movieStarted);
        CheckTags(chunk.data, chunk.length, movieStarted ? 0 : 21);
        movieStarted = true;
        AllocatorFree(chunk.data);
      }
      Check(converter.FrameCount() == nextFrame);
      if (finished) break;
      at += n;
      if (seeksLeft > 0 && (schedule & 1) && converter.SeekCount() > 0) {
        --seeksLeft;
        if (seeksLeft & 1) {
          // The host restarted the download at the first frame of a converted second: the
          // movie goes on, numbered from that second's first frame.
          const uint32_t second = (schedule >> 1) % converter.SeekCount();
          const int64_t offset = converter.GetSeekOffset(second);
          Check(offset >= 0 && offset < int64_t(length));
          const double frameMs = converter.FrameMilliseconds();
          Check(frameMs > 0);
          nextFrame = uint32_t(std::ceil(second * 1000.0 / frameMs - 1e-9));
          converter.Initialize(uint64_t(offset), nextFrame, false);
          at = uint32_t(offset);
        } else {
          // The file was requested anew (the host could not seek): a new movie from the start.
          nextFrame = 0;
          movieStarted = false;
          converter.Initialize(0, 0, true);
          at = 0;
        }
      }
      schedule = schedule >> 1 | (schedule & 1) << 5;
    }
    CheckSeekTable(converter, file, length);
  }
  Check(allocator.live() == 0);
}

// The loaded sound's movie: header, a 20-twip frame, 12 fps, one frame, then DefineSound 1
// as a device sound (format 0xF0, no sample count) carrying the file as it came.
inline void CheckWrapped(const uint8_t* file, uint32_t length) {
  static fuzzrig::ReusedPlayer rig(size_t(2) << 20);
  PlatformPlayer* player = rig.Player();
  if (!player) return;
  // Sound-file checks the load path runs on the same bytes first.
  uint32_t samples = 0, rate = 0;
  GetMP3SoundInfo(file, length, &samples, &rate);
  auto movie = std::make_unique<ScriptPlayer>(int(ScriptPlayer::kFirstInternalLevel), player);
  // An exact copy, so a read past the file is a sanitizer report.
  std::vector<uint8_t> copy(file, file + length);
  if (!movie->WrapSoundDataToSWF(copy.empty() ? nullptr : copy.data(), int32_t(length))) {
    // Only missing bytes or memory refuse it.
    Check(copy.empty() || length > (1u << 20));
    return;
  }
  const uint8_t* swf = movie->Script();
  Check(swf != nullptr && movie->scriptLen >= 27);
  const uint32_t size = uint32_t(movie->scriptLen);
  Check(std::memcmp(swf, "FWS", 3) == 0 && Le32(swf + 4) == size);
  // RECT(0, 20, 0, 20) in 15-bit fields is 9 bytes; rate and count follow.
  const uint32_t tag = 8 + 9 + 4;
  Check(size == tag + 6 + 7 + length);
  Check((swf[tag] | swf[tag + 1] << 8) == (14 << 6 | 0x3F) && Le32(swf + tag + 2) == 7 + length);
  Check(swf[tag + 6] == 1 && swf[tag + 7] == 0 && swf[tag + 8] == 0xF0 && Le32(swf + tag + 9) == 0);
  Check(std::memcmp(swf + tag + 13, file, length) == 0);
  Check(movie->FindCharacter(1) != nullptr);
}

inline void FuzzConverter(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return;
  const uint32_t piece = 1 + data[size - 1] * 37u;
  const uint32_t length = uint32_t(size - 2);
  ConvertWithSeeks(data, length, piece, data[size - 2]);
  CheckWrapped(data, length);
}

}  // namespace mp3converterfuzz

#endif
