// Bitmap characters decoded on first use from writer-made movies: lossless formats exactly,
// JPEG images as libjpeg itself decodes them, the alpha plane of JPEG3, the colour-table rule,
// malformed records, freeing and rebuilding, and a bitmap fill painting the decoded pixels.
#include "ShapeRig.h"
#include "TestPlayer.h"
#include "core/CoreGlobals.h"
#include "core/swf/ExternalJpeg.h"
#include "core/display/SCharacterShape.h"
#include "core/ScriptPlayer.h"
#include "platform/PlatformGlobals.h"
#include "public/ZI_Fncs.h"
#include "support/FakeHostJpeg.h"
#include "support/PlayerState.h"
#include "support/TestJpeg.h"
#include "swf/BitmapTags.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The colour of a pixel as 0xAARRGGBB, whatever the bitmap's storage.
uint32_t PixelOf(const SBitmapCore& b, int x, int y) {
  // Reads through the writable pointer when it is set and through readBits otherwise, so a test
  // can compare pixels without knowing which of the two a bitmap uses.
  const uint8_t* bits = b.bits ? b.bits : b.readBits;
  const uint8_t* row = bits + size_t(y) * size_t(b.rowBytes);
  switch (b.type) {
    case kBitmap8Bit:
      // The index is not checked against the number of colours:
      // ColourMappedPixelsPastTheTableAreTransparentBlack reads entry 255 of a two-colour table
      // this way and expects 0.
      return b.colorTable->entries[row[x]];
    case kBitmap16Bit: {
      uint16_t v;
      // Copying the bytes out avoids a cast to a wider pointer type, which would assume that the
      // row is aligned for it.
      std::memcpy(&v, row + 2 * x, 2);
      // The pixel is 5-6-5. Each channel is widened to eight bits by repeating its top bits below
      // it, so the full range is reached: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
      // Green has six bits, so it shifts by 2 and 4: 63 gives 252 | 3 = 255.
      const uint32_t r = v >> 11, g = (v >> 5) & 63, bl = v & 31;
      return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (bl << 3 | bl >> 2);
    }
    case kBitmap32Bit: {
      uint32_t p;
      std::memcpy(&p, row + 4 * x, 4);
      return p;
    }
    default:
      return 0xDEADBEEFu;
  }
}

// The JPEG fixture of these tests.
Bytes MakeJpeg(int w, int h) { return MakeTestJpeg(w, h, 80); }

// libjpeg's own decode of a whole stream, as opaque 0xAARRGGBB pixels.
std::vector<uint32_t> ReferenceDecode(const Bytes& jpeg, int* w, int* h) {
  std::vector<uint32_t> out;
  // EXPECT and not ASSERT, because an ASSERT macro can only be used in a function that returns
  // void. A failed decode is recorded and the caller goes on with whatever is in the vector.
  EXPECT_TRUE(DecodeJpegPixels(jpeg.data(), jpeg.size(), w, h, &out));
  return out;
}

// Tests work in three steps: Load parses the tags and runs the definitions, Build decodes one
// character, and PixelOf reads the result. The player outlives each movie, so one test can Load
// many times; every Load invalidates the SBitmapCore pointers that Build returned before it.
class BitmapTagsTest : public PlayerFixture {
 protected:
  // The movie was made on the fixture's player, so it is released here, while the fixture's own
  // members still exist.
  void TearDown() override { movie.reset(); }

