// Fonts read on demand from a font file the host serves: which files are taken, the fonts
// they give, glyph outlines read and cached by index, and glyph tables that lie.
#include "TestPlayer.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "public/SI_Fncs.h"
#include "support/HostFileServer.h"
#include "support/PlayerState.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a font whose values can be told apart by glyph: glyph i has code 'a' + i, advance 120 + i
// and an outline 100 + 50 * i wide. An outline, code or advance taken from the wrong index
// therefore gives a different value.
swf::FontDefinition Font(uint16_t id, const std::string& name, int fontVersion, bool bold, int glyphs) {
  swf::FontDefinition font;
  font.id = id;
  font.fontVersion = fontVersion;
  font.name = name;
  font.bold = bold;
  for (int i = 0; i < glyphs; ++i) {
    swf::Glyph glyph;
    glyph.shape.Fill1(1).Rectangle(0, 0, 100 + 50 * i, 100);
    glyph.code = uint16_t('a' + i);
    glyph.advance = int16_t(120 + i);
    font.glyphs.push_back(glyph);
  }
  // The layout carries the ascent and descent that the tests read back. A font without it is one
  // of the refused cases.
  font.layout = swf::FontLayout{900, 200, 10, {}};
  return font;
}

// Where a DefineFont2 body's offset table starts in a file whose first tag it is (the frame
// RECT of 11000 x 8000 twips puts the first tag at 21).
struct FontLayoutInFile {
  size_t table;
  bool wide;
};

// Walks the tag header and the fixed start of the body to the offset table. The caller passes the
// length of the font's name, since the name lies between the two.
FontLayoutInFile FirstFontTable(const Bytes& file, size_t nameLength) {
  // 21 is 8 bytes of signature, version and length, 9 of RECT (5 + 4 * 15 = 65 bits), 2 of frame
  // rate and 2 of frame count.
  size_t at = 21;
  uint16_t header = uint16_t(file[at] | (file[at + 1] << 8));
  // The low six bits of the tag header are the length. 0x3F means that a 4-byte length follows, so
  // the body starts after 6 bytes instead of 2.
  at += (header & 0x3F) == 0x3F ? 6 : 2;
  // Before the table come id (2), flags, language and name length (1 each), the name and the glyph
  // count (2). For "Vector" that is 5 + 6 + 2 = 13 bytes into the body. Flag 0x08 marks 4-byte
  // offsets.
  return {at + 5 + nameLength + 2, (file[at + 2] & 0x08) != 0};
}

class FontFileTest : public PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    file.name = "fonts.swf";
    // The server gets the address of the member, so a test changes what is served by assigning to
    // file.
    server.reset(new HostFileServer(block.globals, &file));
    movie.reset(new ScriptPlayer(1, player));
  }
  // The movie keeps the font file open and closes it when it is destroyed, so it has to go before
  // the server.
  void TearDown() override {
    movie.reset();
    server.reset();
  }

  std::unique_ptr<HostFileServer> server;

  // Two fonts share a name and differ in boldness, tag version and glyph count, so a lookup has to
  // go by style. The shape between them makes the reader step over a tag that is no font.
  static Bytes FontFile(int version = 7) {
    return swf::SwfMovie(version, {0, 0, 11000, 8000})
        .Add(swf::DefineFont2(Font(1, "Vector", 2, false, 4)))
        .Add(swf::DefineShape(9, {0, 0, 10, 10}, swf::Shape()))
        .Add(swf::DefineFont2(Font(2, "Vector", 3, true, 2)))
        .Write();
  }

  ServedFile file;
  std::unique_ptr<ScriptPlayer> movie;
};

