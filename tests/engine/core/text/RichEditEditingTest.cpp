// Editing a field's text: typing through the restrict string and the maximum length,
// insert and overwrite, deletion at the ends, line breaks in single-line and multiline
// fields, word movement, and the same edits over the shared buffer of plain text and over
// the lines of HTML text, which own their characters.
#include "FieldRig.h"

#include "core/CorePlayer.h"
#include "core/navigation/GlintKey.h"
#include "core/text/RestrictMap.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

namespace {

using fieldrig::FieldRig;

GlintKey CodeKey(uint32_t code, uint16_t modifiers = 0) {
  GlintKey key;
  key.id.code = code;
  key.flags = uint16_t(GlintKey::kCodeKey | modifiers);
  return key;
}

void Press(RichEdit& field, uint32_t code, uint16_t modifiers = 0) {
  GlintKey key = CodeKey(code, modifiers);
  EXPECT_TRUE(field.HandleKeyPress(&key));
}

void TypeText(RichEdit& field, const std::u16string& text) {
  field.Insert(reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), true);
}

void SetRestrict(RichEdit& field, const std::u16string& restrict) {
  ASSERT_TRUE(field.SetRestrict(reinterpret_cast<const uint16_t*>(restrict.data()), int32_t(restrict.size())));
}

constexpr uint32_t kEditable = RichEdit::kHasFont;
constexpr uint32_t kMultilineField = RichEdit::kHasFont | RichEdit::kMultiline;

struct EditCase {
  const char* name;
  const char* text;
  uint32_t flags;
  int32_t anchor, caret;
  std::function<void(RichEdit&)> edit;
  const char* expected;
  int32_t expectedCaret;
};

std::vector<EditCase> EditCases() {
  return {
      {"typing into a full field", "abc", kEditable, 3, 3,
       [](RichEdit& f) {
         f.SetMaxChars(3);
         f.KeyDown('d');
       },
       "abc", 3},
      {"pasting more than fits", "ab", kEditable, 2, 2,
       [](RichEdit& f) {
         f.SetMaxChars(5);
         TypeText(f, u"cdefg");
       },
       "abcde", 5},
      {"restrict range takes the other case", "", kEditable, 0, 0,
       [](RichEdit& f) {
         SetRestrict(f, u"a-z");
         TypeText(f, u"Ab1c");
       },
       "Abc", 3},
      {"restrict refusing digits", "", kEditable, 0, 0,
       [](RichEdit& f) {
         SetRestrict(f, u"^0-9");
         TypeText(f, u"a1b2-");
       },
       "ab-", 3},
      {"empty restrict refuses typing only", "", kEditable, 0, 0,
       [](RichEdit& f) {
         SetRestrict(f, u"");
         TypeText(f, u"xyz");
         const std::u16string script = u"pq";
         f.Insert(reinterpret_cast<const uint16_t*>(script.data()), 2, false);
       },
       "pq", 2},
      {"escaped hyphen and ranges", "", kEditable, 0, 0,
       [](RichEdit& f) {
         SetRestrict(f, u"\\-x-z");
         TypeText(f, u"a-wxyz");
       },
       "-xyz", 4},
      {"backspace at the start", "abc", kEditable, 0, 0, [](RichEdit& f) { Press(f, 8); }, "abc", 0},
      {"delete at the end", "abc", kEditable, 3, 3, [](RichEdit& f) { Press(f, 6); }, "abc", 3},
      {"backspace and delete in the middle", "abcd", kEditable, 2, 2,
       [](RichEdit& f) {
         Press(f, 8);
         Press(f, 6);
       },
       "ad", 1},
      {"backspace takes the selection", "abcd", kEditable, 3, 1, [](RichEdit& f) { Press(f, 8); }, "ad", 1},
      {"read-only fields ignore editing keys", "abc", RichEdit::kReadOnly, 1, 1,
       [](RichEdit& f) {
         Press(f, 8);
         Press(f, 'x', 0);
         GlintKey typed;
         typed.id.code = 'y';
         f.HandleKeyPress(&typed);
       },
       "abc", 1},
      {"enter in a single-line field", "ab", kEditable, 1, 1, [](RichEdit& f) { Press(f, 13); }, "ab", 1},
      {"control keys type nothing", "ab", kMultilineField, 1, 1,
       [](RichEdit& f) {
         for (uint32_t key : {7u, 9u, 18u, 19u, 22u, 26u, 302u}) Press(f, key);
         Press(f, 65);
         Press(f, 0x4E00);
       },
       "aA\xE4\xB8\x80"
       "b",
       3},
      {"enter in a multiline field", "ab", kMultilineField, 1, 1, [](RichEdit& f) { Press(f, 13); }, "a\nb", 2},
      {"insert mode", "abcd", kEditable, 1, 1,
       [](RichEdit& f) {
         f.KeyDown('X');
         f.KeyDown('Y');
       },
       "aXYbcd", 3},
      {"overwrite mode", "abcd", kEditable, 1, 1,
       [](RichEdit& f) {
         Press(f, 5);
         f.KeyDown('X');
         f.KeyDown('Y');
         f.KeyDown('Z');
         f.KeyDown('W');
         Press(f, 5);
       },
       "aXYZW", 5},
      {"overwrite stops at a line break", "ab\ncd", kMultilineField, 1, 1,
       [](RichEdit& f) {
         Press(f, 5);
         f.KeyDown('X');
         f.KeyDown('Y');
         Press(f, 5);
       },
       "aXY\ncd", 3},
      {"overwrite into a full field replaces", "abc", kEditable, 0, 0,
       [](RichEdit& f) {
         f.SetMaxChars(3);
         Press(f, 5);
         TypeText(f, u"XYZW");
         Press(f, 5);
       },
       "XYZ", 3},
      {"multi-line paste", "ab", kMultilineField, 1, 1, [](RichEdit& f) { TypeText(f, u"1\r2\n3\u20284"); },
       "a1\n2\n3\n4b", 8},
      {"typed in the middle of a later line", "ab\ncd\nef", kMultilineField, 7, 7, [](RichEdit& f) { f.KeyDown('x'); },
       "ab\ncd\nexf", 8},
      {"delete across lines", "ab\ncd\nef", kMultilineField, 1, 7, [](RichEdit& f) { f.DeleteSelection(); }, "af", 1},
      {"replace a range", "hello world", kEditable, 0, 0,
       [](RichEdit& f) {
         const std::u16string text = u"there\nall";
         f.ReplaceText(6, 11, reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()));
       },
       "hello there\nall", 0},
      {"replace with 8-bit text", "abc", kEditable, 3, 3,
       [](RichEdit& f) { f.ReplaceText(1, 2, "\xC3\xA9\xC3\xA9", 4); },
       "a\xC3\xA9\xC3\xA9"
       "c",
       3},
      {"select all and type", "abc\ndef", kMultilineField, 0, 0,
       [](RichEdit& f) {
         Press(f, 12);
         f.KeyDown('z');
       },
       "z", 1},
  };
}