  // Loads a movie of the given tags and runs its definitions; errors start afresh.
  void Load(std::vector<swf::Tag> tags) {
    // The old movie goes first, then the halted state and the error list are reset, so a case that
    // stopped the player cannot spill over into the next case of the same test.
    movie.reset();
    SetHalted(player, false);
    host.ClearErrors();
    swf::SwfMovie writer(8, {0, 0, 4000, 4000});
    for (swf::Tag& tag : tags) writer.Add(std::move(tag));
    swf::Bytes file = writer.Write();
    movie = std::make_unique<ScriptPlayer>(1, player);
    // The file buffer is a local that is gone when Load returns, while bitmaps are decoded from
    // their tags later, in Build; hence kCopy. A failed ASSERT leaves only Load, and the calling
    // test carries on.
    ASSERT_EQ(movie->PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
    movie->RunDefinitions();
  }

  // The bitmap of character id after BuildBits (which must leave it with pixels or not).
  SBitmapCore* Build(uint16_t id, bool expectPixels = true) {
    // The returned core lives inside the character, which belongs to the movie. It is returned
    // even when no pixels were made, so that callers can check HasBits themselves; null means that
    // the id is not defined.
    SCharacter* c = movie->FindCharacter(id);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    EXPECT_EQ(movie->BuildBits(c), expectPixels);
    return &c->u.bitmap.core;
  }

  std::unique_ptr<ScriptPlayer> movie;
};

// Makes a bitmap with id 5 whose tightly packed bytes follow i * 41 + 3 modulo 256: 3, 44, 85, 126
// and so on. Since 41 is odd, no value repeats within 256 bytes, so a swapped channel or a shifted
// row shows up. Colour-mapped callers must add a colour table themselves.
swf::LosslessBitmap Lossless(uint8_t format, uint16_t w, uint16_t h) {
  swf::LosslessBitmap b;
  b.id = 5;
  b.format = format;
  b.width = w;
  b.height = h;
  // Bytes per pixel: one for an index, two for 15-bit colour, four for 32-bit colour. A 4 x 4
  // bitmap of the last kind has 64 bytes.
  const size_t bpp = format == swf::kLosslessColorMapped8 ? 1 : format == swf::kLosslessRgb15 ? 2 : 4;
  b.pixels.resize(bpp * w * h);
  for (size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = uint8_t(i * 41 + 3);
  return b;
}

// ---- Lossless ----

TEST_F(BitmapTagsTest, LosslessFormatsDecodeExactly) {
  // Width 3 pads every row of every format in the file.
  const int w = 3, h = 2;
  for (bool alpha : {false, true}) {
    for (uint8_t format : {swf::kLosslessColorMapped8, swf::kLosslessRgb15, swf::kLosslessRgb32}) {
      SCOPED_TRACE(testing::Message() << "format " << int(format) << (alpha ? " with alpha" : ""));
      swf::LosslessBitmap source = Lossless(format, w, h);
      if (format == swf::kLosslessColorMapped8) {
        // The indices run through 0 to 3, so they stay inside the four colours set below. Those
        // colours include alpha 128 and alpha 0, which makes the two tags give different results
        // for the same source.
        for (size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] = uint8_t(i % 4);
        source.colorTable = {{200, 10, 20, 255}, {0, 255, 0, 128}, {1, 2, 3, 0}, {90, 80, 70, 255}};
      }
      if (format == swf::kLosslessRgb32 && alpha) {
        // Premultiplied: no colour above its alpha.
        for (size_t i = 0; i < source.pixels.size(); i += 4) {
          // Byte 0 of each pixel is alpha and bytes 1 to 3 are the colours. The first pixel, 3,
          // 44, 85, 126, becomes 3, 3, 3, 3.
          for (int c = 1; c < 4; ++c) source.pixels[i + c] = std::min(source.pixels[i + c], source.pixels[i]);
        }
      }
      Load({alpha ? swf::DefineBitsLossless2(source) : swf::DefineBitsLossless(source)});
      SBitmapCore* b = Build(5);
      ASSERT_TRUE(b && b->HasBits());
      EXPECT_EQ(b->width, w);
      EXPECT_EQ(b->height, h);
      // The storage type has the same number as the tag's format for all three formats, so a
      // 15-bit bitmap must not be widened to 32 bits.
      EXPECT_EQ(b->type, format);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          uint32_t expected = 0;
          if (format == swf::kLosslessColorMapped8) {
            const swf::Color& c = source.colorTable[source.pixels[size_t(y * w + x)]];
            // Table colours are expected back unclamped: entry 1 reads 0x8000FF00 with alpha, its
            // green of 255 above its alpha of 128. With the plain tag the alpha is ignored and the
            // entry is opaque.
            expected = uint32_t(alpha ? c.a : 255) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
          } else if (format == swf::kLosslessRgb15) {
            const uint8_t* p = &source.pixels[size_t(y * w + x) * 2];
            // The 15-bit value is stored high byte first, and its top bit is not used.
            const uint32_t v = uint32_t(p[0]) << 8 | p[1];
            // Kept as 5-6-5: green widened to six bits, then read back by bit replication.
            const uint32_t r = (v >> 10) & 31, g = ((v >> 5) & 31) << 1 | ((v >> 9) & 1), bl = v & 31;
            // For the first pixel, bytes 3 and 44 make v = 0x032C: red 0, green 25 and blue 12.
            // Green becomes 25 * 2 + 1 = 51, the added bit being its own top bit, and the widened
            // result is 0xFF00CF63.
            expected = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (bl << 3 | bl >> 2);
          } else {
            const uint8_t* p = &source.pixels[size_t(y * w + x) * 4];
            expected = uint32_t(alpha ? p[0] : 255) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
          }
          EXPECT_EQ(PixelOf(*b, x, y), expected) << x << "," << y;
        }
      }
      // The flag follows the tag and not the pixel values.
      EXPECT_EQ(b->hasAlpha, alpha ? 1 : 0);
      EXPECT_TRUE(host.errors().empty());
    }
  }
}

