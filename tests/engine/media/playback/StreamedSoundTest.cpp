// Sound.loadSound(url, true): an MP3 file plays while it downloads through the host's URL
// streams. Checked by what the recording sound device is handed (against ffmpeg's decode of
// the file), by the trace lines of onID3 and onLoad, by the synthetic movie the stream
// processor makes, and by the seeks and requests the host sees.
#include "engine/core/natives/NativeScript.h"

#include "core/CorePlayer.h"
#include "public/ZI_Fncs.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/stream/SoundStreamProcessor.h"
#include "media/ScriptQueue.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "SoundRig.h"
#include "SoundScript.h"
#include "support/UrlStreamServer.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace streamedsoundtest {

using nativescript::CallAndDrop;
using nativescript::NewObject;
using scriptrig::TracedLines;
using soundscript::Assemble;
using soundscript::Var;
using Lines = std::vector<std::string>;

constexpr const char* kUrl = "http://example.com/tone.mp3";

std::string ReadData(const std::string& name) {
  std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ffmpeg's decode of a file, mixed to mono as the mixer mixes for a mono device.
std::vector<int16_t> Reference(const std::string& name, int channels) {
  const std::string bytes = ReadData(name);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::copy(bytes.data(), bytes.data() + samples.size() * 2, reinterpret_cast<char*>(samples.data()));
  if (channels == 1) return samples;
  std::vector<int16_t> mono(samples.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = int16_t((int(samples[2 * i]) + samples[2 * i + 1]) / 2);
  return mono;
}

// Frame 1 makes the Sound with handlers that trace and starts the load; frame 2, played in a
// loop, calls s.start(go) once whenever the test sets the variable go. With watch, onSoundComplete
// traces "complete" and frame 2 then stores s.getPosition() in pos.
swf::Bytes StreamMovie(const std::string& url, bool watch = false) {
  const std::string s = Var("s");
  const std::string setup =
      "push \"s\"\n" + NewObject("Sound", {}) + "setVariable\n" + s +
      "push \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n  add2\n  "
      "trace\n}\nsetMember\n" +
      s + "push \"onID3\"\nfunction () {\n  push \"id3\"\n  trace\n}\nsetMember\n" +
      CallAndDrop(s, "loadSound", {"\"" + url + "\"", "true"}) +
      (watch ? s + "push \"onSoundComplete\"\nfunction () {\n  push \"complete\"\n  trace\n}\nsetMember\n" : "");
  const std::string check =
      Var("go") + "not\nif skip\n" + CallAndDrop(s, "start", {Var("go")}) + "push \"go\", 0\nsetVariable\nskip:\n" +
      (watch ? "push \"pos\"\n" + nativescript::CallMethod("s", "getPosition", {}) + "setVariable\n" : "");
  swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  movie.Add(swf::DoAction(Assemble(setup))).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Assemble(check))).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Assemble("gotoFrame 1\nplay"))).Add(swf::ShowFrame());
  return movie.Write();
}

// The movie a Sound's streamed load fills.
ScriptPlayer* StreamingMovie(SoundRigPlayer& player) {
  for (ScriptThread* thread = player.handle->player->DisplayObjects().threads; thread; thread = thread->next) {
    if (thread->movie && thread->movie->GetStreamProcessor()) return thread->movie;
  }
  return nullptr;
}

// What the first chunk's movie header and stream head say.
struct Head {
  int frameRate = -1;
  int rateCode = -1;
  int samplesPerBlock = -1;
};

Head ReadHead(ScriptPlayer* movie) {
  Head head;
  const uint8_t* data = nullptr;
  uint32_t length = 0, first = 0;
  if (!movie || !movie->GetStreamProcessor()->Queue().GetScriptBuffer(0u, &data, &length, &first) || length < 32 ||
      std::string(reinterpret_cast<const char*>(data), 3) != "FWS") {
    return head;
  }
  head.frameRate = data[18];
  // The head tag (long form) follows the 21-byte movie header: code/length, 4-byte length,
  // playback byte, stream byte, samples per block.
  head.rateCode = (data[21 + 6 + 1] >> 2) & 3;
  head.samplesPerBlock = data[21 + 6 + 2] | data[21 + 6 + 3] << 8;
  return head;
}

