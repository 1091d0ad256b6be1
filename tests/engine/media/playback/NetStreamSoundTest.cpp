// A NetStream's sound through the real mixer: the file source reads an FLV file into the
// playback queue, the queue's sound channel is added to the player's mixer, and the host's
// SoundControl group, served by the audio decoder module, records every buffer it is handed.
// The host offers the files' own 22,050 Hz, so PCM and ADPCM arrive sample for sample after
// the first buffer (which carries the start ramp); MP3 and AAC are compared with ffmpeg's
// decode.
#include "SoundRig.h"

#include "../StreamRig.h"
#include "asm/ActionAsm.h"
#include "core/CoreGlobals.h"
#include "media/PlatformSoundMix.h"
#include "net/rtmp/KPMessage.h"
#include "net/url/UrlResolution.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeNativeVideo.h"
#include "support/NetStreamScript.h"
#include "support/HostFileServer.h"
#include "support/JsonValue.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The NetStream's sound pieces over the player's mixer.
class MixerStreamOwner : public TestStreamOwner {
 public:
  MixerStreamOwner(PlatformPlayer* player, CoreSoundMix* mixer) : player_(player), mixer_(mixer) {}
  ~MixerStreamOwner() override {
    DeleteSocket();
    queue.reset();
  }
  SoundMixPlayer* MixPlayer() override { return player_; }
  int AddSound(CSoundChannel* channel) override {
    TestStreamOwner::AddSound(channel);
    return mixer_->AddSound(channel, nullptr);
  }
  int32_t NumTotalSamples(const CSoundChannel* channel, int32_t rate) override {
    return mixer_->GetNumTotalSamples(channel, rate);
  }
  int32_t BufferedSamples(const CSoundChannel* channel) override { return mixer_->SamplesInPlayingBuffer(channel); }
  bool SoundPlaying(const CSoundChannel* channel) override { return channel->IsPlaying(); }
  void LockAudioCallback() override { mixer_->LockAudioCallback(); }
  void UnlockAudioCallback() override { mixer_->UnlockAudioCallback(); }
  void SetupSoundDecompressor(void* d, ZI_StreamSoundDecompressorInfo* info) override {
    player_->SetupSoundDecompressor(d, info);
  }
  void DestroySoundDecompressor(void* d) override { player_->DestroySoundDecompressor(d); }
  void ReleaseChannel(CSoundChannel* channel) override {
    ++releasedChannels;
    channel->Stop();
    channel->Release();
  }

 private:
  PlatformPlayer* player_;
  CoreSoundMix* mixer_;
};

// The rig's player ticking an empty movie, with a NetStream stand-in whose sound channel
// goes to the player's mixer.
class StreamSoundPlayer : public SoundRigPlayer {
 public:
  StreamSoundPlayer(uint16_t type, uint16_t channels) : SoundRigPlayer(type, channels) {
    // A movie of empty frames keeps the player ticking.
    swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x3200);
    for (int i = 0; i < 2000; ++i) movie.Add(swf::ShowFrame());
    Feed(movie.Write());
  }
  ~StreamSoundPlayer() { owner.reset(); }
  MixerStreamOwner& Owner() {
    if (!owner) owner.reset(new MixerStreamOwner(handle->player, handle->player->Globals()->soundMix));
    return *owner;
  }
  // One tick of 20 ms: the reader and the queue as the NetStream's tick runs them, then the
  // player's tick, which fills the free buffers from the channel.
  void Tick() {
    AdvanceClock();
    MixerStreamOwner& o = Owner();
    o.now = device.now;
    o.Tick(0);
    // Pictures are shown (and dropped here) as they come due; audio leaves through the channel.
    for (int slot : {kSlotVideo, kSlotData}) {
      while (KPMessage* m = o.queue->PopFront(slot, TInAvSmartQueue::kNone)) KPMessage::DeleteKPMessage(m);
    }
    o.queue->CleanSoundState();
    ZI_DoPlay(handle, 0);
  }

  std::unique_ptr<MixerStreamOwner> owner;
};

// The shared media fixtures first, then the ones of this folder (the stereo files).
std::vector<uint8_t> ReadFixture(const std::string& name) {
  for (const char* folder : {"/../../data/", "/"}) {
    std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + folder + name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) return bytes;
  }
  return {};
}

