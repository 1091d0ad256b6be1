// The device font movie: built from the installed DejaVu faces, it holds the three families in
// every style they have, and the engine takes it and finds each family by name and style. Faces
// of another em or with cubic outlines are read too, and what a machine prefers changes nothing.
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfTags.h"
#include "fontmovie/DeviceFontMovie.h"
#include "support/CommandOutput.h"
#include "support/PlayerHost.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

const fontmovie::DeviceFontMovie& Movie() {
  static fontmovie::DeviceFontMovie movie;
  static bool built = false;
  if (!built) {
    std::string message;
    built = fontmovie::BuildDeviceFontMovie(movie, message);
    EXPECT_TRUE(built) << message;
  }
  return movie;
}

TEST(DeviceFontMovieTest, HoldsTheGenericFamiliesAsVersion7DefineFont3) {
  const fontmovie::DeviceFontMovie& movie = Movie();
  EXPECT_EQ(movie.sansFamily, "DejaVu Sans");
  EXPECT_EQ(movie.serifFamily, "DejaVu Serif");
  EXPECT_EQ(movie.monospaceFamily, "DejaVu Sans Mono");
  EXPECT_EQ(movie.fonts, 12);  // four styles each, the oblique faces from fonts-dejavu-extra
  ASSERT_GT(movie.swf.size(), 8u);
  EXPECT_EQ(std::string(movie.swf.begin(), movie.swf.begin() + 3), "FWS");
  EXPECT_EQ(movie.swf[3], 7);
  // Only a few very wide symbols overflow DefineFont3's 16-bit advance.
  EXPECT_LT(movie.glyphsLeftOut, movie.glyphs / 100);
  std::printf("device font movie: %d fonts, %d glyphs, %d left out, %zu bytes\n", movie.fonts, movie.glyphs,
              movie.glyphsLeftOut, movie.swf.size());
}

TEST(DeviceFontMovieTest, TheEngineFindsEachFamilyByNameAndStyle) {
  const fontmovie::DeviceFontMovie& movie = Movie();
  FakeHost fake;
  PlayerHost host(&fake, size_t(16) << 20);
  ASSERT_TRUE(host.InitGlobals());
  PlatformPlayer* player = host.CreatePlayer();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->Fonts().AddVectorFontData(movie.swf.data(), int32_t(movie.swf.size())));
  EXPECT_TRUE(fake.errors().empty());
  ScriptPlayer* fonts = player->Fonts().Movies();
  ASSERT_NE(fonts, nullptr);
  for (const std::string& family : {movie.sansFamily, movie.serifFamily, movie.monospaceFamily}) {
    for (int style = 0; style < 4; ++style) {
      SCharacter* font = fonts->FindFont(family.c_str(), style);
      ASSERT_NE(font, nullptr) << family << " style " << style;
      EXPECT_EQ(font->tagCode, kTagDefineFont3);
      EXPECT_EQ(font->u.font.flags & 3, style) << family;
      EXPECT_EQ(font->u.font.flags & (kFontFlagHasLayout | kFontFlagWideCodes),
                kFontFlagHasLayout | kFontFlagWideCodes);
      EXPECT_GT(font->u.font.glyphCount, 1000);
    }
  }
  EXPECT_EQ(fonts->FindFont("NoSuchFamily", 0), nullptr);
  // The fallback for unknown names is the first font: sans regular.
  SCharacter* first = fonts->FindCharacter(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, fonts->FindFont(movie.sansFamily.c_str(), 0));
}

struct Point {
  double x, y;
};

// The glyph's edges as points, every curve sampled: movie units, y downwards.
std::vector<Point> SampledGlyph(const swf::Shape& shape) {
  std::vector<Point> points;
  double x = 0, y = 0;
  for (const swf::ShapeRecord& record : shape.records) {
    if (record.kind == swf::ShapeRecord::kStyleChange) {
      if (record.moveX) x = *record.moveX, y = *record.moveY, points.push_back({x, y});
      continue;
    }
    double cx = x + record.controlDx, cy = y + record.controlDy;
    double ex = cx + record.dx, ey = cy + record.dy;
    if (record.kind == swf::ShapeRecord::kStraightEdge) cx = x, cy = y, ex = x + record.dx, ey = y + record.dy;
    for (int i = 1; i <= 16; ++i) {
      double t = i / 16.0, u = 1 - t;
      points.push_back({u * u * x + 2 * u * t * cx + t * t * ex, u * u * y + 2 * u * t * cy + t * t * ey});
    }
    x = ex, y = ey;
  }
  return points;
}

