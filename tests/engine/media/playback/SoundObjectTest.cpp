// Sound objects as scripts use them, in movies made with the SWF writer and the bytecode
// assembler, checked by their trace lines and by the buffers the recording sound host
// plays: transforms, attached library sounds started with loops, per-clip and global volume,
// stopping, ID3 tags, collection and the sandbox check of loadSound.
#include "engine/core/natives/NativeScript.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "media/PlatformSoundMix.h"
#include "script/ScriptObjectHandle.h"
#include "SoundRig.h"
#include "SoundScript.h"
#include "support/UrlStreamServer.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace soundobjecttest {

using nativescript::CallAndDrop;
using nativescript::NewObject;
using nativescript::TraceMemberOf;
using nativescript::TraceResultOf;
using scriptrig::TracedLines;
using soundscript::Assemble;
using soundscript::SetVar;
using soundscript::Var;
using SoundPlayer = SoundRigPlayer;
using Lines = std::vector<std::string>;

// name.method = function () { trace(text) }
std::string TraceHandler(const std::string& name, const std::string& method, const std::string& text) {
  return Var(name) + "push \"" + method + "\"\nfunction () {\n  push \"" + text + "\"\n  trace\n}\nsetMember\n";
}

constexpr uint16_t kClipId = 2;

// A movie with an exported sound "Beep" (id 1) and a clip "clip"; each program runs on its
// own frame, then the movie stays on its last frame.
swf::Bytes SoundMovie(const swf::SoundDefinition& sound, const std::vector<std::string>& frames) {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  movie.Add(swf::DefineSound(sound)).Add(swf::ExportAssets({{1, "Beep"}}));
  movie.Add(swf::DefineSprite(kClipId, {swf::ShowFrame()}));
  swf::Placement place;
  place.characterId = kClipId;
  place.name = "clip";
  movie.Add(swf::PlaceObject2(place));
  for (const std::string& frame : frames) {
    if (!frame.empty()) movie.Add(swf::DoAction(Assemble(frame)));
    movie.Add(swf::ShowFrame());
  }
  movie.Add(swf::DoAction(Assemble("stop")));
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

swf::SoundDefinition PcmSound(const std::vector<int16_t>& samples, bool stereo) {
  swf::SoundDefinition sound;
  sound.id = 1;
  sound.format.format = swf::kSoundUncompressedLittleEndian;
  sound.format.rate = swf::kRate44100;
  sound.format.is16Bit = true;
  sound.format.stereo = stereo;
  sound.sampleCount = uint32_t(stereo ? samples.size() / 2 : samples.size());
  for (int16_t s : samples) {
    sound.data.push_back(uint8_t(s));
    sound.data.push_back(uint8_t(uint16_t(s) >> 8));
  }
  return sound;
}

std::vector<int16_t> Ramp(size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = int16_t((int(i) * 997) % 20000 - 10000 + 1);
  return samples;
}

std::vector<int16_t> Sounding(std::vector<int16_t> samples) {
  while (!samples.empty() && samples.back() == 0) samples.pop_back();
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  return std::vector<int16_t>(samples.begin() + long(first), samples.end());
}

TEST(SoundObjectTest, TransformsVolumesAndTheBufferTimeReadBackAsSet) {
  const std::string s = Var("s");
  const std::string make = SetVar("s", NewObject("Sound", {}));
  const std::string nan = "push nan\n";
  const std::string transform = "push \"ll\", 0, \"lr\", 100, \"rr\", 0, \"rl\", 100, 4\ninitObject\n";
  auto traceXform = [&]() {
    return SetVar("t", nativescript::CallMethodOn(s, "getTransform", {})) + TraceMemberOf(Var("t"), "ll") +
           TraceMemberOf(Var("t"), "lr") + TraceMemberOf(Var("t"), "rr") + TraceMemberOf(Var("t"), "rl");
  };
  struct Case {
    const char* what;
    std::string program;
    Lines traces;
  } cases[] = {
      {"new",
       make + TraceResultOf(s, "getVolume", {}) + TraceResultOf(s, "getPan", {}) + traceXform(),
       {"100", "0", "100", "0", "100", "0"}},
      {"pan 30",
       make + CallAndDrop(s, "setPan", {"30"}) + TraceResultOf(s, "getPan", {}) + traceXform(),
       {"30", "70", "0", "100", "0"}},
      {"pan -30",
       make + CallAndDrop(s, "setPan", {"-30"}) + TraceResultOf(s, "getPan", {}) + traceXform(),
       {"-30", "100", "0", "70", "0"}},
      {"pan back to 0",
       make + CallAndDrop(s, "setPan", {"30"}) + CallAndDrop(s, "setPan", {"0"}) + traceXform(),
       {"100", "0", "100", "0"}},
      {"volume",
       make + CallAndDrop(s, "setVolume", {"150"}) + TraceResultOf(s, "getVolume", {}) +
           CallAndDrop(s, "setVolume", {"-5"}) + TraceResultOf(s, "getVolume", {}) +
           CallAndDrop(s, "setVolume", {"37.9"}) + TraceResultOf(s, "getVolume", {}) +
           CallAndDrop(s, "setVolume", {nan}) + TraceResultOf(s, "getVolume", {}),
       {"100", "0", "37", "100"}},
      {"transform with ll only",
       make + CallAndDrop(s, "setTransform", {"push \"ll\", 40, 1\ninitObject\n"}) + traceXform(),
       {"40", "0", "100", "0"}},
      {"transform swapping",
       make + CallAndDrop(s, "setTransform", {transform}) + traceXform() + TraceResultOf(s, "getPan", {}),
       {"0", "100", "0", "100", "100"}},
      {"a huge pan saturates",
       make + CallAndDrop(s, "setPan", {"1e12"}) + TraceResultOf(s, "getPan", {}),
       {"-2147483447"}},
      {"a target that does not resolve",
       SetVar("s", NewObject("Sound", {"\"nowhere\""})) + TraceResultOf(s, "getVolume", {}) +
           CallAndDrop(s, "setVolume", {"10"}),
       {"undefined"}},
      {"a clip's transform is its own",
       SetVar("c", NewObject("Sound", {"\"clip\""})) + make + CallAndDrop(Var("c"), "setVolume", {"20"}) +
           TraceResultOf(s, "getVolume", {}) + TraceResultOf(Var("c"), "getVolume", {}),
       {"100", "20"}},
      {"sound buffer time",
       "push \"\", 18\ngetProperty\ntrace\npush \"\", 18, 2.7\nsetProperty\npush \"\", 18\ngetProperty\ntrace\n",
       {"5", "2"}},
      {"start and stop without a sound",
       make + CallAndDrop(s, "start", {"\"undefined\""}) + CallAndDrop(s, "stop", {}) +
           TraceResultOf(s, "getDuration", {}) + TraceResultOf(s, "getPosition", {}) +
           TraceResultOf(s, "getBytesTotal", {}) + TraceMemberOf(s, "id3"),
       {"undefined", "undefined", "undefined", "undefined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundPlayer player(4);
    ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(Ramp(100), false), {c.program})));
    player.Run(10);
    EXPECT_EQ(TracedLines(player.host), c.traces);
  }
}

