// The conversion of a downloading MP3 file into a streaming movie: whatever the size of the
// pieces the file arrives in, the movie carries every MP3 frame of the file, in order and
// unchanged, one per movie frame, behind a stream head that names the file's rate.
#include "core/stream/MP3StreamConverter.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace mp3_stream_test {

std::string ReadMp3(const std::string& name) {
  std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The MP3 frames of a well-formed file: all bytes after an ID3v2 tag and before an ID3v1 tag.
std::string FramesOf(const std::string& file) {
  size_t start = 0;
  if (file.size() >= 10 && file.compare(0, 3, "ID3") == 0) {
    const auto b = [&](size_t i) { return uint32_t(uint8_t(file[i])) & 0x7F; };
    start = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    if (uint8_t(file[5]) & 0x10) start += 10;
  }
  size_t end = file.size();
  if (end >= start + 128 && file.compare(end - 128, 3, "TAG") == 0) end -= 128;
  return file.substr(start, end - start);
}

// What an independent reader sees in the converted movie.
struct Movie {
  bool headerOk = false;
  int frameRate = -1;  // the integer part of the 8.8 rate; -1 when the fraction is not 0
  int frameCount = 0;
  uint8_t headByte0 = 0, headByte1 = 0;
  int headSamples = -1;
  int showFrames = 0;
  int silentBlocks = 0;
  std::vector<int> blockSamples;       // sample count of each block that carries a frame
  std::vector<size_t> blockPositions;  // where each frame starts in `payload`
  std::string payload;                 // the frames the blocks carry, concatenated
  std::string error;
};

uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}

Movie ReadMovie(const std::string& swf) {
  Movie m;
  if (swf.size() < 21 || swf.compare(0, 4, std::string("FWS\x06", 4)) != 0 || Le(swf, 4, 4) != 0 ||
      (uint8_t(swf[8]) >> 3) != 15) {
    m.error = "header";
    return m;
  }
  m.headerOk = true;
  m.frameRate = swf[17] == 0 ? uint8_t(swf[18]) : -1;
  m.frameCount = int(Le(swf, 19, 2));
  size_t at = 21;
  bool first = true;
  while (at < swf.size()) {
    if (at + 2 > swf.size()) {
      m.error = "cut tag header";
      return m;
    }
    const uint32_t word = Le(swf, at, 2);
    uint32_t code = word >> 6, length = word & 0x3F;
    at += 2;
    if (length == 0x3F) {
      if (at + 4 > swf.size()) {
        m.error = "cut long header";
        return m;
      }
      length = Le(swf, at, 4);
      at += 4;
    }
    if (at + length > swf.size()) {
      m.error = "cut tag body";
      return m;
    }
    const std::string body = swf.substr(at, length);
    at += length;
    if (first) {
      if (code != 18 || length != 6 || Le(body, 4, 2) != 0) {
        m.error = "no stream head first";
        return m;
      }
      m.headByte0 = uint8_t(body[0]);
      m.headByte1 = uint8_t(body[1]);
      m.headSamples = int(Le(body, 2, 2));
      first = false;
    } else if (code == 1) {
      ++m.showFrames;
    } else if (code == 19 && length >= 4) {
      const int samples = int(Le(body, 0, 2));
      if (int(Le(body, 2, 2)) != samples) m.error = "seek samples differ";
      const std::string frame = body.substr(4);
      if (frame.find_first_not_of('\0') == std::string::npos) {
        ++m.silentBlocks;
      } else {
        m.blockSamples.push_back(samples);
        m.blockPositions.push_back(m.payload.size());
        m.payload += frame;
      }
    } else {
      m.error = "unexpected tag " + std::to_string(code);
      return m;
    }
  }
  return m;
}

struct Conversion {
  std::string movie;
  int chunks = 0;
  bool rangesContiguous = true;
};