TEST_F(FontFileTest, FontsOfAFontFileReadTheirGlyphsOnDemand) {
  file.data = FontFile();
  ASSERT_EQ(movie->SetVectorFontFile("fonts.swf"), 1);
  EXPECT_EQ(file.closes, 0) << "the movie keeps the file";
  SCharacter* plain = movie->FindFont("Vector", 0);
  SCharacter* bold = movie->FindFont("Vector", 1);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(plain->id, 1);
  EXPECT_EQ(plain->u.font.fileBacked, 1);
  EXPECT_EQ(plain->u.font.glyphCount, 4);
  // 75 is the DefineFont3 tag, so the bold lookup found the second font, written with font version
  // 3.
  EXPECT_EQ(bold->tagCode, 75);
  EXPECT_EQ(plain->u.font.fileFont->ascent, 900);
  EXPECT_EQ(plain->u.font.fileFont->descent, 200);
  // With four glyphs, index 4 is no glyph number. It fits two bytes per advance: glyph 2 starts at
  // byte 4, and 120 + 2 = 122 is its low byte.
  EXPECT_EQ(plain->u.font.fileFont->advanceTable[4], 122) << "the third advance";
  EXPECT_EQ(plain->u.font.fileFont->codeTable[3], 'd');

  FontLayoutInFile layout = FirstFontTable(file.data, 6);
  // Reads entry i of the offset table, low byte first. Offsets count from the start of the table,
  // so layout.table is added to get a file position.
  auto offset = [&](int i) {
    const uint8_t* p = file.data.data() + layout.table + size_t(i) * (layout.wide ? 4 : 2);
    return layout.wide ? size_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24))
                       : size_t(p[0] | (p[1] << 8));
  };
  // Glyph i runs from offset i to offset i + 1. For the last glyph, offset(4) is the code table's
  // offset, which follows the glyph offsets and marks their end.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* data = nullptr;
    int32_t length = 0;
    ASSERT_EQ(movie->GetGlyphData(plain, i, &data, &length), 1);
    Bytes expected(file.data.begin() + long(layout.table + offset(i)),
                   file.data.begin() + long(layout.table + offset(i + 1)));
    EXPECT_EQ(Bytes(data, data + length), expected);
  }
  // By now the loop has fetched all four glyphs, so asking again for glyph 2 must leave this count
  // alone.
  int reads = file.reads;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  EXPECT_EQ(movie->GetGlyphData(plain, 2, &data, &length), 1);
  EXPECT_EQ(file.reads, reads) << "a cached glyph is not read again";

  // Index 4 does have a table entry, the code table's offset, but is no glyph; -1 must not pass as
  // a small index.
  for (int32_t index : {4, 5, 65535, -1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(movie->GetGlyphData(plain, index, &data, &length), 0) << "past the glyph count there is no glyph";
  }
  EXPECT_EQ(file.reads, reads);
  // A bad index is the caller's mistake, not bad movie data, so the player goes on. Bad offsets in
  // the file do halt it.
  EXPECT_FALSE(player->Tick().Halted());
  movie.reset();
  EXPECT_EQ(file.closes, 1);
}

TEST_F(FontFileTest, FilesThatAreNotFontFilesAreRefusedAndClosed) {
  Bytes good = FontFile();
  Bytes longer = good;
  longer.push_back(0);
  Bytes compressed = FontFile();
  // The bytes after the signature stay as they were, so the first letter alone has to get the file
  // refused.
  compressed[0] = 'C';
  Bytes noLayout = swf::SwfMovie(7, {0, 0, 11000, 8000})
                       .Add(swf::DefineFont2([] {
                         swf::FontDefinition font = Font(1, "Vector", 2, false, 2);
                         font.layout.reset();
                         return font;
                       }()))
                       .Write();
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"version 8", FontFile(8)},
      {"length field not the file size", longer},
      {"compressed", compressed},
      {"too short", Bytes(good.begin(), good.begin() + 27)},
      {"a font without layout", noLayout},
      {"no fonts", swf::SwfMovie(7, {0, 0, 11000, 8000}).Add(swf::ShowFrame()).Write()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ServedFile sets the counters back, so opens and closes count this case alone.
    file = ServedFile{"fonts.swf"};
    file.data = c.data;
    EXPECT_EQ(movie->SetVectorFontFile("fonts.swf"), 0);
    EXPECT_EQ(file.opens, 1);
    EXPECT_EQ(file.closes, 1);
    // One movie serves all the cases, so a font left behind by an earlier refusal would show up
    // here too.
    EXPECT_EQ(movie->FindFont("Vector", 0), nullptr);
  }
  EXPECT_EQ(movie->SetVectorFontFile("other.swf"), 0) << "the host has no such file";
  EXPECT_FALSE(player->Tick().Halted());
}

