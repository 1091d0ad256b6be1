// Movies from an outside writer (ffmpeg's swf muxer): the header checks accept them and
// their compressed twins, the GUIDs agree, every tag is walked to the End tag, and the
// DefineBitsJPEG2 images decode through the JPEG glue.
#include "core/swf/SParser.h"
#include "core/swf/SwfHeaderChecks.h"
#include "core/swf/PlatformJpeg.h"

#include "support/CStringSink.h"
#include "support/JpegTestBitmap.h"
#include "support/TestAllocator.h"
#include "support/TestFiles.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class CountingMovie : public SParserMovie {
 public:
  void AbortPlayer(int code) override { aborts.push_back(code); }
  bool IsAwaitingStreamData() const override { return false; }
  std::vector<int> aborts;
};

struct Walk {
  SRECT frame{};
  uint16_t rate = 0;
  int showFrames = 0;
  int lastCode = -3;
  int32_t endPos = 0;
  std::vector<int32_t> jpegBodies;  // offsets of DefineBitsJPEG2 bodies
  std::vector<int32_t> jpegEnds;
};

Walk WalkMovie(const Bytes& movie, CountingMovie* owner) {
  Walk walk;
  SParser parser;
  parser.Attach(owner, movie.data(), 8, movie[3], int32_t(movie.size()), 0);
  parser.GetRect(&walk.frame);
  walk.rate = parser.GetWord();
  parser.GetWord();
  for (;;) {
    int code = parser.GetTag(int32_t(movie.size()));
    walk.lastCode = code;
    if (code <= 0) break;
    if (code == 1) ++walk.showFrames;
    if (code == 21) {
      walk.jpegBodies.push_back(parser.pos);
      walk.jpegEnds.push_back(parser.tagEnd);
    }
    if (code == 4) {  // PlaceObject: id, depth, matrix inside the body
      parser.GetWord();
      parser.GetWord();
      MATRIX matrix;
      parser.GetMatrix(&matrix);
      EXPECT_LE(parser.pos, parser.tagEnd);
    }
    parser.pos = parser.tagEnd;
  }
  walk.endPos = parser.pos;
  return walk;
}

TEST(OutsideMovieTest, HeadersTagsAndGuids) {
  struct Case {
    const char* file;
    int version;
    int showFrames;
    uint16_t rate;
  } cases[] = {{"ffmpeg_mjpeg.swf", 4, 3, 0x0500}, {"ffmpeg_flv1_mp3.swf", 6, 5, 0x0A00}};
  std::vector<uint8_t> scratch(kSwfInflateScratchSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes movie = ReadTestData(c.file);
    ASSERT_GT(movie.size(), 100u);
    EXPECT_EQ(movie[3], c.version);
    EXPECT_EQ(CheckSWFHeaderValidity(movie.data(), movie.size()), 1);
    Bytes twin = swf::CompressedTwin(movie);
    EXPECT_EQ(CheckSWFHeaderValidity(twin.data(), twin.size(), scratch.data(), scratch.size()), 1);

    CStringSink plain;
    CStringSink inflated;
    EXPECT_EQ(GetSwfGUID(movie.data(), movie.size(), nullptr, 0, &plain.record), 1);
    EXPECT_EQ(GetSwfGUID(twin.data(), twin.size(), scratch.data(), scratch.size(), &inflated.record), 1);
    EXPECT_EQ(plain.text, inflated.text);

    CountingMovie owner;
    Walk walk = WalkMovie(movie, &owner);
    EXPECT_EQ(walk.frame.xmax, 32 * 20);
    EXPECT_EQ(walk.frame.ymax, 24 * 20);
    EXPECT_EQ(walk.rate, c.rate);
    EXPECT_EQ(walk.showFrames, c.showFrames);
    EXPECT_EQ(walk.lastCode, 0);
    EXPECT_EQ(walk.endPos, int32_t(movie.size())) << "the End tag closes the file";
    EXPECT_TRUE(owner.aborts.empty());

    // Cut anywhere inside, the walk stops at a tag it cannot complete and reports it.
    Bytes cut(movie.begin(), movie.begin() + long(movie.size() / 2));
    CountingMovie cutOwner;
    Walk partial = WalkMovie(cut, &cutOwner);
    EXPECT_LT(partial.lastCode, 0);
    EXPECT_EQ(cutOwner.aborts, (std::vector<int>{3}));
  }
}

TEST(OutsideMovieTest, DefineBitsJpeg2ImagesDecode) {
  Bytes movie = ReadTestData("ffmpeg_mjpeg.swf");
  CountingMovie owner;
  Walk walk = WalkMovie(movie, &owner);
  ASSERT_EQ(walk.jpegBodies.size(), 3u);
  TestAllocator allocator;
  for (size_t i = 0; i < walk.jpegBodies.size(); ++i) {
    SParser parser;
    parser.Attach(&owner, movie.data(), walk.jpegBodies[i] + 2, movie[3], int32_t(movie.size()), 0);
    parser.tagEnd = walk.jpegEnds[i];
    PlatformJpeg decoder(&allocator);
    // The image stream starts with an empty SOI/EOI pair: read as a tables-only stream,
    // then the image follows in the same tag.
    ASSERT_TRUE(decoder.ReadJpegHeader(&parser));
    JpegTestBitmap bitmap;
    ASSERT_EQ(decoder.GetImageBitmap(&bitmap, nullptr, false, false, false), 0) << i;
    EXPECT_EQ(bitmap.width, 32);
    EXPECT_EQ(bitmap.height, 24);
    // The test pattern is not one flat colour.
    bool varied = false;
    for (uint32_t p : bitmap.pixels) varied |= p != bitmap.pixels[0];
    EXPECT_TRUE(varied);
  }
  EXPECT_TRUE(owner.aborts.empty());
  EXPECT_EQ(allocator.live(), 0);
}

}  // namespace
