// Plays written movies whose frames run assembled programs and collects what they trace:
// the rig of the variable and call tests. The root timeline holds a one-frame clip named
// "clip", placed at half its width.
#ifndef VIREO_TESTS_ENGINE_CORE_SCRIPTMOVIERIG_H
#define VIREO_TESTS_ENGINE_CORE_SCRIPTMOVIERIG_H

#include "core/CorePlayer.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"

#include "asm/ActionAsm.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scriptrig {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

inline const swf::Rect kMovieStage{0, 0, 4000, 3000};
inline constexpr uint16_t kClipId = 1;

// What the movies of a host traced, in order: the text inside each trace("...") line.
inline Lines TracedLines(const FakeHost& host) {
  Lines lines;
  const std::string open = "trace(\"";
  for (const std::string& text : host.debugTexts) {
    if (text.rfind(open, 0) == 0 && text.size() >= open.size() + 2) {
      lines.push_back(text.substr(open.size(), text.size() - open.size() - 2));
    }
  }
  return lines;
}

inline Bytes Assemble(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text);
  EXPECT_TRUE(result.ok) << result.ErrorText();
  return result.bytes;
}

// A movie whose frames each run one program (an empty text: no actions), after the given
// tags.
inline Bytes FramesMovie(int version, const std::vector<std::string>& frames, std::vector<swf::Tag> first = {}) {
  swf::SwfMovie movie(version, kMovieStage);
  for (swf::Tag& tag : first) movie.Add(tag);
  for (const std::string& frame : frames) {
    if (!frame.empty()) movie.Add(swf::DoAction(Assemble(frame + "\nend")));
    movie.Add(swf::ShowFrame());
  }
  return movie.Write();
}

// A root timeline holding a one-frame clip named "clip" (scaled to half its width), whose
// frames each run one program.
inline Bytes ClipMovie(int version, const std::vector<std::string>& frames, std::vector<swf::Tag> first = {}) {
  swf::SwfMovie movie(version, kMovieStage);
  for (swf::Tag& tag : first) movie.Add(tag);
  movie.Add(swf::DefineSprite(kClipId, {swf::ShowFrame()}));
  swf::Placement place;
  place.depth = 1;
  place.characterId = kClipId;
  place.matrix = swf::Matrix::Scale(0x8000, 0x10000);
  place.name = "clip";
  movie.Add(swf::PlaceObject2(place));
  for (const std::string& frame : frames) {
    if (!frame.empty()) movie.Add(swf::DoAction(Assemble(frame + "\nend")));
    movie.Add(swf::ShowFrame());
  }
  return movie.Write();
}

class ScriptMovieTest : public ::testing::Test {
 protected:
  ScriptMovieTest() = default;
  // A player in a block of the given size, for movies that need more than the usual.
  explicit ScriptMovieTest(size_t blockBytes) : block{&host, blockBytes} {}

  void SetUp() override {
    host.SetTime(10000);
    ASSERT_TRUE(block.InitGlobals());
    arenaAtStart = block.ArenaInUse();
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    handle = player->Handle();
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
  Lines Traces() const { return TracedLines(host); }
  Lines Play(const Bytes& movie, int ticks = 2) {
    Feed(movie);
    Tick(ticks);
    return Traces();
  }
  SObject* Clip() {
    for (SObject* child = player->RootMovie().rootObject ? player->RootMovie().rootObject->bottomChild : nullptr; child;
         child = child->above) {
      if (child->name && std::string(child->name) == "clip") return child;
    }
    return nullptr;
  }

  FakeHost host;
  PlayerHost block{&host, size_t(2) << 20};
  PlatformPlayer* player = nullptr;
  PX_Object* handle = nullptr;
  int32_t streamId = 0;
  size_t arenaAtStart = 0;
};

// Assembler text pieces for scripts that drive objects.
inline std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// Sets the variable name to a new object of the class.
inline std::string NewObject(const std::string& name, const std::string& className) {
  return "push " + Quote(name) + ", 0, " + Quote(className) + "\nnewObject\nsetVariable\n";
}

// object.method(args...) with its result dropped; each argument is a push operand.
inline std::string Call(const std::string& object, const std::string& method, const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = args.size(); i > 0; --i) text += "push " + args[i - 1] + "\n";
  return text + "push " + std::to_string(args.size()) + ", " + Quote(object) + "\ngetVariable\npush " + Quote(method) +
         "\ncallMethod\npop\n";
}

}  // namespace scriptrig

#endif
