// Streamed sound loads (loadSound(url, true)) of files that are not what they claim, through
// the fake host's URL streams: downloads cut short, random bytes, files of other kinds, ID3
// tags claiming more than the file holds, a host that refuses every seek. While each runs,
// a library sound attached to another Sound keeps playing. Each load must end in a sound
// error to the host or in nothing heard from it; the player goes on, the attached sound goes
// on sample for sample, and the same load made twice more leaves the arena where the first
// left it (a load that leaks grows it every time).
#include "engine/core/natives/NativeScript.h"

#include "core/CorePlayer.h"
#include "foundation/DlArena.h"
#include "platform/PlatformGlobals.h"
#include "SoundRig.h"
#include "SoundScript.h"
#include "support/UrlStreamServer.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace streamedsoundbadinput {

using nativescript::CallAndDrop;
using nativescript::NewObject;
using scriptrig::TracedLines;
using soundscript::Assemble;
using soundscript::SetVar;
using soundscript::Var;

constexpr const char* kUrl = "http://example.com/sound.mp3";

std::string ReadData(const char* name) {
  std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs body when the variable cmd holds word, and clears cmd.
std::string When(const std::string& word, const std::string& body) {
  const std::string skip = "skip_" + word;
  return Var("cmd") + "push \"" + word + "\"\nequals2\nnot\nif " + skip + "\n" + body + SetVar("cmd", "push \"\"\n") +
         skip + ":\n";
}

// The attached sound: one second in which no sample value comes twice (7,919 steps around the
// prime 44,101), so any one sample tells where in the sound it lies.
constexpr int kAttachedPrime = 44101;
std::vector<int16_t> Attached() {
  std::vector<int16_t> samples(44100);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(int(i * 7919 % kAttachedPrime) - 22050);
  return samples;
}

// Frame 1 starts the attached sound looping; frames 2 and 3 loop, running the test's commands
// (set through ZI_SetVariable): "load" loads url streamed into a new Sound s, "seek" starts s at
// secs seconds, "drop" deletes s. 50 frames a second, so each 20 ms tick runs a frame.
swf::Bytes Movie() {
  swf::SoundDefinition sound;
  sound.id = 1;
  sound.format.format = swf::kSoundUncompressedLittleEndian;
  sound.format.rate = swf::kRate44100;
  sound.format.is16Bit = true;
  const std::vector<int16_t> samples = Attached();
  sound.sampleCount = uint32_t(samples.size());
  for (int16_t s : samples) {
    sound.data.push_back(uint8_t(s));
    sound.data.push_back(uint8_t(uint16_t(s) >> 8));
  }
  const std::string s = Var("s");
  const std::string start = SetVar("cmd", "push \"\"\n") + SetVar("a", NewObject("Sound", {})) +
                            CallAndDrop(Var("a"), "attachSound", {"\"Beep\""}) +
                            CallAndDrop(Var("a"), "start", {"0", "1000"});
  const std::string onLoad =
      s +
      "push \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n  add2\n  trace\n}\n"
      "setMember\n";
  const std::string onID3 = s + "push \"onID3\"\nfunction () {\n  push \"id3\"\n  trace\n}\nsetMember\n";
  const std::string poll =
      When("load", SetVar("s", NewObject("Sound", {})) + onLoad + onID3 +
                       CallAndDrop(s, "loadSound", {Var("url"), Var("streaming") + "push \"1\"\nequals2\n"})) +
      When("seek", CallAndDrop(s, "start", {Var("secs")})) + When("drop", "push \"s\"\ndelete2\npop\n");
  swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x3200);
  movie.Add(swf::DefineSound(sound)).Add(swf::ExportAssets({{1, "Beep"}}));
  movie.Add(swf::DoAction(Assemble(start))).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Assemble(poll))).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Assemble("gotoFrame 1\nplay"))).Add(swf::ShowFrame());
  return movie.Write();
}

size_t ArenaInUse(const SoundRigPlayer& player) {
  DlMallInfo info;
  public_mALLINFo(&info, player.handle->globals->mainAllocator.arena());
  return info.uordblks;
}

void Collect(const SoundRigPlayer& player) {
  player.handle->player->Scripts().SetCollectorThreshold(0);
  player.handle->player->Scripts().ScriptGarbageCollection();
}