// A file loaded with loadSound(url, true), delivered in blocks of each size: the device plays
// ffmpeg's decode of it at the device's rate; onID3 comes once, when the file has an ID3 tag,
// and onLoad(true) once; the synthetic movie carries the frame rate and the stream head of the
// file's rate. The head's rate code says 44,100 Hz for 32,000, 48,000 and 24,000 Hz files and
// 22,050 Hz for 12,000 Hz ones: they play at their own rate all the same.
TEST(StreamedSoundTest, AStreamedFilePlaysItsDecodeWhateverTheBlockSize) {
  struct Case {
    const char* file;
    const char* reference;
    int channels;   // of the reference
    uint16_t type;  // the device's rate: the file's own, else the nearest a device offers
    bool tagged;    // onID3 comes
    Head head;
  } cases[] = {
      {"mp3_cbr128_id3v23.mp3", "mp3_cbr128_id3v23.s16", 1, 4, true, {38, 3, 1152}},
      {"mp3_vbr_xing_id3v24.mp3", "mp3_vbr_xing_id3v24.s16", 1, 4, true, {38, 3, 1152}},
      {"mp3_22k_mpeg2.mp3", "mp3_22k_mpeg2.s16", 2, 3, false, {38, 2, 576}},
      {"mp3_11k_mono_bare.mp3", "mp3_11k_mono_bare.s16", 1, 2, false, {19, 1, 576}},
      {"mp3_32k_cbr320.mp3", "mp3_32k_cbr320.s16", 2, 7, false, {27, 3, 1152}},
      {"mp3_48k_mpeg1.mp3", "mp3_48k_mpeg1_at44100.s16", 1, 4, false, {41, 3, 1152}},
      {"mp3_24k_mpeg2.mp3", "mp3_24k_mpeg2_at22050.s16", 1, 3, false, {41, 3, 576}},
      {"mp3_12k_mpeg25.mp3", "mp3_12k_mpeg25_at11025.s16", 1, 2, false, {20, 2, 576}},
  };
  for (const Case& c : cases) {
    const std::string mp3 = ReadData(c.file);
    const std::vector<int16_t> expected = Reference(c.reference, c.channels);
    ASSERT_GT(mp3.size(), 4000u) << c.file;
    ASSERT_GT(expected.size(), 10000u) << c.reference;
    for (size_t chunk : {size_t(1), size_t(4096), mp3.size()}) {
      SCOPED_TRACE(std::string(c.file) + " in blocks of " + std::to_string(chunk));
      SoundRigPlayer player(c.type);
      UrlStreamServer server{&player.host};
      server.chunkSize = chunk;
      server.Put(kUrl, mp3);
      ASSERT_TRUE(player.Feed(StreamMovie(kUrl), "http://example.com/movie.swf"));
      player.Run(1);
      // The whole file arrives within a few ticks; the head is read off the first chunk.
      Head head;
      const size_t stepsPerTick = chunk >= 4096 ? 1 : 8192;
      for (int tick = 0; tick < 40; ++tick) {
        bool more = true;
        for (size_t i = 0; i < stepsPerTick && more; ++i) more = server.Step(player.handle->player);
        player.Run(1);
        if (head.frameRate < 0) head = ReadHead(StreamingMovie(player));
        if (!more) break;
      }
      EXPECT_EQ(head.frameRate, c.head.frameRate);
      EXPECT_EQ(head.rateCode, c.head.rateCode);
      EXPECT_EQ(head.samplesPerBlock, c.head.samplesPerBlock);
      ASSERT_EQ(server.requests.size(), 1u);
      EXPECT_EQ(server.requests[0].url, kUrl);
      const int seconds = int(expected.size() / SoundRigRate(c.type)) + 2;
      player.Run(seconds * 50);
      Lines traces = TracedLines(player.host);
      EXPECT_EQ(std::count(traces.begin(), traces.end(), "load true"), 1);
      EXPECT_EQ(std::count(traces.begin(), traces.end(), "id3"), c.tagged ? 1 : 0);
      EXPECT_TRUE(player.host.errors().empty());
      const std::vector<int16_t> got = player.Samples();
      const long first = kSoundRigBufferBytes / 2;
      ASSERT_GT(got.size(), expected.size()) << "buffers played: " << player.device.played.size();
      long shift = 0;
      const long last = long(expected.size()) - 2000;
      const double snr = SoundRigAlignedSnr(got, expected, first, last, first + 5000, 6000, &shift);
      EXPECT_GE(snr, 40.0) << "aligned at " << shift;
    }
  }
}