TEST(SoundObjectTest, AnAttachedSoundStartedWithLoopsPlaysEachPassThenCompletes) {
  const std::vector<int16_t> source = Ramp(44100);
  const std::string s = Var("s");
  const std::string start = SetVar("s", NewObject("Sound", {})) + TraceHandler("s", "onSoundComplete", "complete") +
                            CallAndDrop(s, "attachSound", {"\"Beep\""}) + TraceResultOf(s, "getDuration", {}) +
                            TraceMemberOf(s, "duration") + CallAndDrop(s, "start", {"0", "3"});
  const std::string position = "push \"p\"\n" + nativescript::CallMethodOn(s, "getPosition", {}) + "setVariable\n";
  const std::string later = nativescript::CallMethodOn(s, "getPosition", {}) + Var("p") + "greater\ntrace\n";
  SoundPlayer player(4);
  ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(source, false), {start, "", position, "", "", later})));
  player.Run(200);
  std::vector<int16_t> expected;
  for (int pass = 0; pass < 3; ++pass) expected.insert(expected.end(), source.begin(), source.end());
  EXPECT_EQ(Sounding(player.Samples()), expected);
  EXPECT_EQ(TracedLines(player.host), (Lines{"1000", "1000", "true", "complete"}));
}

TEST(SoundObjectTest, VolumeAndTransformsReachTheSoundsOfTheirTimeline) {
  const std::vector<int16_t> mono = Ramp(4000);
  std::vector<int16_t> stereo;
  for (size_t i = 0; i < 2000; ++i) {
    stereo.push_back(mono[i]);
    stereo.push_back(int16_t(-mono[i] / 2));
  }
  auto halved = [](std::vector<int16_t> v) {
    for (int16_t& s : v) s = int16_t(int64_t(50) * s / 100);
    return v;
  };
  std::vector<int16_t> swapped = stereo;
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  const std::string clip =
      SetVar("c", NewObject("Sound", {"\"clip\""})) + CallAndDrop(Var("c"), "attachSound", {"\"Beep\""});
  const std::string root = SetVar("r", NewObject("Sound", {})) + CallAndDrop(Var("r"), "attachSound", {"\"Beep\""});
  const std::string swap = "push \"ll\", 0, \"lr\", 100, \"rr\", 0, \"rl\", 100, 4\ninitObject\n";
  struct Case {
    const char* what;
    bool stereo;
    std::string program;
    std::vector<int16_t> expected;
  } cases[] = {
      {"the clip's Sound at 50 on the clip's sound", false,
       clip + CallAndDrop(Var("c"), "setVolume", {"50"}) + CallAndDrop(Var("c"), "start", {}), halved(mono)},
      {"the clip's Sound at 50 leaves the root's sound", false,
       clip + root + CallAndDrop(Var("c"), "setVolume", {"50"}) + CallAndDrop(Var("r"), "start", {}), mono},
      {"the global Sound at 50 scales the clip's sound", false,
       clip + root + CallAndDrop(Var("r"), "setVolume", {"50"}) + CallAndDrop(Var("c"), "start", {}), halved(mono)},
      {"an undefined offset starts at the first sample, as a missing one does", false,
       clip + CallAndDrop(Var("c"), "start", {"undefined", "1"}), mono},
      {"a transform swaps the channels", true,
       clip + CallAndDrop(Var("c"), "setTransform", {swap}) + CallAndDrop(Var("c"), "start", {}), swapped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundPlayer player(4, c.stereo ? 2 : 1);
    ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(c.stereo ? stereo : mono, c.stereo), {c.program})));
    player.Run(20);
    EXPECT_EQ(Sounding(player.Samples()), c.expected);
  }
}