// The first sample from `from` on that is not the attached sound looping on, lined up on the
// first sound at or after `from` (silence before it is allowed); -1 when all agree.
long FirstForeignSample(const std::vector<int16_t>& got, size_t from) {
  static const std::vector<int16_t> attached = Attached();
  static const std::vector<long> where = [] {
    std::vector<long> index(65536, -1);
    for (size_t i = 0; i < attached.size(); ++i) index[size_t(attached[i] + 32768)] = long(i);
    return index;
  }();
  size_t at = from;
  while (at < got.size() && got[at] == 0) ++at;
  if (at == got.size()) return at == from ? -1 : long(from);
  const long start = where[size_t(got[at] + 32768)];
  if (start < 0) return long(at);
  for (size_t i = at; i < got.size(); ++i) {
    if (got[i] != attached[(size_t(start) + i - at) % attached.size()]) return long(i);
  }
  return -1;
}

struct Load {
  std::string what;
  UrlStreamServer::Response response;
  size_t chunk = 4096;
  bool heard = false;         // frames of the file may play
  bool mustBeHeard = false;   // and some of them must
  int stepsPerTick = 1;       // blocks the host delivers between two ticks
  int playTicks = 60;         // ticks after the download before the Sound is dropped
  bool whole = false;         // loadSound(url, false): the file loaded whole as a device sound
  bool seekAt = false;        // start(seekSecs) once secondsBeforeSeek have played
  int secondsBeforeSeek = 0;  // of ticks, in seconds
  int seekSecs = 0;
  bool refuseSeeks = false;
};

struct Round {
  std::vector<std::string> traces;
  std::vector<int> errors;
  long foreign = -1;  // first recorded sample not of the attached sound, after the load began
  bool halted = false;
  size_t requests = 0;
  std::vector<uint16_t> cancelled;
};

// One load from "load" to "drop" and a collection, the attached sound playing throughout.
Round LoadOnce(SoundRigPlayer* player, const Load& load) {
  Round round;
  UrlStreamServer server{&player->host};
  server.chunkSize = load.chunk;
  if (load.refuseSeeks) server.refuseSeeks = "refused";
  server.Respond(kUrl, load.response);
  player->host.debugTexts.clear();
  player->host.ClearErrors();
  // What was recorded before this load is not looked at again.
  player->device.played.clear();
  ZI_SetVariable(player->handle, nullptr, "url", kUrl, 0);
  ZI_SetVariable(player->handle, nullptr, "streaming", load.whole ? "0" : "1", 0);
  ZI_SetVariable(player->handle, nullptr, "cmd", "load", 0);
  player->Run(2);
  // Blocks between the ticks while the file arrives, then some play.
  int ticks = 0;
  bool seekAsked = false;
  for (; ticks < 3000; ++ticks) {
    bool more = false;
    for (int step = 0; step < load.stepsPerTick; ++step) more = server.Step(player->handle->player);
    player->Run(1);
    if (load.seekAt && !seekAsked && ticks >= load.secondsBeforeSeek * 50) {
      seekAsked = true;
      ZI_SetVariable(player->handle, nullptr, "secs", std::to_string(load.seekSecs).c_str(), 0);
      ZI_SetVariable(player->handle, nullptr, "cmd", "seek", 0);
    }
    if (!more && (!load.seekAt || seekAsked)) break;
  }
  player->Run(load.playTicks);
  ZI_SetVariable(player->handle, nullptr, "cmd", "drop", 0);
  player->Run(3);
  Collect(*player);
  // Past the buffers the mixer filled before the drop (four of 2,048 bytes, about 190 ms).
  player->Run(14);
  round.traces = TracedLines(player->host);
  round.errors = player->host.errors();
  round.halted = ZI_GetPlayerStatus(player->handle) == ZI_PlayerHalted;
  round.foreign = FirstForeignSample(player->Samples(), 0);
  round.requests = server.requests.size();
  round.cancelled = server.cancelled;
  return round;
}

