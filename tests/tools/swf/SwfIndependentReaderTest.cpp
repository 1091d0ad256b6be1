// Movies from the writer are read back tag by tag by an independent SWF parser (Debian's
// python3-yaswfp, through data/read_tags.py) and must match what the writer says it wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "swf/SwfWriter.h"

using namespace swf;

namespace {

// What one run of the reader script printed, as split up by Read(). An entry is pushed to tags and
// statuses together, so the same index in both means the same output line; raw keeps the whole
// text for failure messages.
struct ReaderOutput {
  std::string header;
  std::vector<TagInfo> tags;
  std::vector<std::string> statuses;
  std::string raw;
};

// Returns what the command wrote to stdout. The status is -1 if no pipe could be opened, otherwise
// the wait status from pclose, which is not a plain exit code; callers here only compare it with
// 0.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *status = -1;
    return out;
  }
  // The pipe is read to its end before pclose; closing it earlier would lose output and could kill
  // a child that is still writing.
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  *status = pclose(pipe);
  return out;
}

// The first interpreter that can import yaswfp (Debian's own python first), or "".
std::string FindPythonWithYaswfp() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    int status = 0;
    // Only the exit status matters, so the output is thrown away. A missing interpreter makes the
    // shell itself return non-zero, and the loop moves on to the next name.
    RunCommand(std::string(python) + " -c 'import yaswfp' >/dev/null 2>&1", &status);
    if (status == 0) return python;
  }
  return "";
}

// SetUp looks for the interpreter before each test, and skipping there keeps the test body from
// running, so Read() can rely on a non-empty python_.
class SwfIndependentReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    python_ = FindPythonWithYaswfp();
    if (python_.empty()) {
      GTEST_SKIP() << "python3 with yaswfp (Debian package python3-yaswfp) is not installed; "
                      "run scripts/install-deps.sh to check the writer against it";
    }
  }

  // Passes the movie to the script through a temporary file and parses its lines: "header ..." or
  // "tag depth code length status". Other lines, such as a Python traceback, stay in raw only.
  // Failures are recorded without stopping the test, so callers may get an empty or partial
  // result.
  ReaderOutput Read(const Bytes& file) {
    // mkstemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/vireo_swf_reader_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    ReaderOutput result;
    if (fd < 0) return result;
    close(fd);
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before the script opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    int status = 0;
    result.raw = RunCommand(python_ + " " + VIREO_TEST_DATA_DIR "/read_tags.py " + path + " 2>&1", &status);
    unlink(path);
    EXPECT_EQ(status, 0) << result.raw;
    std::istringstream lines(result.raw);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string kind;
      fields >> kind;
      if (kind == "header") {
        // Drops "header" and the space after it, 7 characters, leaving signature, version, length
        // and frame count.
        result.header = line.substr(7);
      } else if (kind == "tag") {
        TagInfo info;
        int code = 0;
        std::string statusWord;
        fields >> info.depth >> code >> info.length >> statusWord;
        info.code = uint16_t(code);
        result.tags.push_back(info);
        result.statuses.push_back(statusWord);
      }
    }
    return result;
  }

  // The reader does not list End tags.
  static std::vector<TagInfo> WithoutEnds(const std::vector<TagInfo>& tags) {
    std::vector<TagInfo> out;
    for (const TagInfo& t : tags) {
      // Depth is not looked at, so the End that closes a sprite is dropped as well as the one that
      // closes the movie.
      if (t.code != kTagEnd) out.push_back(t);
    }
    return out;
  }

  std::string python_;
};

// Writes each tag as "depth:code/length ", so a top-level ShowFrame becomes "0:1/0 ". Comparing
// two such strings makes a mismatch print both whole lists.
std::string Describe(const std::vector<TagInfo>& tags) {
  std::string out;
  for (const TagInfo& t : tags) {
    out += std::to_string(t.depth) + ":" + std::to_string(t.code) + "/" + std::to_string(t.length) + " ";
  }
  return out;
}