TEST_F(BitmapTagsTest, ColourMappedPixelsPastTheTableAreTransparentBlack) {
  swf::LosslessBitmap source = Lossless(swf::kLosslessColorMapped8, 4, 1);
  // With two colours in the table, indices 0 and 1 are valid, 2 is the first one past the end and
  // 255 is the largest a byte can hold.
  source.pixels = {0, 1, 2, 255};
  source.colorTable = {{255, 0, 0, 255}, {0, 0, 255, 255}};
  Load({swf::DefineBitsLossless(source)});
  SBitmapCore* b = Build(5);
  ASSERT_TRUE(b && b->HasBits());
  EXPECT_EQ(PixelOf(*b, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelOf(*b, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(PixelOf(*b, 2, 0), 0u);
  EXPECT_EQ(PixelOf(*b, 3, 0), 0u);
  EXPECT_EQ(b->hasAlpha, 1) << "the missing entries make the bitmap transparent";
  EXPECT_TRUE(host.errors().empty());
}

// A bitmap freed by the cache is decoded again from its tag on its next use; each use makes
// it the most recently used.
TEST_F(BitmapTagsTest, FreedBitsAreRebuiltOnNextUse) {
  Bytes tables, image;
  SplitJpegTables(MakeJpeg(5, 4), &tables, &image);
  for (bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "DefineBits" : "lossless");
    if (jpeg) {
      Load({swf::JPEGTables(tables), swf::DefineBits(5, image), swf::DefineBits(6, image)});
    } else {
      swf::LosslessBitmap other = Lossless(swf::kLosslessRgb32, 2, 2);
      other.id = 6;
      Load({swf::DefineBitsLossless(Lossless(swf::kLosslessRgb32, 5, 4)), swf::DefineBitsLossless(other)});
    }
    SBitmapCore* b = Build(5);
    ASSERT_TRUE(b && b->HasBits());
    // The head of the list is the most recently used bitmap, so a build must put the bitmap there.
    EXPECT_EQ(player->Globals()->bitmapCacheList.head, b);
    std::vector<uint32_t> first;
    for (int i = 0; i < 20; ++i) first.push_back(PixelOf(*b, i % 5, i / 5));
    // Asking for SIZE_MAX bytes makes the cache give up everything it can. Only the pixels go: the
    // core is part of the character, so b can still be asked whether it has bits.
    player->Globals()->FreeBitmapCache(SIZE_MAX);
    EXPECT_FALSE(b->HasBits());
    {
      // Building the other character moves it to the head. Without this step, the later check that
      // character 5 is at the head again would prove nothing.
      Build(6);
      EXPECT_NE(player->Globals()->bitmapCacheList.head, b);
    }
    b = Build(5);
    ASSERT_TRUE(b && b->HasBits());
    EXPECT_EQ(player->Globals()->bitmapCacheList.head, b);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(PixelOf(*b, i % 5, i / 5), first[size_t(i)]);
    EXPECT_TRUE(host.errors().empty());
  }
}

// ---- JPEG ----

TEST_F(BitmapTagsTest, JpegTagsMatchLibjpegsOwnDecode) {
  const Bytes jpeg = MakeJpeg(19, 13);  // sizes off the 8 x 8 blocks
  int w = 0, h = 0;
  const std::vector<uint32_t> reference = ReferenceDecode(jpeg, &w, &h);
  Bytes tables, image;
  SplitJpegTables(jpeg, &tables, &image);
  struct Case {
    const char* name;
    std::vector<swf::Tag> tags;
  };
  std::vector<Case> cases;
  cases.push_back({"JPEG2", {}});
  cases.back().tags.push_back(swf::DefineBitsJPEG2(5, jpeg));
  cases.push_back({"DefineBits with JPEGTables", {}});
  cases.back().tags.push_back(swf::JPEGTables(tables));
  cases.back().tags.push_back(swf::DefineBits(5, image));
  cases.back().tags.push_back(swf::DefineBits(6, image));  // the same tables serve again
  // Only the first JPEGTables counts: a broken second one changes nothing.
  cases.push_back({"second JPEGTables ignored", {}});
  cases.back().tags.push_back(swf::JPEGTables(tables));
  // The same three bytes as the first JPEGTables tag stop the player, as
  // UnreadableJpegTablesStopThePlayer shows.
  cases.back().tags.push_back(swf::JPEGTables(Bytes{1, 2, 3}));
  cases.back().tags.push_back(swf::DefineBits(5, image));
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    Load(std::move(k.tags));
    EXPECT_FALSE(player->Tick().Halted());
    for (uint16_t id : {5, 6}) {
      // Character 6 is defined only in the DefineBits case, so the other cases skip it.
      if (!movie->FindCharacter(id)) continue;
      SBitmapCore* b = Build(id);
      ASSERT_TRUE(b && b->HasBits());
      ASSERT_EQ(b->width, w);
      ASSERT_EQ(b->height, h);
      EXPECT_EQ(b->type, kBitmap32Bit);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // ASSERT ends the test at the first wrong pixel; a bad decode would otherwise report up
          // to 19 * 13 = 247 failures.
          ASSERT_EQ(PixelOf(*b, x, y), reference[size_t(y * w + x)]) << x << "," << y;
        }
      }
    }
    EXPECT_TRUE(host.errors().empty());
  }
}

TEST_F(BitmapTagsTest, DefineBitsWithoutTablesDecodesNothingQuietly) {
  Bytes tables, image;
  SplitJpegTables(MakeJpeg(8, 8), &tables, &image);
  Load({swf::DefineBits(5, image)});
  // Missing tables count as nothing to decode: BuildBits returns false, and neither an error nor a
  // halt follows. Tables that are present but unreadable are treated much more strictly in the
  // next test.
  SBitmapCore* b = Build(5, false);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->HasBits());
  EXPECT_TRUE(host.errors().empty());
  EXPECT_FALSE(player->Tick().Halted());
}