// The seek fixture: 20 s of 22,050-Hz mono at 32 kbit/s whose pitch steps each second.
constexpr const char* kSeekFile = "mp3_22k_mono_seek20s.mp3";
constexpr uint32_t kSeekRate = 22050;

// The file offsets of the MP3 frames of a file without tags (MPEG-2 Layer III only).
std::vector<size_t> FrameOffsets(const std::string& mp3) {
  std::vector<size_t> offsets;
  static const int kBitrates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  size_t at = 0;
  while (at + 4 <= mp3.size() && uint8_t(mp3[at]) == 0xFF && (uint8_t(mp3[at + 1]) & 0xF6) == 0xF2) {
    const uint8_t b2 = uint8_t(mp3[at + 2]);
    const size_t size = size_t(72 * kBitrates[b2 >> 4] * 1000 / kSeekRate) + ((b2 >> 1) & 1);
    if (size < 4) break;
    offsets.push_back(at);
    at += size;
  }
  return offsets;
}

// A player whose Sound streams the seek file from a host that delivers a few bytes a tick.
struct SeekSession {
  explicit SeekSession(size_t bytesPerTick, bool watch = false, const char* file = kSeekFile, uint16_t type = 3)
      : player(type), server(&player.host), mp3(ReadData(file)) {
    server.chunkSize = bytesPerTick;
    server.Put(kUrl, mp3);
    EXPECT_TRUE(player.Feed(StreamMovie(kUrl, watch), "http://example.com/movie.swf"));
  }
  // Ticks with one delivery step each.
  void Run(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      server.Step(player.handle->player);
      player.Run(1);
    }
  }
  // s.start(seconds), run by the movie's next frame.
  void Start(const char* seconds) {
    ZI_SetVariable(player.handle, nullptr, "go", seconds, 0);
    for (int i = 0; i < 20; ++i) {
      player.Run(1);
      char* go = ZI_GetVariable(player.handle, nullptr, "go");
      const bool taken = go && std::string(go) == "0";
      ZI_ReleaseVariable(player.handle, go);
      if (taken) return;
    }
    ADD_FAILURE() << "start(" << seconds << ") did not run";
  }
  // The movie's variable pos (what s.getPosition() last gave), -1 when it is not a number.
  double Position() {
    char* text = ZI_GetVariable(player.handle, nullptr, "pos");
    const std::string value = text ? text : "";
    ZI_ReleaseVariable(player.handle, text);
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    return value.empty() || *end ? -1 : number;
  }
  SoundRigPlayer player;
  UrlStreamServer server;
  std::string mp3;
};

// The played samples from the first sound after a stretch of silence that starts at or after
// from (a stream stopped by a seek goes silent until it plays again).
std::vector<int16_t> AfterSilence(const std::vector<int16_t>& got, size_t from) {
  size_t zeros = 0;
  for (size_t i = from; i < got.size(); ++i) {
    if (got[i] == 0) {
      ++zeros;
    } else if (zeros >= 512) {
      return std::vector<int16_t>(got.begin() + long(i), got.end());
    } else {
      zeros = 0;
    }
  }
  return {};
}

// The SNR of played samples against the reference from a second on: the sound after a seek
// to that second is the reference from there (the decoder's first frames after a restart
// lean on frames it never saw and are left out).
double SnrFrom(const std::vector<int16_t>& played, uint32_t second, long* shift) {
  const std::vector<int16_t> reference = Reference("mp3_22k_mono_seek20s.s16", 1);
  const size_t start = size_t(second) * kSeekRate;
  if (start < 2000 || reference.size() < start + 2 * kSeekRate) return -1000;
  const std::vector<int16_t> expected(reference.begin() + long(start - 2000), reference.end());
  const long first = 5000;
  const long last = first + long(kSeekRate);
  if (played.size() < size_t(last) + 6000) return -999;
  return SoundRigAlignedSnr(played, expected, first, last, first, 5000, shift);
}