// The reader cannot decode 0-bit signed fields, so moves in these shapes are never to (0, 0).
Shape Square(uint32_t fill) {
  Shape s;
  // The fill index counts from 1 and is chosen before the caller adds the styles, so the caller
  // must add at least that many fills.
  s.Fill1(fill).Rectangle(10, 10, 180, 180);
  return s;
}

// Opaque red to half-transparent blue. Shape versions 1 and 2 store colours as RGB, so the alpha
// of 128 only reaches the file from DefineShape3 on.
Gradient TwoStops() {
  Gradient g;
  g.records = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 128}}};
  return g;
}

Glyph SquareGlyph(uint16_t code) {
  Glyph g;
  // Negative y lies above the baseline, so the outline starts at -800 and the bounds end at 0.
  g.shape.Fill1(1).Rectangle(10, -800, 600, 800);
  g.code = code;
  g.advance = 700;
  g.bounds = {0, -800, 600, 0};
  return g;
}

// Just the start and end markers around three filler bytes, not a decodable picture. That is
// enough here, because codes, lengths and reader statuses are compared, not pixels.
const Bytes kFakeJpeg = {0xFF, 0xD8, 0x01, 0x02, 0x03, 0xFF, 0xD9};
const Bytes kActions = {0x07, 0x00};  // stop, end of actions