// The face's own outline of a glyph, sampled densely with FreeType's points, in movie units.
struct OutlineSampler {
  double scale = 0;
  Point at{0, 0};
  std::vector<Point> points;
  Point Map(const FT_Vector* v) const { return {v->x * scale, -v->y * scale}; }
  void Add(Point p) { points.push_back(p); }
};

int SampleMove(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSampler*>(user);
  s->at = s->Map(to);
  s->Add(s->at);
  return 0;
}
int SampleLine(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSampler*>(user);
  Point e = s->Map(to);
  for (int i = 1; i <= 64; ++i) s->Add({s->at.x + (e.x - s->at.x) * i / 64, s->at.y + (e.y - s->at.y) * i / 64});
  s->at = e;
  return 0;
}
int SampleConic(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSampler*>(user);
  Point p = s->at, q = s->Map(c), e = s->Map(to);
  for (int i = 1; i <= 64; ++i) {
    double t = i / 64.0, u = 1 - t;
    s->Add({u * u * p.x + 2 * u * t * q.x + t * t * e.x, u * u * p.y + 2 * u * t * q.y + t * t * e.y});
  }
  s->at = e;
  return 0;
}
int SampleCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSampler*>(user);
  Point p = s->at, q = s->Map(c1), r = s->Map(c2), e = s->Map(to);
  for (int i = 1; i <= 256; ++i) {
    double t = i / 256.0, u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    s->Add({a * p.x + b * q.x + c * r.x + d * e.x, a * p.y + b * q.y + c * r.y + d * e.y});
  }
  s->at = e;
  return 0;
}

std::vector<Point> FaceOutline(const std::string& file, char32_t code, bool& cubic) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  OutlineSampler sampler;
  if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, file.c_str(), 0, &face) == 0 &&
      FT_Load_Char(face, FT_ULong(code), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
    sampler.scale = 20480.0 / face->units_per_EM;
    FT_Outline_Funcs funcs = {&SampleMove, &SampleLine, &SampleConic, &SampleCubic, 0, 0};
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &sampler);
    cubic = std::string(FT_Get_Font_Format(face)) == "CFF";
  }
  if (face) FT_Done_Face(face);
  if (library) FT_Done_FreeType(library);
  return sampler.points;
}