TEST(SoundObjectTest, StopEndsEverySoundOrOnlyThoseOfTheName) {
  const std::vector<int16_t> source = Ramp(44100);
  const std::string start = SetVar("s", NewObject("Sound", {})) + CallAndDrop(Var("s"), "attachSound", {"\"Beep\""}) +
                            CallAndDrop(Var("s"), "start", {});
  struct Case {
    const char* what;
    std::string stop;
    bool playing;
  } cases[] = {
      {"no name", CallAndDrop(Var("s"), "stop", {}), false},
      {"another Sound without a name", CallAndDrop(NewObject("Sound", {}), "stop", {}), false},
      {"the name", CallAndDrop(Var("s"), "stop", {"\"beep\""}), false},
      {"another name", CallAndDrop(Var("s"), "stop", {"\"Boop\""}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundPlayer player(4);
    ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(source, false), {start, c.stop})));
    player.Run(15);
    CoreSoundMix* mixer = player.handle->player->Globals()->soundMix;
    EXPECT_EQ(mixer->channels != nullptr, c.playing);
  }
}

// An ID3v2.3 tag with TIT2 in UTF-16 with a byte-order mark and two COMM frames (or the same
// frames under major version 2), an MPEG frame, and an ID3v1 tag whose byte 125 is 0.
swf::SoundDefinition TaggedMp3(uint8_t majorVersion, bool id3v1) {
  auto frame = [](const char* id, std::vector<uint8_t> body) {
    std::vector<uint8_t> out(id, id + 4);
    const uint32_t n = uint32_t(body.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0});
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  std::vector<uint8_t> frames;
  for (const auto& f :
       {frame("TIT2", {1, 0xFF, 0xFE, 'H', 0, 'i', 0}), frame("COMM", {0, 'e', 'n', 'g', 0, 'o', 'n', 'e'}),
        frame("COMM", {0, 'e', 'n', 'g', 0, 't', 'w', 'o'})}) {
    frames.insert(frames.end(), f.begin(), f.end());
  }
  const uint32_t size = uint32_t(frames.size());
  std::vector<uint8_t> data = {'I', 'D', '3', majorVersion, 0, 0, 0, 0, uint8_t(size >> 7), uint8_t(size & 0x7F)};
  data.insert(data.end(), frames.begin(), frames.end());
  std::vector<uint8_t> mpeg(417, 0);
  mpeg[0] = 0xFF, mpeg[1] = 0xFB, mpeg[2] = 0x90;
  data.insert(data.end(), mpeg.begin(), mpeg.end());
  if (id3v1) {
    std::vector<uint8_t> tag(128, 0);
    auto put = [&](size_t at, const std::string& text) { std::copy(text.begin(), text.end(), tag.begin() + long(at)); };
    put(0, "TAG");
    put(3, "Song");
    put(33, "Band \t ");
    put(93, "2001");
    put(97, "note");
    tag[126] = 7;
    tag[127] = 255;
    data.insert(data.end(), tag.begin(), tag.end());
  }
  swf::SoundDefinition sound;
  sound.id = 1;
  sound.format.format = swf::kSoundMp3;
  sound.format.rate = swf::kRate44100;
  sound.format.is16Bit = true;
  sound.sampleCount = 1152;
  sound.data = swf::Bytes(data.begin(), data.end());
  return sound;
}

