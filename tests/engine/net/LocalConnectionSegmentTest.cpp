// The LocalConnection segment's names list as other processes may leave it: markers, names
// without terminators, a list without its final empty string, a full area; and message heads
// cut short.
#include "net/shared/LocalConnectionManager.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using localsegment::kNamesCapacity;

// A names area holding text (NULs written as '|'), the rest filled with fill.
std::vector<uint8_t> Area(const std::string& text, uint8_t fill = 0) {
  // The area always has its full size, because the functions under test get only a pointer and go
  // by kNamesCapacity.
  std::vector<uint8_t> area(kNamesCapacity, fill);
  // The index is not checked, so text must be no longer than the area.
  for (size_t i = 0; i < text.size(); ++i) area[i] = text[i] == '|' ? 0 : uint8_t(text[i]);
  return area;
}

TEST(LocalConnectionSegmentTest, NamesAreFoundWithTheirVersionsOnlyInsideTheArea) {
  struct Row {
    const char* name;
    std::vector<uint8_t> area;
    const char* wanted;
    int version;  // 0: not found
  };
  std::vector<uint8_t> unterminated(kNamesCapacity, 'x');
  std::vector<uint8_t> lastUnterminated = Area("_a|::3|");
  // "_a", "::3" and their two zeros take 7 bytes; from there on no zero follows, so the last name
  // runs up to the end of the area.
  memset(lastUnterminated.data() + 7, 'y', kNamesCapacity - 7);
  std::vector<uint8_t> fullWithoutEnd = Area("");
  // Entries fill the area exactly: no room for the final empty string.
  {
    size_t at = 0;
    int n = 0;
    // An entry takes 12 bytes: 7 characters and a zero, then "::3" and a zero.
    while (at + 12 <= kNamesCapacity) {
      std::string entry = "n" + std::to_string(100000 + n++);  // 7 characters
      memcpy(&fullWithoutEnd[at], entry.c_str(), 8);
      memcpy(&fullWithoutEnd[at + 8], "::3", 4);
      at += 12;
    }
    // Fewer than 12 bytes are left. Filling them with 'z' leaves no zero that could pass for the
    // final empty string.
    memset(&fullWithoutEnd[at], 'z', kNamesCapacity - at);
  }
  // A "::" marker with a digit behind a name gives its version, and a name without one has version
  // 1. Names are compared without regard to case, as "_TEST" shows.
  const Row rows[] = {
      {"with marker", Area("_test|::3||"), "_TEST", 3},
      {"without marker", Area("_test||"), "_test", 1},
      {"version 2", Area("_old|::2|_test|::3||"), "_old", 2},
      {"after an older entry", Area("_old|::2|_test|::3||"), "_test", 3},
      {"odd marker counts as none", Area("_a|::x|_b||"), "_b", 1},
      {"after the end", Area("_a|||_b||"), "_b", 0},
      {"no terminator anywhere", unterminated, "x", 0},
      {"an unterminated last name", lastUnterminated, "_a", 3},
      {"the unterminated name itself", lastUnterminated, "yyy", 0},
      {"a full area without its end", fullWithoutEnd, "n100003", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(localsegment::NameVersion(row.area.data(), row.wanted), row.version);
  }
}

TEST(LocalConnectionSegmentTest, AppendingAndErasingKeepTheListWhole) {
  std::vector<uint8_t> area = Area("_a||");
  ASSERT_TRUE(localsegment::AppendName(area.data(), "_b"));
  ASSERT_TRUE(localsegment::AppendName(area.data(), "site.com:c"));
  // 3 + 3 + 4 + 11 + 4 bytes of entries and the final zero make 26. New names get the "::3"
  // marker, while "_a" stays without one.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area.data()), 26), std::string("_a\0_b\0::3\0site.com:c\0::3\0\0", 26));
  localsegment::EraseName(area.data(), "_B");
  EXPECT_EQ(localsegment::NameVersion(area.data(), "_b"), 0);
  EXPECT_EQ(localsegment::NameVersion(area.data(), "site.com:c"), 3);
  // Erasing takes the marker along with the name and closes the gap: 3 + 11 + 4 = 18, where the
  // final empty string now stands.
  EXPECT_EQ(localsegment::ListEnd(area.data()), 18u);
  EXPECT_EQ(area[18], 0);

  // A name that would not leave room for its marker and the final empty string is refused.
  std::vector<uint8_t> nearlyFull = Area("");
  // One long name and its zero end 9 bytes before the end of the area. "_abc" needs 5 + 4 + 1 = 10
  // bytes with its marker and the final zero, "_ab" exactly 9.
  memset(nearlyFull.data(), 'q', kNamesCapacity - 10);
  nearlyFull[kNamesCapacity - 10] = 0;
  EXPECT_EQ(localsegment::ListEnd(nearlyFull.data()), kNamesCapacity - 9);
  EXPECT_FALSE(localsegment::AppendName(nearlyFull.data(), "_abc"));
  EXPECT_TRUE(localsegment::AppendName(nearlyFull.data(), "_ab"));
  EXPECT_EQ(localsegment::NameVersion(nearlyFull.data(), "_ab"), 3);
  EXPECT_EQ(localsegment::ListEnd(nearlyFull.data()), kNamesCapacity - 1);
  // Only the byte of the final empty string is left, so even the shortest name must be refused.
  EXPECT_FALSE(localsegment::AppendName(nearlyFull.data(), "_"));

  // Garbage after the last readable entry is written over by the next name.
  std::vector<uint8_t> scribbled = Area("_a|::3|");
  memset(scribbled.data() + 7, 'y', kNamesCapacity - 7);
  ASSERT_TRUE(localsegment::AppendName(scribbled.data(), "_n"));
  EXPECT_EQ(localsegment::NameVersion(scribbled.data(), "_n"), 3);
  // 7 + 3 + 4 = 14. The append has to write the final zero itself, because 'y' bytes stood there
  // before.
  EXPECT_EQ(localsegment::ListEnd(scribbled.data()), 14u);
}

TEST(LocalConnectionSegmentTest, MessageHeadsOfEachFormatReadAndCutOnesDoNot) {
  TestAllocator heap;
  auto text = [](const std::string& s) {
    std::string out = "\x02";
    // An AMF0 string is the marker 2, a two-byte big-endian length and the text.
    out += char(s.size() >> 8);
    out += char(s.size());
    return out + s;
  };
  // The lengths are given because these literals contain zero bytes, at which a plain string
  // constructor would stop.
  const std::string flagTrue("\x01\x01", 2);
  const std::string flagFalse("\x01\x00", 2);
  const std::string one("\x00\x3F\xF0\x00\x00\x00\x00\x00\x00", 9);
  const std::string eight("\x00\x40\x20\x00\x00\x00\x00\x00\x00", 9);
  const std::string argument = text("x");
  struct Row {
    const char* name;
    std::string head;
    int format;
  };
  // What follows the second string tells the formats apart: the method name at once in format 1,
  // two booleans in format 2, and two numbers after the booleans in format 3. In the last row one
  // more string stands before the method.
  const Row rows[] = {
      {"oldest", text("_t") + text("a.com") + text("m"), 1},
      {"second", text("_t") + text("www.a.com") + flagTrue + flagFalse + text("m"), 2},
      {"newest, remote", text("_t") + text("www.a.com") + flagTrue + flagFalse + eight + eight + text("m"), 3},
      {"newest, local with file",
       text("_t") + text("localhost") + flagTrue + flagFalse + one + eight + text("/movies/s.swf") + text("m"), 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The argument makes the message longer than its head, so argumentsOffset has to come from
    // where the method name ends and not from the message size.
    const std::string message = row.head + argument;
    LocalConnectionHeader header(&heap);
    ASSERT_TRUE(header.Read(reinterpret_cast<const uint8_t*>(message.data()), uint32_t(message.size())));
    EXPECT_EQ(header.format, row.format);
    EXPECT_STREQ(header.target, "_t");
    EXPECT_STREQ(header.method, "m");
    EXPECT_EQ(header.argumentsOffset, row.head.size());
    // The same header object is read again after a success and after each failure, so Read must
    // not rely on what an earlier call left in it.
    for (size_t cut = 0; cut < row.head.size(); ++cut) {
      EXPECT_FALSE(header.Read(reinterpret_cast<const uint8_t*>(message.data()), uint32_t(cut))) << cut;
    }
  }
}

}  // namespace