double DistanceToSegment(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
  double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// How far the farthest point of one path is from the other, read as a polyline through its
// points (a jump between contours is no segment: it is too long to be nearest anywhere).
double FarthestFrom(const std::vector<Point>& from, const std::vector<Point>& to) {
  double farthest = 0;
  for (const Point& p : from) {
    double nearest = 1e300;
    for (size_t i = 1; i < to.size(); ++i) nearest = std::min(nearest, DistanceToSegment(p, to[i - 1], to[i]));
    farthest = std::max(farthest, nearest);
  }
  return farthest;
}

// Faces Debian's fonts-noto-mono and fonts-urw-base35 install (continuous integration installs
// both): an em of 1000 units with quadratic outlines, and CFF outlines (cubic) of 1000 units.
struct OtherFace {
  const char* file;
  char32_t code;
  int advance;  // in the face's own units: the face's published metrics
  bool cubic;
};
const OtherFace kOtherFaces[] = {
    {"/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf", U'O', 600, false},
    {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", U'O', 778, true},
    {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", U'S', 667, true},
    {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf", U'g', 600, true},
};

TEST(DeviceFontMovieTest, AFaceOfAnyEmOrWithCubicOutlinesIsScaledAndFollowedClosely) {
  int read = 0;
  for (const OtherFace& other : kOtherFaces) {
    std::ifstream present(other.file);
    if (!present) continue;
    SCOPED_TRACE(other.file);
    hosttext::FaceLocation location;
    location.file = other.file;
    location.family = "Other";
    swf::FontDefinition font;
    int leftOut = 0;
    std::string message;
    ASSERT_TRUE(fontmovie::ReadFaceFont(location, 1, false, false, font, leftOut, message)) << message;
    EXPECT_GT(font.glyphs.size(), 300u);
    const swf::Glyph* glyph = nullptr;
    for (const swf::Glyph& candidate : font.glyphs) {
      if (candidate.code == other.code) glyph = &candidate;
    }
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->advance, int(std::lround(other.advance * 20.48)));
    bool cubic = false;
    std::vector<Point> outline = FaceOutline(other.file, other.code, cubic);
    EXPECT_EQ(cubic, other.cubic);
    std::vector<Point> written = SampledGlyph(glyph->shape);
    ASSERT_FALSE(outline.empty());
    ASSERT_FALSE(written.empty());
    // Within the split's tolerance of 10 units (1/2048 of the em) and the rounding to whole
    // units, both ways: no point of the glyph strays and no part of the face is missing.
    EXPECT_LT(FarthestFrom(written, outline), 14.0);
    EXPECT_LT(FarthestFrom(outline, written), 14.0);
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "neither fonts-noto-mono nor fonts-urw-base35 is installed";
}

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char pattern[] = "/tmp/vireo-fontmovie-XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~ScratchDir() {
    int status = 0;
    if (!path.empty()) RunCommandOutput("rm -rf '" + path + "'", &status);
  }
};

// A machine whose fontconfig prefers other faces for the generic families, even for DejaVu's own
// names, gets the same movie, byte for byte, and no warning.
TEST(DeviceFontMovieTest, WhatAMachinePrefersChangesNothingInTheMovie) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string config = dir.path + "/fonts.conf";
  {
    std::ofstream out(config);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n";
    const char* prefer[][2] = {{"monospace", "Noto Sans Mono"},
                               {"sans-serif", "Nimbus Sans"},
                               {"serif", "C059"},
                               {"DejaVu Sans", "Nimbus Sans"},
                               {"DejaVu Sans Mono", "Noto Sans Mono"}};
    for (const auto& alias : prefer) {
      out << "<alias binding=\"strong\"><family>" << alias[0] << "</family><prefer><family>" << alias[1]
          << "</family></prefer></alias>\n";
    }
    out << "</fontconfig>\n";
  }
  int status = -1;
  std::string preferred = RunCommandOutput("FONTCONFIG_FILE=" + config + " fc-match -f '%{family}' monospace", &status);
  if (status != 0 || preferred.find("Noto Sans Mono") == std::string::npos) {
    GTEST_SKIP() << "fonts-noto-mono is not installed (fc-match says " << preferred << ")";
  }
  std::string maker = VIREO_FONT_MOVIE_MAKER;
  std::string plain = RunCommandOutput(maker + " " + dir.path + "/plain.swf " + dir.path + "/plain.h", &status);
  ASSERT_EQ(status, 0) << plain;
  std::string other = RunCommandOutput(
      "FONTCONFIG_FILE=" + config + " " + maker + " " + dir.path + "/other.swf " + dir.path + "/other.h", &status);
  ASSERT_EQ(status, 0) << other;
  EXPECT_EQ(other.find("warning"), std::string::npos) << other;
  std::vector<uint8_t> plainMovie = ReadFileBytes(dir.path + "/plain.swf");
  ASSERT_GT(plainMovie.size(), 1000u);
  EXPECT_TRUE(plainMovie == ReadFileBytes(dir.path + "/other.swf"));
  EXPECT_TRUE(ReadFileBytes(dir.path + "/plain.h") == ReadFileBytes(dir.path + "/other.h"));
}

// Without DejaVu the maker says so and takes the machine's faces (here a 1000-unit face and CFF
// faces), failing nothing.
TEST(DeviceFontMovieTest, WithoutDejaVuTheMachinesFacesAreTakenWithAWarning) {
  std::ifstream noto("/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf");
  std::ifstream urw("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
  if (!noto || !urw) GTEST_SKIP() << "fonts-noto-mono or fonts-urw-base35 is not installed";
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string config = dir.path + "/fonts.conf";
  {
    std::ofstream out(config);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "<dir>/usr/share/fonts/truetype/noto</dir><dir>/usr/share/fonts/opentype/urw-base35</dir>\n"
           "<cachedir>"
        << dir.path << "/cache</cachedir>\n</fontconfig>\n";
  }
  int status = -1;
  std::string output = RunCommandOutput("FONTCONFIG_FILE=" + config + " " + std::string(VIREO_FONT_MOVIE_MAKER) + " " +
                                            dir.path + "/movie.swf " + dir.path + "/names.h",
                                        &status);
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("warning: no installed file DejaVuSans.ttf"), std::string::npos) << output;
  EXPECT_NE(output.find("instead of DejaVu Sans Mono"), std::string::npos) << output;
  std::vector<uint8_t> names = ReadFileBytes(dir.path + "/names.h");
  std::string text(names.begin(), names.end());
  EXPECT_EQ(text.find("DejaVu"), std::string::npos) << text;
  EXPECT_GT(ReadFileBytes(dir.path + "/movie.swf").size(), 100000u);
}

}  // namespace