// start(12) before the twelfth second has arrived: the queue empties and the stream goes on
// at 12 s once that data comes, from the same download (no seek at the host, no new request).
TEST(StreamedSoundTest, StartBeyondTheDownloadedPartPlaysOnOnceTheDataComes) {
  SeekSession session(1024);
  session.Run(30);
  ScriptPlayer* movie = StreamingMovie(session.player);
  ASSERT_NE(movie, nullptr);
  ASSERT_GT(session.player.Samples().size(), 0u);
  EXPECT_LT(movie->GetStreamProcessor()->Converter().ConvertedMilliseconds(), 11000.0);
  const size_t mark = session.player.Samples().size();
  session.Start("12");
  session.Run(200);
  EXPECT_TRUE(session.server.seeks.empty());
  EXPECT_EQ(session.server.requests.size(), 1u);
  long shift = 0;
  const std::vector<int16_t> after = AfterSilence(session.player.Samples(), mark);
  const double snr = SnrFrom(after, 12, &shift);
  EXPECT_GE(snr, 40.0) << "aligned at " << shift;
}

// start(2) once the second second has left the queue, while the download goes on: the host is
// asked to restart the download at the seek table's offset for that second, the first frame of
// it, and the stream plays from 2 s. A host that refuses the seek has its download cancelled,
// and the file is requested again as a streamed sound that plays from 2 s.
TEST(StreamedSoundTest, StartBeforeTheQueueRestartsTheDownloadAtTheSeekTablesOffset) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "host refuses" : "host seeks");
    SeekSession session(200);
    const std::vector<size_t> frames = FrameOffsets(session.mp3);
    ASSERT_GT(frames.size(), 700u);
    session.Run(300);
    ScriptPlayer* movie = StreamingMovie(session.player);
    ASSERT_NE(movie, nullptr);
    SoundStreamProcessor* processor = movie->GetStreamProcessor();
    ASSERT_FALSE(processor->DownloadFinished());
    // start(2) aims at the frame that ends nearest before 2 s; the download restarts at the
    // first frame of the second that frame ends in, the seek table's entry for it.
    const double frameMs = 576 * 1000.0 / kSeekRate;
    const uint32_t target = uint32_t(2000.0 / frameMs - 1);
    const uint32_t second = uint32_t((target + 1) * frameMs / 1000.0);
    const uint32_t frameOfSecond2 = uint32_t(std::ceil(second * 1000.0 / frameMs - 1e-9));
    ASSERT_EQ(processor->GetSeekOffset(second), int64_t(frames[frameOfSecond2]));
    const uint8_t* data = nullptr;
    uint32_t length = 0, first = 0;
    ASSERT_TRUE(processor->Queue().GetScriptBuffer(0u, &data, &length, &first));
    ASSERT_GT(first, frameOfSecond2 + 40);
    if (refuse) session.server.refuseSeeks = "refuse";
    const uint16_t streamId = session.server.requests.at(0).id;
    const size_t mark = session.player.Samples().size();
    session.Start("2");
    ASSERT_EQ(session.server.seeks.size(), 1u);
    EXPECT_EQ(session.server.seeks[0].first, streamId);
    EXPECT_EQ(session.server.seeks[0].second, int64_t(frames[frameOfSecond2]));
    if (refuse) {
      EXPECT_EQ(session.server.cancelled, (std::vector<uint16_t>{streamId}));
      ASSERT_EQ(session.server.requests.size(), 2u);
      EXPECT_EQ(session.server.requests[1].url, kUrl);
      session.Run(2);
      ScriptPlayer* again = StreamingMovie(session.player);
      ASSERT_NE(again, nullptr);
      // The new request's stream feeds it (the old movie may have left its memory to it).
      EXPECT_EQ(again->streamHostId, session.server.requests[1].id);
      EXPECT_EQ(again->loadFlags, 0x1900u);
    } else {
      EXPECT_TRUE(session.server.cancelled.empty());
      EXPECT_EQ(session.server.requests.size(), 1u);
    }
    // Faster now, so that the stream plays within a few seconds.
    session.server.chunkSize = 2048;
    session.Run(250);
    long shift = 0;
    const double snr = SnrFrom(AfterSilence(session.player.Samples(), mark), 2, &shift);
    EXPECT_GE(snr, 40.0) << "aligned at " << shift;
    const Lines traces = TracedLines(session.player.host);
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "load true"), 1);
  }
}

