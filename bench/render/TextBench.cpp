// A page of text against cairo: about 2,000 glyphs of DejaVu Sans at 14 px, word-wrapped in
// a 1280 x 720 field. Ours: a text field (RichEdit) lays the page out with the face's
// outlines from the device font movie, and the display list's edit-text object that holds it
// draws it as the player draws its fields: on the screen's white background, through the
// object's edit-text draw (its border, clip and glyph edges, built afresh as for a field whose
// clip moved), painted at anti-alias factor 4 by the display list's own rasteriser. Cairo: a
// greedy wrap on FreeType's advances of the same face file (each glyph's advance asked once
// and kept, as a text layout keeps them), then the same glyphs shown through a FreeType font
// face. Each side is timed whole and as layout alone; the ratio benchmarks time both sides in
// one run (below 1: ours is faster). The page benchmarks draw the page afresh each time (the
// rasteriser's replay of an unchanged pass is off there); the redraw benchmark draws it again
// moved, as a second frame would.
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "core/text/ECharFormat.h"
#include "core/text/RichEdit.h"
#include "fontmovie/DeviceFontMovie.h"
#include "hosttext/FontMatch.h"
#include "core/text/PlatformECharFormat.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"

#include "support/BenchArena.h"
#include "support/SideTimer.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFactor = 4;
constexpr int kPixelSize = 14;
constexpr int kTwipsPerPixel = 20;
constexpr int kGlyphs = 2000;
constexpr uint32_t kClear = 0xFFFFFFFFu;
constexpr uint32_t kVectorFonts = 0x800000;

// Words of 2 to 9 lower-case letters, a space between them, until kGlyphs letters.
const std::string& Page() {
  static const std::string page = [] {
    std::mt19937 random(2024);
    std::string text;
    int letters = 0;
    while (letters < kGlyphs) {
      const int length = 2 + int(random() % 8);
      if (!text.empty()) text += ' ';
      for (int i = 0; i < length && letters < kGlyphs; ++i, ++letters) text += char('a' + random() % 26);
    }
    return text;
  }();
  return page;
}

const fontmovie::DeviceFontMovie& FontMovie() {
  static const fontmovie::DeviceFontMovie movie = [] {
    fontmovie::DeviceFontMovie built;
    std::string message;
    if (!fontmovie::BuildDeviceFontMovie(built, message)) std::fprintf(stderr, "font movie: %s\n", message.c_str());
    return built;
  }();
  return movie;
}

// Our side: a player in vector-font mode holding the device font movie, a field over the
// whole frame held by an edit-text object of the player's display list, and the display
// list's rasteriser over the pixels at factor 4.
class Ours {
 public:
  // replay: whether a pass that repeats the last one moved by whole pixels may be replayed.
  explicit Ours(bool replay = false) : globals(arena.Arena(), false), pixels(size_t(kWidth) * kHeight, kClear) {
    globals.InitMem();
    globals.Init();
    globals.SetCreationFlags(kVectorFonts);
    player = AllocatorNew<PlatformPlayer>(globals.MainAllocator(), &globals);
    if (!player) return;
    globals.ConnectPlayer(player);
    const swf::Bytes& fonts = FontMovie().swf;
    if (!player->Fonts().AddVectorFontData(fonts.data(), int32_t(fonts.size()))) return;
    PlatformECharFormat format(globals.MainAllocator());
    format.Init(FontMovie().sansFamily.c_str(), -kPixelSize * kTwipsPerPixel, 0, {0, 0, 0, 0xFF}, 8);
    field = AllocatorNew<RichEdit>(globals.MainAllocator(), &player->TextFields(), &format, 8);
    if (!field) return;
    field->SetFlags(RichEdit::kMultiline | RichEdit::kReadOnly | RichEdit::kWordWrap);
    field->SetFieldBounds({0, kWidth * kTwipsPerPixel, 0, kHeight * kTwipsPerPixel});
    DisplayList& display = player->DisplayObjects();
    object = display.CreateObject();
    raster = display.GetRaster();
    if (!object || !raster || !display.poolsReady) return;
    object->text = field;
    object->devBounds = {0, kWidth * kFactor, 0, kHeight * kFactor};
    raster->allowReplay = replay;
    buffer.reset(new PlatformBitBuffer(nullptr, pixels.data(), 0, kWidth, kHeight, kWidth * 4));
    ready = true;
  }
  ~Ours() {
    if (object) {
      // The field goes with the object, its edges back to the display list's pools.
      object->FreeEditText();
      player->DisplayObjects().FreeObject(object);
    } else {
      AllocatorDelete(field);
    }
    if (player) {
      player->DestroyPlayer();
      globals.ConnectPlayer(nullptr);
      globals.SetPlayer(nullptr);
      AllocatorDelete(player);
    }
    globals.Destroy();
    globals.DestroyMem();
  }

