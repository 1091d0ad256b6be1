// The text device in device mode through the fake host and the FreeType text service: font
// lists, widths with line feeds, the generic font names, the engine's own drawing of one-bit
// glyph bitmaps, host answers that do not hold together, and complex line breaks.
#include "TextDeviceRig.h"

#include "foundation/Allocator.h"
#include "hosttext/TextFont.h"
#include "platform/PlatformGlobals.h"
#include "render/PlatformBitBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// With this bit the engine draws from the host's glyph bitmaps, so textOuts stays 0, and it can
// add up character advances when the host's text width fails.
constexpr uint32_t kEngineDrawsText = 0x2;
constexpr int32_t kTwelvePoints = -240;

TEST(DeviceModeTest, AFontListSelectsTheFirstNameTheHostCanCreate) {
  TextDeviceRig rig;
  EDeviceLock lock(rig.device.get(), nullptr);
  ASSERT_EQ(rig.device->lockMode(), EDevice::kDeviceMode);
  rig.Select("NoSuchFont,DejaVu Serif");
  // The list is split at the comma and tried in order, so the failed request is recorded before
  // the one that succeeds.
  EXPECT_EQ(rig.text.fontRequests, (std::vector<std::string>{"NoSuchFont", "DejaVu Serif"}));
  ASSERT_NE(rig.text.selected(), nullptr);
  EXPECT_EQ(rig.text.selected()->family(), "DejaVu Serif");
  // The format's own name is replaced by the name that was found; the list is not kept.
  EXPECT_STREQ(rig.format->FontName(8), "DejaVu Serif");
  EXPECT_EQ(rig.device->deviceFontHeight(), 12);
  // The format keeps its host font through a new selection: the host is asked for nothing.
  rig.Select("NoSuchFont,DejaVu Serif");
  EXPECT_EQ(rig.text.fontRequests.size(), 2u);
  EXPECT_EQ(rig.text.fontsAlive(), 1);
}

TEST(DeviceModeTest, HostFontsEndWithTheOutermostUnlock) {
  TextDeviceRig rig;
  rig.device->Lock(nullptr);
  rig.device->Lock(nullptr);
  rig.Select("DejaVu Sans");
  // The format is entered in the owner's list before the unlocks, since its host font must be gone
  // after the last one, as well as the device's reference to it.
  rig.owner.formats.push_back(rig.format.get());
  EXPECT_EQ(rig.text.fontsAlive(), 1);
  rig.device->PlatformUnlock();
  EXPECT_EQ(rig.text.fontsAlive(), 1);
  rig.device->PlatformUnlock();
  EXPECT_EQ(rig.text.fontsAlive(), 0);
  EXPECT_EQ(rig.format->fontWrapper(), nullptr);
  // Two nested locks give the host a single begin and a single end; the inner pair changes nothing
  // but the nesting depth.
  EXPECT_EQ(rig.text.beginDraws, 1);
  EXPECT_EQ(rig.text.endDraws, 1);
}

TEST(DeviceModeTest, EachLineFeedAddsTheThirdMetric) {
  TextDeviceRig rig;
  EDeviceLock lock(rig.device.get(), nullptr);
  rig.Select("DejaVu Sans");
  const hosttext::TextFont* font = rig.text.selected();
  ASSERT_NE(font, nullptr);
  // The service's leading is what the engine reports as its third metric, checked again at the end
  // of this test.
  const int32_t leading = font->Metrics().leading;
  auto width = [font](const char32_t* text) { return font->TextWidth(text); };
  struct Case {
    std::u16string text;
    int32_t expected;
  } cases[] = {
      {u"abc def", width(U"abc def")},
      {u"ab\ncd", width(U"ab") + width(U"cd") + leading},
      {u"ab\n\ncd", width(U"ab") + width(U"cd") + 2 * leading},
      {u"ab\rcd", width(U"ab") + width(U"cd")},
      {u"\n", leading},
  };
  // The pieces around a line feed are measured apart and summed, not compared for the widest:
  // "ab\n\ncd" gives both pieces plus two leadings, while a carriage return adds nothing.
  for (const Case& c : cases) EXPECT_EQ(rig.Width(c.text), c.expected);
  // This is read before GetFontMetrics is called, so measuring alone must already have filled in
  // the metric.
  EXPECT_EQ(rig.device->currentFormat().third, leading);
  int32_t ascent = 0, descent = 0, third = 0;
  rig.device->GetFontMetrics(ascent, descent, third);
  EXPECT_EQ(ascent, font->Metrics().ascent);
  EXPECT_EQ(descent, font->Metrics().descent);
  EXPECT_EQ(third, leading);
}