// Feeds the file in pieces of `piece` bytes (0: whole), then ends the download.
Conversion ConvertAll(MP3StreamConverter* converter, const std::string& file, size_t piece) {
  Conversion run;
  if (piece == 0) piece = file.size() ? file.size() : 1;
  uint32_t nextFrame = 0;
  auto take = [&](const MP3StreamConverter::Chunk& chunk) {
    run.movie.append(reinterpret_cast<const char*>(chunk.data), chunk.length);
    if (chunk.firstFrame != nextFrame || chunk.lastFrame < chunk.firstFrame) run.rangesContiguous = false;
    nextFrame = chunk.lastFrame + 1;
    ++run.chunks;
    AllocatorFree(chunk.data);
  };
  for (size_t at = 0; at < file.size(); at += piece) {
    const size_t n = std::min(piece, file.size() - at);
    MP3StreamConverter::Chunk chunk;
    if (converter->Convert(reinterpret_cast<const uint8_t*>(file.data()) + at, uint32_t(n), false, &chunk) ==
        MP3StreamConverter::kChunk) {
      take(chunk);
    }
  }
  MP3StreamConverter::Chunk chunk;
  if (converter->Convert(nullptr, 0, true, &chunk) == MP3StreamConverter::kChunk) take(chunk);
  return run;
}

struct FileCase {
  const char* name;
  int rateCode;
  int samplesPerBlock;
  int frameRate;
  uint32_t sampleRate;
};

const FileCase kFiles[] = {
    {"mp3_cbr128_id3v23.mp3", 3, 1152, 38, 44100},  // MPEG-1 behind an ID3v2.3 tag
    {"mp3_22k_mpeg2.mp3", 2, 576, 38, 22050},       // MPEG-2
    {"mp3_11k_mono_bare.mp3", 1, 576, 19, 11025},   // MPEG-2.5, mono, no tag
    // MPEG-1 at 32 kHz and 320 kbit/s: 1,440-byte frames, 36 ms each (27.8 a second).
    {"mp3_32k_cbr320.mp3", 3, 1152, 27, 32000},
};

TEST(MP3StreamConverterTest, EveryFrameOfTheFileBecomesOneBlockWhateverThePieceSize) {
  for (const FileCase& c : kFiles) {
    const std::string file = ReadMp3(c.name);
    ASSERT_GT(file.size(), 4000u) << c.name;
    const std::string frames = FramesOf(file);
    const bool stereo = (uint8_t(frames[3]) >> 6) != 3;
    for (size_t piece : {size_t(1), size_t(4096), size_t(0)}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      TestAllocator allocator;
      {
        MP3StreamConverter converter(&allocator);
        ASSERT_TRUE(converter.Construct());
        const Conversion run = ConvertAll(&converter, file, piece);
        const Movie m = ReadMovie(run.movie);
        ASSERT_EQ(m.error, "");
        EXPECT_TRUE(run.rangesContiguous);
        EXPECT_EQ(m.frameRate, c.frameRate);
        EXPECT_EQ(m.frameCount, 1000);
        EXPECT_EQ(m.headByte0, uint8_t(c.rateCode << 2 | 2 | (stereo ? 1 : 0)));
        EXPECT_EQ(m.headByte1, uint8_t(0x20 | c.rateCode << 2 | 2 | (stereo ? 1 : 0)));
        EXPECT_EQ(m.headSamples, c.samplesPerBlock);
        EXPECT_EQ(m.silentBlocks, 1);
        EXPECT_EQ(m.showFrames, int(m.blockSamples.size()));
        EXPECT_EQ(int(converter.FrameCount()), int(m.blockSamples.size()));
        for (int samples : m.blockSamples) ASSERT_EQ(samples, c.samplesPerBlock);
        EXPECT_TRUE(m.payload == frames) << "carried " << m.payload.size() << " of " << frames.size() << " bytes";
        EXPECT_EQ(converter.SampleRate(), c.sampleRate);
        if (piece == 1) {
          EXPECT_GT(run.chunks, 10);
        }
      }
      EXPECT_EQ(allocator.live(), 0);
    }
  }
}