TEST(SoundObjectTest, TheTagsOfAnAttachedMp3ShowInId3) {
  const std::string s = Var("s");
  const std::string id3 = nativescript::MemberOf(s, "id3");
  const std::string program = SetVar("s", NewObject("Sound", {})) + TraceHandler("s", "onID3", "onID3") +
                              CallAndDrop(s, "attachSound", {"\"Beep\""}) + SetVar("i", id3);
  std::string traceAll;
  for (const char* name : {"songname", "TIT2", "artist", "year", "track", "genre", "comment", "album"}) {
    traceAll += TraceMemberOf(Var("i"), name);
  }
  traceAll += TraceMemberOf(nativescript::MemberOf(Var("i"), "COMM"), "0") +
              TraceMemberOf(nativescript::MemberOf(Var("i"), "COMM"), "1");
  {
    SoundPlayer player(4);
    ASSERT_TRUE(player.Feed(SoundMovie(TaggedMp3(3, true), {program + traceAll})));
    player.Run(5);
    EXPECT_EQ(TracedLines(player.host),
              (Lines{"onID3", "Hi", "Hi", "Band", "2001", "7", "255", "two", "", "one", "two"}));
  }
  {
    SoundPlayer player(4);
    ASSERT_TRUE(player.Feed(SoundMovie(
        TaggedMp3(3, false), {program + TraceMemberOf(Var("i"), "comment") + TraceMemberOf(Var("i"), "track")})));
    player.Run(5);
    EXPECT_EQ(TracedLines(player.host), (Lines{"onID3", "two", "undefined"})) << "ID3v2 only";
  }
  {
    SoundPlayer player(4);
    ASSERT_TRUE(player.Feed(SoundMovie(TaggedMp3(2, false), {program + "push \"i\"\ngetVariable\ntrace\n"})));
    player.Run(5);
    EXPECT_EQ(TracedLines(player.host), (Lines{"undefined"})) << "major version 2 is no tag";
  }
  {
    SoundPlayer player(4);
    ASSERT_TRUE(player.Feed(SoundMovie(
        TaggedMp3(2, true), {program + TraceMemberOf(Var("i"), "songname") + TraceMemberOf(Var("i"), "comment")})));
    player.Run(5);
    EXPECT_EQ(TracedLines(player.host), (Lines{"onID3", "Song", "note"})) << "ID3v1 only";
  }
}

TEST(SoundObjectTest, SoundObjectsDroppedWhilePlayingLeaveNoChannelAndNoRecord) {
  const std::vector<int16_t> source = Ramp(8000);
  // Each Sound lives only in a register: it is dropped while its sound plays.
  std::string program;
  for (int i = 0; i < 3; ++i) {
    program += NewObject("Sound", {}) + "storeRegister r1\npop\n" +
               CallAndDrop("push r1\n", "attachSound", {"\"Beep\""}) + CallAndDrop("push r1\n", "start", {"0", "2"});
  }
  SoundPlayer player(4);
  ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(source, false), {program})));
  player.Run(60);
  // Three sounds of two passes each, mixed together.
  EXPECT_EQ(Sounding(player.Samples()).size(), source.size() * 2);
  EXPECT_EQ(player.handle->player->Sound().SoundObjectCount(), 0);
  // A finished channel may stay listed until the mixer next purges; it holds no object.
  for (CSoundChannel* c = player.handle->player->Globals()->soundMix->channels; c; c = c->next) {
    EXPECT_TRUE(!c->soundObject || !static_cast<ScriptObjectHandle*>(c->soundObject)->Object());
  }
}

// A clip's sounds outlive the clip under its movie's root timeline: once the clip is gone they
// take the root's sound transform, and the root's stop by name and a suspension stop them.
TEST(SoundObjectTest, TheSoundsOfAGoneClipGoOnUnderItsMoviesRoot) {
  const std::vector<int16_t> source = Ramp(44100);
  std::vector<int16_t> halved = source;
  for (int16_t& s : halved) s = int16_t(int64_t(50) * s / 100);
  const std::string startInGoneClip = CallAndDrop(Var("_root"), "createEmptyMovieClip", {"\"c\"", "1"}) +
                                      SetVar("s", NewObject("Sound", {"\"c\""})) +
                                      CallAndDrop(Var("s"), "attachSound", {"\"Beep\""}) +
                                      CallAndDrop(Var("s"), "start", {}) + CallAndDrop(Var("c"), "removeMovieClip", {});
  struct Case {
    const char* what;
    std::vector<std::string> frames;
    bool suspend;
    bool playing;
  } cases[] = {
      {"nothing stops it", {startInGoneClip, ""}, false, true},
      {"the root's stop by name",
       {startInGoneClip, CallAndDrop(NewObject("Sound", {}), "stop", {"\"Beep\""})},
       false,
       false},
      {"a suspension", {startInGoneClip, ""}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundPlayer player(4);
    ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(source, false), c.frames)));
    player.Run(15);
    if (c.suspend) player.handle->player->Suspend();
    CoreSoundMix* mixer = player.handle->player->Globals()->soundMix;
    EXPECT_EQ(mixer->channels != nullptr, c.playing);
  }
  // The global transform reaches the sound through the root.
  SoundPlayer player(4);
  const std::string halve = SetVar("g", NewObject("Sound", {})) + CallAndDrop(Var("g"), "setVolume", {"50"});
  ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(source, false), {startInGoneClip + halve})));
  player.Run(70);
  EXPECT_EQ(Sounding(player.Samples()), halved);
}

