// A field that makes whole rasteriser passes names each pass by what it hands the text device;
// a draw that would hand it the same, moved by whole pixels, builds no edges and has the
// rasteriser write the kept pass moved. Every picture is compared byte for byte with the same
// frames drawn into a page whose rasteriser keeps nothing, and each change that could alter
// the pixels must make the field build its edges again.
#include "GlyphPaintRig.h"

#include "core/swf/ShapeParser.h"
#include "core/text/PlatformECharFormat.h"
#include "core/text/RichEdit.h"
#include "fontmovie/DeviceFontMovie.h"
#include "foundation/ChunkAllocator.h"
#include "render/Blitters.h"
#include "render/CRaster.h"
#include "render/ColorTransform.h"
#include "render/PlatformBitBuffer.h"
#include "render/RColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace field_pass_name {

constexpr int kWidth = 160;
constexpr int kHeight = 64;
constexpr int kFactor = 4;
constexpr int kTwipsPerPixel = 20;
constexpr int32_t kScale = 0x10000 * kFactor / kTwipsPerPixel;
constexpr uint32_t kPaper = 0xFFFFFFFFu;
constexpr uint32_t kVectorFonts = 0x800000;

const fontmovie::DeviceFontMovie& FontMovie() {
  static const fontmovie::DeviceFontMovie movie = [] {
    fontmovie::DeviceFontMovie built;
    std::string message;
    EXPECT_TRUE(fontmovie::BuildDeviceFontMovie(built, message)) << message;
    return built;
  }();
  return movie;
}

// What one frame shows. Moves are in supersampled units (kFactor to the pixel).
struct Frame {
  std::string text = "named passes move whole pixels";
  int32_t moveX = 0, moveY = 0;
  int32_t scale = kScale;
  SRGB colour = {0x20, 0x30, 0x40, 0xFF};
  int32_t size = 11;  // pixels
  SRECT bounds = {0, 150 * kTwipsPerPixel, 0, 60 * kTwipsPerPixel};
  int32_t hScroll = 0;
  int32_t selFrom = 0, selTo = 0;
  bool redder = false;   // a colour transform adding red
  int target = 0;        // which of the two buffers
  bool clipped = false;  // the rasteriser clipped to a part of the buffer
  bool serif = false;    // the serif family in place of the sans
};

// A word-wrapped read-only field over a rasteriser, each draw a pass of its own.
class Page {
 public:
  explicit Page(bool replay) : rig(kVectorFonts) {
    for (auto& b : buffers) b.assign(size_t(kWidth) * kHeight, kPaper);
    if (!rig.player || !rig.LoadFonts(FontMovie().swf)) return;
    PlatformECharFormat format(rig.player->MainAllocator());
    format.Init(FontMovie().sansFamily.c_str(), -11 * kTwipsPerPixel, 0, {0x20, 0x30, 0x40, 0xFF}, 8);
    field = AllocatorNew<RichEdit>(rig.player->MainAllocator(), &rig.player->TextFields(), &format, 8);
    if (!field) return;
    field->SetFlags(RichEdit::kMultiline | RichEdit::kReadOnly | RichEdit::kWordWrap);
    field->SetOwnsPasses(true);
    redder.flags = ColorTransform::kNeedAdd;
    redder.redAdd = 0x60;
    PlatformGlobals& globals = *rig.block.globals;
    InitBlitTables(&tables);
    for (int i = 0; i < 2; ++i) {
      bitBuffers[i].reset(new PlatformBitBuffer(nullptr, buffers[i].data(), 0, kWidth, kHeight, kWidth * 4));
    }
    raster.reset(new CRaster(&globals, &tables, &rasterPlayer));
    raster->allowReplay = replay;
    edgePool.Init(&globals.chunkMediator, sizeof(REdge), 2048, true);
    fillPool.Init(&globals.chunkMediator, sizeof(RColor), 2048, true);
    context.movie = &movie;
    context.abortWord = &rasterPlayer.abortWord;
    context.version = 8;
    context.allocator = rig.player->MainAllocator();
    context.edgePool = &edgePool;
    context.fillPool = &fillPool;
    context.raster = raster.get();
    ready = true;
  }
  ~Page() {
    FreeEdges(true);
    edgePool.FreeAll();
    fillPool.FreeAll();
    raster.reset();
    AllocatorDelete(field);
  }

