// ELocal's line-break rules: one table of character pairs for each rule family, with the
// cases old content, UTF-16 text and the newer word breaker disagree on.
#include "foundation/ELocal.h"

#include <gtest/gtest.h>

namespace {

// One row asks whether a line may break between previous and next; name identifies the row when it
// fails.
struct BreakCase {
  const char* name;
  uint16_t previous;
  uint16_t next;
  bool breaks;
};

// The rule is a plain function pointer, so a lambda passed here must not capture anything. EXPECT
// rather than ASSERT lets the remaining rows run after a failure.
void ExpectEach(const BreakCase* cases, size_t count, bool (*rule)(uint16_t, uint16_t)) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(rule(cases[i].previous, cases[i].next), cases[i].breaks) << cases[i].name;
  }
}

// The strict flag matters after a hyphen: '-' then 'a' or '5' may break, but '-' then 0xE9, which
// lies above ASCII, may not. Without the flag that last pair breaks too.
TEST(ELocalLineBreakTest, EnglishRule) {
  const BreakCase strict[] = {
      {"after a space", ' ', 'a', true},     {"before a space", 'a', ' ', true},
      {"after a tab", '\t', 'a', true},      {"inside a word", 'a', 'b', false},
      {"hyphen then ASCII", '-', 'a', true}, {"hyphen then accented", '-', 0xE9, false},
      {"before a hyphen", 'a', '-', false},  {"digit after hyphen", '-', '5', true},
  };
  // The lambda fixes the third argument to true, since ExpectEach calls rules that take two
  // characters.
  ExpectEach(strict, std::size(strict), [](uint16_t p, uint16_t n) { return ELocal::LineBreakOKEnglish(p, n, true); });
  EXPECT_TRUE(ELocal::LineBreakOKEnglish('-', 0xE9, false));
}

// Characters here are codes of the given code page, not Unicode. A double-byte character is one
// value with its lead byte on top, so 0x82A0 is lead 0x82 and trail 0xA0, while single-byte ones
// stay below 0x100.
TEST(ELocalLineBreakTest, OldContentByCodePage) {
  struct OldCase {
    const char* name;
    int codePage;
    uint16_t previous;
    uint16_t next;
    bool breaks;
  };
  // Rows often come in pairs around a border. On page 12, 0xA5 lies within A3-B0 and cannot start
  // a line, while 0xB1 is just past it and can. On page 13, 0xA1 is the lead byte of 0xA1C8 but
  // must not match by itself, so the break before 0xB0A2 stands.
  const OldCase cases[] = {
      {"page 1: accented letter then space", 1, 0xE9, ' ', false},
      {"page 1: space then word", 1, ' ', 'a', true},
      {"page 1: after a hyphen", 1, '-', 'a', true},
      {"page 1: inside a word", 1, 'a', 'b', false},
      {"page 12: between two kana", 12, 0x82A0, 0x82A2, true},
      {"page 12: before the ideographic full stop", 12, 0x82A0, 0x8142, false},
      {"page 12: before small tsu", 12, 0x82A0, 0x82C1, false},
      {"page 12: single-byte range A3-B0 cannot start", 12, 0x82A0, 0xA5, false},
      {"page 12: half-width katakana outside the range", 12, 0x82A0, 0xB1, true},
      {"page 12: after an opening bracket", 12, 0x8169, 0x82A0, false},
      {"page 12: wave dash stays before a digit", 12, 0x8160, '1', false},
      {"page 12: postfix range stays after a digit", 12, '1', 0x87A0, false},
      {"page 12: ASCII pair takes the strict English rule", 12, 'a', 'b', false},
      {"page 10: after a left bracket", 10, 0xA15D, 0xA4A4, false},
      {"page 10: before a comma range entry", 10, 0xA4A4, 0xA143, false},
      {"page 10: between ideographs", 10, 0xA4A4, 0xA4A5, true},
      {"page 11: prefix 0x80 before a digit", 11, 0x80, '7', false},
      {"page 11: postfix range after a digit", 11, '7', 0xA1E4, false},
      {"page 11: before a closing mark", 11, 0xB0A1, 0xA3A9, false},
      {"page 13: postfix range after a digit", 13, '3', 0xA1C8, false},
      {"page 13: prefix before a digit", 13, 0xA3DC, '3', false},
      {"page 13: between hangul", 13, 0xB0A1, 0xB0A2, true},
      {"page 13: lead byte alone is not a set member", 13, 0xA1, 0xB0A2, true},
  };
  for (const OldCase& c : cases) {
    EXPECT_EQ(ELocal::LineBreakOKOld(c.previous, c.next, c.codePage), c.breaks) << c.name;
    // With 5 as the last argument, the general entry point must give the same answer as the old
    // rule called directly.
    EXPECT_EQ(ELocal::LineBreakOK(c.previous, c.next, 1, true, c.codePage, 5), c.breaks) << c.name;
  }
}