TEST(SoundObjectTest, AHostPauseHoldsTheSoundAndResumeGoesOnWhereItStopped) {
  const std::vector<int16_t> source = Ramp(22050);
  const std::string start = SetVar("s", NewObject("Sound", {})) + CallAndDrop(Var("s"), "attachSound", {"\"Beep\""}) +
                            CallAndDrop(Var("s"), "start", {});
  SoundPlayer player(4);
  ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(source, false), {start})));
  player.Run(8);
  ZI_Pause(player.handle);
  const size_t heldAt = player.device.played.size();
  player.Run(30);
  EXPECT_EQ(player.device.played.size(), heldAt) << "nothing more is handed to the device while paused";
  ZI_Resume(player.handle);
  player.Run(60);
  EXPECT_EQ(Sounding(player.Samples()), source) << "every sample once, in order";
}

TEST(SoundObjectTest, LoadSoundFromARemoteMovieOfAnotherSiteIsRefusedThroughOnLoad) {
  const std::string s = Var("s");
  const std::string program = SetVar("s", NewObject("Sound", {})) + Var("s") +
                              "push \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n  "
                              "add2\n  trace\n}\nsetMember\n" +
                              CallAndDrop(s, "loadSound", {"\"file:///tmp/none.mp3\"", "true"}) +
                              TraceMemberOf(s, "duration");
  SoundPlayer player(4);
  ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(Ramp(100), false), {program}), "http://example.com/movie.swf"));
  player.Run(5);
  EXPECT_EQ(TracedLines(player.host), (Lines{"load false", "undefined"}));
}

std::string ReadData(const char* name) {
  std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A Sound loads a whole MP3 file (not streamed) through the host's URL streams, in blocks of
// each size: its tags arrive through onID3, its size through the byte counts, then onLoad(true)
// once, and start hands the file to the host as a device sound.
TEST(SoundObjectTest, AWholeLoadedMp3BecomesADeviceSoundWithItsTagsAndSize) {
  const std::string mp3 = ReadData("mp3_cbr128_id3v23.mp3");
  ASSERT_GT(mp3.size(), 30000u);
  const std::string s = Var("s");
  const std::string onLoad =
      Var("s") +
      "push \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n  add2\n  trace\n"
      "  push 0, \"s\"\n  getVariable\n  push \"getBytesLoaded\"\n  callMethod\n  trace\n"
      "  push 0, \"s\"\n  getVariable\n  push \"start\"\n  callMethod\n  pop\n}\nsetMember\n";
  const std::string onID3 = Var("s") +
                            "push \"onID3\"\nfunction () {\n  push \"s\"\n  getVariable\n  push \"id3\"\n  getMember\n"
                            "  push \"songname\"\n  getMember\n  trace\n}\nsetMember\n";
  const std::string program = SetVar("s", NewObject("Sound", {})) + onLoad + onID3 +
                              CallAndDrop(s, "loadSound", {"\"http://example.com/tone.mp3\"", "false"}) +
                              TraceResultOf(s, "getBytesTotal", {});
  for (size_t chunk : {size_t(1) << 12, mp3.size(), size_t(1)}) {
    SCOPED_TRACE(chunk);
    SoundPlayer player(4);
    const char* types[] = {"audio/mp3"};
    ZI_SetupDeviceSound(player.handle, 1, types, 0);
    UrlStreamServer server{&player.host};
    server.chunkSize = chunk;
    server.Put("http://example.com/tone.mp3", mp3);
    ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(Ramp(100), false), {program}), "http://example.com/movie.swf"));
    for (int i = 0; i < 40000 && server.Step(player.handle->player); ++i) {
      if (i % 64 == 0) player.Run(1);
    }
    player.Run(3);
    EXPECT_EQ(TracedLines(player.host), (Lines{"undefined", "Tone", "load true", std::to_string(mp3.size())}));
    ASSERT_EQ(player.device.deviceSounds.size(), 1u)
        << "configured " << player.handle->player->Globals()->soundMix->deviceSoundConfigured << " opens "
        << player.device.opens << " errors " << player.host.errors().size();
    EXPECT_TRUE(player.device.deviceSounds[0] == std::vector<uint8_t>(mp3.begin(), mp3.end()));
    EXPECT_TRUE(player.host.errors().empty());
    // A host pause pauses the device sound and a resume goes on with it.
    player.device.deviceCalls.clear();
    ZI_Pause(player.handle);
    player.Run(2);
    ZI_Resume(player.handle);
    player.Run(2);
    EXPECT_EQ(player.device.deviceCalls, (std::vector<std::string>{"pause", "resume"}));
  }
}