// The header check expects a frame count of 2, which comes from the two top-level ShowFrame tags;
// the two inside the sprite belong to the sprite's own count. Adding a top-level ShowFrame here
// means changing that number too.
std::vector<Tag> ManyTags() {
  std::vector<Tag> tags;
  FileAttributesFlags attributes;
  attributes.hasMetadata = true;
  tags.push_back(FileAttributes(attributes));
  tags.push_back(Metadata("<rdf:RDF/>"));
  tags.push_back(SetBackgroundColor({0x10, 0x20, 0x30}));
  tags.push_back(ScriptLimits(200, 10));

  // Shapes of every version, with each kind of fill and line style.
  Shape solid = Square(1);
  solid.AddFill(FillStyle::Solid({1, 2, 3})).AddLine(LineStyle::Solid(40, {4, 5, 6}));
  // The line style is selected after the rectangle, so the rectangle is only filled and this
  // diagonal is the stroked edge.
  solid.Line(1).LineBy(-200, -200);
  tags.push_back(DefineShape(1, {0, 0, 200, 200}, solid, 1));
  Shape gradients = Square(2);
  // Scale terms are 16.16 fixed point: 0x8000 is 0.5, and 20 << 16 is 20.0, which draws one bitmap
  // pixel as 20 twips, or one screen pixel.
  gradients.AddFill(FillStyle::Linear(Matrix::Scale(0x8000, 0x8000, 100, 100), TwoStops()))
      .AddFill(FillStyle::Radial(Matrix::Rotate(45), TwoStops()))
      .AddFill(FillStyle::Bitmap(20, Matrix::Scale(20 << 16, 20 << 16)));
  // After NewStyles the indexes count from 1 within these lists, so Fill0(1) and Line(1) below
  // mean this one fill and line, not the first of the earlier ones.
  Styles next;
  next.fills = {FillStyle::Solid({9, 9, 9, 9})};
  next.lines = {LineStyle::Solid(20, {1, 1, 1, 1})};
  tags.push_back(DefineShape(2, {0, 0, 200, 200}, gradients, 2));
  // The reader keeps the old index widths after new styles in DefineShape2, so new styles are
  // checked from DefineShape3 on.
  gradients.NewStyles(next).Fill0(1).Line(1).CurveBy(50, 0, 50, 50);
  tags.push_back(DefineShape(3, {0, 0, 200, 200}, gradients, 3));
  ShapeDefinition four;
  four.id = 4;
  four.shapeVersion = 4;
  four.bounds = {-10, -10, 210, 210};
  four.edgeBounds = {0, 0, 200, 200};
  four.usesScalingStrokes = true;
  four.shape = Square(1);
  // The focal point is 8.8 fixed point, so -0x80 is -0.5, halfway from the centre to the edge.
  four.shape.AddFill(FillStyle::Focal(Matrix::Identity(), TwoStops(), -0x80));
  LineStyle miter = LineStyle::Solid(60, {1, 2, 3, 4});
  // A miter join adds a miter limit field to the line style, which other joins leave out.
  miter.joinStyle = kJoinMiter;
  miter.endCap = kCapSquare;
  miter.noClose = true;
  // A line style with a fill stores that fill in place of a colour, hence the empty colour.
  LineStyle filled = LineStyle::Solid(30, {});
  filled.fill = FillStyle::Linear(Matrix::Identity(), TwoStops());
  four.shape.AddLine(miter).AddLine(filled).Line(2).LineBy(10, 10);
  tags.push_back(DefineShape(four));

  MorphShapeDefinition morph;
  morph.id = 5;
  morph.startBounds = {0, 0, 100, 100};
  morph.endBounds = {0, 0, 200, 200};
  morph.fills = {MorphFillStyle::Solid({255, 0, 0, 255}, {0, 0, 255, 255}),
                 MorphFillStyle::Linear(Matrix::Identity(), Matrix::Scale(0x20000, 0x20000),
                                        {{0, {0, 0, 0, 255}, 0, {255, 255, 255, 255}}})};
  MorphLineStyle morphLine;
  morphLine.startWidth = 20;
  morphLine.endWidth = 80;
  morph.lines = {morphLine};
  morph.startEdges.Fill0(1).Line(1).Rectangle(10, 10, 100, 100);
  // Start and end edges are paired in order, so four lines here answer the four sides of the start
  // rectangle. No styles are chosen, because the start edges carry them for both.
  morph.endEdges.MoveTo(10, 10).LineBy(200, 0).LineBy(0, 200).LineBy(-200, 0).LineBy(0, -200);
  tags.push_back(DefineMorphShape(morph));
  MorphShapeDefinition morph2 = morph;
  morph2.id = 6;
  morph2.morphVersion = 2;
  // Version 2 also stores bounds without strokes, and its line styles can hold the join and fill
  // set below.
  morph2.startEdgeBounds = morph.startBounds;
  morph2.endEdgeBounds = morph.endBounds;
  morph2.lines[0].joinStyle = kJoinMiter;
  morph2.lines[0].fill = MorphFillStyle::Solid({1, 2, 3, 4}, {5, 6, 7, 8});
  tags.push_back(DefineMorphShape(morph2));

  // Bitmaps.
  tags.push_back(JPEGTables(kFakeJpeg));
  tags.push_back(DefineBits(10, kFakeJpeg));
  tags.push_back(DefineBitsJPEG2(11, kFakeJpeg));
  tags.push_back(DefineBitsJPEG3(12, kFakeJpeg, Bytes(4, 0x80)));
  LosslessBitmap mapped;
  mapped.id = 13;
  mapped.format = kLosslessColorMapped8;
  mapped.width = 3;
  mapped.height = 2;
  mapped.colorTable = {{0, 0, 0, 255}, {255, 255, 255, 128}};
  // Palette indexes, row by row without padding: 3 x 2 = 6 bytes. The writer pads each row to 4
  // bytes itself.
  mapped.pixels = {0, 1, 0, 1, 0, 1};
  tags.push_back(DefineBitsLossless(mapped));
  LosslessBitmap rgb;
  rgb.id = 14;
  rgb.format = kLosslessRgb32;
  rgb.width = 2;
  rgb.height = 1;
  // Four bytes per pixel with alpha first: one opaque pixel, then one with alpha 128.
  rgb.pixels = {255, 1, 2, 3, 128, 4, 5, 6};
  tags.push_back(DefineBitsLossless2(rgb));

  // Sounds.
  SoundDefinition sound;
  sound.id = 30;
  sound.format.format = kSoundMp3;
  sound.sampleCount = 1152;
  sound.data = {0xFF, 0xFB, 0x90, 0x00};
  tags.push_back(DefineSound(sound));
  SoundInfo info;
  info.syncNoMultiple = true;
  info.inPoint = 100;
  info.outPoint = 2000;
  info.loopCount = 3;
  // Positions count 44.1 kHz samples whatever the sound's own rate, so this moves from the right
  // channel to the left over one second.
  info.envelope = {{0, 0, 32768}, {44100, 32768, 0}};
  tags.push_back(StartSound(30, info));
  SoundStreamHeadDefinition head;
  head.stream.format = kSoundMp3;
  head.samplesPerBlock = 1152;
  head.latencySeek = 576;
  tags.push_back(SoundStreamHead(head));
  // latencySeek is still set but is written only for MP3, so this body has 4 bytes where the
  // previous one has 6.
  head.stream.format = kSoundAdpcm;
  tags.push_back(SoundStreamHead2(head));
  tags.push_back(SoundStreamBlock({0x80, 0x04, 0x40, 0x02, 0xFF, 0xFB}));

  VideoStreamDefinition video;
  video.id = 31;
  video.frameCount = 2;
  video.width = 16;
  video.height = 16;
  tags.push_back(DefineVideoStream(video));
  tags.push_back(VideoFrame(31, 0, {1, 2, 3, 4}));

  // Fonts and text.
  tags.push_back(DefineFont(40, {SquareGlyph('A'), SquareGlyph('B')}));
  FontInfoDefinition fontInfo;
  fontInfo.fontId = 40;
  fontInfo.name = "Square";
  // One code per glyph, in glyph order, since DefineFont itself stores no character codes.
  fontInfo.codes = {'A', 'B'};
  tags.push_back(DefineFontInfo(fontInfo));
  FontDefinition font2;
  font2.id = 41;
  font2.name = "Square";
  font2.bold = true;
  font2.glyphs = {SquareGlyph('A'), SquareGlyph('B')};
  font2.wideCodes = true;  // the reader always reads 16-bit codes
  font2.layout = FontLayout{800, 200, 20, {{'A', 'B', -30}}};
  tags.push_back(DefineFont2(font2));
  FontDefinition font3 = font2;
  font3.id = 42;
  font3.fontVersion = 3;
  // Forces 32-bit glyph offsets, although a font this small gets 16-bit ones when the choice is
  // left open.
  font3.wideOffsets = true;
  tags.push_back(DefineFont2(font3));
  TextDefinition text;
  text.id = 43;
  text.bounds = {0, 0, 2000, 400};
  text.matrix = Matrix::Translate(0, 300);
  TextRecord first;
  first.fontId = 41;
  first.height = 240;
  first.color = Color{0, 0, 0, 255};
  first.x = 10;
  first.y = 200;
  first.glyphs = {{0, 140}, {1, 140}};
  // Sets only x, so font, height, colour and y carry over from the first record. Its negative
  // advance checks that advances are written as signed.
  TextRecord second;
  second.x = 400;
  second.glyphs = {{1, -20}};
  text.records = {first, second};
  tags.push_back(DefineText(text));
  text.id = 44;
  text.textVersion = 2;
  tags.push_back(DefineText(text));
  EditTextDefinition edit;
  edit.id = 45;
  edit.bounds = {0, 0, 2000, 400};
  edit.wordWrap = edit.multiline = edit.border = edit.html = edit.useOutlines = true;
  edit.fontId = 41;
  edit.textColor = Color{0, 0, 255, 255};
  edit.maxLength = 40;
  edit.layout = EditTextLayout{2, 40, 40, 0, 20};
  edit.variableName = "field";
  edit.initialText = "<b>hi</b>";
  tags.push_back(DefineEditText(edit));
  // The opposite case to the field above: font, colour, length limit, layout and initial text are
  // all left unset, so their flags must be clear.
  EditTextDefinition plainEdit;
  plainEdit.id = 46;
  plainEdit.bounds = {0, 0, 100, 100};
  tags.push_back(DefineEditText(plainEdit));

  // Buttons.
  ButtonRecord up;
  up.states = kButtonUp | kButtonHitTest;
  up.characterId = 1;
  up.matrix = Matrix::Translate(100, 100);
  // DefineButton records have no colour transform, so this one reaches the file only through
  // DefineButton2, which reuses the same records.
  up.cxform = CXForm::Multiply(256, 256, 256, 128);
  ButtonRecord over = up;
  over.states = kButtonOver | kButtonDown;
  over.characterId = 2;
  tags.push_back(DefineButton(50, {up, over}, kActions));
  Button2Definition button2;
  button2.id = 51;
  button2.trackAsMenu = true;
  button2.records = {up, over};
  // The key code sits in bits 9 to 15: 13 << 9 is 0x1A00, and with idle-to-over-up in bit 0 the
  // condition is 0x1A01. The cast is needed because | yields an int, which braces would refuse to
  // narrow.
  button2.actions = {{kCondOverDownToOverUp, kActions}, {uint16_t(kCondIdleToOverUp | KeyCondition(13)), kActions}};
  tags.push_back(DefineButton2(button2));
  tags.push_back(DefineButtonCxform(50, CXForm::Add(10, 20, 30)));
  std::array<ButtonSound, 4> sounds{};
  // Slot 2 is the press transition. The other slots keep id 0 and are written as a bare id with no
  // sound info after it.
  sounds[2].soundId = 30;
  sounds[2].info.syncStop = true;
  tags.push_back(DefineButtonSound(50, sounds));

  // Timeline control and sprites.
  Placement inSprite;
  inSprite.depth = 1;
  inSprite.characterId = 1;
  inSprite.matrix = Matrix::Identity();
  tags.push_back(
      DefineSprite(60, {PlaceObject2(inSprite), ShowFrame(), FrameLabel("two"), DoAction(kActions), ShowFrame()}));
  tags.push_back(DoInitAction(60, kActions));
  tags.push_back(ExportAssets({{60, "clip"}, {1, "square"}}));
  tags.push_back(ImportAssets("lib.swf", {{70, "other"}}));
  tags.push_back(ImportAssets2("lib2.swf", {{71, "more"}, {72, "again"}}));
  tags.push_back(PlaceObject(1, 1, Matrix::Translate(20, 20), CXForm::Multiply(128, 128, 128)));
  // No flag announces the colour transform in PlaceObject; a reader can tell it is absent only
  // because the tag ends after the matrix.
  tags.push_back(PlaceObject(2, 2, Matrix::Identity()));
  Placement full;
  full.depth = 3;
  full.characterId = 60;
  full.matrix = Matrix::Make(0x8000, 0x100, -0x100, 0x8000, -400, 400);
  full.cxform = CXForm::Add(-10, 10, 0, -20);
  full.ratio = 7;
  full.name = "clip";
  full.clipDepth = 9;
  ClipActions actions;
  // The middle value is the key code, used only by the key press record. Key press needs the
  // 32-bit event fields of version 6 and later; for a version 5 movie the writer throws
  // std::out_of_range.
  actions.records = {{kEventLoad | kEventEnterFrame, 0, kActions},
                     {kEventKeyPress, 13, kActions},
                     {kEventConstruct | kEventPress, 0, kActions}};
  full.clipActions = actions;
  tags.push_back(PlaceObject2(full));
  Placement moved;
  moved.depth = 3;
  // With move set and no character id, this changes the object already at depth 3 instead of
  // placing a new one.
  moved.move = true;
  moved.matrix = Matrix::Translate(1, 1);
  tags.push_back(PlaceObject2(moved));
  Placement three = full;
  three.depth = 4;
  three.filterList = Bytes{0};  // an empty filter list
  three.blendMode = 2;
  three.bitmapCache = 1;
  three.className = "Widget";
  three.hasImage = true;
  tags.push_back(PlaceObject3(three));
  tags.push_back(FrameLabel("label"));  // the reader does not know the named-anchor byte
  tags.push_back(DoAction(kActions));
  tags.push_back(ShowFrame());
  tags.push_back(RemoveObject(1, 1));
  tags.push_back(RemoveObject2(3));
  // Tag codes have 10 bits, so 1000 fits below the limit of 1023.
  tags.push_back(RawTag(1000, {1, 2, 3}));  // a code no reader knows
  // 70 stop actions and the end byte make 71 bytes, past the 62 that a short header can hold.
  Bytes manyStops(70, 0x07);
  manyStops.push_back(0);
  tags.push_back(DoAction(manyStops));  // long enough for the long header
  tags.push_back(ShowFrame());
  return tags;
}

