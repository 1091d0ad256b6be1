// The character dictionary: writer-made movies with every kind of definition, an ffmpeg-made
// movie, duplicate ids, unknown and truncated definitions, locked entries, the font table
// with its style fallbacks, and assets exported by one movie and imported by another.
#include "TestPlayer.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "foundation/HashTable.h"
#include "media/CoreSoundMix.h"
#include "support/PlayerState.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Where a tag's body lies in a written movie.
struct TagSpan {
  // Code and offsets count from the start of the file; body is the first byte after the tag header
  // and end is one past the last, so end - body is the body length.
  uint16_t code;
  int32_t body;
  int32_t end;
};

// Reads the tag headers of a movie the way any outside reader would.
std::vector<TagSpan> TagSpans(const Bytes& file) {
  std::vector<TagSpan> spans;
  // The top five bits of byte 8 give the width of the four RECT fields, and the sum rounds up to
  // whole bytes. With 15-bit fields that is (5 + 60 + 7) / 8 = 9. Byte 8 is read as it stands, so
  // the movie must be uncompressed.
  size_t rectBytes = (5 + 4 * (file[8] >> 3) + 7) / 8;
  // Skips the 8-byte file header, the RECT, and 4 bytes of frame rate and frame count. With a
  // 9-byte RECT the first tag header is at offset 21.
  size_t at = 8 + rectBytes + 4;
  while (at + 2 <= file.size()) {
    // The low six bits hold a short length and the upper ten the tag code, so 0x0042 would be code
    // 1 with a 2-byte body.
    uint16_t header = uint16_t(file[at] | (file[at + 1] << 8));
    uint32_t length = header & 0x3F;
    at += 2;
    // 0x3F marks the long form: the real length follows as a 32-bit little-endian number, and the
    // body starts four bytes later. A body of exactly 63 bytes needs this form too.
    if (length == 0x3F) {
      length = uint32_t(file[at]) | (uint32_t(file[at + 1]) << 8) | (uint32_t(file[at + 2]) << 16) |
               (uint32_t(file[at + 3]) << 24);
      at += 4;
    }
    spans.push_back({uint16_t(header >> 6), int32_t(at), int32_t(at + length)});
    at += length;
  }
  return spans;
}

// Bytes of a RECT written with the fewest bits that hold its values.
int32_t RectBytes(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  // One width serves the four fields, so the widest value decides. For 400 a signed field needs 10
  // bits, as 256 <= 400 < 512, and the result is (5 + 40 + 7) / 8 = 6 bytes; -400 needs 10 bits as
  // well.
  int bits = 1;
  for (int32_t v : {xmin, xmax, ymin, ymax}) {
    // Grows n until v fits a signed n-bit field, -2^(n-1) up to 2^(n-1) - 1. The comparison is
    // done in 64 bits so that the shift cannot overflow for a large v.
    int n = 1;
    while (int64_t(v) < -(int64_t(1) << (n - 1)) || int64_t(v) >= (int64_t(1) << (n - 1))) ++n;
    if (n > bits) bits = n;
  }
  return (5 + 4 * bits + 7) / 8;
}