  void Layout() { field->SetText(Page().c_str()); }

  void Render() {
    Layout();
    Draw(0);
  }

  // The page as laid out, drawn with the field moved right and down by a whole number of
  // pixels: what a second frame draws when the clip holding the field moved. As the display
  // list does for such a field: its edges are let go in the update pass, then the screen's
  // rectangle is painted, background first, with the object drawing itself into the pass.
  // Out of line, so that a profiler can count one draw (callgrind's --dump-after on this
  // function).
  __attribute__((noinline)) void Draw(int shiftPixels) {
    object->FreeCache();
    const int32_t scale = 0x10000 * kFactor / kTwipsPerPixel;
    STransform t;
    t.Init();
    t.mat = MATRIX{scale, 0, 0, scale, shiftPixels * kFactor, shiftPixels * kFactor};
    const SRECT screen{0, kWidth, 0, kHeight};
    raster->Attach(buffer.get(), &screen, kFactor);
    raster->BeginPaint();
    raster->FillRectClipped(&screen, SRGB{0xFF, 0xFF, 0xFF, 0xFF}, false);
    raster->composite = 1;
    if (object->DrawEditTextSelf(raster, &t, nullptr)) raster->PaintBits();
    raster->composite = 0;
    replayed += raster->lastPassReplayed ? 1 : 0;
    ++draws;
  }

  int Lines() const { return field ? field->LineCount() : 0; }
  size_t ReplayBytes() const { return raster ? raster->ReplayBytes() : 0; }
  // Pixels that are not the paper: proof that the page was drawn.
  long Inked() const {
    return long(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != kClear; }));
  }

  bool ready = false;
  long draws = 0;
  long replayed = 0;  // draws that wrote the cells of the draw before, moved

 private:
  BenchArena arena;
  PlatformGlobals globals;
  PlatformPlayer* player = nullptr;
  RichEdit* field = nullptr;
  SObject* object = nullptr;
  std::vector<uint32_t> pixels;
  std::unique_ptr<PlatformBitBuffer> buffer;
  CRaster* raster = nullptr;
};

// Cairo's side: the same face file through FreeType, wrapped greedily at spaces on its
// unhinted advances, each line 1.2 em below the last, shown as one glyph run.
class Cairo {
 public:
  Cairo() {
    hosttext::FaceLocation location;
    if (!hosttext::MatchFace(FontMovie().sansFamily, false, false, location)) return;
    if (FT_Init_FreeType(&library) != 0) return;
    if (FT_New_Face(library, location.file.c_str(), location.index, &face) != 0) return;
    FT_Set_Pixel_Sizes(face, 0, kPixelSize);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cr = cairo_create(surface);
    fontFace = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    cairo_set_font_face(cr, fontFace);
    cairo_set_font_size(cr, kPixelSize);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    ready = true;
  }
  ~Cairo() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    if (fontFace) cairo_font_face_destroy(fontFace);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  // Glyph indexes and advances from FreeType, then the greedy wrap into positioned glyphs:
  // a word goes to the next line when it would pass the right edge.
  void Layout() {
    const std::string& page = Page();
    glyphs.clear();
    lines = 1;
    const double lineHeight = kPixelSize * 1.2;
    double x = 0, y = kPixelSize;
    size_t word = 0;
    while (word < page.size()) {
      size_t end = page.find(' ', word);
      if (end == std::string::npos) end = page.size();
      indexes.clear();
      advances.clear();
      double width = 0;
      for (size_t i = word; i < end; ++i) {
        const Measured& glyph = Measure(uint8_t(page[i]));
        indexes.push_back(glyph.index);
        advances.push_back(glyph.advance);
        width += glyph.advance;
      }
      if (x > 0 && x + width > kWidth) {
        x = 0;
        y += lineHeight;
        ++lines;
      }
      for (size_t i = 0; i < indexes.size(); ++i) {
        glyphs.push_back({indexes[i], x, y});
        x += advances[i];
      }
      x += Measure(' ').advance;
      word = end + 1;
    }
  }

  void Render() {
    Layout();
    Draw(0);
  }

