// A player that ran out of memory is destroyed as cleanly as any other: a script-heavy movie
// (closures holding their scope, objects chained through __proto__, classes registered for
// symbols and attached with attachMovie) plays under every host memory budget from none to
// the one it needs, and each player is destroyed with every host block given back.
#include "MovieHost.h"

#include "asm/ActionAsm.h"
#include "platform/PlatformGlobals.h"
#include "support/FakeHostMemory.h"
#include "swf/SwfWriter.h"
#include "support/Placements.h"

#include <gtest/gtest.h>

namespace oom_destroy_test {

constexpr uint32_t kArena = 0x40000;  // small, so that the movie soon lives on host memory
constexpr uint32_t kFrameIntervalMs = 42;
constexpr int kTicks = 30;

Bytes Assembled(const std::string& source) {
  actionasm::AssembleResult code = actionasm::Assemble(source);
  EXPECT_TRUE(code.ok) << code.ErrorText();
  return code.bytes;
}

// Frame 1 defines Maker(n), whose objects hold a closure over the constructor's scope, and
// registers it for the exported clip "item"; every later frame makes 400 of them, each
// chained to the one before through __proto__, and attaches a clip of the class. The movie
// loops over its three frames, so memory only grows.
Bytes ScriptHeavyMovie() {
  const std::string define =
      "function Maker(n) {\n"
      "push \"self\", \"this\"\ngetVariable\ndefineLocal\n"
      "push \"this\"\ngetVariable\npush \"f\"\nfunction () {\npush \"self\"\ngetVariable\nreturn\n}\nsetMember\n"
      "push \"this\"\ngetVariable\npush \"n\", \"n\"\ngetVariable\nsetMember\n"
      "}\n"
      "push \"list\", 0, \"Array\"\nnewObject\nsetVariable\n"
      "push \"prev\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"item\", \"Maker\"\ngetVariable\npush 2, \"Object\"\ngetVariable\npush \"registerClass\"\n"
      "callMethod\npop\nend";
  const std::string grow =
      "push \"i\", 0\nsetVariable\n"
      "loop:\n"
      "push \"i\"\ngetVariable\npush 400\nless2\nnot\nif done\n"
      "push \"o\", \"i\"\ngetVariable\npush 1, \"Maker\"\nnewObject\nsetVariable\n"
      "push \"o\"\ngetVariable\npush \"__proto__\", \"prev\"\ngetVariable\nsetMember\n"
      "push \"prev\", \"o\"\ngetVariable\nsetVariable\n"
      "push \"o\"\ngetVariable\npush 1, \"list\"\ngetVariable\npush \"push\"\ncallMethod\npop\n"
      "push \"i\", \"i\"\ngetVariable\nincrement\nsetVariable\n"
      "jump loop\n"
      "done:\n"
      "push \"n\", \"list\"\ngetVariable\npush \"length\"\ngetMember\nsetVariable\n"
      "push \"n\"\ngetVariable\npush \"c\", \"n\"\ngetVariable\nadd2\npush \"item\", 3, \"_root\"\ngetVariable\n"
      "push \"attachMovie\"\ncallMethod\npop\npush \"n\"\ngetVariable\ntrace\nend";
  swf::SwfMovie movie(8, swf::Rect{0, 0, 4000, 3000}, 0x1800);
  movie.Add(swf::DefineSprite(1, {swf::ShowFrame()}))
      .Add(swf::ExportAssets({{1, "item"}}))
      .Add(swf::DoAction(Assembled(define)))
      .Add(swf::ShowFrame())
      .Add(swf::DoAction(Assembled(grow)))
      .Add(swf::ShowFrame())
      .Add(swf::DoAction(Assembled(grow)))
      .Add(swf::ShowFrame());
  return movie.Write();
}

// Plays the movie with the given number of host blocks allowed (-1: any); true when it ran out
// of memory. The player is destroyed before returning, and every host block must be back.
bool PlayWithinBudget(const Bytes& swf, int hostBlocks) {
  bool ranOut = false;
  {
    MovieHost movie(ZI_CreateHostMemoryAllowed, nullptr, kArena);
    EXPECT_NE(movie.player, nullptr);
    if (movie.player == nullptr) return false;
    if (hostBlocks >= 0) movie.host.AllowMallocs(hostBlocks);
    PlatformGlobals::FromHandle(movie.player)->SetClockForTesting(FakeHostTime);
    int installed = movie.InstallPixels(200, 150, 0);
    uint32_t loaded = movie.Load(swf);
    if (installed == 1 && loaded == 1) movie.Tick(kTicks, kFrameIntervalMs);
    ranOut = movie.host.refusals() > 0;
    movie.host.onCall = nullptr;
    ZI_DestroyPlayer(movie.player);
    movie.player = nullptr;
    EXPECT_EQ(movie.host.blocksOutstanding(), 0u) << "host blocks kept after destruction";
    EXPECT_EQ(movie.host.bytesOutstanding(), 0u);
  }
  return ranOut;
}

TEST(OutOfMemoryDestroyTest, APlayerOutOfMemoryAtAnyPointIsDestroyedCleanly) {
  Bytes swf = ScriptHeavyMovie();
  ASSERT_FALSE(PlayWithinBudget(swf, -1)) << "the movie must run in unlimited memory";
  // Each step allows one more 32 KB host block, so that the budget runs out in every phase
  // of loading, growing, collecting and attaching.
  int budget = 0;
  for (; budget < 400 && PlayWithinBudget(swf, budget); ++budget) {
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "with " << budget << " host blocks";
      break;
    }
  }
  EXPECT_GT(budget, 2) << "the movie never needed host memory";
  EXPECT_LT(budget, 400) << "the movie never finished within a budget";
}

}  // namespace oom_destroy_test