// A file that cannot be opened gives an empty vector rather than an error, so callers have to
// check for that before they index into the bytes.
Bytes ReadData(const std::string& name) {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Coordinates are twips, twenty to a pixel, so the square is 20 pixels wide. Fill indices start at
// 1, which makes Fill1(1) the red fill just added.
swf::Shape Square() {
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
  return square;
}

// The outline's width depends on the code, so 'a' (97) is 197 wide and 'b' is 198, and glyphs of
// one font differ in their data.
swf::Glyph SquareGlyph(uint16_t code) {
  swf::Glyph glyph;
  glyph.shape.Fill1(1).Rectangle(0, 0, 100 + code, 100);
  glyph.code = code;
  glyph.advance = 120;
  glyph.bounds = {0, 0, 100, 100};
  return glyph;
}

// Glyph codes run upwards from 'a', so the default font holds a, b and c. Id, name and the two
// style flags are what the font table tests vary.
swf::FontDefinition Font2(uint16_t id, const std::string& name, bool bold, bool italic, int glyphs = 3) {
  swf::FontDefinition font;
  font.id = id;
  font.name = name;
  font.bold = bold;
  font.italic = italic;
  for (int i = 0; i < glyphs; ++i) font.glyphs.push_back(SquareGlyph(uint16_t('a' + i)));
  font.layout = swf::FontLayout{900, 200, 0, {}};
  return font;
}

// The initial text adds a string after the fixed fields, so the truncation test can cut this tag
// inside a string as well as inside a number.
swf::Tag EditTextWithText(uint16_t id) {
  swf::EditTextDefinition edit{};
  edit.id = id;
  edit.bounds = {0, 0, 4000, 600};
  edit.initialText = std::string("hello");
  return swf::DefineEditText(edit);
}

// An asset loader over movies the test hands it, one per layer.
class TestAssetLoader : public AssetLoader {
 public:
  // One exact URL stands for a refusal by the sandbox; other strings pass, the empty one included.
  bool URLRequestPermitted(ScriptPlayer*, const char* url) override { return std::string(url) != "refused.swf"; }
  // The layer number is the index into both vectors. A URL that was requested but whose movie has
  // not arrived has a null entry, and counts as not found.
  int32_t FindAssetPlayer(const char* url) override {
    for (size_t i = 0; i < urls.size(); ++i) {
      if (urls[i] == url && movies[i]) return int32_t(i);
    }
    return -1;
  }
  // Nothing is loaded here: the call is logged and a layer is reserved with a null movie. A test
  // lets the movie arrive later by filling that slot, as in movies[0] = library.get().
  int32_t LoadAssets(ScriptPlayer*, const char* url) override {
    loads.push_back(url);
    urls.push_back(url);
    movies.push_back(nullptr);
    return int32_t(urls.size() - 1);
  }
  // Null covers both an unknown layer and one still waiting for its movie; the sign test comes
  // first because the cast would turn -1 into a huge index.
  ScriptPlayer* FindLayer(int32_t layer) override {
    return layer >= 0 && size_t(layer) < movies.size() ? movies[size_t(layer)] : nullptr;
  }
  // Answers with whatever the test has set: 1 lets the import go on at once, -1 means the decision
  // is still open and comes later through the trust callback.
  int TrustAssets(ScriptPlayer*, ScriptPlayer*) override { return trust; }

  // These two run in parallel, so an entry must be added to both or the layer numbers go wrong.
  // The movies belong to the tests; the loader holds bare pointers and frees none of them.
  std::vector<std::string> urls;
  std::vector<ScriptPlayer*> movies;
  // A log of load requests, kept apart from urls so that a test can tell a new request from a
  // movie it registered itself.
  std::vector<std::string> loads;
  int trust = 1;
};

// The usual path of a test is write bytes, Load them, then Define. Load runs no tags, which lets a
// test set loader or flags on the movie in between.
class CharacterDictionaryTest : public PlayerFixture {
 protected:
  struct MovieDeleter {
    // The movie was built in memory from the player's allocator, so it has to go back there; a
    // plain delete would hand it to the wrong heap.
    void operator()(ScriptPlayer* movie) const { AllocatorDelete(movie); }
  };
  using Movie = std::unique_ptr<ScriptPlayer, MovieDeleter>;

  // A movie at level 1 of the player whose bytes were handed over whole.
  Movie Load(const Bytes& file) {
    Movie movie(AllocatorNew<ScriptPlayer>(player->MainAllocator(), 1, player));
    EXPECT_NE(movie, nullptr);
    if (movie) {
      // Callers pass temporaries, as Importer does, so the bytes are gone once Load returns and
      // the movie must work on a copy.
      EXPECT_EQ(movie->PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
    }
    return movie;
  }

  // Runs every tag through the definition handlers as the timeline's tag loop does; the
  // codes the handlers did not take are returned.
  std::vector<int> Define(ScriptPlayer* movie) {
    // Holds codes in file order, repeats included, so a test can compare the whole list.
    std::vector<int> skipped;
    SParser& tags = movie->parser;
    // Rewinding first makes a second call run the same tags from the beginning, which the
    // unloading and unknown-tag tests depend on.
    tags.pos = movie->tagStart;
    for (;;) {
      int code = tags.GetTag(movie->tagLimit);
      if (code <= 0) break;
      if (!movie->DoDefinitionTag(tags, code)) skipped.push_back(code);
      // Bad data halts the player. Stopping here keeps the tags after a refused definition from
      // being run.
      if (player->Tick().Halted()) break;
      // A handler may stop reading anywhere in the body, so the position is set to the tag's end
      // rather than trusted. This also steps over the tags nested in a sprite.
      tags.pos = tags.tagEnd;
    }
    return skipped;
  }

  // For tests that need just the dictionary; the list of skipped codes is dropped. A null movie is
  // passed on for the caller to assert.
  Movie DefineMovie(const Bytes& file) {
    Movie movie = Load(file);
    if (movie) Define(movie.get());
    return movie;
  }

  // Offset of an entry's body in its movie's buffer.
  static int32_t Offset(const ScriptPlayer* movie, const SCharacter* character) {
    // The start of the movie's buffer matches the start of the file, so the result compares
    // directly with the offsets in a TagSpan.
    return int32_t(character->Body() - movie->Script());
  }
};

TEST_F(CharacterDictionaryTest, EveryDefinitionKindRecordsItsBodyAndHeader) {
  swf::MorphShapeDefinition morph;
  morph.id = 6;
  morph.morphVersion = 2;
  morph.startBounds = {0, 0, 100, 100};
  // Writer rectangles list xmin, ymin, xmax, ymax, while SRECT lists xmin, xmax, ymin, ymax. The
  // end bounds differ from the start bounds on each edge but none is swapped, so a mix-up of the
  // two shows.
  morph.endBounds = {-50, -60, 300, 400};
  morph.startEdgeBounds = morph.startBounds;
  morph.endEdgeBounds = morph.endBounds;
  morph.fills.push_back({});
  morph.startEdges.Fill0(1).Rectangle(0, 0, 100, 100);
  morph.endEdges.Rectangle(0, 0, 300, 400);

  swf::LosslessBitmap bitmap;
  bitmap.id = 7;
  bitmap.width = 2;
  bitmap.height = 1;
  // Two pixels in one row at 4 bytes each make the 8 bytes.
  bitmap.pixels = Bytes(8, 0x80);

  swf::Button2Definition button2;
  button2.id = 9;
  button2.trackAsMenu = true;
  button2.records.push_back({});

  swf::FontInfoDefinition info;
  info.fontId = 10;
  info.name = "Plain";
  // One code for each of the two glyphs in font 10. DefineFont itself carries neither codes nor a
  // name, so both reach the font through this tag.
  info.codes = {'a', 'b'};

  swf::TextDefinition text;
  text.id = 12;
  text.bounds = {-20, -40, 2000, 300};

  swf::EditTextDefinition edit;
  edit.id = 13;
  edit.bounds = {0, 0, 4000, 600};
  edit.variableName = "v";

  swf::SoundDefinition sound;
  sound.id = 14;
  sound.sampleCount = 4;
  sound.data = Bytes(8, 1);

  swf::VideoStreamDefinition video;
  video.id = 16;
  video.frameCount = 5;
  // The stream's size is in pixels, yet its character bounds are in twips: 32 * 20 = 640 and 24 *
  // 20 = 480 in the table below.
  video.width = 32;
  video.height = 24;
  video.codecId = 2;
  video.flags = 1;

  swf::ShapeDefinition shape4;
  shape4.id = 4;
  shape4.bounds = {10, 20, 410, 420};
  // One unit inside the bounds on each side, so taking the wrong rectangle of the two would fail
  // the bounds check.
  shape4.edgeBounds = {11, 21, 409, 419};
  shape4.shapeVersion = 4;
  shape4.shape = Square();

  Bytes file = swf::SwfMovie(8, {0, 0, 11000, 8000})
                   .Add(swf::DefineShape(1, {0, 0, 400, 400}, Square(), 1))
                   .Add(swf::DefineShape(2, {-400, -400, 400, 400}, Square(), 2))
                   .Add(swf::DefineShape(3, {0, 0, 400, 400}, Square(), 3))
                   .Add(swf::DefineShape(shape4))
                   .Add(swf::DefineMorphShape(morph))
                   .Add(swf::DefineBitsLossless(bitmap))
                   .Add(swf::DefineButton(8, {swf::ButtonRecord()}, Bytes{0}))
                   .Add(swf::DefineButton2(button2))
                   .Add(swf::DefineButtonCxform(8, swf::CXForm()))
                   .Add(swf::DefineButtonCxform(8, swf::CXForm()))
                   .Add(swf::DefineButtonSound(8, {}))
                   .Add(swf::DefineFont(10, {SquareGlyph('a'), SquareGlyph('b')}))
                   .Add(swf::DefineFontInfo(info))
                   .Add(swf::DefineFont2(Font2(11, "Sans", true, false)))
                   .Add(swf::DefineText(text))
                   .Add(swf::DefineEditText(edit))
                   .Add(swf::DefineSound(sound))
                   .Add(swf::DefineSprite(15, {swf::ShowFrame(), swf::ShowFrame()}))
                   .Add(swf::DefineVideoStream(video))
                   .Add(swf::VideoFrame(16, 7, Bytes(12, 0xAB)))
                   .Add(swf::ShowFrame())
                   .Write();
  // Expected positions come from this separate reading of the headers and not from the engine's
  // parser, so an error in that parser cannot hide itself.
  std::vector<TagSpan> spans = TagSpans(file);
  Movie movie = Load(file);
  ASSERT_TRUE(movie);
  // Must be read before Define, since defining the stream is what raises the count.
  uint32_t videosBefore = player->VideoObjectCount();
  // The sprite's two inner ShowFrame tags do not appear in the list, as the loop jumps over the
  // sprite's body.
  EXPECT_EQ(Define(movie.get()), std::vector<int>({1})) << "only ShowFrame is left to the timeline";
  EXPECT_FALSE(player->Tick().Halted());

  // id, kind, tag code, bounds, index of the defining tag, header bytes before the body.
  struct Row {
    uint16_t id;
    uint8_t kind;
    uint8_t tagCode;
    SRECT bounds;
    // An index into spans, counted in the order the tags were added. Button transforms, button
    // sound and font info take up indices too, which is why font 10 is at 11 and not at 8.
    size_t tag;
    int32_t header;
  };
  // Kinds whose tag has no rectangle keep this marker in the four edges, which tells them from a
  // real rectangle of zero size.
  const SRECT none = {kRectEmptyEdge, kRectEmptyEdge, kRectEmptyEdge, kRectEmptyEdge};
  // Headers are summed from the tag layouts. Font 11 has 2 for the id, 2 for flags and language, 1
  // for the name length, 4 for "Sans" and 2 for the glyph count, 11 in all. The morph has 2 + 2 *
  // 5 + 2 * 6 + 1 = 25, since 100 fits 8 bits and 400 needs 10.
  const Row rows[] = {
      {1, kCharacterShape, 2, {0, 400, 0, 400}, 0, 2 + RectBytes(0, 400, 0, 400)},
      {2, kCharacterShape, 22, {-400, 400, -400, 400}, 1, 2 + RectBytes(-400, 400, -400, 400)},
      {3, kCharacterShape, 32, {0, 400, 0, 400}, 2, 2 + RectBytes(0, 400, 0, 400)},
      {4,
       kCharacterShape,
       83,
       {10, 410, 20, 420},
       3,
       2 + RectBytes(10, 410, 20, 420) + RectBytes(11, 409, 21, 419) + 1},
      {6,
       kCharacterMorphShape,
       84,
       {0, 100, 0, 100},
       4,
       2 + 2 * RectBytes(0, 100, 0, 100) + 2 * RectBytes(-50, 300, -60, 400) + 1},
      {7, kCharacterBitmap, 20, none, 5, 2},
      {8, kCharacterButton, 7, none, 6, 2},
      {9, kCharacterButton, 34, none, 7, 3},
      {10, kCharacterFont, 10, none, 11, 2},
      {11, kCharacterFont, 48, none, 13, 2 + 2 + 1 + 4 + 2},
      {12, kCharacterText, 11, {-20, 2000, -40, 300}, 14, 2 + RectBytes(-20, 2000, -40, 300)},
      {13, kCharacterEditText, 37, {0, 4000, 0, 600}, 15, 2 + RectBytes(0, 4000, 0, 600)},
      {14, kCharacterSound, 14, none, 16, 7},
      {15, kCharacterSprite, 39, none, 17, 4},
      {16, kCharacterVideoStream, 60, {0, 640, 0, 480}, 18, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    SCharacter* character = movie->FindCharacter(row.id);
    // An assertion and not an expectation, because the lines after it read through the pointer.
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->id, row.id);
    EXPECT_EQ(character->kind, row.kind);
    EXPECT_EQ(character->tagCode, row.tagCode);
    EXPECT_EQ(character->player, movie.get());
    EXPECT_EQ(character->bounds.xmin, row.bounds.xmin);
    EXPECT_EQ(character->bounds.xmax, row.bounds.xmax);
    EXPECT_EQ(character->bounds.ymin, row.bounds.ymin);
    EXPECT_EQ(character->bounds.ymax, row.bounds.ymax);
    // Checks the table itself: a wrong tag index would make the offset comparisons below
    // meaningless.
    ASSERT_EQ(spans[row.tag].code, row.tagCode);
    // A video stream's data arrives in later VideoFrame tags, so it is checked through its record
    // further down. For the others the body begins after the header and runs exactly to the tag's
    // end.
    if (row.kind != kCharacterVideoStream) {
      EXPECT_EQ(Offset(movie.get(), character), spans[row.tag].body + row.header);
      EXPECT_EQ(Offset(movie.get(), character) + character->length, spans[row.tag].end);
    }
  }

  SCharacter* morphShape = movie->FindCharacter(6);
  // The bounds in the table were the start shape's; the end shape's are kept apart in the morph
  // part of the entry.
  EXPECT_EQ(morphShape->u.morph.endBounds.xmin, -50);
  EXPECT_EQ(morphShape->u.morph.endBounds.ymax, 400);

  SCharacter* button = movie->FindCharacter(8);
  // DefineButton has no menu byte, so the flag is 0 here, while the DefineButton2 entry takes it
  // from its tag.
  EXPECT_EQ(button->u.button.trackAsMenu, 0);
  EXPECT_EQ(movie->FindCharacter(9)->u.button.trackAsMenu, 1);
  // Two transform tags name button 8, at indices 8 and 9. The pointer leads into the first one,
  // past its 2-byte button id, and refers to the movie's own buffer.
  EXPECT_EQ(button->u.button.cxform - movie->Script(), spans[8].body + 2) << "the first colour transform wins";
  EXPECT_EQ(button->u.button.sound - movie->Script(), spans[10].body + 2);
  // The stored length leaves out the 2-byte button id, matching the pointer that skips it.
  EXPECT_EQ(button->u.button.soundLength, spans[10].end - spans[10].body - 2);

  SCharacter* font = movie->FindCharacter(10);
  EXPECT_EQ(font->u.font.info - movie->Script(), spans[12].body + 2);
  // Code 13 is the first version of the font info tag; the second version is 62.
  EXPECT_EQ(font->u.font.infoTagCode, 13);
  // The font can be found by name because the info tag entered it in the font table after the font
  // itself was defined.
  EXPECT_EQ(movie->FindFont("Plain", 0), font);
  SCharacter* font2 = movie->FindCharacter(11);
  EXPECT_EQ(font2->u.font.glyphCount, 3);
  EXPECT_EQ(font2->u.font.flags & kFontFlagBold, kFontFlagBold);
  EXPECT_EQ(font2->u.font.encoding, 1);
  // Counted from the name length byte, not from the tag's start: 1 + 4 + 2 = 7, which is the
  // 11-byte header less the id and the flags.
  EXPECT_EQ(font2->u.font.glyphTableOffset, 1 + 4 + 2);
  EXPECT_EQ(movie->FindFont("Sans", 1), font2);

  EXPECT_EQ(movie->holdsDeviceText, 1) << "an edit text without outlines uses device fonts";
  ASSERT_NE(movie->FindCharacter(14)->u.sound.sound, nullptr);
  EXPECT_EQ(movie->FindCharacter(14)->u.sound.sound->sampleCount, 4u);
  EXPECT_EQ(movie->FindCharacter(15)->u.sprite.frameCount, 2);

  SCharacter* stream = movie->FindCharacter(16);
  const SVideoRecord& record = stream->u.video.video;
  EXPECT_EQ(record.frameCount, 5);
  EXPECT_EQ(record.codecId, 2);
  EXPECT_EQ(record.videoFlags, 1);
  // Still -1 although a VideoFrame tag has been run: storing a frame's data does not move the
  // stream on to it.
  EXPECT_EQ(record.lastFrame, -1);
  // 7 % 5 = 2. The 4 bytes skipped are the stream id and the frame number, which leaves the 12
  // data bytes checked next.
  EXPECT_EQ(record.frames[2] - movie->Script(), spans[19].body + 4) << "frame 7 of five lands in slot 2";
  EXPECT_EQ(record.frameLengths[2], 12);
  EXPECT_EQ(record.frames[0], nullptr);
  EXPECT_EQ(player->VideoObjectCount(), videosBefore + 1);
  // The entries die with the movie, so stream, record and the other character pointers must not be
  // used after this line.
  movie.reset();
  EXPECT_EQ(player->VideoObjectCount(), videosBefore) << "freeing the stream uncounts it";
}

TEST_F(CharacterDictionaryTest, AnOutsideWritersMovieBuildsItsDictionary) {
  // Three JPEG frames that all use id 0, freed between frames by FreeCharacter tags: the
  // first image stays, as a rewinding timeline must find it again.
  Bytes mjpeg = ReadData("ffmpeg_mjpeg.swf");
  ASSERT_FALSE(mjpeg.empty());
  std::vector<TagSpan> spans = TagSpans(mjpeg);
  Movie movie = DefineMovie(mjpeg);
  ASSERT_TRUE(movie);
  EXPECT_FALSE(player->Tick().Halted());
  SCharacter* shape = movie->FindCharacter(1);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->kind, kCharacterShape);
  EXPECT_EQ(shape->bounds.xmax, 32) << "as that writer gives it";
  EXPECT_EQ(shape->bounds.ymax, 24);
  SCharacter* image = movie->FindCharacter(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, kCharacterBitmap);
  // 21 is DefineBitsJPEG2, a tag that carries its own JPEG tables.
  EXPECT_EQ(image->tagCode, 21);
  const TagSpan* first = nullptr;
  for (const TagSpan& span : spans) {
    // Keeps the earliest image tag, as the surviving entry must point at its bytes and not at
    // those of a later frame. The pointer stays valid because spans does not change afterwards.
    if (span.code == 21 && !first) first = &span;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Offset(movie.get(), image), first->body + 2);
  EXPECT_EQ(image->length, first->end - first->body - 2);
  EXPECT_EQ(image->next, nullptr) << "one entry for id 0";

  // A video stream with one frame per VideoFrame tag.
  Bytes flv = ReadData("ffmpeg_flv1_mp3.swf");
  Movie video = DefineMovie(flv);
  ASSERT_TRUE(video);
  EXPECT_FALSE(player->Tick().Halted());
  SCharacter* stream = video->FindCharacter(0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->kind, kCharacterVideoStream);
  // Twips again, from a size in pixels, unlike the shape bounds above, which are taken exactly as
  // the file gives them.
  EXPECT_EQ(stream->bounds.xmax, 32 * 20);
  EXPECT_EQ(stream->bounds.ymax, 24 * 20);
  EXPECT_EQ(stream->u.video.video.codecId, 2) << "Sorenson H.263";
  int filled = 0;
  // A slot is null until a VideoFrame tag fills it, so the non-null slots are the frames that were
  // stored.
  for (int i = 0; i < stream->u.video.video.frameCount; ++i) filled += stream->u.video.video.frames[i] ? 1 : 0;
  EXPECT_EQ(filled, 5);
}

TEST_F(CharacterDictionaryTest, TheFirstDefinitionOfAnIdStays) {
  // The repeats differ in size and in kind, so the bounds and kind checks below show which
  // definition was kept.
  Bytes file = swf::SwfMovie(8, {0, 0, 11000, 8000})
                   .Add(swf::DefineShape(65, {0, 0, 400, 400}, Square()))
                   .Add(swf::DefineShape(65, {0, 0, 800, 800}, Square()))
                   .Add(swf::DefineSprite(65, {swf::ShowFrame()}))
                   .Add(swf::DefineShape(1, {0, 0, 100, 100}, Square()))
                   .Write();
  Movie movie = DefineMovie(file);
  ASSERT_TRUE(movie);
  SCharacter* shape = movie->FindCharacter(65);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->kind, kCharacterShape);
  EXPECT_EQ(shape->bounds.xmax, 400);
  // Asking for an entry directly under a used id gives null, and that is what makes the later
  // definitions drop out.
  EXPECT_EQ(movie->CreateCharacter(65), nullptr);
  // 65 and 1 share bucket 1; the newest is first.
  EXPECT_EQ(movie->characters[1]->id, 1);
  EXPECT_EQ(movie->characters[1]->next, shape);
  EXPECT_EQ(shape->next, nullptr);
  // A repeated id is skipped and is not treated as bad data, so the shape after it was still
  // defined.
  EXPECT_FALSE(player->Tick().Halted());
}