// Each case runs in a plain field, whose lines view one shared buffer, and in an HTML field,
// whose lines own their characters.
class EditTable : public ::testing::TestWithParam<bool> {};

TEST_P(EditTable, EditsGiveTheText) {
  const bool plain = GetParam();
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(20000, 20000);
  RichEdit& field = *rig.field;
  for (const EditCase& c : EditCases()) {
    field.SetMaxChars(0);
    field.ClearRestrict();
    field.SetFlags(c.flags);
    field.SetText(c.text);
    ASSERT_TRUE(field.SetPlainTextMode(plain));
    field.SetSel(c.anchor, c.caret);
    c.edit(field);
    EXPECT_EQ(rig.Text(), c.expected) << c.name;
    EXPECT_EQ(field.Caret(), c.expectedCaret) << c.name;
    int32_t total = 0;
    for (int32_t i = 0; i < field.LineCount(); ++i) {
      const ELine* line = field.Line(i);
      total += line->count;
      if (line->count > 0) {
        EXPECT_EQ(line->IsView(), plain) << c.name << " line " << i;
      }
      // A break ends a line; only the last may end without one.
      for (int32_t j = 0; j + 1 < line->count; ++j) EXPECT_FALSE(ELine::IsBreak(line->chars[j].code)) << c.name;
    }
    EXPECT_EQ(total, field.TextLength()) << c.name;
    EXPECT_TRUE(field.InsertModeOn()) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndHtml, EditTable, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Plain" : "Html"; });

// Insert mode belongs to the player: toggling it in one field changes typing in another.
TEST(RichEditEditing, InsertModeIsSharedByThePlayersFields) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(20000);
  RichEdit other(&rig.text.player->TextFields(), &rig.field->CurrentFormat(), 8);
  ASSERT_TRUE(other.IsValid());
  EXPECT_TRUE(rig.field->InsertModeOn());
  Press(*rig.field, 5);
  EXPECT_FALSE(other.InsertModeOn());
  other.SetText("ab");
  other.SetSel(0, 0);
  other.KeyDown('x');
  char* text = other.GetText(0, other.TextLength(), nullptr);
  EXPECT_STREQ(text, "xb");
  AllocatorFree(text);
  Press(other, 5);
  EXPECT_TRUE(rig.field->InsertModeOn());
}

// Word movement stops before a hyphen and after a space; word-left goes back to the start
// of the word; Home and End stay on the caret's line unless word is held.
TEST(RichEditEditing, CaretMovement) {
  struct Case {
    const char* text;
    int32_t caret;
    uint32_t key;
    uint16_t modifiers;
    int32_t anchor, expected;
  };
  const uint16_t word = GlintKey::kControl, extend = GlintKey::kBackwardKey;
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(20000);
  rig.field->SetFlags(kMultilineField);
  for (Case c : {Case{"ab-cd", 0, 2, word, 2, 2}, Case{"ab cd", 0, 2, word, 3, 3}, Case{"ab cd", 5, 1, word, 3, 3},
                 Case{"ab cd", 4, 1, word, 3, 3}, Case{"ab cd", 3, 1, word, 0, 0}, Case{"abc", 1, 2, extend, 1, 2},
                 Case{"ab\ncd", 4, 3, 0, 3, 3}, Case{"ab\ncd", 1, 4, 0, 2, 2}, Case{"ab\ncd", 4, 3, word, 0, 0},
                 Case{"ab\ncd", 1, 4, word, 5, 5}, Case{"ab\ncde", 5, 14, 0, 2, 2}, Case{"abc\nd", 2, 15, 0, 5, 5},
                 Case{"ab\ncd", 4, 15, extend, 4, 5}, Case{"ab", 1, 16, 0, 1, 1}, Case{"ab  cd", 0, 2, word, 4, 4}}) {
    rig.field->SetText(c.text);
    rig.field->SetSel(c.caret, c.caret);
    Press(*rig.field, c.key, c.modifiers);
    EXPECT_EQ(rig.field->SelectionAnchor(), c.anchor) << c.text << " key " << c.key;
    EXPECT_EQ(rig.field->Caret(), c.expected) << c.text << " key " << c.key;
  }
}

// A selection collapses to its start (left) or end (right) before the caret moves.
TEST(RichEditEditing, SelectionCollapsesAndClamps) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(20000);
  rig.field->SetText("abcdef");
  rig.field->SetSel(1, 4);
  Press(*rig.field, 1);
  EXPECT_EQ(rig.field->Caret(), 1);
  rig.field->SetSel(4, 1);
  Press(*rig.field, 2);
  EXPECT_EQ(rig.field->Caret(), 4);
  EXPECT_EQ(rig.field->SelectionAnchor(), 4);
  rig.field->SetSel(-5, 99);
  EXPECT_EQ(rig.field->SelectionAnchor(), 0);
  EXPECT_EQ(rig.field->Caret(), 6);
  rig.field->SetFlags(rig.field->flags() | RichEdit::kNoSelect);
  rig.field->SetSel(2, 2);
  rig.field->SelectAll();
  EXPECT_EQ(rig.field->Caret(), 2) << "a field that cannot be selected";
}

