// Typing through the input entries as the host adapter offers keys (down, press, up): the down
// key selects the typing movie's bound field, Enter activates it, "Hello 123" and a Backspace
// are typed, and Enter ends editing; the host reads the variable back through ZI_GetVariable.
// (The runner's test shows the same keys through the host adapter, on pixels.)
#include "MovieHost.h"
#include "samplegen/SampleMovies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kDown = 15, kEnter = 13, kBackspace = 8;

class ZI_Typing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(movie.player, nullptr);
    ASSERT_EQ(movie.Load(samplegen::TypingMovie(nullptr)), 1u);
    ASSERT_EQ(movie.InstallPixels(samplegen::kTypingWidth, samplegen::kTypingHeight, 0), 1);
    movie.Tick(2, 100);
  }
  // As the host adapter offers a key: down and press, then up; a tick after each key.
  void Press(uint32_t code) {
    ZI_KeyId key = {nullptr, code};
    ZI_OfferKeyEvent(movie.player, &key, ZI_KeyDown);
    ZI_OfferKeyEvent(movie.player, &key, ZI_KeyPress);
    ZI_OfferKeyEvent(movie.player, &key, ZI_KeyUp);
    movie.Tick(1, 100);
  }
  void Type(const char* text) {
    for (const char* c = text; *c; ++c) Press(uint8_t(*c));
  }
  std::string Variable() {
    char* text = ZI_GetVariable(movie.player, nullptr, samplegen::kTypingVariable);
    std::string value = text ? text : "(null)";
    ZI_ReleaseVariable(movie.player, text);
    return value;
  }

  // The host adapter's four-way keys: the arrows move the focus.
  MovieHost movie{ZI_CreateFourWayKeys};
};

TEST_F(ZI_Typing, TypedTextReachesTheBoundVariableWhenEditingEnds) {
  Press(kDown);
  Press(kEnter);
  Type("Hello 123");
  Press(kBackspace);
  Press(kEnter);
  EXPECT_EQ(Variable(), "Hello 12");
  // Typing outside the field changes nothing.
  Type("3");
  EXPECT_EQ(Variable(), "Hello 12");
}

// What typing would reach, as a host that types for its user asks before pressing Enter:
// nothing before the field is selected, the closed field once it is, the open field while it
// is edited, and the closed field again once editing ends.
TEST_F(ZI_Typing, TheTextEntryStateFollowsSelectionAndEditing) {
  EXPECT_EQ(ZI_GetTextEntryState(movie.player), ZI_TextEntryNone);
  Press(kDown);
  EXPECT_EQ(ZI_GetTextEntryState(movie.player), ZI_TextEntryFieldSelected);
  Press(kEnter);
  EXPECT_EQ(ZI_GetTextEntryState(movie.player), ZI_TextEntryFieldEditing);
  Type("He");
  Press(kEnter);
  EXPECT_EQ(ZI_GetTextEntryState(movie.player), ZI_TextEntryFieldSelected);
  EXPECT_EQ(Variable(), "He");
  EXPECT_EQ(ZI_GetTextEntryState(nullptr), ZI_TextEntryNone);
}

}  // namespace
