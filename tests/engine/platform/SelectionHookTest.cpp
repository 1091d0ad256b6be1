// What the host hears of the text selection as the focus comes and goes: a focus given with a
// mark turns the selection on, a focus that moves on to another object keeps it, and one that
// ends without being asked to keep it turns it off.
#include "core/CorePlayer.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "core/swf/SwfTags.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"

#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A player that records each selection call it makes of its host.
class SelectionRecordingPlayer : public PlatformPlayer {
 public:
  explicit SelectionRecordingPlayer(PlatformGlobals* globals) : PlatformPlayer(globals) {}
  void PlayerSelection(bool on) override { selection.push_back(on); }
  std::vector<bool> selection;
};

class SelectionHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetTime(10000);
    ASSERT_TRUE(block.InitGlobals());
    player = block.CreatePlayerAs<SelectionRecordingPlayer>();
    ASSERT_NE(player, nullptr);
    swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00);  // 12 frames a second
    // Movies of under a hundred bytes wait for more before they start; an empty action block
    // pads this one.
    movie.Add(swf::RawTag(kTagDoAction, swf::Bytes(200, 0))).Add(swf::ShowFrame());
    swf::Bytes bytes = movie.Write(swf::Compression::None);
    int32_t id = ZI_CreateInitialStream(player->Handle(), "http://example.com/movie.swf", 0);
    ASSERT_GT(id, 0);
    ASSERT_EQ(ZI_StreamPlayerBuffer(player->Handle(), id, bytes.data(), int32_t(bytes.size())), 0);
    for (int i = 0; i < 2; ++i) {
      host.Advance(100);
      ZI_DoPlay(player->Handle(), 0);
    }
    root = player->RootMovie().rootObject;
    ASSERT_NE(root, nullptr);
    player->selection.clear();
  }

  FakeHost host;
  PlayerHost block{&host, size_t(2) << 20};
  SelectionRecordingPlayer* player = nullptr;
  SObject* root = nullptr;
};

TEST_F(SelectionHookTest, TheFocusTurnsTheSelectionOnAndItsEndTurnsItOff) {
  CoreNavigation& navigation = player->Navigation();
  navigation.SetFocus(root, true);
  EXPECT_EQ(player->selection, std::vector<bool>({true}));

  player->selection.clear();
  navigation.DestroyFocus(true);
  EXPECT_TRUE(player->selection.empty()) << "a focus that moves on keeps the selection shown";
  navigation.SetFocus(root, false);
  EXPECT_TRUE(player->selection.empty()) << "a focus given without a mark leaves the selection alone";

  navigation.SetFocus(nullptr, true);
  EXPECT_EQ(player->selection, std::vector<bool>({false})) << "a focus that ends turns the selection off";
  player->selection.clear();
  navigation.DestroyFocus(false);
  EXPECT_EQ(player->selection, std::vector<bool>({false}));
}

}  // namespace