// getPosition while the stream plays: it grows with the time played (blocks are decoded a few
// buffers ahead of the device), and start(12) sets it to the start of the frame that second
// plays from, from where it grows again.
TEST(StreamedSoundTest, GetPositionFollowsThePlayedStreamAndStart) {
  SeekSession session(4096, true);
  session.Run(60);
  const double early = session.Position();
  session.Run(50);
  const double later = session.Position();
  EXPECT_GT(early, 300.0);
  EXPECT_NEAR(later - early, 1000.0, 250.0);
  session.Start("12");
  // Frame 458 (26.1 ms each) ends before 12 s: the position is the start of frame 459.
  EXPECT_NEAR(session.Position(), 459 * 576 * 1000.0 / kSeekRate, 1.0);
  session.Run(50);
  EXPECT_NEAR(session.Position() - 11990.0, 1000.0, 300.0);
}

// A streamed sound whose download finished and whose queue has played out calls
// onSoundComplete once, with its position at its end; nothing more comes after. The position
// counts at the file's own rate, also where the stream head's rate code cannot say it.
TEST(StreamedSoundTest, OnSoundCompleteComesOnceWhenTheStreamHasPlayedOut) {
  struct Case {
    const char* file;
    const char* reference;  // ffmpeg's decode at the device's rate
    int channels;
    uint16_t type;  // the device's rate
  } cases[] = {
      {"mp3_11k_mono_bare.mp3", "mp3_11k_mono_bare.s16", 1, 2},
      {"mp3_32k_cbr320.mp3", "mp3_32k_cbr320.s16", 2, 7},
      {"mp3_48k_mpeg1.mp3", "mp3_48k_mpeg1_at44100.s16", 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SeekSession session(4096, true, c.file, c.type);
    const double seconds = double(Reference(c.reference, c.channels).size()) / SoundRigRate(c.type);
    const int ticks = int(seconds * 50);
    session.Run(ticks - 25);
    const Lines before = TracedLines(session.player.host);
    EXPECT_EQ(std::count(before.begin(), before.end(), "complete"), 0);
    session.Run(100);
    const Lines traces = TracedLines(session.player.host);
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "complete"), 1);
    EXPECT_NEAR(session.Position(), seconds * 1000.0, 60.0);
    session.Run(100);
    const Lines after = TracedLines(session.player.host);
    EXPECT_EQ(std::count(after.begin(), after.end(), "complete"), 1);
  }
}

// A host pause stops the stream's output and a resume goes on where it stopped: the whole
// output, the pause left out, is still the file's decode.
TEST(StreamedSoundTest, AHostPauseStopsTheStreamAndResumeGoesOn) {
  SeekSession session(4096);
  session.Run(60);
  const size_t before = session.player.device.played.size();
  ASSERT_GT(before, 0u);
  ZI_Pause(session.player.handle);
  session.Run(30);
  const size_t paused = session.player.device.played.size();
  // What was handed to the device before the pause plays out; nothing more comes.
  EXPECT_LE(paused, before + 8);
  session.Run(30);
  EXPECT_EQ(session.player.device.played.size(), paused);
  ZI_Resume(session.player.handle);
  session.Run(100);
  EXPECT_GT(session.player.device.played.size(), paused + 30);
  const std::vector<int16_t> reference = Reference("mp3_22k_mono_seek20s.s16", 1);
  const std::vector<int16_t> got = session.player.Samples();
  const long first = kSoundRigBufferBytes / 2;
  long shift = 0;
  const long last = long(got.size()) - 1000;
  const double snr = SoundRigAlignedSnr(got, reference, first, last, first + 5000, 6000, &shift);
  EXPECT_GE(snr, 40.0) << "aligned at " << shift;
}

// A file longer than the queue and the ring hold, delivered as fast as the engine takes it:
// the host waits while the converted queue is full and goes on each time the engine hands a
// played buffer back, and what plays is still the file's decode.
TEST(StreamedSoundTest, AFileLongerThanTheQueueHoldsTheHostBackAndPlaysOn) {
  SeekSession session(8192);
  // Three times the 20-second file: 240 KB, beyond the queue's 141 KB and the ring's buffers.
  const std::string once = session.mp3;
  session.server.Put(kUrl, once + once + once);
  session.Run(60);
  ScriptPlayer* movie = StreamingMovie(session.player);
  ASSERT_NE(movie, nullptr);
  EXPECT_FALSE(movie->GetStreamProcessor()->DownloadFinished());
  EXPECT_LE(movie->GetStreamProcessor()->Queue().BytesHeld(), ScriptQueue::kLimitBytes);
  session.Run(400);
  EXPECT_FALSE(session.server.buffersOffered.empty());
  EXPECT_TRUE(session.server.cancelled.empty());
  EXPECT_TRUE(session.server.refusedData.empty());
  const std::vector<int16_t> reference = Reference("mp3_22k_mono_seek20s.s16", 1);
  const std::vector<int16_t> got = session.player.Samples();
  ASSERT_GT(got.size(), size_t(7 * kSeekRate));
  const long first = kSoundRigBufferBytes / 2;
  long shift = 0;
  const long last = long(got.size()) - 1000;
  const double snr = SoundRigAlignedSnr(got, reference, first, last, first + 5000, 6000, &shift);
  EXPECT_GE(snr, 40.0) << "aligned at " << shift;
}