TEST_F(BitmapTagsTest, UnreadableJpegTablesStopThePlayer) {
  Bytes tables, image;
  SplitJpegTables(MakeJpeg(8, 8), &tables, &image);
  Load({swf::JPEGTables(Bytes{1, 2, 3}), swf::DefineBits(5, image)});
  // No bitmap is built here: the error and the halt come from running the definitions alone.
  EXPECT_EQ(host.errors(), std::vector<int>{6});
  EXPECT_TRUE(player->Tick().Halted());
}

TEST_F(BitmapTagsTest, Jpeg3AlphaClampsTheColours) {
  const Bytes jpeg = MakeJpeg(6, 3);
  int w = 0, h = 0;
  const std::vector<uint32_t> reference = ReferenceDecode(jpeg, &w, &h);
  Bytes alpha(size_t(w) * size_t(h));
  // The plane has one byte per pixel in row order and cycles through transparent, 100 and opaque.
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = i % 3 == 0 ? 0 : i % 3 == 1 ? 100 : 255;
  Load({swf::DefineBitsJPEG3(5, jpeg, alpha)});
  SBitmapCore* b = Build(5);
  ASSERT_TRUE(b && b->HasBits());
  EXPECT_EQ(b->hasAlpha, 1);
  for (int i = 0; i < w * h; ++i) {
    const uint32_t a = alpha[size_t(i)];
    const uint32_t ref = reference[size_t(i)];
    uint32_t expected = a << 24;
    // Each colour is limited to the pixel's alpha, as premultiplied pixels need. With alpha 100, a
    // decoded 0xFFC83C0A becomes 0x64643C0A: red drops from 200 to 100, while green 60 and blue 10
    // stay.
    for (int shift : {0, 8, 16}) expected |= std::min((ref >> shift) & 0xFF, a) << shift;
    EXPECT_EQ(PixelOf(*b, i % w, i / w), expected) << i;
  }
  EXPECT_EQ(PixelOf(*b, 0, 0), 0u) << "alpha 0 is transparent black";
  EXPECT_TRUE(host.errors().empty());
}

// ---- The host's JPEG decoder ----

TEST_F(BitmapTagsTest, TheHostDecodesJpegTagsWhenAskedAndTheEngineStepsInWhenItFails) {
  // The flag has to be set before a bitmap is built, since the choice of decoder is made during
  // the build.
  static_cast<PlatformGlobals*>(player->Globals())->SetCreationFlags(ZI_CreateHostDecodesJpeg);
  const Bytes jpeg = MakeJpeg(19, 13);
  int w = 0, h = 0;
  const std::vector<uint32_t> reference = ReferenceDecode(jpeg, &w, &h);
  Bytes tables, image;
  SplitJpegTables(jpeg, &tables, &image);
  // Streams as outside writers make them: an empty image before the real one, in the two
  // forms met in the wild (the host is handed the stream without it).
  Bytes eoiFirst = {0xFF, 0xD9, 0xFF, 0xD8};
  eoiFirst.insert(eoiFirst.end(), jpeg.begin(), jpeg.end());
  Bytes soiFirst = {0xFF, 0xD8, 0xFF, 0xD9};
  soiFirst.insert(soiFirst.end(), jpeg.begin(), jpeg.end());
  // With alpha 255 everywhere clamping changes nothing, so the JPEG3 cases can be compared with
  // the same reference as the others.
  Bytes opaque(size_t(w) * size_t(h), 255);
  std::vector<Bytes> received;
  bool hostWorks = true;
  // The hook captures hostWorks and received by reference, so each case below steers it without
  // installing it again. It copies the stream before it answers, and a return of 0 says that the
  // host did not decode the image.
  host.decodeJpegImage = [&](PX_Object* handle, uint32_t id, const ZI_ImageData* data) -> int16_t {
    received.emplace_back(data->data, data->data + data->length);
    return hostWorks ? FakeHostDecodeJpeg(handle, id, data) : int16_t(0);
  };
  struct Case {
    const char* name;
    bool hostWorks;
    std::vector<swf::Tag> tags;
  };
  std::vector<Case> cases;
  // Three tags, each with a working and a failing host, give six cases. All must end in the same
  // pixels, whichever decoder made them.
  for (bool works : {true, false}) {
    cases.push_back({works ? "JPEG2 by the host" : "JPEG2, host fails", works, {}});
    // The engine's decoder does not take an image that starts with its end marker.
    cases.back().tags.push_back(swf::DefineBitsJPEG2(5, works ? eoiFirst : soiFirst));
    cases.push_back({works ? "DefineBits by the host" : "DefineBits, host fails", works, {}});
    cases.back().tags.push_back(swf::JPEGTables(tables));
    cases.back().tags.push_back(swf::DefineBits(5, image));
    cases.push_back({works ? "JPEG3 by the host" : "JPEG3, host fails", works, {}});
    cases.back().tags.push_back(swf::DefineBitsJPEG3(5, jpeg, opaque));
  }
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    hostWorks = k.hostWorks;
    received.clear();
    Load(std::move(k.tags));
    SBitmapCore* b = Build(5);
    ASSERT_TRUE(b && b->HasBits());
    ASSERT_EQ(b->width, w);
    ASSERT_EQ(b->height, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) ASSERT_EQ(PixelOf(*b, x, y), reference[size_t(y * w + x)]) << x << "," << y;
    }
    // This holds for a failing host too: the engine falls back to its own decoder without asking
    // the host a second time.
    ASSERT_EQ(received.size(), 1u) << "one decode per build";
    // The host gets one whole stream: tables and image joined, or the prefix dropped.
    int rw = 0, rh = 0;
    std::vector<uint32_t> hostPixels;
    ASSERT_GE(received[0].size(), 2u);
    EXPECT_EQ(received[0][0], 0xFF);
    EXPECT_EQ(received[0][1], 0xD8);
    // Decoding the received bytes with libjpeg shows that the host was given a complete stream,
    // even when the pixels in the bitmap came from the engine's fallback.
    EXPECT_TRUE(DecodeJpegPixels(received[0].data(), received[0].size(), &rw, &rh, &hostPixels));
    EXPECT_EQ(hostPixels, reference);
    EXPECT_TRUE(host.errors().empty());
    // No request may be left behind once the build is over, whether the host succeeded or failed.
    EXPECT_EQ(player->StreamImages().GetStreamImageRequest(1), nullptr);
    EXPECT_EQ(movie->pendingImageRequest, nullptr);

    // The movie's own bytes were not changed: a rebuild after the cache let go hands the
    // host the same stream.
    b->PIFree();
    // The rebuild uses a working host in every case, so the cases that fell back to the engine now
    // go through the host as well.
    hostWorks = true;
    b = Build(5);
    ASSERT_TRUE(b && b->HasBits());
    EXPECT_EQ(PixelOf(*b, w - 1, h - 1), reference.back());
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], received[0]);
  }
}

