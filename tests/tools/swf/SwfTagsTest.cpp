// Tag bodies from the writer against bodies laid out by hand from the file format, for the
// tags whose content the independent reader does not decode, plus header forms and sizes the
// engine depends on.
#include <gtest/gtest.h>

#include <string>

#include "HexBytes.h"
#include "swf/SwfWriter.h"

using namespace swf;

namespace {

const Bytes kStop = {0x07, 0x00};  // stop, end of actions

ButtonRecord UpRecord() {
  ButtonRecord r;
  r.states = kButtonUp;
  r.characterId = 1;
  r.depth = 1;
  return r;
}

Tag SmallMorph() {
  MorphShapeDefinition m;
  m.id = 5;
  m.fills = {MorphFillStyle::Solid({255, 0, 0, 255}, {0, 0, 255, 255})};
  m.startEdges.Fill0(1).LineBy(8, 0);
  m.endEdges.LineBy(16, 0);
  return DefineMorphShape(m);
}

Tag SmallFont(std::optional<bool> wideOffsets) {
  Glyph g;
  g.shape.Fill1(1).LineBy(0, 8);
  g.code = 'A';
  FontDefinition f;
  f.id = 41;
  f.name = "F";
  f.glyphs = {g};
  f.wideOffsets = wideOffsets;
  return DefineFont2(f);
}

Tag SmallText() {
  TextRecord r;
  r.fontId = 41;
  r.height = 240;
  r.color = Color{1, 2, 3};
  r.x = 10;
  r.glyphs = {{0, 100}, {3, -1}};
  TextDefinition t;
  t.id = 43;
  t.records = {r};
  return DefineText(t);
}

Tag SmallEditText() {
  EditTextDefinition e;
  e.id = 45;
  e.fontId = 41;
  e.fontHeight = 240;
  e.maxLength = 10;
  e.layout = EditTextLayout{1, 2, 3, 4, -5};
  e.html = true;
  e.variableName = "v";
  e.initialText = "t";
  return DefineEditText(e);
}

Placement KeyPressPlacement(uint32_t events) {
  Placement p;
  p.depth = 1;
  ClipActions actions;
  actions.records = {{events, 13, kStop}};
  p.clipActions = actions;
  return p;
}

struct BodyCase {
  const char* name;
  Tag tag;
  int version;
  const char* body;  // hex, laid out by hand
};

std::vector<BodyCase> BodyCases() {
  Placement named;
  named.depth = 3;
  named.characterId = 60;
  named.ratio = 7;
  named.name = "c";
  named.clipDepth = 9;
  Placement three;
  three.depth = 4;
  three.characterId = 60;
  three.className = "W";
  three.filterList = Bytes{0};
  three.blendMode = 2;
  three.bitmapCache = 1;
  Button2Definition button2;
  button2.id = 51;
  button2.records = {UpRecord()};
  button2.actions = {{kCondOverDownToOverUp, kStop}, {uint16_t(kCondIdleToOverUp | KeyCondition(13)), kStop}};
  SoundInfo info;
  info.syncStop = true;
  info.inPoint = 100;
  info.loopCount = 2;
  info.envelope = {{44100, 1, 2}};
  SoundDefinition sound;
  sound.id = 30;
  sound.format = {kSoundMp3, kRate44100, true, true};
  sound.sampleCount = 1152;
  sound.seekSamples = 576;
  sound.data = {0xAA};
  SoundDefinition pcm = sound;
  pcm.format = {kSoundUncompressedLittleEndian, kRate5512, false, false};
  pcm.sampleCount = 2;
  SoundStreamHeadDefinition mp3Head;
  mp3Head.playback = {0, kRate22050, true, false};
  mp3Head.stream = {kSoundMp3, kRate22050, true, false};
  mp3Head.samplesPerBlock = 576;
  mp3Head.latencySeek = -1;
  SoundStreamHeadDefinition adpcmHead = mp3Head;
  adpcmHead.stream.format = kSoundAdpcm;
  FileAttributesFlags attributes;
  attributes.hasMetadata = true;
  attributes.useNetwork = true;
  VideoStreamDefinition video;
  video.id = 7;
  video.frameCount = 5;
  video.width = 320;
  video.height = 240;
  FontInfoDefinition fontInfo;
  fontInfo.fontId = 40;
  fontInfo.name = "F";
  fontInfo.bold = true;
  fontInfo.wideCodes = true;
  fontInfo.codes = {'A'};
  FontInfoDefinition fontInfo2 = fontInfo;
  fontInfo2.infoVersion = 2;

  return {
      // id 1, depth 1, MATRIX 0|0|00110|010100|010100 (translate 20, 20),
      // CXFORM without alpha 0|1|1001 then 128 x 3 in 9 bits.
      {"PlaceObject", PlaceObject(1, 1, Matrix::Translate(20, 20), CXForm::Multiply(128, 128, 128)), 8,
       "01 00 01 00 0C A2 80 65 00 80 40 00"},
      // flags id|ratio|name|clip depth, depth 3, id 60, ratio 7, "c", clip depth 9
      {"PlaceObject2 fields in order", PlaceObject2(named), 8, "72 03 00 3C 00 07 00 63 00 09 00"},
      // u16 flags id|filters|blend|cache|class name, depth 4, "W", id 60, filters, blend, cache
      {"PlaceObject3 extras", PlaceObject3(three), 8, "02 0F 04 00 57 00 3C 00 00 02 01"},
      // clip actions, version 6: reserved, all events u32, key press record (size counts the
      // key code), end u32
      {"clip actions v6 key press", PlaceObject2(KeyPressPlacement(kEventKeyPress)), 6,
       "80 01 00 00 00 00 00 02 00 00 00 02 00 03 00 00 00 0D 07 00 00 00 00 00"},
      // version 5: u16 event fields
      {"clip actions v5", PlaceObject2(KeyPressPlacement(kEventLoad | kEventData)), 5,
       "80 01 00 00 00 01 01 01 01 02 00 00 00 07 00 00 00"},
      {"RemoveObject", RemoveObject(5, 3), 8, "05 00 03 00"},
      {"RemoveObject2", RemoveObject2(3), 8, "03 00"},
      {"FrameLabel named anchor", FrameLabel("a", true), 8, "61 00 01"},
      {"DoInitAction", DoInitAction(60, kStop), 8, "3C 00 07 00"},
      // id 60, frame count 2, ShowFrame, ShowFrame, End
      {"DefineSprite counts frames", DefineSprite(60, {ShowFrame(), ShowFrame()}), 8, "3C 00 02 00 40 00 40 00 00 00"},
      {"DefineSprite forced frames", DefineSprite(60, {ShowFrame()}, 5), 8, "3C 00 05 00 40 00 00 00"},
      {"ExportAssets", ExportAssets({{60, "clip"}}), 8, "01 00 3C 00 63 6C 69 70 00"},
      {"ImportAssets", ImportAssets("u", {{70, "x"}}), 7, "75 00 01 00 46 00 78 00"},
      {"ImportAssets2", ImportAssets2("u", {{70, "x"}}), 8, "75 00 01 00 01 00 46 00 78 00"},
      {"ScriptLimits", ScriptLimits(200, 10), 8, "C8 00 0A 00"},
      {"Metadata", Metadata("<m/>"), 8, "3C 6D 2F 3E 00"},
      {"FileAttributes", FileAttributes(attributes), 8, "11 00 00 00"},
      {"SetBackgroundColor", SetBackgroundColor({0x10, 0x20, 0x30}), 8, "10 20 30"},
      // id, flags stop|envelope|loops|in point, in 100, loops 2, 1 point (44100, 1, 2)
      {"StartSound", StartSound(30, info), 8, "1E 00 2D 64 00 00 00 02 00 01 44 AC 00 00 01 00 02 00"},
      // id, format byte MP3 | 44 kHz | 16-bit | stereo, 1152 samples, seek samples 576, data
      {"DefineSound MP3", DefineSound(sound), 8, "1E 00 2F 80 04 00 00 40 02 AA"},
      // format byte uncompressed little-endian | 5.5 kHz | 8-bit | mono: no seek samples
      {"DefineSound PCM", DefineSound(pcm), 8, "1E 00 30 02 00 00 00 AA"},
      // playback 22 kHz 16-bit mono, stream MP3 22 kHz 16-bit mono, 576 samples, latency -1
      {"SoundStreamHead MP3", SoundStreamHead(mp3Head), 8, "0A 2A 40 02 FF FF"},
      {"SoundStreamHead2 ADPCM", SoundStreamHead2(adpcmHead), 8, "0A 1A 40 02"},
      // id, record (up, id 1, depth 1, identity matrix), end of records, actions
      {"DefineButton", DefineButton(50, {UpRecord()}, kStop), 8, "32 00 01 01 00 01 00 00 00 07 00"},
      // id, menu 0, action offset 10 (itself + 7-byte record with empty CXFORM + end),
      // record, end, (size 6, over-down-to-over-up, actions), (last: size 0, idle-to-over-up
      // with key 13 in bits 9-15, actions)
      {"DefineButton2", DefineButton2(button2), 8,
       "33 00 00 0A 00 01 01 00 01 00 00 00 00 06 00 08 00 07 00 00 00 01 1A 07 00"},
      // id, start and end bounds (empty RECTs), offset 16 to the end edges, one solid morph
      // fill (start red, end blue, RGBA), no lines, start edges (1 fill bit: fill0 = 1, then a
      // straight edge of 8), end edges (no style bits, straight edge of 16)
      {"DefineMorphShape end-edge offset", SmallMorph(), 8,
       "05 00 00 00 10 00 00 00 01 00 FF 00 00 FF 00 00 FF FF 00 10 0B 98 80 00 00 D0 40 00"},
      // id, flags 0, language 1, name "F", 1 glyph, offset 4, code table offset 9, glyph
      // shape (fill1 = 1, vertical edge of 8), code 'A' in one byte
      {"DefineFont2 16-bit offsets", SmallFont(std::nullopt), 8,
       "29 00 00 01 01 46 01 00 04 00 09 00 10 13 9A 80 00 41"},
      {"DefineFont2 32-bit offsets", SmallFont(true), 8,
       "29 00 08 01 01 46 01 00 08 00 00 00 0D 00 00 00 10 13 9A 80 00 41"},
      // id, empty bounds, identity matrix, glyph bits 2, advance bits 8, record flags
      // type|font|colour|x, font 41, RGB, x 10, height 240, 2 glyphs (0, 100) (3, -1), end
      {"DefineText", SmallText(), 8, "2B 00 00 00 02 08 8D 29 00 01 02 03 0A 00 F0 00 02 19 3F F0 00"},
      // id, empty bounds, flags text|max length|font and layout|HTML, font 41 height 240,
      // max length 10, layout (align 1, margins 2 and 3, indent 4, leading -5), "v", "t"
      {"DefineEditText", SmallEditText(), 8, "2D 00 00 83 22 29 00 F0 00 0A 00 01 02 00 03 00 04 00 FB FF 76 00 74 00"},
      // font 40, name "F", flags bold|wide codes, (version 2: language 1), code 'A' as u16
      {"DefineFontInfo", DefineFontInfo(fontInfo), 8, "28 00 01 46 03 41 00"},
      {"DefineFontInfo2", DefineFontInfo(fontInfo2), 8, "28 00 01 46 03 01 41 00"},
      // id 7, 5 frames, 320 x 240, flags 0, codec 2
      {"DefineVideoStream", DefineVideoStream(video), 8, "07 00 05 00 40 01 F0 00 00 02"},
      {"VideoFrame", VideoFrame(7, 3, {0xAA, 0xBB}), 8, "07 00 03 00 AA BB"},
  };
}

TEST(SwfTagsTest, BodiesMatchTheFormat) {
  for (const BodyCase& c : BodyCases()) {
    EXPECT_EQ(ToHex(TagBody(c.tag, WriteContext{c.version})), ToHex(FromHex(c.body))) << c.name;
  }
}

TEST(SwfTagsTest, BitmapAndStreamBlockTagsUseTheLongHeader) {
  // The engine steps back over these headers by a fixed 6 bytes, so even tiny ones are long.
  const WriteContext v8{8};
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_EQ(ToHex(FirstBytes(EncodeTag(DefineBits(1, jpeg), v8), 6)), "BF 01 06 00 00 00");
  EXPECT_EQ(ToHex(FirstBytes(EncodeTag(DefineBitsJPEG2(1, jpeg), v8), 6)), "7F 05 06 00 00 00");
  EXPECT_EQ(ToHex(FirstBytes(EncodeTag(SoundStreamBlock({1}), v8), 7)), "FF 04 01 00 00 00 01");
  LosslessBitmap b;
  b.width = 1;
  b.height = 1;
  b.pixels = {0, 0, 0, 0};
  EXPECT_EQ(ToHex(FirstBytes(EncodeTag(DefineBitsLossless(b), v8), 2)), "3F 05");
  EXPECT_EQ(ToHex(FirstBytes(EncodeTag(DefineBitsLossless2(b), v8), 2)), "3F 09");
}

TEST(SwfTagsTest, JpegThreeKeepsItsLengthAndDeflatedAlpha) {
  const Bytes body = TagBody(DefineBitsJPEG3(12, {0xFF, 0xD8, 0xFF, 0xD9}, {0x80, 0x40}), {8});
  ASSERT_GT(body.size(), 10u);
  EXPECT_EQ(ToHex(FirstBytes(body, 10)), "0C 00 04 00 00 00 FF D8 FF D9");
  EXPECT_EQ(ToHex(ZlibInflate(Bytes(body.begin() + 10, body.end()))), "80 40");
}

TEST(SwfTagsTest, LosslessRowsArePaddedToFourBytesAfterTheColourTable) {
  LosslessBitmap b;
  b.id = 13;
  b.format = kLosslessColorMapped8;
  b.width = 3;
  b.height = 2;
  b.colorTable = {{0, 0, 0, 255}, {255, 255, 255, 128}};
  b.pixels = {0, 1, 0, 1, 0, 1};
  struct {
    bool alpha;
    Tag tag;
    const char* inflated;
  } cases[] = {
      {false, DefineBitsLossless(b), "00 00 00 FF FF FF 00 01 00 00 01 00 01 00"},
      {true, DefineBitsLossless2(b), "00 00 00 FF FF FF FF 80 00 01 00 00 01 00 01 00"},
  };
  for (const auto& c : cases) {
    const Bytes body = TagBody(c.tag, {8});
    // id 13, format 3, width 3, height 2, colour count - 1
    ASSERT_GT(body.size(), 8u);
    EXPECT_EQ(ToHex(FirstBytes(body, 8)), "0D 00 03 03 00 02 00 01");
    EXPECT_EQ(ToHex(ZlibInflate(Bytes(body.begin() + 8, body.end()))), c.inflated) << c.alpha;
  }
}

TEST(SwfTagsTest, MovieCountsFramesAppendsEndAndHonoursOverrides) {
  SwfMovie movie(7, {0, 0, 0, 0}, 0x0C00);
  movie.Add(ShowFrame()).Add(RawBytes({0x40, 0x00})).Add(ShowFrame());
  // Raw bytes are not counted as frames even when they spell one.
  const Bytes plain = movie.Write();
  EXPECT_EQ(ToHex(plain),
            "46 57 53 07 15 00 00 00"  // FWS, version 7, length 21
            " 00 00 0C 02 00"          // empty RECT, 12 fps, 2 frames
            " 40 00 40 00 40 00 00 00");
  movie.ForceFrameCount(9).ForceFileLength(1000).ForceVersionByte(11).WithoutEnd();
  EXPECT_EQ(ToHex(movie.Write()), "46 57 53 0B E8 03 00 00 00 00 0C 09 00 40 00 40 00 40 00");
  std::vector<TagInfo> written = movie.WrittenTags();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], (TagInfo{0, kTagShowFrame, 0}));
}

TEST(SwfTagsTest, ValuesBeyondTheirFieldsAreRefused) {
  Shape tooLong;
  tooLong.LineBy(1 << 17, 0);  // straight edges hold at most 17-bit deltas
  EXPECT_THROW(TagBody(DefineShape(1, {}, tooLong), {8}), std::out_of_range);
  EXPECT_THROW(CXFormBytes(CXForm::Add(1 << 15, 0, 0), false), std::out_of_range);
  EXPECT_THROW(EncodeTag(RawTag(1024, {}), {8}), std::out_of_range);
  EXPECT_THROW(TagBody(PlaceObject2(KeyPressPlacement(kEventKeyPress)), {5}), std::out_of_range);
}

}  // namespace
