// A player in a 2 MB host block that is handed assembled movies through the host interface
// and ticked on a fake clock, for the tests of the global object, the collector and the
// script timers; trace lines are what the scripts print.
#ifndef VIREO_TESTS_ENGINE_CORE_SCRIPTMOVIEFIXTURE_H
#define VIREO_TESTS_ENGINE_CORE_SCRIPTMOVIEFIXTURE_H

#include "core/CorePlayer.h"
#include "net/SecurityContext.h"
#include "platform/PlatformPlayer.h"
#include "platform/public/ZI_Fncs.h"
#include "script/ScriptRuntime.h"

#include "asm/ActionAsm.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ScriptMovieFixture : public ::testing::Test {
 public:
  using Bytes = std::vector<uint8_t>;
  using Lines = std::vector<std::string>;

  static Bytes Program(const std::string& text) {
    actionasm::AssembleResult result = actionasm::Assemble(text);
    EXPECT_TRUE(result.ok) << result.ErrorText();
    return result.bytes;
  }

 protected:

  void SetUp() override {
    host.SetTime(10000);
    ASSERT_TRUE(block.InitGlobals());
    arenaAtStart = block.ArenaInUse();
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    handle = player->Handle();
  }

  // A movie whose frames each run one program (an empty text: no actions).
  static Bytes FramesMovie(int version, const std::vector<std::string>& frames) {
    swf::SwfMovie movie(version, {0, 0, 4000, 3000});
    for (const std::string& frame : frames) {
      if (!frame.empty()) movie.Add(swf::DoAction(Program(frame + "\nend")));
      movie.Add(swf::ShowFrame());
    }
    return movie.Write();
  }

  void Feed(const Bytes& movie, const char* url = "http://example.com/movie.swf") {
    streamId = ZI_CreateInitialStream(handle, url, 0);
    ASSERT_GT(streamId, 0);
    Bytes copy = movie;
    ZI_StreamPlayerBuffer(handle, streamId, copy.data(), int32_t(copy.size()));
  }

  void Tick(int count = 1, uint32_t intervalMs = 100) {
    for (int i = 0; i < count; ++i) {
      host.Advance(intervalMs);
      ZI_DoPlay(handle, 0);
    }
  }

  Lines Traces() const {
    Lines lines;
    const std::string open = "trace(\"";
    for (const std::string& text : host.debugTexts) {
      if (text.rfind(open, 0) == 0 && text.size() >= open.size() + 2) {
        lines.push_back(text.substr(open.size(), text.size() - open.size() - 2));
      }
    }
    return lines;
  }

  Lines Play(const Bytes& movie, int ticks = 2) {
    Feed(movie);
    Tick(ticks);
    return Traces();
  }

  // The global object of the root movie's sandbox, null before it is made.
  ScriptObject* MovieGlobal() const {
    SecurityContext* context = player->rootMovie.securityContext;
    SecurityDomain* domain = context ? context->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
    return domain ? domain->globalObject : nullptr;
  }

  // Runs a collection now, whatever the schedule says.
  void Collect() {
    player->scripts.collectorThreshold = 0;
    player->ScriptGarbageCollection();
  }

  FakeHost host;
  PlayerHost block{&host, size_t(2) << 20};
  PlatformPlayer* player = nullptr;
  PX_Object* handle = nullptr;
  int32_t streamId = 0;
  size_t arenaAtStart = 0;
};

#endif
