// ZI_Text records: copies of the host's texts and new ones in the kind the host takes.
#include "platform/ZI_TextHelpers.h"

#include "script/PlayerTextServices.h"

#include "support/FakeHostText.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ZI_TextHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.Attach(player);
    player.mainAllocator = &heap;
    player.swfVersion = 8;
  }
  // The live count must be back at 0 here, so a test that leaves a record undeleted, or a failed
  // copy that keeps its first block, fails even when its own expectations hold.
  void TearDown() override { EXPECT_EQ(heap.live(), 0); }

  TestAllocator heap;
  FakeHostText host{"WINDOWS-1252"};
  PlayerTextServices player;
};

TEST_F(ZI_TextHelpersTest, ZI_TextCopies) {
  char bytes[] = "abc";
  ZI_Text eight = {bytes, ZI_CStringEncodingForm, 3};
  ZI_Text* copy = ZI_Text_Copy(&heap, &eight);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->text, eight.text);
  EXPECT_STREQ(static_cast<char*>(copy->text), "abc");
  EXPECT_EQ(copy->length, 3u);
  ZI_Text_Delete(copy);

  // The length of 2 leaves out the closing zero unit, yet the copy carries one at index 2, so its
  // text can still be read up to a terminator.
  uint16_t units[] = {'h', 0x20AC, 0};
  ZI_Text wide = {units, ZI_UTF16EncodingForm, 2};
  copy = ZI_Text_Copy(&heap, &wide);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<uint16_t*>(copy->text)[1], 0x20AC);
  EXPECT_EQ(static_cast<uint16_t*>(copy->text)[2], 0);
  // This frees the text but keeps the record. The nulled pointer lets the ZI_Text_Delete that
  // follows run without freeing the text a second time.
  ZI_Text_DeleteMemberVariables(copy);
  EXPECT_EQ(copy->text, nullptr);
  ZI_Text_Delete(copy);

  ZI_Text utf8 = {bytes, ZI_UTF8EncodingForm, 3};
  EXPECT_EQ(ZI_Text_Copy(&heap, &utf8), nullptr);
  ZI_Text none = {nullptr, ZI_CStringEncodingForm, 0};
  EXPECT_EQ(ZI_Text_Copy(&heap, &none), nullptr);
  for (int allowed = 0; allowed < 2; ++allowed) {
    // RefuseAfter takes a running total, so the allocations made so far are added. With 0 allowed
    // the first request fails, with 1 the second; both give null, so a copy needs at least two
    // blocks.
    heap.RefuseAfter(heap.allocs() + allowed);
    EXPECT_EQ(ZI_Text_Copy(&heap, &eight), nullptr);
    heap.RefuseAfter(-1);
  }
}

TEST_F(ZI_TextHelpersTest, ZI_TextNewConvertsForTheHost) {
  EXPECT_EQ(ZI_Text_New(&player, nullptr), nullptr);
  struct Case {
    bool hostUTF16;
    int version;
    const char* text;
    std::vector<uint16_t> expected;  // units, or bytes for a C-string host
  } cases[] = {
      {true, 8, "h\xC3\xA9", {'h', 0xE9}},
      {true, 5, "h\xE9", {'h', 0xE9}},
      {true, 5, "", {}},
      {false, 8, "h\xC3\xA9", {'h', 0xE9}},
      {false, 5, "h\xE9", {'h', 0xE9}},
      {false, 8, "ascii", {'a', 's', 'c', 'i', 'i'}},
  };
  // Version 8 text is read as UTF-8 and version 5 text in the host's code page, so the bytes h C3
  // A9 and h E9 both end as 'h', 0xE9 with length 2.
  for (const Case& c : cases) {
    player.hostUsesUTF16 = c.hostUTF16;
    player.swfVersion = c.version;
    ZI_Text* text = ZI_Text_New(&player, c.text);
    ASSERT_NE(text, nullptr) << c.text;
    EXPECT_EQ(text->encoding, c.hostUTF16 ? ZI_UTF16EncodingForm : ZI_CStringEncodingForm);
    EXPECT_EQ(text->length, c.expected.size());
    std::vector<uint16_t> got;
    for (uint32_t i = 0; i < text->length; ++i) {
      got.push_back(c.hostUTF16 ? static_cast<uint16_t*>(text->text)[i] : static_cast<uint8_t*>(text->text)[i]);
    }
    EXPECT_EQ(got, c.expected) << c.text;
    ZI_Text_Delete(text);
  }
  // A failed conversion gives null rather than a record holding the unconverted bytes.
  host.FailConversions(true);
  player.hostUsesUTF16 = false;
  player.swfVersion = 8;
  EXPECT_EQ(ZI_Text_New(&player, "h\xC3\xA9"), nullptr);
}

}  // namespace