TEST_F(BitmapTagsTest, TheHostsBufferIsOnlyForTheRequestBeingDecoded) {
  static_cast<PlatformGlobals*>(player->Globals())->SetCreationFlags(ZI_CreateHostDecodesJpeg);
  Load({swf::DefineBitsJPEG2(5, MakeJpeg(8, 8))});
  uint32_t seenId = 0;
  host.decodeJpegImage = [&](PX_Object* handle, uint32_t id, const ZI_ImageData*) -> int16_t {
    // The id is kept so that the same request can be asked for again after the build, when it must
    // be unknown.
    seenId = id;
    const ZI_ImageInfo none{0, 8, 0, 1};
    EXPECT_EQ(ZI_GetDecodeImageBuffer(handle, id, &none), nullptr) << "no width";
    const ZI_ImageInfo info{8, 8, 0, 1};
    EXPECT_EQ(ZI_GetDecodeImageBuffer(handle, id + 1, &info), nullptr) << "unknown request";
    // The buffer can be had only from inside the callback, while this request is being decoded.
    // The two calls before it show that a zero width and a foreign id are turned down without
    // spoiling the request.
    ZI_ImageBuffer* buffer = ZI_GetDecodeImageBuffer(handle, id, &info);
    EXPECT_NE(buffer, nullptr);
    if (buffer) {
      EXPECT_EQ(buffer->bytesPerPixel, 4);
    }
    // Returning 1 takes the job, and this status then reports it as failed. That gives error 6 as
    // well as the engine's fallback, whereas a host that returns 0, as in the test above, causes
    // no error.
    ZI_NotifyImageDecodeStatus(handle, id, 1);  // the decode went wrong after all
    return 1;
  };
  SBitmapCore* b = Build(5);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(seenId, 0u);
  EXPECT_EQ(host.errors(), std::vector<int>{6}) << "the host's failure is reported";
  EXPECT_TRUE(b->HasBits()) << "and the engine's own decoder made the bitmap";
  const ZI_ImageInfo info{8, 8, 0, 1};
  EXPECT_EQ(ZI_GetDecodeImageBuffer(player->Handle(), seenId, &info), nullptr) << "the request is gone";
}

// ---- Downscaling for the screen ----