// The audio payloads of the file's tags in order, after their format byte.
std::vector<uint8_t> AudioBytes(const std::vector<uint8_t>& flv) {
  std::vector<uint8_t> out;
  size_t at = 13;
  while (at + 11 <= flv.size()) {
    const uint32_t size = uint32_t(flv[at + 1]) << 16 | uint32_t(flv[at + 2]) << 8 | flv[at + 3];
    if (at + 11 + size > flv.size()) break;
    if (flv[at] == 8 && size > 1)
      out.insert(out.end(), flv.begin() + long(at) + 12, flv.begin() + long(at + 11 + size));
    at += 11 + size + 4;
  }
  return out;
}

std::vector<int16_t> Play(StreamSoundPlayer& player, const std::string& name, int ticks) {
  MixerStreamOwner& owner = player.Owner();
  owner.drainQueue = false;
  owner.SetBufferTime(100);
  owner.fileData["/" + name] = ReadFixture(name);
  owner.Play(UrlResolution::kProtocolFile, ("/" + name).c_str());
  for (int i = 0; i < ticks; ++i) player.Tick();
  return player.Samples();
}

TEST(NetStreamSoundTest, PcmStreamsArriveSampleForSampleAfterTheFirstBuffer) {
  // A stereo source reaches the mono output as (L + R) / 2; at 44,100 Hz its decoded block
  // fills the whole mixing scratch, and every buffer must still take all of its frames.
  struct Case {
    const char* file;
    uint16_t type;  // the rate the host offers: the file's own
    bool eightBit;
    bool stereo;
  } cases[] = {{"flv_sorenson_pcms16le.flv", 3, false, false},
               {"flv_sorenson_pcmu8.flv", 3, true, false},
               {"flv_pcms16le_stereo.flv", 4, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    StreamSoundPlayer player(c.type, 1);
    std::vector<int16_t> got = Play(player, c.file, 150);
    const std::vector<uint8_t> bytes = AudioBytes(ReadFixture(c.file));
    std::vector<int16_t> expected;
    if (c.eightBit) {
      for (uint8_t b : bytes) expected.push_back(int16_t((int(b) - 128) * 256));
    } else if (c.stereo) {
      for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const int left = int16_t(bytes[i] | bytes[i + 1] << 8);
        const int right = int16_t(bytes[i + 2] | bytes[i + 3] << 8);
        expected.push_back(int16_t((left + right) / 2));
      }
    } else {
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) expected.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    }
    ASSERT_GT(player.owner->addedChannels.size(), 0u) << "the channel went to the mixer";
    const size_t first = kSoundRigBufferBytes / 2;
    ASSERT_GT(got.size(), first + 10000) << "buffers played: " << player.device.played.size();
    const size_t n = std::min(got.size(), expected.size());
    size_t mismatches = 0;
    size_t firstMismatch = n;
    for (size_t i = first; i < n; ++i) {
      if (got[i] != expected[i]) {
        ++mismatches;
        if (firstMismatch == n) firstMismatch = i;
      }
    }
    EXPECT_EQ(mismatches, 0u) << "first at " << firstMismatch << " of " << n;
  }
}

