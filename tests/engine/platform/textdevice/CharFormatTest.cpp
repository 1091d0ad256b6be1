// Character formats: setters that flush the cached metrics, equality that ignores the cache
// bit, names and link targets cut where a character ends, and copies sharing one host font.
#include "TextDeviceRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CharFormatTest, CutsNeverSplitACharacter) {
  const std::string euro = "\xE2\x82\xAC";  // three UTF-8 bytes
  const std::string kana = "\x82\xA0";      // one Shift-JIS character
  struct Case {
    const char* name;
    std::string text;
    int maxBytes;
    bool utf8;
    int codePage;
    int expected;
  } cases[] = {
      {"short text stays", "abc", 128, true, 1, 3},
      {"UTF-8 cut before a sequence", std::string(126, 'a') + euro, 128, true, 1, 126},
      {"UTF-8 cut after a whole sequence", std::string(125, 'a') + euro + "b", 128, true, 1, 128},
      {"double-byte cut before a character", std::string(127, 'a') + kana, 128, false, 12, 127},
      {"double-byte pairs only", std::string(40, '\x82'), 31, false, 12, 30},
      {"single-byte code page cuts anywhere", std::string(130, '\x82'), 128, false, 1, 128},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutAtCharacterBoundary(c.text.c_str(), c.maxBytes, c.utf8, c.codePage), c.expected) << c.name;
  }
}

TEST(CharFormatTest, SettersKeepTheCacheHonest) {
  TextDeviceRig rig;
  PlatformECharFormat& format = *rig.format;
  format.Init("DejaVu Sans", -240, ECharFormat::kStyleBold, {1, 2, 3, 255}, 8);
  EXPECT_STREQ(format.FontName(8), "DejaVu Sans");
  EXPECT_STREQ(format.FontName(5), "");
  format.ascent = format.descent = format.third = 10;
  format.style |= ECharFormat::kStyleMetricsCached;
  format.SetSize(-240);  // unchanged: the cache stays
  EXPECT_TRUE(format.MetricsCached());
  format.SetSize(-260);
  EXPECT_FALSE(format.MetricsCached());
  EXPECT_EQ(format.ascent, -1);

  PlatformECharFormat other(rig.player->MainAllocator());
  other.Init("DejaVu Sans", -260, ECharFormat::kStyleBold, {1, 2, 3, 255}, 8);
  other.style |= ECharFormat::kStyleMetricsCached;
  EXPECT_TRUE(format.IsEqual(other));  // the cache bit does not count
  other.SetWindow("_blank_with_a_name_longer_than_thirty_one_bytes");
  EXPECT_EQ(std::strlen(other.window), 31u);
  EXPECT_FALSE(format.IsEqual(other));

  // Old content keeps its name in the local code page, cut whole-character.
  PlatformECharFormat old(rig.player->MainAllocator());
  old.codePage = 12;
  const std::string name = std::string(127, 'a') + "\x82\xA0";
  old.Init(name.c_str(), -240, 0, {0, 0, 0, 255}, 5);
  EXPECT_EQ(std::strlen(old.FontName(5)), 127u);
}

TEST(CharFormatTest, CopiesShareOneHostFont) {
  TextDeviceRig rig;
  EDeviceLock lock(rig.device.get(), nullptr);
  rig.Select("DejaVu Sans");
  ASSERT_NE(rig.format->fontWrapper(), nullptr);
  {
    PlatformECharFormat copy(rig.player->MainAllocator());
    copy = *rig.format;
    EXPECT_EQ(copy.fontWrapper(), rig.format->fontWrapper());
    EXPECT_EQ(copy.fontWrapper()->references(), 3);  // the format, the device's current one, the copy
  }
  EXPECT_EQ(rig.format->fontWrapper()->references(), 2);
  rig.format->ReleaseFont();
  rig.device->currentFormat().ReleaseFont();
  EXPECT_EQ(rig.text.fontsAlive(), 0);
}

}  // namespace