TEST(DeviceModeTest, FailedHostWidthsFallBackToCharacterAdvancesWithFlag2) {
  for (uint32_t flags : {0u, kEngineDrawsText}) {
    TextDeviceRig rig(flags);
    rig.text.failTextWidth = true;
    EDeviceLock lock(rig.device.get(), nullptr);
    rig.Select("DejaVu Sans");
    // The expected fallback is the sum of the advances that come with the one-bit bitmaps, taken
    // glyph by glyph from the selected host font.
    int32_t sum = 0;
    hosttext::GlyphBitmap glyph;
    for (char32_t c : std::u32string(U"Vireo")) {
      ASSERT_TRUE(rig.text.selected()->Render(c, hosttext::BitmapKind::kMono, glyph));
      sum += glyph.advance;
    }
    // Without the flag a failed host measurement yields 0, with no attempt at the advances.
    EXPECT_EQ(rig.Width(u"Vireo"), flags ? sum : 0);
  }
}

TEST(DeviceModeTest, GenericNamesResolveToTheHostsDeviceFonts) {
  struct Case {
    const char* name;
    uint32_t flags;
    const char* expected;
  } cases[] = {
      {"_sans", 0x800000, "DejaVu Sans"},
      {"\x5F\x83\x53\x83\x56\x83\x62\x83\x4E", 0x800000, "DejaVu Sans"},
      {"_serif", 0x800000, "DejaVu Serif"},
      {"\x5F\x96\xBE\x92\xA9", 0x800000, "DejaVu Serif"},
      {"_typewriter", 0x800000, "_typewriter"},  // the host named no typewriter font
      {"\x5F\x93\x99\x95\x9D", 0x800000, "\x5F\x93\x99\x95\x9D"},
      {"Verdana", 0x800000, "Verdana"},
      {"_sans", 0, "_sans"},  // outside vector-font mode names stay
  };
  for (const Case& c : cases) {
    TextDeviceRig rig(c.flags);
    PX_Object* handle = rig.player->Handle();
    // Slot 0 answers for the sans names and slot 1 for the serif ones. No third name is set, so
    // the typewriter cases must return the requested name unchanged.
    for (int i = 0; i < 2; ++i) {
      const char* name = i == 0 ? "DejaVu Sans" : "DejaVu Serif";
      // The names are copied into memory from the player's allocator, with one byte more for the
      // terminator, and the test does not free them itself.
      handle->names[i] = static_cast<char*>(AllocatorAlloc(rig.player->MainAllocator(), std::strlen(name) + 1));
      std::strcpy(handle->names[i], name);
    }
    EXPECT_STREQ(rig.device->ResolveFontName(c.name), c.expected) << c.name;
  }
}