TEST_F(SwfIndependentReaderTest, EveryTagKindReadsBackWithItsCodeAndLength) {
  for (Compression compression : {Compression::None, Compression::Zlib}) {
    SwfMovie movie(8, {0, 0, 5500, 4000});
    movie.Add(ManyTags());
    const Bytes file = movie.Write(compression);
    const ReaderOutput read = Read(file);
    const std::string signature = compression == Compression::Zlib ? "CWS" : "FWS";
    // The length is 8 header bytes plus the uncompressed body, so it is the same number for both
    // signatures.
    EXPECT_EQ(read.header, signature + " 8 " + std::to_string(8 + movie.Body().size()) + " 2");
    const std::vector<TagInfo> expected = WithoutEnds(movie.WrittenTags());
    EXPECT_EQ(Describe(read.tags), Describe(expected)) << read.raw;
    // Any status but "failed" passes, which leaves room for tags the reader lists without
    // decoding. The check does not stop the loop, so one run names all the failing tags.
    for (size_t i = 0; i < read.statuses.size(); ++i) {
      EXPECT_NE(read.statuses[i], "failed")
          << "tag " << read.tags[i].code << " (#" << i << ") was not read as written\n"
          << read.raw;
    }
  }
}

TEST_F(SwfIndependentReaderTest, ClipActionEventFieldsFollowTheMovieVersion) {
  // Version 5 movies use 16-bit event fields, later ones 32-bit; the reader decides the width
  // from the header, so a wrong width shows as a failed PlaceObject2.
  for (int version : {5, 6}) {
    Placement p;
    p.depth = 1;
    p.characterId = 1;
    ClipActions actions;
    // Two records, so that a wrong event width also shifts where the second one starts. These
    // events all fit in 16 bits, as version 5 requires.
    actions.records = {{kEventLoad, 0, kActions}, {kEventMouseDown | kEventKeyUp, 0, kActions}};
    p.clipActions = actions;
    SwfMovie movie(version, {0, 0, 100, 100});
    movie.Add(PlaceObject2(p)).Add(ShowFrame());
    const ReaderOutput read = Read(movie.Write());
    // Fatal, because the checks below index the first tag and its status.
    ASSERT_EQ(read.tags.size(), 2u) << read.raw;
    EXPECT_EQ(read.tags[0].code, kTagPlaceObject2);
    EXPECT_EQ(read.statuses[0], "parsed") << "version " << version << "\n" << read.raw;
    // Version 5 gives 7 + 2 + 2 x 8 + 2 = 27 bytes, version 6 gives 7 + 4 + 2 x 10 + 4 = 35.
    const uint32_t eventBytes = version <= 5 ? 2 : 4;
    // flags, depth, id, reserved, all events, 2 x (events, size, 2 action bytes), end
    EXPECT_EQ(read.tags[0].length, 1 + 2 + 2 + 2 + eventBytes + 2 * (eventBytes + 4 + 2) + eventBytes);
  }
}

}  // namespace