// The seek table gives, for every whole second converted, the file offset of the first frame
// that starts at or after it; seconds not converted yet have none.
TEST(MP3StreamConverterTest, TheSeekTableLeadsToTheFirstFrameOfEachSecond) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.name);
    const std::string file = ReadMp3(c.name);
    const std::string frames = FramesOf(file);
    const size_t tagBytes = file.find(frames);
    TestAllocator allocator;
    MP3StreamConverter converter(&allocator);
    ASSERT_TRUE(converter.Construct());
    EXPECT_EQ(converter.GetSeekOffset(0), -1);
    const Movie m = ReadMovie(ConvertAll(&converter, file, 4096).movie);
    ASSERT_EQ(m.error, "");
    const double frameMs = c.samplesPerBlock * 1000.0 / c.sampleRate;
    const uint32_t seconds = uint32_t((m.blockSamples.size() - 1) * frameMs / 1000) + 1;
    ASSERT_EQ(converter.SeekCount(), seconds);
    for (uint32_t s = 0; s < seconds; ++s) {
      const size_t frame = size_t(std::ceil(s * 1000.0 / frameMs - 1e-9));
      ASSERT_LT(frame, m.blockPositions.size());
      EXPECT_EQ(converter.GetSeekOffset(s), int64_t(tagBytes + m.blockPositions[frame])) << "second " << s;
    }
    EXPECT_EQ(converter.GetSeekOffset(seconds), -1);
    EXPECT_NEAR(converter.EstimatedTotalMilliseconds(file.size()), converter.ConvertedMilliseconds(), 1.0);
  }
}

// The frames of the 320 kbit/s 32 kHz file with the padding bit set in every header and a
// byte added to each: 1,441-byte frames, the largest Layer III allows at that rate.
std::string Padded(const std::string& frames) {
  std::string out;
  for (size_t at = 0; at + 1440 <= frames.size(); at += 1440) {
    std::string frame = frames.substr(at, 1440);
    frame[2] = char(uint8_t(frame[2]) | 0x02);
    out += frame + '\0';
  }
  return out;
}

// Frames longer than the 1,050 bytes of the common rates are carried whole, one per block,
// whatever the piece size, including a piece that ends inside the frame's last byte.
TEST(MP3StreamConverterTest, FramesOf1440And1441BytesAreCarriedWholeOnePerBlock) {
  const std::string file = ReadMp3("mp3_32k_cbr320.mp3");
  ASSERT_EQ(file.size() % 1440, 0u);
  struct Case {
    const char* what;
    std::string frames;
    size_t frameBytes;
  } const cases[] = {{"as encoded", file, 1440}, {"padded", Padded(file), 1441}};
  for (const Case& c : cases) {
    for (size_t piece : {size_t(1), size_t(1440), size_t(1441), size_t(4096), size_t(0)}) {
      SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
      TestAllocator allocator;
      {
        MP3StreamConverter converter(&allocator);
        ASSERT_TRUE(converter.Construct());
        const Conversion run = ConvertAll(&converter, c.frames, piece);
        const Movie m = ReadMovie(run.movie);
        ASSERT_EQ(m.error, "");
        EXPECT_TRUE(run.rangesContiguous);
        ASSERT_EQ(m.blockPositions.size(), c.frames.size() / c.frameBytes);
        for (size_t i = 0; i < m.blockPositions.size(); ++i) ASSERT_EQ(m.blockPositions[i], i * c.frameBytes);
        EXPECT_TRUE(m.payload == c.frames);
        EXPECT_EQ(m.headByte0, uint8_t(3 << 2 | 2 | 1));
        EXPECT_EQ(converter.SampleRate(), 32000u);
        EXPECT_EQ(converter.Bitrate(), 320000u);
        // 36 ms frames: second 1 starts with frame 28 (1,008 ms).
        ASSERT_GE(converter.SeekCount(), 2u);
        EXPECT_EQ(converter.GetSeekOffset(1), int64_t(28 * c.frameBytes));
      }
      EXPECT_EQ(allocator.live(), 0);
    }
  }
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& ch : s) ch = char(rng());
  return s;
}

