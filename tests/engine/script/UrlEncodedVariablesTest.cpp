// URL-encoded variable lists: the separator chosen from the text already there, the slots
// left out, the encoding of names and values, the code-page switch, and values whose
// conversion runs script code that changes the slots being encoded.
#include "script/UrlEncodedVariables.h"

#include "OperationsFixture.h"
#include "script/PlayerTextServices.h"
#include "support/FakeHostText.h"

#include <string>

namespace {

class UrlEncodedVariablesTest : public OperationsFixture {
 protected:
  void SetUp() override {
    OperationsFixture::SetUp();
    host.Attach(text);
    text.mainAllocator = &main;
    timeline = Object().GetScriptObject();
    ASSERT_NE(nullptr, timeline);
  }

  // The text after encoding the timeline's slots onto start.
  std::string Encode(const char* start, int version = 7, bool noQuestionMark = false) {
    GlintString out(start, &main, 5);
    EncodeVariables(out, &operations, &text, timeline->FirstSlot(), version, noQuestionMark);
    return out.CStr();
  }

  // System.useCodepage as a script sets it.
  void SetUseCodepage(bool flag) {
    static ScriptObject* global;
    ScriptAtom& system = Object();
    system.GetScriptObject()->SetBoolean("useCodepage", flag, 0);
    global = Object().GetScriptObject();
    global->SetSlot("System", system, false, 0);
    operations.hooks.globalObject = [](ScriptOperations*) { return global; };
  }

  FakeHostText host{"WINDOWS-1252"};
  PlayerTextServices text;
  ScriptObject* timeline = nullptr;
};

TEST_F(UrlEncodedVariablesTest, PairsFollowTheQueryAlreadyInTheText) {
  timeline->SetNumber("x", 1, 0);
  timeline->SetSlot("y", Text("a b"), false, 0);
  struct Case {
    const char* start;
    bool noQuestionMark;
    const char* expected;
  };
  const Case cases[] = {
      {"page.php", false, "page.php?x=1&y=a+b"},
      {"page.php?id=3", false, "page.php?id=3&x=1&y=a+b"},
      {"page.php?", false, "page.php?&x=1&y=a+b"},
      {"a=b", true, "a=b&x=1&y=a+b"},
      {"page.php&", false, "page.php&&x=1&y=a+b"},
      {"", true, "x=1&y=a+b"},
      {"", false, "?x=1&y=a+b"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Encode(c.start, 7, c.noQuestionMark)) << c.start;
}

// Every kind of value, and the slots that are never sent.
TEST_F(UrlEncodedVariablesTest, EncodesEveryValueKindAndLeavesOutHiddenSlots) {
  timeline->SetSlot("$version", Text("WIN 7,0,0,0"), false, 0);
  timeline->SetNumber("n", 1.5, 0);
  timeline->SetBoolean("hidden", true, kSlotDontEnum);
  timeline->SetBoolean("b", true, 0);
  timeline->SetSlot("u", Undefined(), false, 0);
  timeline->SetSlot("z", Null(), false, 0);
  timeline->SetSlot("o", Object(), false, 0);
  timeline->SetSlot("a b&c", Text("caf\xC3\xA9=1%"), false, kSlotReadOnly);
  timeline->SetSlot("$x", Int(2), false, 0);
  EXPECT_EQ("page?n=1%2E5&b=true&u=undefined&z=null&o=%5Btype+Object%5D&a+b%26c=caf%C3%A9%3D1%25", Encode("page"));
  Running(6, false, false);
  EXPECT_EQ("page?n=1%2E5&b=true&u=&z=null&o=%5Btype+Object%5D&a+b%26c=caf%C3%A9%3D1%25", Encode("page", 6))
      << "undefined is empty before SWF 7 rules";
}

TEST_F(UrlEncodedVariablesTest, NothingToSendLeavesTheTextAsItIs) {
  EXPECT_EQ("page.php", Encode("page.php"));
  timeline->SetSlot("$only", Int(1), false, 0);
  timeline->SetNumber("secret", 1, kSlotDontEnum);
  EXPECT_EQ("page.php", Encode("page.php"));
}

// With System.useCodepage set, SWF 6 and later text goes out in the native code page; older
// text is native already.
TEST_F(UrlEncodedVariablesTest, UseCodepageSendsNativeText) {
  timeline->SetSlot("caf\xC3\xA9", Text("\xE2\x82\xAC 5"), false, 0);
  EXPECT_EQ("p?caf%C3%A9=%E2%82%AC+5", Encode("p", 7));
  SetUseCodepage(true);
  EXPECT_EQ("p?caf%E9=%80+5", Encode("p", 7));
  EXPECT_EQ("p?caf%C3%A9=%E2%82%AC+5", Encode("p", 5));
  host.FailConversions(true);
  EXPECT_EQ("p?caf%C3%A9=%E2%82%AC+5", Encode("p", 7)) << "text the host cannot convert goes as it is";
}

// Before SWF 6 the text is read in the player's code page: the second byte of a
// double-byte character is not a separator.
TEST_F(UrlEncodedVariablesTest, SeparatorsAreFoundByCharacterInTheCodePage) {
  timeline->SetNumber("x", 1, 0);
  text.codePage = 12;  // double-byte, lead bytes 0x81-0x9F and 0xE0-0xFC
  EXPECT_EQ("\x81=?x=1", Encode("\x81=", 5));
  EXPECT_EQ("\x81=&x=1", Encode("\x81=", 6)) << "UTF-8 from SWF 6";
  text.codePage = 0;  // unset: single-byte
  EXPECT_EQ("\x81=&x=1", Encode("\x81=", 5));
}

// A toString method that deletes the slots still to be encoded: the pairs are those the
// slots held when encoding began, and nothing freed is touched.
TEST_F(UrlEncodedVariablesTest, ScriptCodeRunByAConversionCannotPullSlotsFromUnderIt) {
  static ScriptObject* victim;
  static int calls;
  victim = timeline;
  calls = 0;
  operations.hooks.callMethod = [](ScriptOperations* ops, ScriptObject*, const char* name, ScriptAtom* result) {
    if (std::string(name) != "toString") return false;
    ++calls;
    ScriptAtom gone;
    victim->DeleteSlot("later", &gone);
    gone.Reset(ops->Malloc());
    victim->DeleteSlot("last", &gone);
    gone.Reset(ops->Malloc());
    victim->SetNumber("added", 9, 0);
    return result->SetString(ops->Malloc(), "told", 7, 1);
  };
  timeline->SetSlot("first", Object(), false, 0);
  timeline->SetSlot("later", Text("still here"), false, 0);
  timeline->SetSlot("last", Object(), false, 0);
  EXPECT_EQ("p?first=told&later=still+here&last=told", Encode("p"));
  EXPECT_EQ(2, calls);
  EXPECT_EQ(nullptr, timeline->FindVariable("later"));
}

TEST_F(UrlEncodedVariablesTest, NoMemoryToHoldThePairsSendsNothing) {
  // Enough pairs that holding them takes a block from the main allocator on any word size.
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) timeline->SetNumber(name, 1, 0);
  GlintString out("p", &main, 5);
  main.RefuseAll(true);
  EncodeVariables(out, &operations, &text, timeline->FirstSlot(), 7, false);
  main.RefuseAll(false);
  EXPECT_STREQ("p", out.CStr());
  EXPECT_EQ("p?a=1&b=1&c=1&d=1&e=1&f=1&g=1&h=1", Encode("p"));
}

}  // namespace