std::vector<int16_t> ReadDecode(const std::string& name) {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

TEST(NetStreamSoundTest, CompressedStreamsMatchFfmpegsDecode) {
  struct Case {
    const char* file;
    uint16_t type;  // the rate the host offers: the file's own
    bool exact;     // ADPCM is bit exact
  } cases[] = {
      {"flv_sorenson_adpcm.flv", 3, true},
      {"flv_sorenson_mp3.flv", 3, false},
      {"flv_mp3_audioonly.flv", 4, false},
      // AAC in FLV is announced as stereo even when the content is mono.
      {"flv_h264_aac.flv", 4, false},
      {"flv_aac_stereo.flv", 4, false},
      {"mp4_h264base_aac_faststart.mp4", 4, false},
      // 22,050-Hz AAC announced as 44,100 Hz, like every AAC stream: the decoder brings it to
      // the announced rate (its reference is ffmpeg's decode resampled to 44,100 Hz).
      {"mp4_aac_tags.m4a", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string name = c.file;
    const std::vector<int16_t> expected = ReadDecode(name.substr(0, name.size() - 4) + ".s16");
    ASSERT_GT(expected.size(), 20000u);
    StreamSoundPlayer player(c.type, 1);
    std::vector<int16_t> got = Play(player, c.file, 120);
    const long first = kSoundRigBufferBytes / 2;
    ASSERT_GT(got.size(), size_t(first) + expected.size() / 2) << "buffers played: " << player.device.played.size();
    {
      size_t mm = 0;
      while (mm < got.size() && mm < expected.size() && (mm < 1024 || got[mm] == expected[mm])) ++mm;
      printf("DBG first mismatch %zu of got %zu exp %zu\n", mm, got.size(), expected.size());
      size_t at = mm;
      while (at < got.size() && got[at] == 0) ++at;
      size_t nz = 0;
      for (size_t i = mm; i < got.size(); ++i) nz += got[i] != 0;
      printf("DBG first nonzero after mismatch %zu, nonzero after %zu\n", at, nz);
      for (size_t off = 0; off + 64 < expected.size() && at + 64 < got.size(); ++off) {
        if (std::equal(got.begin() + long(at), got.begin() + long(at + 64), expected.begin() + long(off))) {
          printf("DBG got %zu = exp %zu\n", at, off);
          break;
        }
      }
    }
    long shift = 0;
    const long last = long(std::min(got.size(), expected.size() + 4000));
    const double snr = SoundRigAlignedSnr(got, expected, first, last, first + 2000, 3000, &shift);
    EXPECT_GE(snr, 40.0) << "aligned at " << shift;
    if (c.exact) {
      EXPECT_EQ(shift, 0);
      size_t mismatches = 0;
      for (size_t i = size_t(first); i < expected.size() && i < got.size(); ++i) mismatches += got[i] != expected[i];
      EXPECT_EQ(mismatches, 0u);
    }
  }
}

// What the host's FLVStatus group was told, in order (one player at a time).
std::vector<std::string>* gHostStatuses = nullptr;

void RecordHostStatus(PX_Object*, const char* text) {
  if (gHostStatuses) gHostStatuses->push_back(text ? text : "(null)");
}

const SI_FLVStatusFncs kStatusGroup = {&RecordHostStatus};

// A movie whose first frame plays /media/clip.flv through a NetStream of connect(null) and
// traces every status the script is told; it stops there and the stream plays on.
swf::Bytes PlayingMovie() {
  const std::string script = std::string(netstreamscript::kNullConnectionStream) + netstreamscript::kTraceStatusCodes +
                             R"(push "file:///media/clip.flv", 1, "ns"
getVariable
push "play"
callMethod
pop
stop
end)";
  actionasm::AssembleResult actions = actionasm::Assemble(script);
  EXPECT_TRUE(actions.ok) << actions.ErrorText();
  swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x3200);
  movie.Add(swf::DoAction(actions.bytes)).Add(swf::ShowFrame());
  return movie.Write();
}

// A real NetStream of a null connection playing a local file, its sound through the
// player's mixer to the recording device; the host pauses and resumes the player
// (ZI_Pause / ZI_Resume) while the stream plays.
class HostPausedStream {
 public:
  HostPausedStream(const std::string& name, uint16_t type) : player(type, 1) {
    PlatformGlobals* globals = player.handle->player->Platform();
    // The host's video decompressors are the recording ones of FakeNativeVideo, and its
    // FLVStatus records the texts. The globals keep their own copies of the groups, made
    // from the rig's table: those copies take the new entries.
    video.Install(player.host);
    *static_cast<SI_NativeVideoFncs*>(const_cast<void*>(globals->Group(SI_Group_NativeVideo))) =
        *static_cast<const SI_NativeVideoFncs*>(player.host.Table()->groups[SI_Group_NativeVideo]);
    *static_cast<SI_FLVStatusFncs*>(const_cast<void*>(globals->Group(SI_Group_FLVStatus))) = kStatusGroup;
    file = ServedFile("/media/clip.flv", ReadFixture(name));
    files.reset(new HostFileServer(globals, &file));
    gHostStatuses = &hostStatuses;
    EXPECT_TRUE(player.Feed(PlayingMovie(), "file:///movies/stream.swf"));
  }
  // The file server puts the host's group back into the globals, so it goes first; the
  // player's end then closes the file through the host's own group. The video service is
  // declared before the player, which destroys its decompressor at the end.
  ~HostPausedStream() {
    files.reset();
    gHostStatuses = nullptr;
  }
  // The statuses the script traced.
  std::vector<std::string> ScriptStatuses() const {
    std::vector<std::string> out;
    const std::string open = "trace(\"status ";
    for (const std::string& t : player.host.debugTexts) {
      if (t.compare(0, open.size(), open) == 0 && t.size() >= open.size() + 2)
        out.push_back(t.substr(open.size(), t.size() - open.size() - 2));
    }
    return out;
  }