// The engine's drawing of the host's one-bit glyphs, against the service's mono rendering
// at the same pen positions.
TEST(DeviceModeTest, EngineDrawnOneBitGlyphsEqualFreeTypeMonoRendering) {
  constexpr int kWidth = 320, kHeight = 60;
  // The ink is the opaque red passed to TextOut, written as a 32-bit pixel; it differs from the
  // paper, so inked pixels can be counted.
  constexpr uint32_t kPaper = 0xFF203040, kInk = 0xFFFF0000;
  for (const std::u16string& text :
       {std::u16string(u"Vireo \u0391\u0392\u0393 \u0416\u0436"), std::u16string(u"x  y")}) {
    TextDeviceRig rig(kEngineDrawsText);
    std::vector<uint32_t> pixels(kWidth * kHeight, kPaper);
    PlatformBitBuffer bits(nullptr, pixels.data(), 0, kWidth, kHeight, kWidth * 4);
    ETextTool tool;
    tool.bits = &bits;
    rig.device->ClipRect({0, kWidth, 0, kHeight});
    {
      // The lock receives the tool that points at the pixel buffer, and its scope ends before the
      // pixels are compared.
      EDeviceLock lock(rig.device.get(), &tool);
      // A size of -480 is 24 points at 20 twips to the point, matching the 24 given to the
      // reference font below.
      rig.format->Init("DejaVu Sans", -480, 0, {0xFF, 0, 0, 0xFF}, 8);
      rig.device->SetCharFormat(rig.format.get(), 8);
      std::vector<EChar> chars = TextDeviceRig::Chars(text);
      rig.device->TextOut(5, 40, nullptr, chars.data(), int(chars.size()), {0xFF, 0, 0, 0xFF}, 0, 0);
    }
    auto font = hosttext::TextFont::Open("DejaVu Sans", 24, false, false);
    ASSERT_TRUE(font);
    std::vector<uint32_t> expected(kWidth * kHeight, kPaper);
    int pen = 5;
    for (char16_t c : text) {
      // A space leaves no ink and moves the pen by the leading metric, not by the advance of a
      // space glyph; the text with two spaces in a row applies this twice.
      if (c == u' ') {
        pen += font->Metrics().leading;
        continue;
      }
      hosttext::GlyphBitmap glyph;
      ASSERT_TRUE(font->Render(c, hosttext::BitmapKind::kMono, glyph));
      for (int row = 0; row < glyph.height; ++row) {
        for (int col = 0; col < glyph.width; ++col) {
          // Bits run from the high end of each byte: column 10 is byte 1 with mask 0x80 >> 2 =
          // 0x20.
          if (!(glyph.pixels[row * glyph.rowBytes + col / 8] & (0x80 >> (col % 8)))) continue;
          // originY counts upwards from the baseline at 40, so with an originY of 18 the top row
          // lands on y = 22.
          int x = pen + glyph.originX + col, y = 40 - glyph.originY + row;
          if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) expected[y * kWidth + x] = kInk;
        }
      }
      pen += glyph.advance;
    }
    int inked = 0, differing = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      inked += pixels[i] == kInk;
      differing += pixels[i] != expected[i];
    }
    // A blank buffer could otherwise equal a blank expectation, so a minimum of ink is required.
    EXPECT_GT(inked, 100);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(rig.text.textOuts, 0);  // the host was not asked to draw
  }
}

