// Sound.loadSound(url, true): an MP3 file plays while it downloads through the host's URL
// streams. Checked by what the recording sound device is handed (against ffmpeg's decode of
// the file), by the trace lines of onID3 and onLoad, by the synthetic movie the stream
// processor makes, and by the seeks and requests the host sees.
#include "engine/core/natives/NativeScript.h"

#include "asm/ActionAsm.h"
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/SoundStreamProcessor.h"
#include "media/ScriptQueue.h"
#include "SoundRig.h"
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
using Lines = std::vector<std::string>;

constexpr const char* kUrl = "http://example.com/tone.mp3";

swf::Bytes Assemble(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text + "\nend");
  EXPECT_TRUE(result.ok) << result.error << "\n" << text;
  return result.bytes;
}

std::string Var(const std::string& name) { return "push \"" + name + "\"\ngetVariable\n"; }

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
// loop, calls s.start(go) once whenever the test sets the variable go.
swf::Bytes StreamMovie(const std::string& url) {
  const std::string s = Var("s");
  const std::string setup =
      "push \"s\"\n" + NewObject("Sound", {}) + "setVariable\n" + s +
      "push \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n  add2\n  trace\n}\nsetMember\n" +
      s + "push \"onID3\"\nfunction () {\n  push \"id3\"\n  trace\n}\nsetMember\n" +
      CallAndDrop(s, "loadSound", {"\"" + url + "\"", "true"});
  const std::string check =
      Var("go") + "not\nif skip\n" + CallAndDrop(s, "start", {Var("go")}) + "push \"go\", 0\nsetVariable\nskip:\n";
  swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  movie.Add(swf::DoAction(Assemble(setup))).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Assemble(check))).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Assemble("gotoFrame 1\nplay"))).Add(swf::ShowFrame());
  return movie.Write();
}

Lines Traces(const FakeHost& host) {
  Lines lines;
  const std::string open = "trace(\"";
  for (const std::string& text : host.debugTexts) {
    if (text.rfind(open, 0) == 0 && text.size() >= open.size() + 2)
      lines.push_back(text.substr(open.size(), text.size() - open.size() - 2));
  }
  return lines;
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
// ffmpeg's decode of it; onID3 comes once, when the file has an ID3 tag, and onLoad(true) once;
// the synthetic movie carries the frame rate and the stream head of the file's rate.
TEST(StreamedSoundTest, AStreamedFilePlaysItsDecodeWhateverTheBlockSize) {
  struct Case {
    const char* file;
    const char* reference;
    int channels;     // of the reference
    uint16_t type;    // the device's rate: the file's own
    bool tagged;      // onID3 comes
    Head head;
  } cases[] = {
      {"mp3_cbr128_id3v23.mp3", "mp3_cbr128_id3v23.s16", 1, 4, true, {38, 3, 1152}},
      {"mp3_vbr_xing_id3v24.mp3", "mp3_vbr_xing_id3v24.s16", 1, 4, true, {38, 3, 1152}},
      {"mp3_22k_mpeg2.mp3", "mp3_22k_mpeg2.s16", 2, 3, false, {38, 2, 576}},
      {"mp3_11k_mono_bare.mp3", "mp3_11k_mono_bare.s16", 1, 2, false, {19, 1, 576}},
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
      Lines traces = Traces(player.host);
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

}  // namespace streamedsoundtest