TEST_F(CharacterDictionaryTest, UnknownTagsAreLeftToTheTimeline) {
  Bytes file = swf::SwfMovie(8, {0, 0, 11000, 8000})
                   .Add(swf::RawTag(99, Bytes{1, 0, 2, 0}))
                   .Add(swf::RawTag(300, Bytes(40, 0xFF)))
                   .Add(swf::SetBackgroundColor({1, 2, 3}))
                   .Add(swf::RawTag(3, Bytes{5, 0}))
                   .Add(swf::ShowFrame())
                   .Write();
  Movie movie = DefineMovie(file);
  ASSERT_TRUE(movie);
  // The second run is there to collect the codes. FreeCharacter (3) is missing from the list
  // because the definition handlers take it, even though id 5 was never defined.
  EXPECT_EQ(Define(movie.get()), std::vector<int>({99, 300, 9, 1}));
  for (SCharacter* head : movie->characters) EXPECT_EQ(head, nullptr);
  EXPECT_FALSE(player->Tick().Halted());
}

// Definitions whose fixed fields run past their tag: bad data, and no entry.
TEST_F(CharacterDictionaryTest, ADefinitionRunningPastItsTagIsRefused) {
  struct Case {
    const char* name;
    uint16_t code;
    Bytes body;
  };
  // Bodies start with id 7. 0x78 announces 15-bit RECT fields, 65 bits or 9 bytes, with 2 present.
  // 0x10 announces 2-bit fields, 13 bits, so that RECT is complete in 2 bytes and the field after
  // it is what is missing. The video header has 9 of its 10 bytes.
  const Case cases[] = {
      {"shape id cut", 2, {7}},
      {"shape RECT past the end", 2, {7, 0, 0x78, 0x00}},
      {"shape4 edge RECT missing", 83, {7, 0, 0x10, 0x00}},
      {"morph end bounds missing", 46, {7, 0, 0x10, 0x00}},
      {"button2 without its menu byte", 34, {7, 0}},
      {"font2 name past the end", 48, {7, 0, 0x80, 1, 10, 'a', 'b'}},
      {"font2 without glyph count", 48, {7, 0, 0x80, 1, 2, 'a', 'b'}},
      {"edit text without flags", 37, {7, 0, 0x10, 0x00}},
      {"sound without sample count", 14, {7, 0, 0x3E, 1, 0}},
      {"sprite without frame count", 39, {7, 0, 1}},
      {"video stream header cut", 60, {7, 0, 5, 0, 32, 0, 24, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The halted state belongs to the player and outlives each movie. Left set, it would let the
    // check below pass without this case having caused it.
    SetHalted(player, false);
    Bytes file = swf::SwfMovie(8, {0, 0, 11000, 8000}).Add(swf::RawTag(c.code, c.body)).Write();
    Movie movie = DefineMovie(file);
    ASSERT_TRUE(movie);
    EXPECT_TRUE(player->Tick().Halted());
    EXPECT_EQ(movie->FindCharacter(7), nullptr);
    // The table may not exist yet or may exist empty; both mean the name was not entered.
    EXPECT_TRUE(!movie->fontTable || movie->fontTable->count() == 0) << "a refused font leaves no name";
  }
}

// Every cut of every definition of a rich movie is either defined or refused cleanly.
TEST_F(CharacterDictionaryTest, EveryTruncationOfEveryDefinitionEndsCleanly) {
  swf::VideoStreamDefinition video;
  video.id = 6;
  video.frameCount = 3;
  std::vector<swf::Tag> tags = {
      swf::DefineShape(1, {0, 0, 400, 400}, Square(), 3),
      swf::DefineFont2(Font2(2, "Serif", false, true)),
      swf::DefineButton(3, {swf::ButtonRecord()}, Bytes{0}),
      swf::DefineSprite(4, {swf::ShowFrame()}),
      EditTextWithText(5),
      swf::DefineVideoStream(video),
      swf::ExportAssets({{1, "one"}, {2, "two"}}),
  };
  for (size_t t = 0; t < tags.size(); ++t) {
    // A movie holding just this tag, written to get at the tag's body bytes and code.
    Bytes whole = swf::SwfMovie(8, {0, 0, 11000, 8000}).Add(tags[t]).Write();
    TagSpan span = TagSpans(whole)[0];
    Bytes body(whole.begin() + span.body, whole.begin() + span.end);
    // Cuts run from an empty body to one byte short of the full one. Some still define an entry,
    // since bytes lost from the end may lie beyond the fixed fields.
    for (size_t cut = 0; cut < body.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "tag " << t << " cut " << cut);
      // Many cuts halt the player, and Define would then stop after the first tag of the next
      // movie.
      SetHalted(player, false);
      // The intact shape comes first, so the dictionary holds a good entry when the cut tag is
      // reached.
      Bytes file = swf::SwfMovie(8, {0, 0, 11000, 8000})
                       .Add(swf::DefineShape(9, {0, 0, 10, 10}, Square()))
                       .Add(swf::RawTag(span.code, Bytes(body.begin(), body.begin() + long(cut))))
                       .Write();
      Movie movie = DefineMovie(file);
      ASSERT_TRUE(movie);
      // Halting or not is left open here. What must hold is that the entries in the chains lie
      // within the file's bytes, so that later use of a body cannot read past them.
      for (SCharacter* head : movie->characters) {
        for (SCharacter* entry = head; entry; entry = entry->next) {
          ASSERT_GE(Offset(movie.get(), entry), 0);
          ASSERT_LE(Offset(movie.get(), entry) + entry->length, int32_t(file.size()));
        }
      }
    }
  }
}

TEST_F(CharacterDictionaryTest, FreeingByIdSparesLockedEntriesAndFreeAllEmptiesEverything) {
  Bytes file = swf::SwfMovie(8, {0, 0, 11000, 8000})
                   .Add(swf::DefineShape(1, {0, 0, 400, 400}, Square()))
                   .Add(swf::DefineShape(2, {0, 0, 400, 400}, Square()))
                   .Add(swf::DefineFont2(Font2(3, "Sans", false, false)))
                   .Add(swf::ExportAssets({{1, "one"}, {2, "two"}}))
                   .Write();
  Movie movie = DefineMovie(file);
  ASSERT_TRUE(movie);
  // Set by hand in place of a real user of the character. The lock holds off freeing by id, but
  // not FreeAll further down.
  movie->FindCharacter(1)->lockCount = 1;
  movie->FreeCharacter(uint16_t(1));
  movie->FreeCharacter(uint16_t(2));
  ASSERT_NE(movie->FindCharacter(1), nullptr);
  EXPECT_EQ(movie->FindCharacter(2), nullptr);
  EXPECT_EQ(movie->FindAsset("two"), nullptr) << "the export of a freed entry goes with it";
  EXPECT_EQ(movie->FindAsset("one"), movie->FindCharacter(1));

  // Ignores the lock on entry 1 and also empties the export names and the font table, which would
  // otherwise point at freed entries.
  movie->FreeAll();
  for (SCharacter* head : movie->characters) EXPECT_EQ(head, nullptr);
  EXPECT_EQ(movie->FindAsset("one"), nullptr);
  EXPECT_EQ(movie->FindFont("Sans", 0), nullptr);
  // The same tags define again after unloading.
  Define(movie.get());
  // Define starts again at the first tag, and works because unloading frees the entries but keeps
  // the movie's bytes.
  EXPECT_NE(movie->FindCharacter(2), nullptr);
}

TEST_F(CharacterDictionaryTest, CachedPixelsOfUnlockedBitmapsGoBack) {
  swf::LosslessBitmap bitmap;
  bitmap.width = 1;
  bitmap.height = 1;
  bitmap.pixels = Bytes(4, 0);
  swf::SwfMovie writer(8, {0, 0, 11000, 8000});
  for (uint16_t id = 1; id <= 3; ++id) {
    bitmap.id = id;
    writer.Add(swf::DefineBitsLossless(bitmap));
  }
  Movie movie = DefineMovie(writer.Write());
  ASSERT_TRUE(movie);
  SCharacter* bitmaps[3];
  for (uint16_t id = 1; id <= 3; ++id) {
    bitmaps[id - 1] = movie->FindCharacter(id);
    ASSERT_NE(bitmaps[id - 1], nullptr);
    // Stands in for decoded pixels. The block comes from the player's allocator because the code
    // under test gives it back there.
    bitmaps[id - 1]->u.bitmap.core.bits = static_cast<uint8_t*>(AllocatorAlloc(player->MainAllocator(), 16));
  }
  // This is the bitmap's own lock count, separate from the character's. The three entries are now
  // locked and interrupted, interrupted, and neither.
  bitmaps[0]->u.bitmap.lockCount = 1;
  bitmaps[0]->interrupted = 1;
  bitmaps[1]->interrupted = 1;
  // Frees pixels where the image is interrupted and unlocked, and clears the mark along with them.
  // The locked one keeps both its pixels and its mark.
  movie->FreeInterruptedImages();
  EXPECT_NE(bitmaps[0]->u.bitmap.core.bits, nullptr) << "locked";
  EXPECT_EQ(bitmaps[0]->interrupted, 1);
  EXPECT_EQ(bitmaps[1]->u.bitmap.core.bits, nullptr);
  EXPECT_EQ(bitmaps[1]->interrupted, 0);
  EXPECT_NE(bitmaps[2]->u.bitmap.core.bits, nullptr) << "not interrupted";
  // Goes further than the call before: being interrupted no longer matters, so the third bitmap
  // loses its pixels and just the lock still protects the first.
  movie->FreeCache();
  EXPECT_NE(bitmaps[0]->u.bitmap.core.bits, nullptr);
  EXPECT_EQ(bitmaps[2]->u.bitmap.core.bits, nullptr);
  // Unloading frees the locked one's pixels too (the leak check would see them).
}

TEST_F(CharacterDictionaryTest, FontsAreFoundByStyleWithFallbacksFromVersion9) {
  // The same three fonts under two movie versions, because the version decides whether a missing
  // style may be answered with another one.
  for (int version : {8, 9}) {
    SCOPED_TRACE(version);
    Bytes file = swf::SwfMovie(version, {0, 0, 11000, 8000})
                     .Add(swf::DefineFont2(Font2(1, "x", false, false)))
                     .Add(swf::DefineFont2(Font2(2, "x", false, false)))
                     .Add(swf::DefineFont2(Font2(3, "y", true, true)))
                     .Write();
    Movie movie = DefineMovie(file);
    ASSERT_TRUE(movie);
    SCharacter* plain = movie->FindCharacter(1);
    EXPECT_EQ(movie->FindFont("x", 0), plain) << "the first definition of a name wins";
    EXPECT_EQ(movie->FindFont("X", 0), plain) << "names match in any case";
    // The style is a set of bits: 1 is bold and 2 is italic, so 3 matches font 3 exactly and needs
    // no fallback in either version.
    EXPECT_EQ(movie->FindFont("y", 3), movie->FindCharacter(3));
    EXPECT_EQ(movie->FindFont("x", 0x40), nullptr) << "Shift-JIS is never a fallback";
    if (version == 9) {
      // No bold "x" exists, so version 9 gives the plain one, while version 8 below gives null for
      // the same question.
      EXPECT_EQ(movie->FindFont("x", 1), plain);
      EXPECT_EQ(movie->FindFont("y", 0), movie->FindCharacter(3)) << "plain falls back to bold italic last";
    } else {
      EXPECT_EQ(movie->FindFont("x", 1), nullptr);
      EXPECT_EQ(movie->FindFont("y", 0), nullptr);
    }
  }
}

TEST_F(CharacterDictionaryTest, FontInfoGivesStyleAndEncoding) {
  swf::FontInfoDefinition info;
  info.fontId = 1;
  // Version 2 of the tag has code 62 and carries a language byte, which becomes the font's
  // encoding.
  info.infoVersion = 2;
  info.name = "Mono";
  info.italic = true;
  info.language = 2;
  info.codes = {'a'};
  // Differs from the first in its name alone, so finding "Other" would prove that the second tag
  // had been applied.
  swf::FontInfoDefinition again = info;
  again.name = "Other";
  Bytes file = swf::SwfMovie(8, {0, 0, 11000, 8000})
                   .Add(swf::DefineFont(1, {SquareGlyph('a')}))
                   .Add(swf::DefineFontInfo(info))
                   .Add(swf::DefineFontInfo(again))
                   .Add(swf::DefineFontInfo(swf::FontInfoDefinition{}))
                   .Write();
  Movie movie = DefineMovie(file);
  ASSERT_TRUE(movie);
  SCharacter* font = movie->FindCharacter(1);
  EXPECT_EQ(font->u.font.infoTagCode, 62);
  EXPECT_EQ(font->u.font.encoding, 2);
  // Style 2 is italic, taken from the info tag, since DefineFont has no style of its own.
  EXPECT_EQ(movie->FindFont("Mono", 2), font);
  EXPECT_EQ(movie->FindFont("Other", 2), nullptr) << "a second info tag is ignored";
  EXPECT_FALSE(player->Tick().Halted());
}

TEST_F(CharacterDictionaryTest, TheGlyphCacheHoldsOneLessThanItsCapacityAndDropsTheOldest) {
  GlyphTable table(player->Globals(), player->MainAllocator(), GlyphTable::kFontCapacity);
  // The buffers come from the allocator the table was given, and the test does not free them: once
  // added they belong to the table.
  auto glyph = [this](uint8_t fill) {
    auto* data = static_cast<uint8_t*>(AllocatorAlloc(player->MainAllocator(), 4));
    std::fill(data, data + 4, fill);
    return data;
  };
  // Keys are 0, 3, 6 and so on up to 147, so a key differs from its position in the table.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(table.AddGlyphData(i * 3, glyph(uint8_t(i)), 4));
  EXPECT_EQ(table.count(), 50);
  int32_t length = 0;
  ASSERT_NE(table.FindGlyphData(0, &length), nullptr);
  EXPECT_EQ(length, 4);
  // The 51st glyph pushes out the oldest, key 0, while key 3, the next oldest, stays. The count
  // remains 50.
  ASSERT_TRUE(table.AddGlyphData(1000, glyph(99), 4));
  EXPECT_EQ(table.count(), 50);
  EXPECT_EQ(table.FindGlyphData(0, &length), nullptr) << "the first glyph made room";
  EXPECT_NE(table.FindGlyphData(3, &length), nullptr);
  EXPECT_EQ(table.FindGlyphData(1000, &length)[0], 99);
  // Going round the ring several times keeps the newest 50.
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(table.AddGlyphData(2000 + i, glyph(1), 4));
  EXPECT_EQ(table.count(), 50);
  EXPECT_EQ(table.FindGlyphData(2000 + 69, &length), nullptr);
  EXPECT_NE(table.FindGlyphData(2000 + 70, &length), nullptr);
}

// Assets: one movie exports, another imports.
class AssetTest : public CharacterDictionaryTest {
 protected:
  // Id 77 has no definition, and shape 5 is exported twice. Importers should find "box" and "clip"
  // and nothing for "missing".
  Bytes Library(int version = 8) {
    return swf::SwfMovie(version, {0, 0, 11000, 8000})
        .Add(swf::DefineShape(5, {0, 0, 400, 400}, Square()))
        .Add(swf::DefineSprite(6, {swf::ShowFrame()}))
        .Add(swf::ExportAssets({{5, "box"}, {6, "clip"}, {77, "missing"}, {5, ""}}))
        .Write();
  }

  // The movie defines shape 1 itself, so that an import can collide with a used id.
  Movie Importer(swf::Tag import, int version = 8) {
    Movie movie = Load(swf::SwfMovie(version, {0, 0, 11000, 8000})
                           .Add(swf::DefineShape(1, {0, 0, 10, 10}, Square()))
                           .Add(std::move(import))
                           .Write());
    // Has to happen between Load and Define, because running the import tag is what asks the
    // loader for the asset movie.
    if (movie) movie->assetLoader = &loader;
    return movie;
  }

  // A fresh loader for each test, but shared by the cases looped over inside one. It outlives the
  // movies, which are locals of the test body.
  TestAssetLoader loader;
};

TEST_F(AssetTest, AnImportWaitsForTheAssetMovieThenLinksItsExports) {
  Movie importer = Importer(swf::ImportAssets2("lib.swf", {{20, "box"}, {21, "clip"}, {1, "box"}, {22, "nope"}}));
  ASSERT_TRUE(importer);
  Define(importer.get());
  // One request serves the four names, as they share a URL.
  EXPECT_EQ(loader.loads, std::vector<std::string>({"lib.swf"}));
  EXPECT_TRUE(importer->ImportPending());
  EXPECT_FALSE(importer->CheckAssetsLoaded()) << "no asset movie yet";

  Movie library = Load(Library());
  ASSERT_TRUE(library);
  library->assetLoader = &loader;
  // Fills layer 0, which LoadAssets reserved during Define.
  loader.movies[0] = library.get();
  EXPECT_FALSE(importer->CheckAssetsLoaded()) << "its data is not complete";
  // Handing over the bytes whole does not set this flag, so the test sets it; until then the
  // importer keeps waiting.
  library->movieFlags |= ScriptPlayer::kDataComplete;
  // The test did not call Define on the library. This call runs the library's definitions, and
  // then links the importer to them.
  EXPECT_TRUE(importer->CheckAssetsLoaded());
  EXPECT_FALSE(importer->ImportPending());

  SCharacter* box = library->FindCharacter(5);
  ASSERT_NE(box, nullptr) << "the asset movie's definitions ran before linking";
  // Must be checked before the lookup on the next line: linking alone leaves the flag at 0, and it
  // is the first lookup through the importer that sets it.
  EXPECT_EQ(box->imported, 0);
  EXPECT_EQ(importer->FindCharacter(20), box);
  EXPECT_EQ(box->imported, 1);
  EXPECT_EQ(importer->FindCharacter(21), library->FindCharacter(6));
  EXPECT_EQ(importer->FindCharacter(1)->kind, kCharacterShape) << "an id already defined is not replaced";
  // A name the library does not export yields null, yet does not keep the import pending.
  EXPECT_EQ(importer->FindCharacter(22), nullptr);
  EXPECT_EQ(library->FindAsset("missing"), nullptr) << "an unknown id is not exported";
  // Read straight from the bucket, because FindCharacter(20) follows the placeholder and returns
  // the library's shape instead.
  SCharacter* placeholder = importer->characters[20 & kCharacterBucketMask];
  EXPECT_EQ(placeholder->kind, kCharacterImportPlaceholder);
  EXPECT_EQ(placeholder->tagCode, 71);
  EXPECT_EQ(importer->FindAsset("box"), placeholder) << "the imported name is exported again";
  EXPECT_EQ(std::string(box->exportName), "box");
  EXPECT_FALSE(player->Tick().Halted());
}

TEST_F(AssetTest, AnOpenCompleteAssetMovieResolvesAtOnce) {
  Movie library = Load(Library());
  ASSERT_TRUE(library);
  // Complete before the importer's tags run, so there is nothing to wait for.
  library->movieFlags |= ScriptPlayer::kDataComplete;
  loader.urls.push_back("lib.swf");
  loader.movies.push_back(library.get());
  struct Case {
    const char* name;
    swf::Tag tag;
    int version;
  };
  // Version 7 accepts both import tags. The older one is ignored in a version 8 movie, which the
  // next test covers.
  Case cases[] = {
      {"ImportAssets in version 7", swf::ImportAssets("lib.swf", {{30, "box"}, {31, "clip"}}), 7},
      {"ImportAssets2 in version 7", swf::ImportAssets2("lib.swf", {{30, "box"}, {31, "clip"}}), 7},
      {"ImportAssets2 in version 9", swf::ImportAssets2("lib.swf", {{30, "box"}, {31, "clip"}}), 9},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Movie importer = Importer(c.tag, c.version);
    ASSERT_TRUE(importer);
    Define(importer.get());
    // The loader already knows the URL, so no load is requested, and linking is finished within
    // Define without a call to CheckAssetsLoaded.
    EXPECT_TRUE(loader.loads.empty());
    EXPECT_FALSE(importer->ImportPending());
    EXPECT_EQ(importer->FindCharacter(30), library->FindCharacter(5));
    EXPECT_EQ(importer->FindCharacter(31), library->FindCharacter(6));
  }
}

TEST_F(AssetTest, ImportsThatAreIgnored) {
  struct Case {
    const char* name;
    swf::Tag tag;
    int version;
  };
  Case cases[] = {
      {"ImportAssets in a version 8 movie", swf::ImportAssets("lib.swf", {{30, "box"}}), 8},
      {"ImportAssets2 with a zero load byte", swf::ImportAssets2("lib.swf", {{30, "box"}}, 0), 8},
      {"a URL the sandbox refuses", swf::ImportAssets2("refused.swf", {{30, "box"}}), 8},
      {"an empty URL", swf::ImportAssets2("", {{30, "box"}}), 8},
  };
  // The loader knows no movies here, so an import that was not ignored would show up as a load
  // request.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    loader.loads.clear();
    Movie importer = Importer(c.tag, c.version);
    ASSERT_TRUE(importer);
    Define(importer.get());
    EXPECT_TRUE(loader.loads.empty());
    EXPECT_FALSE(importer->ImportPending());
    // With nothing pending the answer is yes, so an ignored import does not hold its movie back.
    EXPECT_TRUE(importer->CheckAssetsLoaded());
  }
}