// Loads each file in turn in one player, passes times over the list, and checks every round;
// the rounds of the first pass are returned.
std::vector<Round> CheckLoads(const std::vector<Load>& loads, int passes = 2) {
  SoundRigPlayer player(4);
  EXPECT_TRUE(player.Feed(Movie(), "http://example.com/movie.swf"));
  player.Run(5);
  EXPECT_LT(FirstForeignSample(player.Samples(), 0), 0) << "the attached sound plays alone";
  std::vector<Round> first;
  std::vector<size_t> arena;
  for (int pass = 0; pass < passes; ++pass) {
    for (size_t i = 0; i < loads.size(); ++i) {
      const Load& load = loads[i];
      SCOPED_TRACE(load.what + ", pass " + std::to_string(pass + 1));
      const Round round = LoadOnce(&player, load);
      EXPECT_FALSE(round.halted);
      EXPECT_GE(round.requests, 1u) << "the host is asked for the file";
      for (int error : round.errors) {
        EXPECT_TRUE(error == ZI_ErrorImageDecode || error == ZI_ErrorSound || error == ZI_ErrorMovieStream ||
                    error == ZI_ErrorImageOutOfMemory)
            << "error " << error;
      }
      EXPECT_LE(std::count(round.traces.begin(), round.traces.end(), "id3"), 1);
      const long ends = std::count(round.traces.begin(), round.traces.end(), "load true") +
                        std::count(round.traces.begin(), round.traces.end(), "load false");
      EXPECT_LE(ends, 1);
      if (!load.heard) {
        EXPECT_EQ(round.foreign, -1) << "nothing of the file is heard";
      }
      if (load.mustBeHeard) {
        EXPECT_GE(round.foreign, 0) << "the frames that arrived play";
      }
      // After the Sound was dropped, the attached sound alone: the last 4,096 samples are its own.
      const std::vector<int16_t> samples = player.Samples();
      EXPECT_GT(samples.size(), 4096u);
      if (samples.size() > 4096) {
        EXPECT_LT(FirstForeignSample(std::vector<int16_t>(samples.end() - 4096, samples.end()), 0), 0)
            << "the attached sound goes on unchanged";
      }
      if (pass == 0) {
        first.push_back(round);
      } else {
        EXPECT_EQ(round.traces, first[i].traces) << "the same load, the same calls";
      }
    }
    arena.push_back(ArenaInUse(player));
  }
  // The arena's figure after a load wavers by a few small records with the mixer's timing (up
  // to 24 bytes seen). It also grows by about 8 bytes a load in doubling steps (+160 bytes near
  // 16 loads, +320 near 36) without any load at all: a script object given two function
  // members, dropped and collected, leaves that much behind. A load that keeps any of its
  // buffers, queues or movies grows it by far more than the allowance per load.
  constexpr size_t kWaver = 32;
  constexpr size_t kPerLoad = 64;
  EXPECT_LE(arena.back(), arena.front() + kWaver + kPerLoad * loads.size() * size_t(passes - 1))
      << "after the first pass " << arena.front();
  return first;
}

UrlStreamServer::Response Served(const std::string& body, int32_t closeKind = ZI_URLStreamCloseNormal) {
  UrlStreamServer::Response response;
  response.body = body;
  response.closeKind = closeKind;
  return response;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& ch : s) ch = char(rng());
  return s;
}