TEST_F(BitmapTagsTest, WhileMemoryIsShortBigJpegsAreDecodedAtTheScreensSize) {
  const Bytes jpeg = MakeJpeg(64, 48);
  // The rectangle is 16 wide and 12 high, given as the two x values and then the two y values. A
  // 64 x 48 image is four times that size in both directions, hence the factor 4 and the 16 x 12
  // result below.
  player->display.displayRect = SRECT{0, 16, 0, 12};
  struct Case {
    bool downscaling;
    int width;
    int factor;
  };
  for (const Case& k : {Case{false, 64, 1}, Case{true, 16, 4}}) {
    SCOPED_TRACE(k.downscaling);
    player->Screen().SetShouldStartDownscalingImages(k.downscaling);
    Load({swf::DefineBitsJPEG2(5, jpeg)});
    SBitmapCore* b = Build(5);
    ASSERT_TRUE(b && b->HasBits());
    EXPECT_EQ(b->width, k.width);
    EXPECT_EQ(b->height, 48 / k.factor);
    EXPECT_EQ(b->decodeScale, k.factor);
  }
  // A JPEG3 keeps its size, so that its alpha plane still fits.
  Load({swf::DefineBitsJPEG3(5, jpeg, Bytes(64 * 48, 255))});
  // Downscaling is still switched on from the last case of the loop, so the full width checked
  // here is down to the tag and not to the setting.
  SBitmapCore* b = Build(5);
  ASSERT_TRUE(b && b->HasBits());
  EXPECT_EQ(b->width, 64);
}

TEST_F(BitmapTagsTest, DownscalingStopsAfterTwentyImageLoads) {
  player->Screen().SetShouldStartDownscalingImages(true);
  for (int load = 1; load <= 20; ++load) {
    // Each call stands for one image load. The first 20 leave downscaling on and the 21st, after
    // the loop, ends it.
    player->Screen().TestShouldStopDownscalingImages();
    ASSERT_TRUE(player->Screen().ShouldDownscaleImages()) << load;
  }
  player->Screen().TestShouldStopDownscalingImages();
  EXPECT_FALSE(player->Screen().ShouldDownscaleImages());
}

// ---- JPEG data for an outside decoder ----

TEST_F(BitmapTagsTest, TablesAndImageJoinIntoOneDecodableStream) {
  const Bytes jpeg = MakeJpeg(11, 9);
  int w = 0, h = 0;
  const std::vector<uint32_t> reference = ReferenceDecode(jpeg, &w, &h);
  Bytes tables, image;
  SplitJpegTables(jpeg, &tables, &image);
  uint8_t* joined = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(GetExternallyDecodableJpegFromDefineBits(player->MainAllocator(), tables.data(), int32_t(tables.size()),
                                                       image.data(), int32_t(image.size()), &joined, &length));
  // The four missing bytes are the end marker of the tables and the start marker of the image, two
  // bytes each; left in, they would split the result into two streams.
  EXPECT_EQ(size_t(length), tables.size() + image.size() - 4);
  const Bytes stream(joined, joined + length);
  // The joined stream is allocated from the allocator passed in and belongs to the caller, so it
  // is copied for the comparison and then released.
  AllocatorFree(joined);
  int jw = 0, jh = 0;
  EXPECT_EQ(ReferenceDecode(stream, &jw, &jh), reference);

  // A stream cannot be made from one half alone: an empty image is refused, and so are missing
  // tables.
  EXPECT_FALSE(GetExternallyDecodableJpegFromDefineBits(player->MainAllocator(), tables.data(), int32_t(tables.size()),
                                                        image.data(), 0, &joined, &length));
  EXPECT_FALSE(GetExternallyDecodableJpegFromDefineBits(player->MainAllocator(), nullptr, 0, image.data(),
                                                        int32_t(image.size()), &joined, &length));
}

TEST_F(BitmapTagsTest, Jpeg2StreamsAreCleanedForAnOutsideDecoder) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes out;
  } cases[] = {
      {"stray end and start in front",
       {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xDB, 1, 2},
       {0xFF, 0xD8, 0xFF, 0xDB, 1, 2}},
      {"tables stream joined to the image",
       {0xFF, 0xD8, 0xFF, 0xC4, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xDA, 0, 0},
       {0xFF, 0xD8, 0xFF, 0xC4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDA, 0, 0}},
      {"an end after the scan start is data",
       {0xFF, 0xD8, 0xFF, 0xDA, 0xFF, 0xD9, 0xFF, 0xD8},
       {0xFF, 0xD8, 0xFF, 0xDA, 0xFF, 0xD9, 0xFF, 0xD8}},
      {"too short to scan", {0xFF, 0xD9}, {0xFF, 0xD9}},
  };
  for (Case& k : cases) {
    // The stream is edited in place, and length goes in as the size and comes back as the size
    // that is left. The first case shrinks from 10 bytes to 6. The second stays at 12, because the
    // markers in its middle are overwritten with 0xFF, which JPEG allows as filler before a
    // marker.
    int32_t length = int32_t(k.in.size());
    EXPECT_TRUE(GetExternallyDecodableJpegFromDefineBitsJPEG(k.in.data(), &length));
    EXPECT_EQ(Bytes(k.in.begin(), k.in.begin() + length), k.out) << k.name;
  }
  // A clean stream is left as it is and still decodes.
  Bytes jpeg = MakeJpeg(8, 8);
  const Bytes original = jpeg;
  int32_t length = int32_t(jpeg.size());
  GetExternallyDecodableJpegFromDefineBitsJPEG(jpeg.data(), &length);
  EXPECT_EQ(jpeg, original);
}

// ---- Raw bitmaps ----