  // The laid-out glyph run shown again, moved right and down by whole pixels (out of line,
  // as ours).
  __attribute__((noinline)) void Draw(int shiftPixels) {
    cairo_identity_matrix(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_translate(cr, shiftPixels, shiftPixels);
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    cairo_surface_flush(surface);
  }

  long Inked() const {
    const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    long inked = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) inked += data[size_t(y) * size_t(stride) + size_t(x)] != kClear;
    }
    return inked;
  }

  bool ready = false;
  int lines = 0;

 private:
  struct Measured {
    FT_UInt index = 0;
    double advance = -1;  // below 0: not asked yet
  };
  // A character's glyph and unhinted advance, asked of FreeType the first time only.
  const Measured& Measure(uint8_t c) {
    Measured& glyph = measured[c];
    if (glyph.advance >= 0) return glyph;
    glyph.index = FT_Get_Char_Index(face, FT_ULong(c));
    FT_Load_Glyph(face, glyph.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    glyph.advance = double(face->glyph->linearHoriAdvance) / 65536.0;
    return glyph;
  }

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* fontFace = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<FT_UInt> indexes;
  std::vector<double> advances;
  std::array<Measured, 256> measured;
};

void BM_OursLayout(benchmark::State& state) {
  Ours ours;
  if (!ours.ready) return state.SkipWithError("no player or font");
  for (auto _ : state) ours.Layout();
  state.counters["lines"] = ours.Lines();
  state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}
BENCHMARK(BM_OursLayout)->Unit(benchmark::kMillisecond);

void BM_Ours(benchmark::State& state) {
  Ours ours;
  if (!ours.ready) return state.SkipWithError("no player or font");
  for (auto _ : state) ours.Render();
  state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);

void BM_CairoLayout(benchmark::State& state) {
  Cairo cairo;
  if (!cairo.ready) return state.SkipWithError("no face");
  for (auto _ : state) cairo.Layout();
  state.counters["lines"] = cairo.lines;
  state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}
BENCHMARK(BM_CairoLayout)->Unit(benchmark::kMillisecond);

void BM_Cairo(benchmark::State& state) {
  Cairo cairo;
  if (!cairo.ready) return state.SkipWithError("no face");
  for (auto _ : state) cairo.Render();
  state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond);

// Both sides in one run, timed apart: layout and drawing.
void BM_RatioOursToCairo(benchmark::State& state) {
  Ours ours;
  Cairo cairo;
  if (!ours.ready || !cairo.ready) return state.SkipWithError("no player, font or face");
  SideTimer oursTime, cairoTime;
  for (auto _ : state) {
    oursTime.Time([&] { ours.Render(); });
    cairoTime.Time([&] { cairo.Render(); });
  }
  SetRatioCounters(state, oursTime, cairoTime, "cairo", "ms", 1e3);
  state.counters["ours_inked_px"] = double(ours.Inked());
  state.counters["cairo_inked_px"] = double(cairo.Inked());
  state.counters["ours_lines"] = ours.Lines();
  state.counters["cairo_lines"] = cairo.lines;
}
BENCHMARK(BM_RatioOursToCairo)->Unit(benchmark::kMillisecond);

// Both sides in one run, timed apart: the page laid out once and drawn again on every
// iteration, each time moved by a whole pixel (0 to 7 pixels right and down, in turn), as a
// second frame that changes nothing but the text's position draws it.
void BM_RedrawRatioOursToCairo(benchmark::State& state) {
  Ours ours(true);
  Cairo cairo;
  if (!ours.ready || !cairo.ready) return state.SkipWithError("no player, font or face");
  ours.Render();
  cairo.Render();
  SideTimer oursTime, cairoTime;
  int shift = 0;
  for (auto _ : state) {
    shift = (shift + 1) % 8;
    oursTime.Time([&] { ours.Draw(shift); });
    cairoTime.Time([&] { cairo.Draw(shift); });
  }
  SetRatioCounters(state, oursTime, cairoTime, "cairo", "ms", 1e3);
  state.counters["ours_inked_px"] = double(ours.Inked());
  state.counters["cairo_inked_px"] = double(cairo.Inked());
  state.counters["ours_replayed_share"] = ours.draws > 1 ? double(ours.replayed) / double(ours.draws - 1) : 0.0;
  state.counters["ours_replay_bytes"] = double(ours.ReplayBytes());
}
BENCHMARK(BM_RedrawRatioOursToCairo)->Unit(benchmark::kMillisecond);

// Both sides in one run, timed apart: layout alone.
void BM_LayoutRatioOursToCairo(benchmark::State& state) {
  Ours ours;
  Cairo cairo;
  if (!ours.ready || !cairo.ready) return state.SkipWithError("no player, font or face");
  SideTimer oursTime, cairoTime;
  for (auto _ : state) {
    oursTime.Time([&] { ours.Layout(); });
    cairoTime.Time([&] { cairo.Layout(); });
  }
  SetRatioCounters(state, oursTime, cairoTime, "cairo", "ms", 1e3);
}
BENCHMARK(BM_LayoutRatioOursToCairo)->Unit(benchmark::kMillisecond);

}  // namespace