// The host's caret positions.
TEST(RichEditEditing, HostCaretPositions) {
  struct Case {
    int32_t from, position, expected;
  };
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(20000);
  rig.field->SetFlags(kMultilineField);
  for (Case c :
       {Case{4, RichEdit::kMoveTextStart, 0}, Case{1, RichEdit::kMoveTextEnd, 10}, Case{9, RichEdit::kMoveFirstLine, 1},
        Case{1, RichEdit::kMoveLastLine, 9}, Case{5, RichEdit::kMoveLineStart, 4}, Case{5, RichEdit::kMoveLineEnd, 7},
        Case{5, RichEdit::kMovePageDown, 5}, Case{5, RichEdit::kMovePageUp, 5}, Case{5, 2, 2}}) {
    rig.field->SetText("abc\ndef\ngh");
    rig.field->SetSel(c.from, c.from);
    rig.field->MoveCursor(c.position);
    EXPECT_EQ(rig.field->Caret(), c.expected) << c.position;
  }
}

// Text is only ever typed up to the maximum; a negative maximum refuses everything.
TEST(RichEditEditing, NegativeMaximumRefusesInsertion) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(20000);
  rig.field->SetMaxChars(-1);
  TypeText(*rig.field, u"abc");
  rig.field->Insert("abc", 3, false);
  EXPECT_EQ(rig.Text(), "");
}