TEST_F(FontFileTest, GlyphOffsetsOutsideTheGlyphDataAreBadData) {
  for (int broken : {0, 1}) {
    SCOPED_TRACE(broken);
    SetHalted(player, false);
    // The old movie goes before file is replaced, so that its close is not counted in the new
    // record and its fonts do not reach this round.
    movie.reset(new ScriptPlayer(1, player));
    file = ServedFile{"fonts.swf"};
    file.data = FontFile();
    FontLayoutInFile layout = FirstFontTable(file.data, 6);
    // The damage below writes two bytes, which is one entry only while the offsets are narrow.
    ASSERT_FALSE(layout.wide);
    // Entry 1 is both the end of glyph 0 and the start of glyph 1.
    uint8_t* second = file.data.data() + layout.table + 2;
    if (broken == 0) {
      // Glyph 0 ends where it starts.
      second[0] = file.data[layout.table];
      second[1] = file.data[layout.table + 1];
    } else {
      // Glyph 0 ends inside the code table.
      second[0] = 0xF0;
      // Low byte first this is 0x7FF0, an end 32752 bytes after the start of the table.
      second[1] = 0x7F;
    }
    // The file is still taken: the bad offset comes to light when the glyph is asked for, and that
    // halts the player.
    ASSERT_EQ(movie->SetVectorFontFile("fonts.swf"), 1);
    SCharacter* font = movie->FindFont("Vector", 0);
    ASSERT_NE(font, nullptr);
    const uint8_t* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(movie->GetGlyphData(font, 0, &data, &length), 0);
    EXPECT_TRUE(player->Tick().Halted());
  }
}

// Every byte of the font tags overwritten in turn: the file is taken or refused, and every
// glyph is read or refused, without reading outside what the file holds.
TEST_F(FontFileTest, DamagedFontTagsAreReadWithinTheirBounds) {
  const Bytes good = FontFile();
  int taken = 0;
  int glyphsRead = 0;
  // Starting at 21 leaves the file header whole, so the damage reaches the tag readers.
  for (size_t at = 21; at < good.size(); ++at) {
    // Flipping 0x08 in a font's flags byte switches between 2-byte and 4-byte offsets, so the
    // table is read at the wrong width.
    for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(good[at] ^ 0x08)}) {
      SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(value));
      SetHalted(player, false);
      movie.reset(new ScriptPlayer(1, player));
      file = ServedFile{"fonts.swf"};
      file.data = good;
      file.data[at] = value;
      if (movie->SetVectorFontFile("fonts.swf") != 1) continue;
      ++taken;
      for (int style : {0, 1}) {
        SCharacter* font = movie->FindFont("Vector", style);
        // Damage to a name or to the bold flag can leave a style without a font.
        if (!font) continue;
        // The range goes one past the glyph count on purpose, to ask for the entry that ends the
        // last glyph.
        for (int32_t index = 0; index <= font->u.font.glyphCount; ++index) {
          const uint8_t* data = nullptr;
          int32_t length = 0;
          if (movie->GetGlyphData(font, index, &data, &length) != 1) continue;
          ASSERT_GT(length, 0);
          ASSERT_LE(size_t(length), good.size());
          ++glyphsRead;
        }
      }
    }
  }
  // Without these lower limits the test would also pass if each damaged file were refused and no
  // glyph ever read.
  EXPECT_GT(taken, 100) << "most damage leaves a readable file";
  EXPECT_GT(glyphsRead, 100);
}

}  // namespace