  FakeNativeVideo video;
  ServedFile file;
  std::vector<std::string> hostStatuses;
  SoundRigPlayer player;
  std::unique_ptr<HostFileServer> files;
};

struct HostPauseCase {
  const char* file;
  const char* decode;  // ffmpeg's decode; null: the file's 16-bit PCM itself
  uint16_t type;       // the rate the host offers: the file's own
};
const HostPauseCase kHostPauseCases[] = {{"flv_sorenson_pcms16le.flv", nullptr, 3},
                                         {"flv_mp3_audioonly.flv", "flv_mp3_audioonly.s16", 4}};

// Plays the file for 30 ticks, pauses the player for 40 ticks, resumes it and plays 150 more.
// Returns the buffers handed to the device before the pause and at the resume.
std::pair<size_t, size_t> PauseAndResume(HostPausedStream& run) {
  run.player.Run(30);
  const size_t before = run.player.device.played.size();
  ZI_Pause(run.player.handle);
  EXPECT_EQ(run.hostStatuses.empty() ? "" : run.hostStatuses.back(), "NetStream.Play.Pause");
  run.player.Run(40);
  const size_t atResume = run.player.device.played.size();
  ZI_Resume(run.player.handle);
  EXPECT_EQ(run.hostStatuses.empty() ? "" : run.hostStatuses.back(), "NetStream.Play.Resume");
  run.player.Run(150);
  return {before, atResume};
}

// The host's pause stops the stream's sound: no buffer reaches the device while the player
// is paused, and the host (only the host) hears "NetStream.Play.Pause"; its resume says
// "NetStream.Play.Resume" and the stream plays on to its end.
TEST(NetStreamSoundTest, AHostPauseStopsTheStreamsSoundAndOnlyTheHostHearsOfIt) {
  for (const HostPauseCase& c : kHostPauseCases) {
    SCOPED_TRACE(c.file);
    HostPausedStream run(c.file, c.type);
    const std::pair<size_t, size_t> counts = PauseAndResume(run);
    EXPECT_GT(counts.first, 4u) << "the stream's sound plays before the pause";
    EXPECT_EQ(counts.second, counts.first) << "buffers handed over while paused";
    EXPECT_GT(run.player.device.played.size(), counts.second + 20) << "the sound goes on after the resume";
    std::vector<std::string> pauses;
    for (const std::string& status : run.hostStatuses) {
      if (status == "NetStream.Play.Pause" || status == "NetStream.Play.Resume") pauses.push_back(status);
    }
    EXPECT_EQ(pauses, (std::vector<std::string>{"NetStream.Play.Pause", "NetStream.Play.Resume"}));
    const std::vector<std::string> statuses = run.ScriptStatuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "NetStream.Play.Start");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Play.Stop"), 1)
        << "the stream plays to its end after the resume";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Play.Pause"), 0);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Play.Resume"), 0);
  }
}

// After the host's resume the sound goes on where it stopped, so the recording (which holds
// nothing of the pause) is still the file's sound from start to end. (A stream still marked
// paused while the mixer reopened the device was handed silence, and its sound then started
// again near the file's beginning.)
TEST(NetStreamSoundTest, AfterAHostResumeTheStreamsSoundGoesOnWhereItStopped) {
  for (const HostPauseCase& c : kHostPauseCases) {
    SCOPED_TRACE(c.file);
    HostPausedStream run(c.file, c.type);
    PauseAndResume(run);
    std::vector<int16_t> expected;
    if (c.decode) {
      expected = ReadDecode(c.decode);
    } else {
      const std::vector<uint8_t> bytes = AudioBytes(ReadFixture(c.file));
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) expected.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    }
    ASSERT_GT(expected.size(), 20000u);
    const std::vector<int16_t> got = run.player.Samples();
    const long first = kSoundRigBufferBytes / 2;
    ASSERT_GT(got.size(), expected.size() * 9 / 10) << "buffers played: " << run.player.device.played.size();
    long shift = 0;
    const long last = long(std::min(got.size(), expected.size() + 4000));
    // Aligned at the start; the whole file, across the pause, must then match.
    const double snr = SoundRigAlignedSnr(got, expected, first, last, first + 2000, 3000, &shift);
    EXPECT_GE(snr, 40.0) << "aligned at " << shift;
  }
}
}  // namespace