// Restrict strings and the characters they let through.
TEST(RichEditEditing, RestrictMaps) {
  struct Case {
    std::u16string restrict;
    std::u16string accepted, refused;
  };
  for (const Case& c : {Case{u"a-z", u"az", u"0{`"}, Case{u"^0-9", u"a-{", u"059"}, Case{u"", u"", u"a0 "},
                        Case{u"^", u"a0 ^", u""}, Case{u"z-a", u"z", u"am"}, Case{u"\\^a", u"^a", u"b"},
                        Case{u"-c",
                             u"\x01"
                             u"abc",
                             u"d"},
                        Case{u"a-cx-z^b", u"acxyz", u"b"}, Case{u"ab-", u"ab-", u"c"}}) {
    RestrictMap map;
    map.Build(reinterpret_cast<const uint16_t*>(c.restrict.data()), int32_t(c.restrict.size()));
    for (char16_t ch : c.accepted) EXPECT_TRUE(map.Accepts(ch)) << int(ch) << " in " << c.restrict.size();
    for (char16_t ch : c.refused) EXPECT_FALSE(map.Accepts(ch)) << int(ch) << " in " << c.restrict.size();
  }
  RestrictMap inactive;
  EXPECT_TRUE(inactive.Accepts('q'));
}

}  // namespace