// Bytes that hold no MP3 frame make no movie; a cut download carries the frames that arrived
// whole; nothing reads outside what it was given (the sanitizer build checks that).
TEST(MP3StreamConverterTest, BadOrCutInputMakesNoMovieOrOnlyTheWholeFrames) {
  std::string riff = std::string("RIFF\x24\x10\0\0WAVEfmt ", 16) + std::string(4096, '\0');
  std::string syncRun(6000, '\xFF');  // endless sync bits, no valid header pair
  std::string falseSync = RandomBytes(3000, 7);
  falseSync.replace(100, 4, "\xFF\xFB\x90\x64");  // one valid header with no second one
  struct Case {
    const char* what;
    std::string bytes;
  } const kEmpty[] = {
      {"nothing", ""},        {"zeros", std::string(10000, '\0')}, {"RIFF", riff},
      {"sync bits", syncRun}, {"a lone header", falseSync},
  };
  for (const Case& c : kEmpty) {
    for (size_t piece : {size_t(1), size_t(0)}) {
      SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
      TestAllocator allocator;
      MP3StreamConverter converter(&allocator);
      ASSERT_TRUE(converter.Construct());
      const Conversion run = ConvertAll(&converter, c.bytes, piece);
      EXPECT_EQ(run.chunks, 0);
      EXPECT_EQ(converter.FrameCount(), 0u);
      EXPECT_EQ(converter.GetSeekOffset(0), -1);
    }
  }
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    const std::string bytes = RandomBytes(20000, seed);
    TestAllocator allocator;
    MP3StreamConverter converter(&allocator);
    ASSERT_TRUE(converter.Construct());
    const Conversion run = ConvertAll(&converter, bytes, 333);
    if (run.chunks > 0) {
      EXPECT_EQ(ReadMovie(run.movie).error, "") << "seed " << seed;
    }
  }
  const std::string file = ReadMp3("mp3_cbr128_id3v23.mp3");
  const std::string frames = FramesOf(file);
  const size_t tagBytes = file.find(frames);
  for (size_t cut :
       {size_t(3), size_t(60), tagBytes + 200, tagBytes + 417, tagBytes + 420, tagBytes + 5000, file.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    TestAllocator allocator;
    MP3StreamConverter converter(&allocator);
    ASSERT_TRUE(converter.Construct());
    const Conversion run = ConvertAll(&converter, file.substr(0, cut), 4096);
    if (cut < tagBytes + 417) {
      EXPECT_EQ(run.chunks, 0);
      continue;
    }
    const Movie m = ReadMovie(run.movie);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(frames.compare(0, m.payload.size(), m.payload), 0);
    EXPECT_GE(m.payload.size() + 420, cut - tagBytes);  // at most the cut frame is missing
  }
}

// A halted player stops the conversion; a converter without memory converts nothing.
TEST(MP3StreamConverterTest, AHaltedPlayerOrMissingMemoryStopsTheConversion) {
  const std::string file = ReadMp3("mp3_11k_mono_bare.mp3");
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  {
    TestAllocator allocator;
    MP3StreamConverter converter(&allocator);
    ASSERT_TRUE(converter.Construct());
    converter.SetHalted(true);
    MP3StreamConverter::Chunk chunk;
    EXPECT_EQ(converter.Convert(bytes, uint32_t(file.size()), true, &chunk), MP3StreamConverter::kHalted);
    EXPECT_EQ(chunk.data, nullptr);
  }
  {
    TestAllocator allocator;
    allocator.RefuseAll(true);
    MP3StreamConverter converter(&allocator);
    EXPECT_FALSE(converter.Construct());
    MP3StreamConverter::Chunk chunk;
    EXPECT_EQ(converter.Convert(bytes, uint32_t(file.size()), true, &chunk), MP3StreamConverter::kNoMemory);
    EXPECT_EQ(chunk.data, nullptr);
  }
  {
    TestAllocator allocator;
    MP3StreamConverter converter(&allocator);
    ASSERT_TRUE(converter.Construct());
    allocator.RefuseAll(true);
    MP3StreamConverter::Chunk chunk;
    EXPECT_EQ(converter.Convert(bytes, uint32_t(file.size()), true, &chunk), MP3StreamConverter::kNoMemory);
    EXPECT_EQ(chunk.data, nullptr);
    allocator.RefuseAll(false);
  }
}

}  // namespace mp3_stream_test