  void Draw(const Frame& f) {
    if (f.text != shownText) {
      field->SetText(f.text.c_str());
      shownText = f.text;
    }
    if (f.size != shownSize || f.serif != shownSerif) {
      field->CurrentFormat().SetSize(-f.size * kTwipsPerPixel);
      const std::string& family = f.serif ? FontMovie().serifFamily : FontMovie().sansFamily;
      field->CurrentFormat().SetFont(family.c_str(), 8);
      field->SetText(f.text.c_str());
      shownSize = f.size;
      shownSerif = f.serif;
    }
    field->SetTextColor(f.colour);
    field->SetFieldBounds(f.bounds);
    field->SetHScroll(f.hScroll);
    field->SetSel(f.selFrom, f.selTo, true);
    field->SetColorTransform(f.redder ? &redder : nullptr);
    field->SetTransform(MATRIX{f.scale, 0, 0, f.scale, f.moveX, f.moveY});
    std::vector<uint32_t>& pixels = buffers[f.target];
    std::fill(pixels.begin(), pixels.end(), kPaper);
    const SRECT part = {4, kWidth - 6, 3, kHeight - 2};
    raster->Attach(bitBuffers[f.target].get(), f.clipped ? &part : nullptr, kFactor);
    raster->composite = 1;
    raster->BeginPaint();
    field->SetShapeTargets(&context, &glyphs, field->BorderShape(), field->ClipShape());
    field->Draw(nullptr, nullptr);
    field->SetShapeTargets(nullptr, nullptr, nullptr, nullptr);
    builtEdges = glyphs.edges != nullptr;
    RColor* clip = nullptr;
    SShapeObject* own = field->ClipShape();
    if (own->edges) {
      raster->AddEdges(own->edges, own->fills, nullptr);
      clip = own->fills;
    }
    if (glyphs.edges) raster->AddEdges(glyphs.edges, glyphs.fills, clip);
    raster->PaintBits();
    FreeEdges();
  }

  const std::vector<uint32_t>& Pixels(const Frame& f) const { return buffers[f.target]; }

  TextDeviceRig rig;
  bool ready = false;
  bool builtEdges = false;
  std::unique_ptr<CRaster> raster;

 private:
  void FreeEdges(bool all = false) {
    FreeShapeEdges(&edgePool, &glyphs.edges);
    FreeShapeFills(&fillPool, &glyphs.fills);
    if (field && (all || !keepsOwnEdges)) field->FreeCache(&edgePool, &fillPool);
  }

 public:
  // Whether the field's own clip edges stay between draws (the field replaces them itself).
  bool keepsOwnEdges = false;

  RichEdit* field = nullptr;
  std::string shownText;
  int32_t shownSize = 11;
  bool shownSerif = false;
  ColorTransform redder;
  std::vector<uint32_t> buffers[2];
  std::unique_ptr<PlatformBitBuffer> bitBuffers[2];
  RenderBlitTables tables;
  RasterPlayer rasterPlayer;
  ChunkAllocator edgePool;
  ChunkAllocator fillPool;
  AbortRecorder movie;
  SShapeContext context;
  SShapeObject glyphs;
};

// Draws the frame into both pages and compares the pictures.
void DrawBoth(Page& named, Page& scanned, const Frame& f, const std::string& what) {
  named.Draw(f);
  scanned.Draw(f);
  const std::vector<uint32_t>& a = named.Pixels(f);
  const std::vector<uint32_t>& b = scanned.Pixels(f);
  const long inked = long(std::count_if(b.begin(), b.end(), [](uint32_t p) { return p != kPaper; }));
  EXPECT_GT(inked, 40) << what;
  const auto differ = std::mismatch(a.begin(), a.end(), b.begin());
  EXPECT_TRUE(differ.first == a.end()) << what << ": first difference at pixel " << (differ.first - a.begin());
}

Frame Moved(int32_t x, int32_t y) {
  Frame f;
  f.moveX = x;
  f.moveY = y;
  return f;
}

// Drawn once the pass is only named; the second draw keeps it as it paints; from the third
// the field builds nothing and the kept pass is written moved, byte for byte the scan's.
TEST(FieldPassNameTest, KeptFromTheSecondDrawAndReplayedMovedByWholePixels) {
  for (bool keepsOwnEdges : {false, true}) {
    SCOPED_TRACE(keepsOwnEdges ? "own edges kept between draws" : "own edges freed");
    Page named(true), scanned(false);
    ASSERT_TRUE(named.ready && scanned.ready);
    named.keepsOwnEdges = scanned.keepsOwnEdges = keepsOwnEdges;
    const struct Step {
      Frame frame;
      bool replays;
    } steps[] = {
        {Moved(0, 0), false}, {Moved(4, 4), false}, {Moved(12, 8), true}, {Moved(-8, 20), true}, {Moved(0, 0), true}};
    int i = 0;
    for (const Step& s : steps) {
      DrawBoth(named, scanned, s.frame, "draw " + std::to_string(i++));
      EXPECT_EQ(named.raster->lastPassReplayed, s.replays) << "draw " << i;
      EXPECT_EQ(named.builtEdges, !s.replays) << "draw " << i;
      EXPECT_FALSE(scanned.raster->lastPassReplayed);
    }
  }
}

