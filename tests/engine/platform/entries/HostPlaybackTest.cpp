// Playback entries as a host drives them with device sounds the host caches: pausing and
// resuming reach the sounds, the frame timer and the device sound's clock; the quality takes
// effect in the camera at once; and the sounds the host cached are given back and cached
// again when they play next.
#include "MovieHost.h"

#include "core/ScriptPlayer.h"
#include "media/PlatformSoundMix.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "swf/SoundTags.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the host's sound calls saw, in order ("cache 101", "play 101", "free 101", "pause",
// "resume").
std::vector<std::string> soundCalls;
uint32_t nextHandle = 101;

int16_t CacheSound(PX_Object*, const void*, uint32_t, uint32_t* handle) {
  *handle = nextHandle++;
  soundCalls.push_back("cache " + std::to_string(*handle));
  return 1;
}
void FreeCachedSound(PX_Object*, uint32_t handle) { soundCalls.push_back("free " + std::to_string(handle)); }
uint16_t PlayCachedSound(PX_Object*, uint32_t handle, uint32_t) {
  soundCalls.push_back("play " + std::to_string(handle));
  return 1;
}
uint16_t PauseSound(PX_Object*) {
  soundCalls.push_back("pause");
  return 1;
}
uint16_t ResumeSound(PX_Object*) {
  soundCalls.push_back("resume");
  return 1;
}

// Two MIDI device sounds; frame 1 starts sound 1, frame 2 sound 2, frame 3 sound 1 again
// and stops.
Bytes DeviceSoundMovie() {
  swf::SwfMovie movie(8, {0, 0, 2000, 1500});
  for (uint16_t id : {1, 2}) {
    swf::SoundDefinition sound;
    sound.id = id;
    // A device sound's format byte carries nothing but its format.
    sound.format.format = swf::kSoundDevice;
    sound.format.rate = swf::kRate5512;
    sound.format.is16Bit = false;
    sound.sampleCount = 100;
    sound.data = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, uint8_t(id)};
    movie.Add(swf::DefineSound(sound));
  }
  movie.Add(swf::StartSound(1)).Add(swf::ShowFrame());
  movie.Add(swf::StartSound(2)).Add(swf::ShowFrame());
  movie.Add(swf::StartSound(1)).Add(swf::DoAction({0x07, 0x00})).Add(swf::ShowFrame());
  return movie.Write();
}

class HostPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    soundCalls.clear();
    nextHandle = 101;
    table = *template_.Table();
    sound = *static_cast<const SI_SoundControlFncs*>(table.groups[SI_Group_SoundControl]);
    sound.CacheSound = &CacheSound;
    sound.FreeCachedSound = &FreeCachedSound;
    sound.PlayCachedSound = &PlayCachedSound;
    sound.PauseSound = &PauseSound;
    sound.ResumeSound = &ResumeSound;
    table.groups[SI_Group_SoundControl] = &sound;
    host = std::make_unique<MovieHost>(0, &table);
    // MIDI, which the host may cache.
    const char* types[] = {"audio/x-midi"};
    ZI_SetupDeviceSound(host->player, 1, types, 1);
    ASSERT_EQ(host->InstallPixels(100, 75, 0), 1);
    ASSERT_EQ(host->Load(DeviceSoundMovie()), 1u);
    NextFrame();
  }
  PlatformPlayer* Player() const { return host->player->player; }
  void NextFrame() { ZI_DoPlay(host->player, 1); }
  // The calls since the last look.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    calls.swap(soundCalls);
    return calls;
  }

  FakeHost template_;
  SI_Fncs table{};
  SI_SoundControlFncs sound{};
  std::unique_ptr<MovieHost> host;
};

using Calls = std::vector<std::string>;

TEST_F(HostPlaybackTest, CachedSoundsAreFreedOnceAndCachedAgainWhenTheyPlayNext) {
  ASSERT_EQ(TakeCalls(), Calls({"cache 101", "cache 102", "play 101"})) << "cached where they are defined";
  Player()->FreeCachedSounds();
  EXPECT_EQ(TakeCalls(), Calls({"free 101", "free 102"}));
  Player()->FreeCachedSounds();
  EXPECT_EQ(TakeCalls(), Calls()) << "nothing is cached any more";

  NextFrame();
  EXPECT_EQ(TakeCalls(), Calls({"cache 103", "play 103"}));
  // Caching a sound gives back what the host holds for the others first.
  NextFrame();
  EXPECT_EQ(TakeCalls(), Calls({"free 103", "cache 104", "play 104"}));
  EXPECT_TRUE(host->host.errors().empty());
}

TEST_F(HostPlaybackTest, PauseAndResumeReachTheSoundsAndTheDeviceSoundClock) {
  ASSERT_EQ(TakeCalls(), Calls({"cache 101", "cache 102", "play 101"}));
  PlatformSoundMix* mixer = Player()->Globals()->soundMix;
  ASSERT_NE(mixer, nullptr);
  ScriptPlayer& root = Player()->RootMovie();

  ZI_Pause(host->player);
  EXPECT_TRUE(Player()->Tick().Paused());
  EXPECT_EQ(mixer->playerPaused, 1);
  EXPECT_EQ(TakeCalls(), Calls({"pause"})) << "the device sound pauses with the movie";
  EXPECT_EQ(ZI_IsPlaying(host->player), 0);

  host->host.Advance(1500);
  root.deviceSoundTimeBase = -1;
  const int32_t before = int32_t(Player()->GetTime() & 0x7FFFFFFFu);
  ZI_Resume(host->player);
  const int32_t after = int32_t(Player()->GetTime() & 0x7FFFFFFFu);
  EXPECT_FALSE(Player()->Tick().Paused());
  EXPECT_EQ(mixer->playerPaused, 0);
  EXPECT_EQ(TakeCalls(), Calls({"resume"}));
  // The device sound's clock starts again from the resume.
  EXPECT_GE(root.deviceSoundTimeBase, before);
  EXPECT_LE(root.deviceSoundTimeBase, after);
  EXPECT_EQ(root.deviceSoundFrameBase, root.curFrame);
  EXPECT_EQ(ZI_IsPlaying(host->player), 1);

  // Resuming a player that is not paused only sets the root timeline playing.
  root.flags &= ~ScriptThread::kPlaying;
  ZI_Resume(host->player);
  EXPECT_TRUE(root.flags & ScriptThread::kPlaying);
  EXPECT_EQ(TakeCalls(), Calls());
}

TEST_F(HostPlaybackTest, QualityReachesTheCameraAtOnce) {
  struct Case {
    int32_t quality;
    int32_t stored;
    int32_t factor;  // the rasteriser's anti-alias factor
  } cases[] = {{0, 0, 1}, {2, 2, 4}, {1, 1, 2}, {7, 2, 4}, {-1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    ZI_SetQuality(host->player, c.quality);
    EXPECT_EQ(ZI_GetQuality(host->player), c.stored);
    EXPECT_EQ(Player()->Screen().Camera().factor, c.factor);
  }
}

}  // namespace