std::vector<Load> NotMp3Cases() {
  std::string riff =
      std::string("RIFF\x24\x10\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0data", 40);
  riff += RandomBytes(4096, 3);
  const std::string html = "<html><body><h1>Not Found</h1>" + std::string(3000, ' ') + "</body></html>";
  // MP3 frame headers with nothing valid after them: each claims a frame the next byte
  // does not continue.
  std::string lone;
  for (int i = 0; i < 500; ++i) lone += std::string("\xFF\xFB\x90\x64\x00\x11\x22", 7);
  return {
      {"random bytes", Served(RandomBytes(20000, 1))},
      {"random bytes in 1-byte blocks", Served(RandomBytes(3000, 2)), 1, false, false, 64},
      {"zeros", Served(std::string(9000, '\0'))},
      {"a RIFF file", Served(riff)},
      {"a web page", Served(html)},
      {"headers without frames", Served(lone)},
      {"an empty file", Served("")},
      {"a missing file", Served("", ZI_URLStreamCloseFailed)},
      {"an ID3 tag claiming 256 MB over 2 KB of zeros",
       Served(std::string("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + std::string(2000, '\0'))},
      {"an ID3v2.4 tag with an extended header claiming more than the tag", Served(std::string("ID3\x04\0\x40\0\0\0\x20"
                                                                                               "\x7F\x7F\x7F\x7F\x01\0",
                                                                                               16) +
                                                                                   RandomBytes(2000, 4))},
  };
}

TEST(StreamedSoundBadInputTest, FilesThatAreNotMp3PlayNothing) { CheckLoads(NotMp3Cases()); }

// The MP3 files cut at a dense sample of lengths, ending normally or as a failed download.
std::vector<Load> CutCases() {
  const std::string small = ReadData("mp3_11k_mono_bare.mp3");
  const std::string tagged = ReadData("mp3_cbr128_id3v23.mp3");
  EXPECT_GT(small.size(), 4000u);
  EXPECT_GT(tagged.size(), 30000u);
  std::vector<Load> cases;
  auto cut = [&](const std::string& name, const std::string& file, size_t length, bool failed) {
    Load load;
    load.what = name + " cut at " + std::to_string(length) + (failed ? ", failed" : "");
    load.response = Served(file.substr(0, length), failed ? ZI_URLStreamCloseFailed : ZI_URLStreamCloseNormal);
    load.chunk = 1024;
    load.heard = true;
    // The Sound is dropped 0.6 s after the download ended, often while the file still plays.
    load.playTicks = 30;
    // A download that ends normally plays what arrived: past the tagged file's silent
    // information frame, a few frames are sure to sound. One that fails may end the load
    // before anything played.
    load.mustBeHeard = !failed && length >= (name == "tagged" ? 3000 : 1000);
    cases.push_back(load);
  };
  // The first frames of the bare file (its frames are 36 to 104 bytes long) and then every
  // 331 bytes, alternately ending normally and as a failure.
  for (size_t length = 0; length < 420; length += 13) cut("bare", small, length, length % 2 != 0);
  for (size_t length = 420; length < small.size(); length += 331) cut("bare", small, length, length % 2 != 0);
  // Inside and just after the ID3v2 tag of the tagged file, then every 4,021 bytes, alternately
  // ending normally and as a failure.
  const size_t tagEnd = 10 + (size_t(uint8_t(tagged[6]) & 0x7F) << 21 | size_t(uint8_t(tagged[7]) & 0x7F) << 14 |
                              size_t(uint8_t(tagged[8]) & 0x7F) << 7 | size_t(uint8_t(tagged[9]) & 0x7F));
  for (size_t length : {size_t(5), size_t(10), tagEnd - 1, tagEnd, tagEnd + 4, tagEnd + 417, tagEnd + 418})
    cut("tagged", tagged, length, false);
  for (size_t length = tagEnd + 1000; length < tagged.size(); length += 4021)
    cut("tagged", tagged, length, (length - tagEnd) / 4021 % 2 != 0);
  return cases;
}

// What arrived of a cut file may play; nothing else goes wrong.
TEST(StreamedSoundBadInputTest, DownloadsCutAtAnyLengthEndCleanly) { CheckLoads(CutCases()); }

// The same files loaded whole (loadSound(url, false)) end the same way: the attached sound goes
// on, nothing of a file is heard (nothing starts it), and the loads leave nothing behind.
TEST(StreamedSoundBadInputTest, TheSameFilesLoadedWholeLeaveNothingBehind) {
  std::vector<Load> loads = NotMp3Cases();
  const std::vector<Load> cuts = CutCases();
  for (size_t i = 0; i < cuts.size(); i += 5) loads.push_back(cuts[i]);
  for (Load& load : loads) {
    load.whole = true;
    load.heard = false;
    load.mustBeHeard = false;
    load.playTicks = 10;
  }
  CheckLoads(loads);
}

// An ID3v2 tag whose size runs past the end of the data in front of real frames: the frames
// may play, the tag is not reported.
TEST(StreamedSoundBadInputTest, AnId3TagClaimingMoreThanTheFileIsNotReported) {
  const std::string frames = ReadData("mp3_11k_mono_bare.mp3");
  const Load cases[] = {
      {"256 MB claimed", Served(std::string("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + frames), 4096, true},
      {"a few bytes past the end", Served(std::string("ID3\x03\0\0\0\0\x21\x40", 10) + frames), 4096, true},
  };
  std::vector<Load> loads(std::begin(cases), std::end(cases));
  for (Load& load : loads) load.mustBeHeard = true;
  const std::vector<Round> rounds = CheckLoads(loads);
  for (const Round& round : rounds) EXPECT_EQ(std::count(round.traces.begin(), round.traces.end(), "id3"), 0);
}

// start(2) once the second seconds have left the queue asks the host to seek in the download;
// a host that refuses every seek has the download cancelled and the file asked for again.
TEST(StreamedSoundBadInputTest, AHostThatRefusesEverySeekGetsTheDownloadCancelledAndAskedAgain) {
  const std::string file = ReadData("mp3_22k_mono_seek20s.mp3");
  ASSERT_GT(file.size(), 80000u);
  Load load;
  load.what = "seek refused";
  load.response = Served(file);
  // 100 bytes a tick: 5 KB a second, about 1.2 seconds of sound; after 9 s the download is
  // halfway and the sound has played for some seconds.
  load.chunk = 100;
  load.heard = true;
  load.mustBeHeard = true;
  load.seekAt = true;
  load.secondsBeforeSeek = 9;
  load.seekSecs = 2;
  load.refuseSeeks = true;
  load.playTicks = 100;
  const Round round = CheckLoads({load})[0];
  ASSERT_FALSE(round.cancelled.empty()) << "the refused seek cancels the download";
  EXPECT_GE(round.requests, 2u) << "and the file is asked for again";
}

}  // namespace streamedsoundbadinput