// A download that breaks off: onLoad(false) once, what came plays, and the stream ends there
// instead of waiting for data that never comes.
TEST(StreamedSoundTest, ADownloadThatBreaksOffPlaysWhatCameAndEnds) {
  SeekSession session(2048);
  session.Run(30);
  ASSERT_EQ(session.server.requests.size(), 1u);
  session.server.FailNext(session.server.requests[0].id);
  session.Run(2);
  ScriptPlayer* movie = StreamingMovie(session.player);
  ASSERT_NE(movie, nullptr);
  EXPECT_TRUE(movie->GetStreamProcessor()->DownloadFinished());
  // About 60 KB came: 15 s of sound, played out within 20 s.
  for (int i = 0; i < 20 && !(movie->flags & ScriptThread::kStreamFinished); ++i) session.Run(50);
  EXPECT_TRUE(movie->flags & ScriptThread::kStreamFinished);
  const Lines traces = TracedLines(session.player.host);
  EXPECT_EQ(traces, (Lines{"load false"}));
  EXPECT_NE(ZI_GetPlayerStatus(session.player.handle), ZI_PlayerHalted);
}

// A Sound that starts a new streamed load from its onLoad: the first movie goes while its
// stream is being closed, and the second file plays.
TEST(StreamedSoundTest, ANewLoadFromOnLoadReplacesTheClosingStream) {
  const std::string s = Var("s");
  const std::string setup =
      "push \"again\", 0\nsetVariable\npush \"s\"\n" + NewObject("Sound", {}) + "setVariable\n" + s +
      "push \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n  add2\n  trace\n" +
      "push \"again\"\n" + Var("again") + "increment\nsetVariable\n" + Var("again") + "push 9\nless2\nnot\nif done\n" +
      CallAndDrop(s, "loadSound", {"\"http://example.com/second.mp3\"", "true"}) + "done:\n}\nsetMember\n" +
      CallAndDrop(s, "loadSound", {"\"" + std::string(kUrl) + "\"", "true"});
  swf::SwfMovie writer(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  writer.Add(swf::DoAction(Assemble(setup))).Add(swf::ShowFrame());
  writer.Add(swf::DoAction(Assemble("stop"))).Add(swf::ShowFrame());
  SoundRigPlayer player(4);
  UrlStreamServer server{&player.host};
  server.chunkSize = 8192;
  const std::string mp3 = ReadData("mp3_cbr128_id3v23.mp3");
  server.Put(kUrl, mp3);
  server.Put("http://example.com/second.mp3", mp3);
  ASSERT_TRUE(player.Feed(writer.Write(), "http://example.com/movie.swf"));
  for (int i = 0; i < 120; ++i) {
    server.Step(player.handle->player);
    player.Run(1);
  }
  const Lines traces = TracedLines(player.host);
  // Eight loads from onLoad, each replacing the movie whose stream is closing (several, so
  // that a movie freed under its closing stream has had its memory taken by another).
  EXPECT_EQ(traces, Lines(9, "load true"));
  ASSERT_EQ(server.requests.size(), 9u);
  EXPECT_EQ(server.requests[8].url, "http://example.com/second.mp3");
  // The second file plays.
  ScriptPlayer* movie = StreamingMovie(player);
  ASSERT_NE(movie, nullptr);
  EXPECT_GT(movie->GetStreamProcessor()->FrameCount(), 50u);
  EXPECT_NE(ZI_GetPlayerStatus(player.handle), ZI_PlayerHalted);
}

}  // namespace streamedsoundtest