TEST(DeviceModeTest, BrokenGlyphBitmapsEndTheRunInsideTheBuffer) {
  struct Case {
    const char* name;
    // The hook alters the host's answer for a glyph before the engine uses it. In the first case a
    // width of 20 leaves rows of 1 byte where 3 are needed; the test for zero there keeps narrow
    // glyphs from wrapping around to a huge row size.
    void (*spoil)(ZI_CharacterInfo&);
  } cases[] = {
      {"rows too short", [](ZI_CharacterInfo& i) { i.rowBytes = uint16_t(i.width / 8 > 0 ? i.width / 8 - 1 : 0); }},
      {"unknown kind", [](ZI_CharacterInfo& i) { i.kind = 8; }},
      {"oversized",
       [](ZI_CharacterInfo& i) {
         // The row size agrees with the width, 60000 / 8 = 7500, so the answer is consistent in
         // itself and has to be refused for its size.
         i.width = 60000;
         i.height = 60000;
         i.rowBytes = 7500;
       }},
      {"far outside the buffer", [](ZI_CharacterInfo& i) { i.originX = -30000; }},
  };
  for (const Case& c : cases) {
    TextDeviceRig rig(kEngineDrawsText);
    rig.text.alterCharacterInfo = c.spoil;
    std::vector<uint32_t> pixels(64 * 32, 0);
    PlatformBitBuffer bits(nullptr, pixels.data(), 0, 64, 32, 64 * 4);
    ETextTool tool;
    tool.bits = &bits;
    rig.device->ClipRect({0, 64, 0, 32});
    EDeviceLock lock(rig.device.get(), &tool);
    rig.Select("DejaVu Sans");
    std::vector<EChar> chars = TextDeviceRig::Chars(u"WWWW");
    rig.device->TextOut(2, 20, nullptr, chars.data(), int(chars.size()), {0xFF, 0, 0, 0xFF}, 0, 0);
    int inked = 0;
    // The buffer starts as zeros, so one changed pixel is enough to fail; not even part of the run
    // may be drawn.
    for (uint32_t p : pixels) inked += p != 0;
    EXPECT_EQ(inked, 0) << c.name;
  }
}

TEST(DeviceModeTest, ComplexLineBreaksAreCheckedBeforeUse) {
  struct Case {
    const char* name;
    // The hook edits the line lengths the host returns. Set as 0x8001, a length reads as -32767 in
    // signed 16 bits.
    void (*spoil)(std::vector<uint16_t>&);
    bool accepted;
  } cases[] = {
      {"as the host breaks", nullptr, true},
      {"a negative length", [](std::vector<uint16_t>& l) { l[0] = 0x8001; }, false},
      {"more lines than characters", [](std::vector<uint16_t>& l) { l.assign(40, 0); }, false},
      {"lengths short of the text", [](std::vector<uint16_t>& l) { l.back() -= 1; }, false},
      {"lengths beyond the text", [](std::vector<uint16_t>& l) { l.back() += 1; }, false},
  };
  // The text has 23 characters, so 40 lines are too many, and changing the last length by one
  // makes the sum 22 or 24.
  const std::u16string text = u"one two three \u05E9\u05DC\u05D5\u05DD four";
  for (const Case& c : cases) {
    TextDeviceRig rig;
    if (c.spoil) rig.text.alterLineLengths = c.spoil;
    EDeviceLock lock(rig.device.get(), nullptr);
    rig.Select("DejaVu Sans");
    std::vector<EChar> chars = TextDeviceRig::Chars(text);
    ELineBreakRequest request;
    // The width is narrow enough that the text must wrap, which the check for more than one line
    // relies on.
    request.width = 60;
    request.wordWrap = true;
    bool accepted = rig.device->DeviceModeLineBreak(chars.data(), int(chars.size()), request, 8);
    EXPECT_EQ(accepted, c.accepted) << c.name;
    if (!accepted) {
      // A refused answer must leave no character array in the request, so this path has nothing to
      // free.
      EXPECT_EQ(request.chars, nullptr) << c.name;
      continue;
    }
    ASSERT_GT(request.lineCount, 1);
    int32_t sum = 0;
    for (int i = 0; i < request.lineCount; ++i) sum += request.lineLengths[i];
    // The line lengths must cover the returned characters exactly, and reordering must neither add
    // nor drop any.
    EXPECT_EQ(sum, request.charCount);
    EXPECT_EQ(request.charCount, int32_t(text.size()));
    // The Hebrew word comes back in visual order.
    std::u16string visual;
    for (int i = 0; i < request.charCount; ++i) visual += char16_t(request.chars[i].code);
    EXPECT_NE(visual.find(u"\u05DD\u05D5\u05DC\u05E9"), std::u16string::npos);
    // After success both arrays belong to the caller, who returns them to the allocator.
    AllocatorFree(request.chars);
    AllocatorFree(request.lineLengths);
  }
}

}  // namespace