// After two draws of the same frame (the second kept), a frame that differs in one way; the
// field must build its edges and the scan paint it. A whole-pixel move is the one change that
// replays.
TEST(FieldPassNameTest, EveryChangeButAWholePixelMoveDrawsAgain) {
  Page named(true), scanned(false);
  ASSERT_TRUE(named.ready && scanned.ready);
  struct Case {
    const char* name;
    bool replays;
    Frame frame;
    Frame base = Moved(0, 0);
  };
  std::vector<Case> cases;
  cases.push_back({"moved_by_whole_pixels", true, Moved(8, 12)});
  cases.push_back({"moved_by_half_a_pixel", false, Moved(2, 0)});
  cases.push_back({"moved_by_a_quarter_pixel_down", false, Moved(4, 5)});
  Frame f = Moved(4, 4);
  f.text = "named passes move whole pixelz";
  cases.push_back({"letter_changed", false, f});
  f.text = "named passes move whole pixel";
  cases.push_back({"text_shortened", false, f});
  f = Moved(4, 4);
  f.serif = true;
  cases.push_back({"other_font", false, f});
  f = Moved(4, 4);
  f.colour = {0xC0, 0x10, 0x10, 0xFF};
  cases.push_back({"colour_changed", false, f});
  f = Moved(4, 4);
  f.size = 12;
  cases.push_back({"size_changed", false, f});
  f = Moved(4, 4);
  f.scale = kScale + 0x400;
  cases.push_back({"scaled", false, f});
  f = Moved(4, 4);
  f.bounds.xmax = 90 * kTwipsPerPixel;
  cases.push_back({"field_narrowed", false, f});
  f = Moved(4, 4);
  f.bounds.ymax = 14 * kTwipsPerPixel;
  cases.push_back({"field_clipped_below", false, f});
  f = Moved(4, 4);
  f.bounds.xmax -= kTwipsPerPixel;
  cases.push_back({"field_a_pixel_narrower", false, f});
  // Only the first line shows, cut by the field's clip: a pixel less of it.
  Frame cut = Moved(0, 0);
  cut.bounds.ymax = 13 * kTwipsPerPixel;
  f = Moved(4, 4);
  f.bounds.ymax = 12 * kTwipsPerPixel;
  cases.push_back({"first_line_cut_a_pixel_higher", false, f, cut});
  f = Moved(4, 4);
  f.bounds.xmax = 90 * kTwipsPerPixel;
  f.hScroll = 30 * kTwipsPerPixel;
  cases.push_back({"scrolled_sideways", false, f});
  f = Moved(4, 4);
  f.selFrom = 3;
  f.selTo = 9;
  cases.push_back({"selected", false, f});
  f = Moved(4, 4);
  f.redder = true;
  cases.push_back({"colour_transformed", false, f});
  f = Moved(4, 4);
  f.target = 1;
  cases.push_back({"other_buffer", false, f});
  f = Moved(4, 4);
  f.clipped = true;
  cases.push_back({"raster_clipped", false, f});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame& base = c.base;
    DrawBoth(named, scanned, base, "first");
    DrawBoth(named, scanned, base, "kept");
    DrawBoth(named, scanned, c.frame, c.name);
    EXPECT_EQ(named.raster->lastPassReplayed, c.replays);
    EXPECT_EQ(named.builtEdges, !c.replays);
    // Back to the base: the changed frame's pass is not the kept one unless it was replayed.
    DrawBoth(named, scanned, base, "back");
  }
}

// A rasteriser that may not replay keeps no name: every draw builds its edges.
TEST(FieldPassNameTest, NothingIsKeptWithoutReplay) {
  Page off(false);
  ASSERT_TRUE(off.ready);
  for (const Frame& f : {Moved(0, 0), Moved(0, 0), Moved(4, 4)}) {
    off.Draw(f);
    EXPECT_TRUE(off.builtEdges);
    EXPECT_FALSE(off.raster->lastPassReplayed);
  }
  EXPECT_EQ(off.raster->ReplayBytes(), 0u);
}

}  // namespace field_pass_name