TEST_F(AssetTest, AnImportWaitsForTrustAndARefusalLinksNothing) {
  Movie library = Load(Library());
  ASSERT_TRUE(library);
  library->movieFlags |= ScriptPlayer::kDataComplete;
  loader.urls.push_back("lib.swf");
  loader.movies.push_back(library.get());
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    // The library is open and complete, which leaves the undecided answer as the one reason to
    // wait.
    loader.trust = -1;
    Movie importer = Importer(swf::ImportAssets2("lib.swf", {{40, "box"}}));
    ASSERT_TRUE(importer);
    Define(importer.get());
    EXPECT_TRUE(importer->ImportPending());
    EXPECT_FALSE(importer->CheckAssetsLoaded()) << "waiting for the answer";
    // Delivers the late answer. Both answers end the wait; the import is linked on a yes and
    // dropped on a no, so a lookup of id 40 then gives null.
    ScriptPlayer::AssetsTrustCallbackProc(importer.get(), allowed);
    EXPECT_FALSE(importer->ImportPending());
    EXPECT_EQ(importer->FindCharacter(40) != nullptr, allowed);
  }
}

// Each waits for the other to resolve its imports: asking must not go round for ever.
TEST_F(AssetTest, MoviesImportingFromEachOtherDoNotAskEachOtherForEver) {
  Movie first = Importer(swf::ImportAssets2("second.swf", {{50, "box"}}));
  Movie second = Importer(swf::ImportAssets2("first.swf", {{51, "box"}}));
  ASSERT_TRUE(first && second);
  // Both must be registered before Define, so that each import finds an open but incomplete movie
  // and waits instead of requesting a load.
  loader.urls = {"first.swf", "second.swf"};
  loader.movies = {first.get(), second.get()};
  Define(first.get());
  Define(second.get());
  ASSERT_TRUE(first->ImportPending() && second->ImportPending());
  // With both complete, the remaining obstacle is that each still has an import of its own
  // pending.
  first->movieFlags |= ScriptPlayer::kDataComplete;
  second->movieFlags |= ScriptPlayer::kDataComplete;
  // The first asks the second, which would ask the first again. The call has to return with a no,
  // and such a circle counts as waiting and not as bad data.
  EXPECT_FALSE(first->CheckAssetsLoaded());
  EXPECT_FALSE(second->CheckAssetsLoaded());
  EXPECT_FALSE(player->Tick().Halted());
}

}  // namespace