TEST_F(BitmapTagsTest, RawBitmapIsUsedInPlace) {
  const uint32_t pixels[4] = {0x80402010u, 0xFF00FF00u, 0x00000000u, 0xFFFFFFFFu};
  ByteWriter body;
  body.U16(5);
  body.U8(1);  // 32-bit
  body.U16(2);
  body.U16(2);
  body.U8(1);  // alpha
  body.U8(1);
  body.U8(0);  // one padding byte
  // The pixels go in as they lie in memory, with no compression and no change of byte order, so
  // the same 32-bit values must come back.
  body.Raw(reinterpret_cast<const uint8_t*>(pixels), sizeof(pixels));
  Load({swf::BytesTag(199, body.Take()).Long()});
  SBitmapCore* b = Build(5);
  ASSERT_TRUE(b && b->HasBits());
  EXPECT_EQ(b->type, kBitmap32Bit);
  EXPECT_EQ(b->hasAlpha, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PixelOf(*b, i % 2, i / 2), pixels[i]);
}

// ---- Malformed records ----

TEST_F(BitmapTagsTest, MalformedBitmapRecordsFailCleanly) {
  // Writes the record by hand, so that a test can put values in the header that do not match the
  // data. The default code 20 is DefineBitsLossless; 36 is the variant with alpha.
  auto lossless = [](uint8_t format, uint16_t w, uint16_t h, Bytes zlib, uint16_t code = 20) {
    ByteWriter body;
    body.U16(5);
    body.U8(format);
    body.U16(w);
    body.U16(h);
    // Only the colour-mapped format has this byte, which holds the number of colours less one, so
    // 1 announces two colours.
    if (format <= 3) body.U8(1);
    body.Raw(zlib);
    return swf::BytesTag(code, body.Take()).Long();
  };
  const swf::LosslessBitmap good = Lossless(swf::kLosslessRgb32, 4, 4);
  const Bytes zlib = swf::ZlibCompress(swf::LosslessZlibData(good, false));
  const Bytes jpeg = MakeJpeg(8, 8);
  Bytes cutJpeg(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
  Bytes badJpeg = jpeg;
  // The first two bytes stay as they are, so the data still begins like a JPEG and goes wrong only
  // after the start marker.
  for (size_t i = 2; i < 40 && i < badJpeg.size(); ++i) badJpeg[i] ^= 0xA5;

  struct Case {
    const char* name;
    swf::Tag tag;
    std::vector<int> errors;
    bool halted;
  };
  ByteWriter jpeg3Past;
  jpeg3Past.U16(5);
  // The length field claims 100 bytes more than the tag holds.
  jpeg3Past.U32(uint32_t(jpeg.size() + 100));
  jpeg3Past.Raw(jpeg);
  ByteWriter shortBody;
  shortBody.U16(5);
  shortBody.U8(5);
  // The body ends after one byte of the two-byte width.
  shortBody.U8(4);
  // The expected results fall into groups. A record with a broken header gives error 3 and stops
  // the player. Data that cannot be decoded gives error 6, and a lack of memory gives error 9; in
  // both of these the movie plays on.
  std::vector<Case> cases;
  cases.push_back({"format 6", lossless(6, 4, 4, zlib), {3}, true});
  cases.push_back({"width 0", lossless(5, 0, 4, zlib), {3}, true});
  cases.push_back({"height 0", lossless(5, 4, 0, zlib), {3}, true});
  cases.push_back({"header cut short", swf::BytesTag(20, shortBody.Take()).Long(), {3}, true});
  cases.push_back(
      {"pixels cut short", lossless(5, 4, 4, Bytes(zlib.begin(), zlib.begin() + long(zlib.size() / 2))), {6}, false});
  cases.push_back({"not zlib", lossless(5, 4, 4, Bytes(40, 0x55)), {6}, false});
  cases.push_back({"colour table cut short", lossless(3, 4, 4, Bytes{0x78, 0x9C}, 36), {6}, false});
  // At four bytes a pixel, 32767 x 32767 needs 4294705156 bytes, while the next case, 32767 x
  // 16383, needs 2147287044, just under 2^31. The first is refused for its size alone and the
  // second only when the memory is asked for.
  cases.push_back({"size past what a bitmap holds", lossless(5, 0x7FFF, 0x7FFF, zlib), {6}, false});
  cases.push_back({"size past the memory", lossless(5, 0x7FFF, 0x3FFF, zlib), {9}, false});
  cases.push_back({"JPEG2 cut in half", swf::DefineBitsJPEG2(5, cutJpeg), {}, false});
  cases.push_back({"JPEG2 garbage", swf::DefineBitsJPEG2(5, badJpeg), {6}, false});
  cases.push_back({"JPEG2 empty", swf::DefineBitsJPEG2(5, Bytes{}), {6}, false});
  cases.push_back({"JPEG3 length past the tag", swf::BytesTag(35, jpeg3Past.Take()).Long(), {3}, true});
  cases.push_back({"JPEG3 alpha missing", swf::DefineBitsJPEG3(5, jpeg, Bytes{}), {6}, false});
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    Load({std::move(k.tag)});
    SCharacter* c = movie->FindCharacter(5);
    // The character is registered even when its header is broken, so a later lookup finds it and
    // BuildBits has to cope with it.
    ASSERT_NE(c, nullptr);
    movie->BuildBits(c);
    if (std::string(k.name) == "JPEG2 cut in half") {
      // The decoder reads a made-up end of image where the data stops: no error either way.
      EXPECT_TRUE(host.errors().empty() || host.errors() == std::vector<int>{6});
    } else {
      EXPECT_EQ(host.errors(), k.errors);
      // Tag 35 is left out because a JPEG3 without its alpha keeps the decoded image; the block at
      // the end of the loop checks that case.
      if (k.errors.size() == 1 && k.errors[0] == 6 && c->tagCode != 35) {
        EXPECT_FALSE(c->u.bitmap.core.HasBits());
      }
    }
    EXPECT_EQ(player->Tick().Halted() != 0, k.halted);
    if (c->tagCode == 35 && !k.halted) {
      // The image came without its alpha: it is marked, freed with the interrupted images
      // and tried again on its next use.
      EXPECT_TRUE(c->u.bitmap.core.HasBits());
      EXPECT_EQ(c->interrupted, 1);
      movie->FreeInterruptedImages();
      EXPECT_FALSE(c->u.bitmap.core.HasBits());
      EXPECT_EQ(c->interrupted, 0);
      movie->BuildBits(c);
      // The retry meets the same missing alpha and reports it again, so the list now holds the
      // error of each attempt.
      EXPECT_EQ(host.errors(), (std::vector<int>{6, 6}));
    }
  }
}