namespace {

// After an edit, wrapped lines are what laying the resulting text out afresh gives: in both
// stores, with the breaker of newer content and with the older one below version 7 (which
// breaks a line that fills the width exactly).
struct WrapCase {
  const char* text;
  int32_t anchor, caret;
  std::u16string typed;  // typed at the selection; empty: the selection is deleted
  const char* expected;
};

class WrapAfterEdits : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(WrapAfterEdits, LinesMatchAFreshLayout) {
  const bool plain = std::get<0>(GetParam());
  const int version = std::get<1>(GetParam());
  FieldRig edited(version), fresh(version);
  ASSERT_TRUE(edited.loaded && fresh.loaded);
  for (FieldRig* rig : {&edited, &fresh}) {
    rig->field->SetFlags(RichEdit::kMultiline | RichEdit::kWordWrap);
    rig->Bounds(600, 20000);
  }
  const WrapCase cases[] = {
      {"aaa bbb ccc", 0, 0, u"x", "xaaa bbb ccc"},
      {"aaa bbb ccc", 4, 8, u"", "aaa ccc"},
      {"aaa bbb ccc ddd", 3, 3, u"aa", "aaaaa bbb ccc ddd"},
      {"aaa\nbbb ccc", 3, 4, u"", "aaabbb ccc"},
      {"aaa bbb", 7, 7, u" ccc\nd eee fff", "aaa bbb ccc\nd eee fff"},
      {"aaaaaaaaaaaa", 5, 5, u" ", "aaaaa aaaaaaa"},
      {"aaa bbb ccc ddd", 0, 15, u"z", "z"},
  };
  for (const WrapCase& c : cases) {
    edited.field->SetText(c.text);
    ASSERT_TRUE(edited.field->SetPlainTextMode(plain));
    edited.field->SetSel(c.anchor, c.caret);
    if (c.typed.empty()) {
      edited.field->DeleteSelection();
    } else {
      TypeText(*edited.field, c.typed);
    }
    EXPECT_EQ(edited.Text(), c.expected) << c.text;
    fresh.field->SetText(c.expected);
    // Older content breaks edited lines again with its own breaker.
    if (version < 7) fresh.field->RelayoutFrom(0);
    ASSERT_TRUE(fresh.field->SetPlainTextMode(plain));
    EXPECT_EQ(edited.Lines(), fresh.Lines()) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(StoresAndBreakers, WrapAfterEdits,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(6, 8)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, int>>& info) {
                           return std::string(std::get<0>(info.param) ? "Plain" : "Html") + "Version" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Content below version 6 types code-page characters; from version 6 wide codes, and a
// character beyond the basic plane as its surrogate pair.
TEST(RichEditEditing, KeyCodesByVersion) {
  for (int version : {5, 8}) {
    FieldRig rig(version);
    ASSERT_TRUE(rig.loaded && rig.field);
    rig.Bounds(20000);
    rig.field->KeyDown('a');
    rig.field->KeyDown(0x4E00);
    rig.field->KeyDown(0x1F600);   // beyond 16 bits: a pair from version 6
    rig.field->KeyDown(0x110000);  // no character
    rig.field->KeyDown(-3);
    EXPECT_EQ(rig.field->GetAt(0), 'a') << version;
    if (version >= 6) {
      EXPECT_EQ(rig.field->TextLength(), 4);
      EXPECT_EQ(rig.field->GetAt(1), 0x4E00);
      EXPECT_EQ(rig.field->GetAt(2), 0xD83D);
      EXPECT_EQ(rig.field->GetAt(3), 0xDE00);
    } else {
      EXPECT_LE(rig.field->TextLength(), 2) << version;
    }
  }
}

}  // namespace

namespace {

// With embedded outlines a character without a glyph is dropped when typed, and kept from
// text of content version 6 on; line breaks typed into a single-line field while host input
// edits it become spaces.
TEST(RichEditEditing, GlyphTestAndBreaksWhileHostInputEdits) {
  struct Case {
    int version;
    uint32_t flags;
    bool restrictedMode;
    bool typed;
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {8, RichEdit::kUseOutlines, false, true, u"a!b", u"ab"},
      {8, RichEdit::kUseOutlines, false, false, u"a!b", u"a!b"},
      {5, RichEdit::kUseOutlines, false, false, u"a!b", u"ab"},
      {8, RichEdit::kUseOutlines, false, true, u"a\nb", u"a\nb"},
      {8, 0, true, true, u"a\nb\rc", u"a b c"},
      {8, RichEdit::kUseOutlines, true, true, u"a\u2029b", u"a b"},
      {8, 0, true, false, u"a\nb", u"a\nb"},
      {8, RichEdit::kMultiline, true, true, u"a\nb", u"a\nb"},
      {8, 0, false, true, u"a\u2029b", u"a\nb"},
  };
  for (const Case& c : cases) {
    FieldRig rig(c.version);
    ASSERT_TRUE(rig.loaded && rig.field);
    rig.Bounds(20000);
    rig.field->SetFlags(c.flags);
    SetRestrictedMode(rig.text.player, c.restrictedMode);
    rig.field->Insert(reinterpret_cast<const uint16_t*>(c.text.data()), int32_t(c.text.size()), c.typed);
    SetRestrictedMode(rig.text.player, false);
    std::u16string shown;
    for (int32_t i = 0; i < rig.field->TextLength(); ++i) shown.push_back(char16_t(rig.field->GetAt(i)));
    EXPECT_EQ(shown, c.expected) << c.version << " flags " << c.flags << (c.typed ? " typed" : " set");
  }
}

// A composition replaces itself until it is committed: uncommitted text is underlined and
// stays the pending run, committed text takes the plain format and puts the caret after it.
TEST(RichEditEditing, CompositionRunsUntilCommitted) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(20000);
  RichEdit& field = *rig.field;
  field.SetText("xy");
  field.SetSel(1, 1);
  const std::u16string first = u"ab", second = u"abc", committed = u"ABC";
  auto compose = [&](const std::u16string& text, bool done) {
    return field.InsertConversionString(reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), done);
  };
  EXPECT_EQ(compose(first, false), 2);
  EXPECT_EQ(compose(second, false), 3);
  EXPECT_EQ(rig.Text(), "xabcy");
  EXPECT_EQ(field.ConversionRunStart(), 1);
  EXPECT_EQ(field.ConversionRunLength(), 3);
  EChar c{0, 0, 0};
  ASSERT_TRUE(field.GetAt(2, c));
  ASSERT_NE(field.GetCharFormat(c.charFormat), nullptr);
  EXPECT_TRUE(field.GetCharFormat(c.charFormat)->style & ECharFormat::kStyleUnderline);
  EXPECT_EQ(compose(committed, true), 3);
  EXPECT_EQ(rig.Text(), "xABCy");
  EXPECT_EQ(field.ConversionRunStart(), -1);
  EXPECT_EQ(field.Caret(), 4);
  ASSERT_TRUE(field.GetAt(2, c));
  EXPECT_FALSE(field.GetCharFormat(c.charFormat)->style & ECharFormat::kStyleUnderline);
  // Bold instead of the underline, for the bits the host names.
  field.SetConversionStyle(0x1, 0x5);
  compose(first, false);
  ASSERT_TRUE(field.GetAt(4, c));
  const uint32_t style = field.GetCharFormat(c.charFormat)->style;
  EXPECT_TRUE(style & ECharFormat::kStyleBold);
  EXPECT_FALSE(style & ECharFormat::kStyleUnderline);
}

}  // namespace

namespace {

// A password field measures asterisks, except the host's pending composition.
TEST(RichEditEditing, PasswordMeasuresThePendingCompositionAsTyped) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(20000);
  rig.field->SetFlags(RichEdit::kPassword);
  rig.field->SetText("AB");
  EXPECT_EQ(rig.field->CalcXPos(0, 2, true), 200);
  rig.field->SetConversionRun(1, 1);
  EXPECT_EQ(rig.field->CalcXPos(0, 2, true), 300);
  rig.field->SetConversionRun(-1, 0);
  EXPECT_EQ(rig.field->CalcXPos(0, 2, true), 200);
}

}  // namespace