// The same character can answer differently by its neighbour: the yen sign 0xFFE5 holds on to a
// following '1' but lets an ideograph go to the next line. 0xFF9F probes the very end of a sorted
// set, where a search that stops one entry early would miss it.
TEST(ELocalLineBreakTest, UTF16Rule) {
  const BreakCase cases[] = {
      {"Latin words at the space", ' ', 'w', true},
      {"Latin inside a word", 'o', 'r', false},
      {"two ideographs", 0x4E00, 0x4E8C, true},
      {"before the ideographic full stop", 0x4E00, 0x3002, false},
      {"after a corner bracket", 0x300C, 0x4E00, false},
      {"digit five then full-width percent", '5', 0xFF05, false},
      {"hyphen then digit", '-', '5', true},
      {"yen sign before a digit", 0xFFE5, '1', false},
      {"yen sign before an ideograph", 0xFFE5, 0x4E00, true},
      {"Cyrillic inside a word", 0x0434, 0x0430, false},
      {"Arabic is alphabetic", 0x0627, 0x0644, false},
      {"Latin letter then ideograph", 'a', 0x4E00, true},
      {"no-break space cannot start", 0x4E00, 0x00A0, false},
      {"last entries of the sorted sets", 0x4E00, 0xFF9F, false},
  };
  // LineBreakOKUTF16 already takes just the two characters, so it is passed without a wrapper.
  ExpectEach(cases, std::size(cases), ELocal::LineBreakOKUTF16);
  // Language and style never change the answer.
  EXPECT_TRUE(ELocal::LineBreakOK(0x4E00, 0x4E8C, 0, false, 12, 6));
  // Last arguments of 6 and 9 both give the UTF-16 answers seen in the table, even with code pages
  // 12 and 1 passed along.
  EXPECT_FALSE(ELocal::LineBreakOK(0x4E00, 0x3002, 7, true, 1, 9));
}

// The language is part of each row because it changes the result. 'a' then ' ' breaks for language
// 1 but not for 0, and so do two ideographs. Language 0 still breaks after a space or a hyphen.
TEST(ELocalLineBreakTest, NewerWordBreaker) {
  struct WordCase {
    const char* name;
    int language;
    uint16_t previous;
    uint16_t next;
    bool breaks;
  };
  const WordCase cases[] = {
      {"language 0 after a space", 0, ' ', 0x4E00, true},
      {"language 0 after a hyphen", 0, '-', 'a', true},
      {"language 0 between ideographs", 0, 0x4E00, 0x4E8C, false},
      {"language 0 before a space", 0, 'a', ' ', false},
      {"Latin before a space", 1, 'a', ' ', true},
      {"Latin after a hyphen", 1, '-', 'a', true},
      {"Latin before a hyphen", 1, 'a', '-', false},
      {"Latin inside a word", 1, 'a', 'b', false},
      {"between ideographs", 1, 0x4E00, 0x4E8C, true},
      {"before the ideographic full stop", 1, 0x4E00, 0x3002, false},
      // Arabic lies outside the narrower range: the CJK rule's alphabetic pair breaks before '-'.
      {"Arabic before a hyphen", 1, 0x0627, '-', true},
      {"Arabic inside a word", 1, 0x0627, 0x0644, false},
  };
  // WordBreakOK takes the language last, after both characters, whereas a row lists it first.
  for (const WordCase& c : cases) EXPECT_EQ(ELocal::WordBreakOK(c.previous, c.next, c.language), c.breaks) << c.name;
}

}  // namespace