TEST_F(BitmapTagsTest, RawBitmapWithTooFewPixelsIsSkipped) {
  ByteWriter body;
  body.U16(5);
  body.U8(1);
  body.U16(100);
  body.U16(100);
  body.U8(0);
  body.U8(0);
  // The header announces 100 x 100 pixels, which take 40000 bytes at four bytes each, but only 16
  // bytes follow. Using them in place would read far past the tag.
  body.Raw(Bytes(16, 0xFF));
  Load({swf::BytesTag(199, body.Take()).Long()});
  SBitmapCore* b = Build(5, false);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->HasBits());
}

// ---- Painted through a bitmap fill ----

TEST_F(BitmapTagsTest, BitmapFillPaintsTheDecodedBitmap) {
  // An 8 x 6 lossless bitmap, each pixel 4 x 4 device pixels (64 twips), from (10, 10).
  swf::LosslessBitmap source = Lossless(swf::kLosslessRgb32, 8, 6);
  // Full alpha also keeps the pixels valid as premultiplied colours, since no channel can be above
  // 255.
  for (size_t i = 0; i < source.pixels.size(); i += 4) source.pixels[i] = 0xFF;  // opaque
  Load({swf::DefineBitsLossless2(source)});
  // The scale is 16.16 fixed point: one bitmap pixel covers 64 twips. The rig maps 1600 x 1280
  // twips to 100 x 80 pixels, which is 16 twips a pixel, so 64 twips are 4 pixels and the origin
  // at 160 is pixel 10.
  const swf::Matrix bm = swf::Matrix::Scale(64 << 16, 64 << 16, 160, 160);
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Bitmap(5, bm, swf::kFillNonSmoothedClippedBitmap));
  shape.Fill0(1).Rectangle(160, 160, 8 * 64, 6 * 64);

  ShapeRig rig(100, 80, 1, 0xFF202020u);
  // The fill names its bitmap by character id, and this callback looks it up in the movie. The
  // test does not call Build, so the bitmap is decoded because the shape asks for it.
  rig.context.findBitmap = FindShapeBitmap;
  rig.context.bitmapContext = movie.get();
  const SShapeCharacter c = rig.Define(swf::DefineShape(1, swf::Rect{0, 0, 1600, 1280}, shape, 1));
  SShapeObject object;
  ASSERT_TRUE(rig.Build(c, &object));
  ASSERT_NE(object.fills, nullptr);
  EXPECT_EQ(object.fills->kind, kRColorBitmap);
  rig.Paint({&object});
  EXPECT_TRUE(rig.rig.WritePng("bitmap_tags_fill"));
  const SBitmapCore* b = &movie->FindCharacter(5)->u.bitmap.core;
  for (int ty = 0; ty < 6; ++ty) {
    for (int tx = 0; tx < 8; ++tx) {
      // Offsets 0 and 3 are the first and last device pixel of a 4 x 4 block along its diagonal,
      // so a fill that is off by one pixel takes a neighbour's colour and fails.
      for (int d : {0, 3}) {
        EXPECT_EQ(rig.rig.At(10 + 4 * tx + d, 10 + 4 * ty + d), PixelOf(*b, tx, ty)) << tx << "," << ty;
      }
    }
  }
  // This point lies outside the filled rectangle, which starts at (10, 10), so it must still have
  // the rig's background colour.
  EXPECT_EQ(rig.rig.At(5, 5), 0xFF202020u);
  rig.Free(&object);
}

}  // namespace