// A movie loaded into a level loads a whole MP3 that plays on the device, and is unloaded during
// it: its Sound goes with it, and so does the loaded sound. The device sound stops then, and no
// mark of the active device sound is left to a sound that is gone (the player going next would
// clear it).
TEST(SoundObjectTest, AMovieUnloadedDuringItsDeviceSoundStopsItAndLeavesNoChannelNamingIt) {
  const std::string mp3 = ReadData("mp3_cbr128_id3v23.mp3");
  const std::string child = "push \"this\"\ngetVariable\nstoreRegister r1\npop\n" +
                            SetVar("s", NewObject("Sound", {"r1"})) + Var("s") +
                            "push \"onLoad\"\nfunction (ok) {\n  push 0, \"s\"\n  getVariable\n  push \"start\"\n"
                            "  callMethod\n  pop\n  push \"_level0\"\n  getVariable\n  push \"started\", 1\n"
                            "  setMember\n}\nsetMember\n" +
                            CallAndDrop(Var("s"), "loadSound", {"\"http://example.com/tone.mp3\"", "false"});
  // The root loads the child into level 1, waits for its sound to start and unloads it.
  swf::SwfMovie root(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  root.Add(swf::DoAction(Assemble("push \"http://example.com/child.swf\", \"_level1\"\ngetUrl2\n")));
  root.Add(swf::ShowFrame()).Add(swf::ShowFrame());
  root.Add(swf::DoAction(Assemble("push \"started\"\ngetVariable\nnot\nif wait\n" +
                                  CallAndDrop(Var("_level1"), "unloadMovie", {}) +
                                  "stop\njump done\nwait:\ngotoFrame 1\nplay\ndone:\n")));
  root.Add(swf::ShowFrame());
  SoundPlayer player(4);
  const char* types[] = {"audio/mp3"};
  ZI_SetupDeviceSound(player.handle, 1, types, 0);
  UrlStreamServer server{&player.host};
  server.chunkSize = size_t(1) << 16;
  const swf::Bytes childBytes = SoundMovie(PcmSound(Ramp(100), false), {child});
  server.Put("http://example.com/child.swf", std::string(childBytes.begin(), childBytes.end()));
  server.Put("http://example.com/tone.mp3", mp3);
  ASSERT_TRUE(player.Feed(root.Write(), "http://example.com/movie.swf"));
  CorePlayer* core = player.handle->player;
  PlatformSoundMix* mixer = core->Globals()->soundMix;
  const ScriptThread* owner = nullptr;
  for (int i = 0; i < 400 && !owner; ++i) {
    server.Step(core);
    player.Run(1);
    if (CSoundChannel* device = mixer->activeDeviceChannel) owner = device->xformThread;
  }
  ASSERT_NE(owner, nullptr) << "the child's sound started on the device";
  for (int i = 0; i < 20 && core->Levels().Find(1); ++i) player.Run(1);
  ASSERT_EQ(core->Levels().Find(1), nullptr) << "the child was unloaded";
  player.Run(5);
  EXPECT_EQ(mixer->activeDeviceChannel, nullptr);
  EXPECT_EQ(mixer->activeDeviceSound, nullptr);
  for (CSoundChannel* channel = mixer->channels; channel; channel = channel->next) {
    EXPECT_NE(channel->xformThread, owner);
    EXPECT_NE(channel->tag, owner);
  }
  EXPECT_EQ(player.device.deviceCalls, (std::vector<std::string>{"stop"}));
  EXPECT_TRUE(player.host.errors().empty());
}

// A movie loaded into a clip starts a sound it imports from a library, and goes while the sound
// plays (unloaded, or its clip removed). The sound is the library's, which stays: it plays on to
// its end under no timeline, and no channel names the movie that is gone (mixing such a channel
// would read the movie's sound transform).
TEST(SoundObjectTest, AMovieGoneFromItsClipDuringALibrarySoundLeavesItPlayingUnderNoTimeline) {
  const std::vector<int16_t> source = Ramp(22050);
  swf::SwfMovie library(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  library.Add(swf::DefineSound(PcmSound(source, false))).Add(swf::ExportAssets({{1, "Beep"}})).Add(swf::ShowFrame());
  const swf::Bytes libraryBytes = library.Write();
  swf::SwfMovie child(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  // Its first frame starts the imported sound, its second tells the root.
  child.Add(swf::ImportAssets2("http://example.com/lib.swf", {{5, "Beep"}}))
      .Add(swf::StartSound(5))
      .Add(swf::ShowFrame());
  const std::string tellRoot = "push \"_level0\"\ngetVariable\npush \"started\", 1\nsetMember\nstop\n";
  child.Add(swf::DoAction(Assemble(tellRoot))).Add(swf::ShowFrame());
  const swf::Bytes childBytes = child.Write();
  struct Case {
    const char* what;
    std::string leave;
  } const cases[] = {
      {"unloaded", CallAndDrop(Var("holder"), "unloadMovie", {})},
      {"its clip removed", CallAndDrop(Var("holder"), "removeMovieClip", {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The root loads the child into a clip of its own, waits for its sound to start and lets
    // the child go.
    swf::SwfMovie root(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
    root.Add(swf::DoAction(Assemble(CallAndDrop(Var("_root"), "createEmptyMovieClip", {"\"holder\"", "1"}) +
                                    CallAndDrop(Var("holder"), "loadMovie", {"\"http://example.com/child.swf\""}))));
    root.Add(swf::ShowFrame()).Add(swf::ShowFrame());
    root.Add(swf::DoAction(Assemble("push \"started\"\ngetVariable\nnot\nif wait\n" + c.leave +
                                    "push \"left\"\ntrace\nstop\njump done\nwait:\ngotoFrame 1\nplay\ndone:\n")));
    root.Add(swf::ShowFrame());
    SoundPlayer player(4);
    UrlStreamServer server{&player.host};
    server.chunkSize = size_t(1) << 16;
    server.Put("http://example.com/lib.swf", std::string(libraryBytes.begin(), libraryBytes.end()));
    server.Put("http://example.com/child.swf", std::string(childBytes.begin(), childBytes.end()));
    ASSERT_TRUE(player.Feed(root.Write(), "http://example.com/movie.swf"));
    CorePlayer* core = player.handle->player;
    PlatformSoundMix* mixer = core->Globals()->soundMix;
    // The child's own timeline, as its sound's channel names it while the child plays.
    const ScriptThread* owner = nullptr;
    for (int i = 0; i < 400 && TracedLines(player.host).empty(); ++i) {
      server.Step(core);
      player.Run(1);
      if (mixer->channels && mixer->channels->xformThread) owner = mixer->channels->xformThread;
    }
    ASSERT_EQ(TracedLines(player.host), Lines{"left"}) << "the child went";
    ASSERT_NE(owner, nullptr) << "the child's sound started before";
    player.Run(2);
    for (CSoundChannel* channel = mixer->channels; channel; channel = channel->next) {
      EXPECT_NE(channel->xformThread, owner);
      EXPECT_NE(channel->tag, owner);
    }
    player.Run(40);
    EXPECT_EQ(Sounding(player.Samples()), source) << "the whole sound, once";
    EXPECT_TRUE(player.host.errors().empty());
  }
}

// A URL beginning with "<" names a sound the host keeps: streamed or not, start hands the host
// the record "QVSR" followed by the URL, a device sound without duration; a host that does not
// keep it refuses, which is reported as a sound error while the player goes on.
TEST(SoundObjectTest, ANamedDeviceSoundHandsTheHostItsRecord) {
  const std::string s = Var("s");
  struct Case {
    const char* what;
    const char* streaming;
    int16_t answer;
    std::vector<int> errors;
  } const cases[] = {
      {"played", "false", 1, {}},
      {"played, streaming asked", "true", 1, {}},
      {"refused", "false", 0, {ZI_ErrorSound}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundPlayer player(4);
    const char* types[] = {"audio/mp3"};
    ZI_SetupDeviceSound(player.handle, 1, types, 0);
    player.device.deviceSoundAnswer = c.answer;
    const std::string program = SetVar("s", NewObject("Sound", {})) +
                                CallAndDrop(s, "loadSound", {"\"<chime 2>\"", c.streaming}) +
                                TraceResultOf(s, "getDuration", {}) + CallAndDrop(s, "start", {});
    ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(Ramp(100), false), {program}), "file:///sounds/movie.swf"));
    player.Run(4);
    EXPECT_EQ(TracedLines(player.host), (Lines{"undefined"}));
    ASSERT_EQ(player.device.deviceSounds.size(), 1u);
    const std::string record(player.device.deviceSounds[0].begin(), player.device.deviceSounds[0].end());
    EXPECT_EQ(record, "QVSR<chime 2>");
    EXPECT_EQ(player.host.errors(), c.errors);
    EXPECT_NE(ZI_GetPlayerStatus(player.handle), ZI_PlayerHalted);
  }
}

// A Sound that starts a second load while its first file is still arriving cancels the first
// download at the host; only the second brings onLoad and plays.
TEST(SoundObjectTest, AReplacedLoadIsCancelledAtTheHost) {
  const std::string mp3 = ReadData("mp3_cbr128_id3v23.mp3");
  const std::string s = Var("s");
  const std::string onLoad = Var("s") +
                             "push \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n"
                             "  add2\n  trace\n}\nsetMember\n";
  auto load = [&](const std::string& name) {
    return CallAndDrop(s, "loadSound", {"\"http://example.com/" + name + "\"", "false"});
  };
  SoundPlayer player(4);
  const char* types[] = {"audio/mp3"};
  ZI_SetupDeviceSound(player.handle, 1, types, 0);
  UrlStreamServer server{&player.host};
  server.chunkSize = 4096;
  server.Put("http://example.com/first.mp3", mp3);
  server.Put("http://example.com/second.mp3", mp3);
  // Frame 1 starts the first load; frame 3 replaces it.
  ASSERT_TRUE(player.Feed(
      SoundMovie(PcmSound(Ramp(100), false), {SetVar("s", NewObject("Sound", {})) + onLoad + load("first.mp3"), "", "",
                                              load("second.mp3") + "stop\n"}),
      "http://example.com/movie.swf"));
  player.Run(1);
  ASSERT_EQ(server.requests.size(), 1u);
  const uint16_t first = server.requests[0].id;
  server.Step(player.handle->player);
  server.Step(player.handle->player);
  server.Hold(first);
  for (int i = 0; i < 40 && server.requests.size() < 2; ++i) player.Run(1);
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.cancelled, std::vector<uint16_t>{first});
  for (int i = 0; i < 400 && server.Step(player.handle->player); ++i) player.Run(1);
  player.Run(3);
  EXPECT_EQ(TracedLines(player.host), (Lines{"load true"}));
  EXPECT_TRUE(player.host.errors().empty());
}

// Loads that go wrong: each ends with onLoad(false) or the host's error and nothing played,
// and the player goes on.
TEST(SoundObjectTest, FailedAndAbandonedLoadsPlayNothingAndLeaveThePlayerRunning) {
  const std::string mp3 = ReadData("mp3_cbr128_id3v23.mp3");
  const std::string s = Var("s");
  const std::string onLoad =
      Var("s") +
      "push \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n  add2\n  trace\n"
      "  push 0, \"s\"\n  getVariable\n  push \"start\"\n  callMethod\n  pop\n}\nsetMember\n";
  const std::string make = SetVar("s", NewObject("Sound", {})) + onLoad;
  auto load = [&](const std::string& name) {
    return CallAndDrop(s, "loadSound", {"\"http://example.com/" + name + "\"", "false"});
  };
  struct Case {
    const char* what;
    std::string body;  // served as x.mp3
    std::string program;
    Lines traces;
    std::vector<int> errors;
  } cases[] = {
      {"a missing file", "", make + load("absent.mp3"), {"load false"}, {}},
      {"a RIFF file", "RIFF\x24\0\0\0WAVEfmt " + std::string(40, '\0'), make + load("x.mp3"), {"load true"}, {7}},
      {"random bytes", std::string(3000, '\x5A'), make + load("x.mp3"), {"load true"}, {7}},
      {"an empty file", "", make + load("x.mp3"), {"load false"}, {}},
      {"an ID3 tag claiming more than the file",
       std::string("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + mp3.substr(0, 2000),
       make + load("x.mp3"),
       {"load true"},
       {}},
      {"the Sound dropped while loading", mp3, make + load("x.mp3") + "push \"s\"\ndelete2\npop\n", {}, {}},
      {"a second load replaces the first", mp3, make + load("absent.mp3") + load("x.mp3"), {"load true"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundPlayer player(4);
    const char* types[] = {"audio/mp3"};
    ZI_SetupDeviceSound(player.handle, 1, types, 0);
    UrlStreamServer server{&player.host};
    server.chunkSize = 4096;
    if (std::string(c.what) != "a missing file") server.Put("http://example.com/x.mp3", c.body);
    ASSERT_TRUE(player.Feed(SoundMovie(PcmSound(Ramp(100), false), {c.program}), "http://example.com/movie.swf"));
    for (int i = 0; i < 200 && server.Step(player.handle->player); ++i) player.Run(1);
    player.Run(5);
    EXPECT_EQ(TracedLines(player.host), c.traces);
    EXPECT_EQ(player.host.errors(), c.errors);
    EXPECT_NE(ZI_GetPlayerStatus(player.handle), ZI_PlayerHalted);
    if (c.errors.empty() && c.traces == Lines{"load true"}) {
      EXPECT_EQ(player.device.deviceSounds.size(), 1u);
    } else {
      EXPECT_TRUE(player.device.deviceSounds.empty());
    }
  }
}

}  // namespace soundobjecttest
