// The file source against ffprobe: FLV and MP4 files, read from a local file or fed as a
// download in pieces through the memory source and through the ring of host buffers, give the
// messages ffprobe's packets describe; seeks land where the seek table says; bad files end
// with a status event or a plain stop, never a stall.
#include "MP4Feed.h"
#include "StreamRig.h"
#include "net/rtmp/KPMessage.h"
#include "net/url/UrlResolution.h"
#include "platform/PlatformMediaFiles.h"
#include "support/FakeHost.h"
#include "support/HostFileServer.h"
#include "support/JsonValue.h"
#include "support/PlayerHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace file_socket_test {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kHttp = UrlResolution::kProtocolHttp;
constexpr int32_t kFile = UrlResolution::kProtocolFile;

// One packet as ffprobe lists it, with times in milliseconds. The position means different things:
// in an FLV file it is the start of the tag, 11 bytes before the tag's data, while in an MP4 file
// it is the first byte of the sample itself. The size leaves out the codec bytes that FLV puts in
// front.
struct Packet {
  uint32_t stream;
  int64_t pos;
  uint32_t size;
  int32_t dts;
  int32_t pts;
  bool key;
};

struct Probe {
  std::map<uint32_t, std::string> codec;
  std::map<uint32_t, std::string> type;
  std::map<uint32_t, uint32_t> extradata;
  std::map<uint32_t, double> timescale;
  std::vector<Packet> packets;
};

// FLV times are already milliseconds; MP4 ticks are cut down to them.
int32_t Milliseconds(double ticks, double scale) {
  // The cast cuts toward zero: at a scale of 12288, tick 512 is 41.67 ms and becomes 41. Rounding
  // here would give 42.
  return scale == 1000.0 ? int32_t(std::llround(ticks)) : int32_t(ticks / scale * 1000.0);
}

// Streams are read before packets because each packet's times are converted with the timescale of
// its stream.
Probe ReadProbe(const std::string& name) {
  Probe probe;
  JsonValue json;
  EXPECT_TRUE(ReadJsonFile(std::string(VIREO_TEST_DATA_DIR) + "/" + name + ".json", &json)) << name;
  for (const JsonValue& s : json["streams"].elements) {
    const uint32_t index = uint32_t(s["index"].AsNumber());
    probe.codec[index] = s["codec_name"].text;
    probe.type[index] = s["codec_type"].text;
    probe.extradata[index] = s.Has("extradata_size") ? uint32_t(s["extradata_size"].AsNumber()) : 0;
    const std::string& base = s["time_base"].text;
    // The time base is a fraction such as 1/12288, and the number after the slash is taken as
    // ticks per second. This holds only while the numerator is 1.
    probe.timescale[index] = std::strtod(base.c_str() + base.find('/') + 1, nullptr);
  }
  for (const JsonValue& p : json["packets"].elements) {
    // A packet without a decoding time cannot be compared with a message's time, so it is left out
    // of the expected list.
    if (!p.Has("dts")) continue;
    Packet packet;
    packet.stream = uint32_t(p["stream_index"].AsNumber());
    const double scale = probe.timescale[packet.stream];
    packet.pos = int64_t(p["pos"].AsNumber());
    packet.size = uint32_t(p["size"].AsNumber());
    packet.dts = Milliseconds(p["dts"].AsNumber(), scale);
    packet.pts = Milliseconds(p["pts"].AsNumber(), scale);
    packet.key = p["flags"].text[0] == 'K';
    probe.packets.push_back(packet);
  }
  return probe;
}

uint8_t TypeOf(const std::string& codecType) {
  return codecType == "video"   ? KPMessage::kTypeVideo
         : codecType == "audio" ? KPMessage::kTypeAudio
                                : KPMessage::kTypeData;
}

// The payload has to begin with an AMF0 string: the marker 0x02, a two-byte length of 10, and the
// ten letters of the name.
bool IsOnMetaData(const TakenMessage& m) {
  static const uint8_t kName[] = {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'};
  return m.type == KPMessage::kTypeData && m.payload.size() >= sizeof(kName) &&
         std::memcmp(m.payload.data(), kName, sizeof(kName)) == 0;
}

// The pointers lead into the caller's vector, so they hold only while it is alive and unchanged; a
// seek that clears the owner's messages makes them stale.
std::vector<const TakenMessage*> OfType(const std::vector<TakenMessage>& taken, uint8_t type) {
  std::vector<const TakenMessage*> out;
  for (const TakenMessage& m : taken) {
    if (m.type == type) out.push_back(&m);
  }
  return out;
}

// Configuration records that ffprobe turns into extradata rather than packets.
bool IsConfigurationTag(const TakenMessage& m) {
  if (m.payload.size() < 2) return false;
  // In FLV the high four bits of the first audio byte give the format, 10 being AAC, and a second
  // byte of 0 marks the decoder configuration. For video the low four bits give the codec, 7 being
  // AVC, and a second byte other than 1 is a configuration or an end-of-sequence mark and not a
  // frame.
  if (m.type == KPMessage::kTypeAudio) return (m.payload[0] >> 4) == 10 && m.payload[1] == 0;
  if (m.type == KPMessage::kTypeVideo) return (m.payload[0] & 0x0F) == 7 && m.payload[1] != 1;
  return false;
}

// Bytes in front of ffprobe's packet in an FLV tag's payload.
uint32_t FlvPrefix(const std::string& codec) {
  // AAC has the format byte and a packet type. H.264 has those two and three bytes of composition
  // time, which makes 5. VP6 has one extra byte after the format byte, and the rest have the
  // format byte alone.
  if (codec == "aac") return 2;
  if (codec == "h264") return 5;
  if (codec == "vp6f") return 2;
  return 1;
}

bool RefusedAudio(const std::string& codec) { return codec == "nellymoser" || codec == "speex"; }

// Holds each message against two witnesses: ffprobe for the count, time and frame size, and the
// file itself for the tag's size field and every byte of its data. Messages are grouped by type
// and not by stream, so a fixture may have only one audio and one video stream.
void ExpectFlvMessages(const std::string& name, const Bytes& file, const std::vector<TakenMessage>& taken) {
  const Probe probe = ReadProbe(name);
  ASSERT_FALSE(probe.packets.empty());
  for (const auto& [stream, codecType] : probe.type) {
    SCOPED_TRACE(name + " stream " + codecType + " " + probe.codec.at(stream));
    const uint8_t type = TypeOf(codecType);
    std::vector<const TakenMessage*> got;
    // Configuration tags are dropped first because ffprobe reports them as extradata, not as
    // packets; left in, they would shift every later pair by one.
    for (const TakenMessage* m : OfType(taken, type)) {
      if (!IsConfigurationTag(*m)) got.push_back(m);
    }
    if (type == KPMessage::kTypeAudio && RefusedAudio(probe.codec.at(stream))) {
      EXPECT_TRUE(got.empty()) << "the queue refuses audio no host decodes";
      continue;
    }
    std::vector<Packet> want;
    for (const Packet& p : probe.packets) {
      if (p.stream == stream) want.push_back(p);
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const Packet& p = want[i];
      const TakenMessage& m = *got[i];
      // A tag starts with an 11-byte header, whose bytes 1 to 3 hold the data size with the high
      // byte first. Sizes 00 01 2C there mean 300 bytes of data from offset 11 on.
      const size_t tagData = size_t(p.pos) + 11;
      const uint32_t tagSize =
          uint32_t(file[size_t(p.pos) + 1]) << 16 | uint32_t(file[size_t(p.pos) + 2]) << 8 | file[size_t(p.pos) + 3];
      ASSERT_EQ(m.time, uint32_t(p.dts)) << "packet " << i;
      ASSERT_EQ(m.payload.size(), tagSize) << "packet " << i;
      ASSERT_EQ(m.payload.size(), p.size + FlvPrefix(probe.codec.at(stream))) << "packet " << i;
      ASSERT_TRUE(std::equal(m.payload.begin(), m.payload.end(), file.begin() + long(tagData))) << "packet " << i;
    }
  }
  std::vector<const TakenMessage*> data = OfType(taken, KPMessage::kTypeData);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_TRUE(IsOnMetaData(*data[0]));
}

// An MP4 file has no FLV tags to compare with, so this checks what the reader must build: metadata
// first, then for each track one configuration record followed by its samples, each with an FLV
// prefix in front of bytes taken unchanged from the file.
void ExpectMp4Messages(const std::string& name, const Bytes& file, const std::vector<TakenMessage>& taken) {
  const Probe probe = ReadProbe(name);
  ASSERT_FALSE(probe.packets.empty());
  std::vector<const TakenMessage*> data = OfType(taken, KPMessage::kTypeData);
  ASSERT_FALSE(data.empty());
  EXPECT_TRUE(IsOnMetaData(*data[0]));
  EXPECT_EQ(data[0]->time, 0u);
  for (const auto& [stream, codecType] : probe.type) {
    const std::string& codec = probe.codec.at(stream);
    // Text tracks are passed over here; the MP4 seek test looks at their messages.
    if (codec != "h264" && codec != "aac") continue;
    SCOPED_TRACE(name + " stream " + codec);
    const uint8_t type = TypeOf(codecType);
    std::vector<const TakenMessage*> got = OfType(taken, type);
    // Only marks at the very end are removed. One in the middle would stay in the list and make
    // the count below fail.
    while (!got.empty() && type == KPMessage::kTypeVideo && got.back()->payload.size() >= 2 &&
           got.back()->payload[1] == 2) {
      got.pop_back();  // end-of-sequence marks
    }
    ASSERT_FALSE(got.empty());
    const TakenMessage& config = *got[0];
    if (type == KPMessage::kTypeVideo) {
      // 0x17 is a keyframe (1) in AVC (7), then comes packet type 0 for the configuration and a
      // composition time of zero. The record that follows must be as long as ffprobe's extradata.
      const Bytes head = {0x17, 0, 0, 0, 0};
      ASSERT_GE(config.payload.size(), 5u);
      EXPECT_TRUE(std::equal(head.begin(), head.end(), config.payload.begin()));
      EXPECT_EQ(config.payload.size(), 5 + probe.extradata.at(stream));
    } else {
      ASSERT_GE(config.payload.size(), 2u);
      EXPECT_EQ(config.payload[0], 0xAF);
      EXPECT_EQ(config.payload[1], 0);
      EXPECT_EQ(config.payload.size(), 2 + probe.extradata.at(stream));
    }
    std::vector<Packet> want;
    for (const Packet& p : probe.packets) {
      if (p.stream == stream) want.push_back(p);
    }
    // The configuration takes the first place in the list, so sample i is compared with message i
    // + 1.
    ASSERT_EQ(got.size() - 1, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const Packet& p = want[i];
      const TakenMessage& m = *got[i + 1];
      ASSERT_EQ(m.time, uint32_t(p.dts)) << "sample " << i;
      const uint32_t prefix = type == KPMessage::kTypeVideo ? 5 : 2;
      ASSERT_EQ(m.payload.size(), p.size + prefix) << "sample " << i;
      if (type == KPMessage::kTypeVideo) {
        ASSERT_EQ(m.payload[0], p.key ? 0x17 : 0x27) << "sample " << i;
        ASSERT_EQ(m.payload[1], 1) << "sample " << i;
        // The composition time is a signed 24-bit number. Moving it to the top of a 32-bit word
        // and shifting back copies its sign: FF FF D8 becomes 0xFFFFD800 and then -40.
        const int32_t composition =
            int32_t((uint32_t(m.payload[2]) << 16 | uint32_t(m.payload[3]) << 8 | m.payload[4]) << 8) >> 8;
        ASSERT_EQ(composition, p.pts - p.dts) << "sample " << i;
      } else {
        ASSERT_EQ(m.payload[0], 0xAF);
        ASSERT_EQ(m.payload[1], 1);
      }
      // Here the packet's position is the sample's own first byte, so no tag header is added; only
      // the prefix in the message is skipped.
      ASSERT_TRUE(std::equal(m.payload.begin() + prefix, m.payload.end(), file.begin() + long(p.pos)))
          << "sample " << i;
    }
  }
}

// The memory source and the ring are both HTTP downloads delivered in pieces; they differ only in
// the last argument of SetDownload. The local file has all its bytes from the start.
enum class Source { kLocalFile, kMemory, kRing };

struct FeedCase {
  Source source;
  size_t piece;             // 0: whole
  uint32_t ringBuffer = 0;  // host buffer size of the ring (0: the rig's default)
};

const char* SourceName(Source s) { return s == Source::kLocalFile ? "file" : s == Source::kMemory ? "memory" : "ring"; }

// Plays name through the given source and returns what left the queue.
std::vector<TakenMessage> Play(TestStreamOwner& owner, const std::string& name, const Bytes& bytes, FeedCase feed) {
  if (feed.source == Source::kLocalFile) {
    owner.fileData["/media/" + name] = bytes;
    owner.Play(kFile, ("/media/" + name).c_str());
  } else {
    owner.Play(kHttp, ("/media/" + name).c_str());
    if (feed.ringBuffer) owner.ringBufferSize = feed.ringBuffer;
    owner.SetDownload(bytes, feed.piece, feed.source == Source::kRing);
  }
  // These are EXPECT checks because ASSERT can only be used in a function that returns nothing.
  // After a failure the messages taken so far are still returned and compared by the caller.
  EXPECT_TRUE(owner.RunToEnd()) << name << " never ended";
  EXPECT_TRUE(owner.Saw("NetStream.Play.Start")) << name;
  EXPECT_EQ(owner.Count("NetStream.Play.Stop"), 1) << name;
  EXPECT_FALSE(owner.Saw("NetStream.Play.FileStructureInvalid")) << name;
  // This returns a copy, so the list stays valid after the owner is cleared or its socket deleted.
  return owner.taken;
}

const char* const kFlvFixtures[] = {
    "flv_sorenson_mp3.flv",      "flv_sorenson_adpcm.flv",   "flv_sorenson_pcms16le.flv", "flv_sorenson_pcmu8.flv",
    "flv_sorenson_nelly22k.flv", "flv_sorenson_nelly8k.flv", "flv_sorenson_speex.flv",    "flv_sorenson_videoonly.flv",
    "flv_mp3_audioonly.flv",     "flv_h264_aac.flv",         "grog_vp6_2s.flv",
};

const char* const kMp4Fixtures[] = {
    "mp4_h264base_aac_faststart.mp4",
    "mp4_h264base_aac_moovatend.mp4",
    "mp4_h264main_aac.mp4",
    "mp4_h264_text.mp4",
    "mp4_h264_aac.3gp",
    "mp4_large_boxes.mp4",
    "mp4_aac_tags.m4a",
    "mp4_h264_text_keys.mp4",
};

// Pieces of one byte put a delivery boundary at every place in the file. Pieces of 3000 do not
// divide 8192, so the third piece always has to be split: 6000 bytes fit in a buffer and 2192 are
// left for the next 3000.
const FeedCase kFeeds[] = {
    {Source::kLocalFile, 0},
    {Source::kMemory, 0},
    {Source::kMemory, 4096},
    {Source::kMemory, 1},
    {Source::kRing, 0},
    {Source::kRing, 4096},
    {Source::kRing, 1},
    // Sixteen buffers of 8 KB: the reader follows the host round the ring several times.
    {Source::kRing, 3000, 8192},
};

TEST(FileSocketTest, FlvFilesGiveTheTagsFfprobeListsWhateverTheSource) {
  for (const char* name : kFlvFixtures) {
    const Bytes bytes = ReadMediaFixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    for (const FeedCase& feed : kFeeds) {
      SCOPED_TRACE(std::string(name) + " via " + SourceName(feed.source) + " in pieces of " +
                   std::to_string(feed.piece));
      // Each source gets a new owner, so the heap count at the end speaks of this one playback
      // only.
      TestStreamOwner owner;
      ExpectFlvMessages(name, bytes, Play(owner, name, bytes, feed));
      owner.DeleteSocket();
      EXPECT_EQ(owner.heap.live(), 0) << "the reader and its messages are freed";
    }
  }
}

// A tag that trickles in a byte at a time gets its message once, not on every pass that finds
// it incomplete: the reader costs no more allocations than with the whole file at once (the
// sources' own buffers aside). A reader deleted while a tag is half here frees its message.
TEST(FileSocketTest, ATagThatTricklesInIsAllocatedOnceAndFreedWithTheReader) {
  const char* const name = "flv_sorenson_mp3.flv";
  const Bytes bytes = ReadMediaFixture(name);
  ASSERT_FALSE(bytes.empty());
  for (Source source : {Source::kMemory, Source::kRing}) {
    SCOPED_TRACE(SourceName(source));
    TestStreamOwner whole;
    Play(whole, name, bytes, FeedCase{source, 0});
    TestStreamOwner trickle;
    Play(trickle, name, bytes, FeedCase{source, 1});
    EXPECT_EQ(trickle.taken.size(), whole.taken.size());
    // MemIO doubles its buffer as bytes come (about a dozen times for this file).
    EXPECT_LE(trickle.heap.allocs(), whole.heap.allocs() + 32);
    whole.DeleteSocket();
    trickle.DeleteSocket();

    // Deleted part way through a tag (the first one is the metadata, the later ones media).
    for (size_t stop : {size_t(13 + 11 + 200), size_t(13 + 11 + 400), bytes.size() / 2}) {
      // The first two stops are the 13 bytes before the first tag, its 11-byte header and then 200
      // or 400 bytes of data, that is 224 and 424. Since a piece is one byte, the loop can stop
      // exactly there, with the tag incomplete.
      TestStreamOwner owner;
      owner.Play(kHttp, ("/media/" + std::string(name)).c_str());
      owner.SetDownload(bytes, 1, source == Source::kRing);
      while (owner.delivered < int64_t(stop)) owner.Tick();
      owner.DeleteSocket();
      EXPECT_EQ(owner.heap.live(), 0) << "stopped after " << stop << " bytes";
    }
  }
}

TEST(FileSocketTest, Mp4FilesGiveMetaDataThenTheirSamplesAsFlvMessages) {
  for (const char* name : kMp4Fixtures) {
    const Bytes bytes = ReadMediaFixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    for (const FeedCase& feed : kFeeds) {
      SCOPED_TRACE(std::string(name) + " via " + SourceName(feed.source) + " in pieces of " +
                   std::to_string(feed.piece));
      TestStreamOwner owner;
      ExpectMp4Messages(name, bytes, Play(owner, name, bytes, feed));
      EXPECT_GE(owner.bufferTime, 3000u) << "an MP4 file buffers at least three seconds";
      owner.DeleteSocket();
      EXPECT_EQ(owner.heap.live(), 0);
    }
  }
}

// The video packets ffprobe marks as keyframes, in file order.
std::vector<Packet> VideoPackets(const Probe& probe, bool keysOnly) {
  // With keysOnly false the frames between the keyframes are returned as well.
  std::vector<Packet> out;
  for (const Packet& p : probe.packets) {
    if (probe.type.at(p.stream) == "video" && (!keysOnly || p.key)) out.push_back(p);
  }
  return out;
}

// The first video message after a seek, the time of the first audio message and whether
// any audio before the target came through.
struct AfterSeek {
  // Both pointers lead into the list that was searched, and stay null when no such message came.
  const TakenMessage* firstVideo = nullptr;
  const TakenMessage* firstAudio = nullptr;
};

// Configuration records are passed over: they carry no picture or sound, and taking one for the
// first frame would hide where the seek really landed.
AfterSeek TakenAfter(const std::vector<TakenMessage>& taken, size_t from) {
  AfterSeek a;
  for (size_t i = from; i < taken.size(); ++i) {
    if (taken[i].type == KPMessage::kTypeVideo && !IsConfigurationTag(taken[i]) && !a.firstVideo)
      a.firstVideo = &taken[i];
    if (taken[i].type == KPMessage::kTypeAudio && !IsConfigurationTag(taken[i]) && !a.firstAudio)
      a.firstAudio = &taken[i];
  }
  return a;
}

// The target is set before the request, and the recorded events and messages are emptied so that
// later checks see only what the seek causes. The caller must tick the owner before looking for a
// result. Emptying the messages also ends the life of every pointer into them.
void Seek(TestStreamOwner& owner, uint32_t target) {
  owner.seekTime = target;
  owner.statuses.clear();
  owner.taken.clear();
  owner.socket->RequestSeek();
}

TEST(FileSocketTest, FlvSeeksCoveredByTheTableLandOnTheKeyframeAtOrBeforeTheTarget) {
  struct Case {
    const char* file;
    uint32_t target;
  } cases[] = {
      {"flv_sorenson_videoonly.flv", 0},   {"flv_sorenson_videoonly.flv", 799},
      {"flv_sorenson_videoonly.flv", 800}, {"flv_sorenson_videoonly.flv", 1900},
      {"flv_h264_aac.flv", 700},           {"flv_h264_aac.flv", 1},
      {"grog_vp6_2s.flv", 1234},           {"flv_sorenson_mp3.flv", 20},
      {"flv_sorenson_mp3.flv", 1649},      {"flv_sorenson_adpcm.flv", 1700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " to " + std::to_string(c.target));
    const Bytes bytes = ReadMediaFixture(c.file);
    const Probe probe = ReadProbe(c.file);
    TestStreamOwner owner;
    owner.fileData["/m.flv"] = bytes;
    owner.Play(kFile, "/m.flv");
    // Playing to the end first fills the seek table for the whole file, so the seeks below need no
    // scanning.
    ASSERT_TRUE(owner.RunToEnd());
    const std::vector<Packet> keys = VideoPackets(probe, true);
    ASSERT_FALSE(keys.empty());
    const Packet* expected = nullptr;
    // The keyframes are in time order, so the last one that passes the test is the nearest at or
    // before the target.
    for (const Packet& k : keys) {
      if (k.dts <= int32_t(c.target)) expected = &k;
    }
    if (!expected) expected = &keys[0];  // before the first keyframe: the first one after
    Seek(owner, c.target);
    owner.Tick();
    EXPECT_TRUE(owner.Saw("NetStream.Seek.Notify"));
    EXPECT_TRUE(owner.justSeeked);
    // The Notify has already come after a single tick; these further ticks give the reader time to
    // send the messages that follow.
    for (int i = 0; i < 20; ++i) owner.Tick();
    AfterSeek after = TakenAfter(owner.taken, 0);
    ASSERT_NE(after.firstVideo, nullptr);
    EXPECT_EQ(after.firstVideo->time, uint32_t(expected->dts));
    EXPECT_EQ(after.firstVideo->payload[0] >> 4, 1) << "a keyframe";
  }
}

TEST(FileSocketTest, AnFlvSeekBeyondTheTableScansForwardWithinOneSlice) {
  const Bytes bytes = ReadMediaFixture("flv_sorenson_mp3.flv");
  const Probe probe = ReadProbe("flv_sorenson_mp3.flv");
  TestStreamOwner owner;
  owner.drainQueue = false;  // the queue fills and the reader stops early
  owner.fileData["/m.flv"] = bytes;
  owner.Play(kFile, "/m.flv");
  for (int i = 0; i < 3; ++i) owner.Tick();
  // The size of the seek table shows how far the reader got. If it does not change over the next
  // five ticks, the reader has really stopped and is not just slow.
  const int before = owner.socket->SeekCount();
  // With 31 messages in the ring and the queue full, the reader reads nothing more.
  EXPECT_EQ(owner.socket->RingCount(), FileSocket::kRingSize - 1);
  for (int i = 0; i < 5; ++i) owner.Tick();
  EXPECT_EQ(owner.socket->SeekCount(), before);
  const std::vector<Packet> video = VideoPackets(probe, false);
  // The second last frame is taken so that the target is a time that exists in the file, with one
  // more frame still after it.
  const uint32_t target = uint32_t(video[video.size() - 2].dts);
  // This is the condition that gives the test its meaning: if the table already reached the
  // target, the seek would be a plain lookup and nothing would be scanned.
  ASSERT_LT(owner.socket->SeekTable()[before - 1].time, int32_t(target))
      << "the reader holds back while the queue is full";
  Seek(owner, target);
  owner.Tick();
  EXPECT_TRUE(owner.Saw("NetStream.Seek.Notify")) << "done in the first slice";
  // The scan has to enter the tags it passes in the table until one of them reaches the target, so
  // the table ends at or after it and is longer than before.
  EXPECT_GE(owner.socket->SeekTable()[owner.socket->SeekCount() - 1].time, int32_t(target));
  EXPECT_GT(owner.socket->SeekCount(), before);
  EXPECT_FALSE(owner.Saw("NetStream.Seek.InvalidTime"));
}

// What the script is told is what the stream does: an invalid time and no seek (the reader goes
// back to where the stream stood, without a Notify), not both.
TEST(FileSocketTest, AnFlvSeekPastTheDownloadedPartIsAnInvalidTimeWithTheLastSeekableSecond) {
  for (const char* name : {"flv_sorenson_mp3.flv", "flv_h264_aac.flv", "flv_sorenson_pcms16le.flv"}) {
    for (bool ring : {false, true}) {
      SCOPED_TRACE(std::string(name) + (ring ? " ring" : " memory"));
      const Bytes bytes = ReadMediaFixture(name);
      const Probe probe = ReadProbe(name);
      TestStreamOwner owner;
      owner.Play(kHttp, "/m.flv");
      owner.SetDownload(bytes, 4096, ring);
      for (int i = 0; i < 6; ++i) owner.Tick();
      const int64_t delivered = owner.delivered;
      // Part of the file must still be missing, or the last packet would be a valid target.
      ASSERT_LT(delivered, int64_t(bytes.size()));
      // The last tag wholly inside the delivered bytes.
      int32_t lastTime = 0;
      for (const Packet& p : probe.packets) {
        // A tag counts as seekable only when all of it has arrived: the 11-byte header, the codec
        // prefix, the frame and the 4-byte size behind it. An H.264 frame of 100 bytes at offset
        // 13 ends at 13 + 11 + 100 + 5 + 4 = 133.
        const int64_t tagEnd = p.pos + 11 + int64_t(p.size) + FlvPrefix(probe.codec.at(p.stream)) + 4;
        if (tagEnd <= delivered && p.dts > lastTime) lastTime = p.dts;
      }
      owner.downloadStarted = false;  // the download stalls here
      owner.seekOrigin = 500;         // where the stream stood
      Seek(owner, uint32_t(probe.packets.back().dts));
      owner.Tick();
      ASSERT_TRUE(owner.Saw("NetStream.Seek.InvalidTime"));
      // A second tick shows that the refusal is reported once and not again on each pass.
      owner.Tick();
      EXPECT_EQ(std::count_if(owner.statuses.begin(), owner.statuses.end(),
                              [](const StatusEvent& e) { return e.code == "NetStream.Seek.InvalidTime"; }),
                1);
      for (const StatusEvent& e : owner.statuses) {
        if (e.code != "NetStream.Seek.InvalidTime") continue;
        EXPECT_EQ(e.level, "error");
        // The script gets whole seconds, cut down: a last tag at 1649 ms is reported as "1".
        EXPECT_EQ(e.details, std::to_string(lastTime / 1000));
      }
      EXPECT_FALSE(owner.Saw("NetStream.Seek.Notify")) << "no seek";
      EXPECT_EQ(owner.seeksRefused, 1);
      // The refused target has been replaced by the place the stream stood at, the 500 set above
      // as its origin.
      EXPECT_EQ(owner.seekTime, 500u);
      EXPECT_EQ(owner.socket->Flags() & FileSocket::kSeekRequested, 0u) << "the stream went back";
    }
  }
}

TEST(FileSocketTest, AnMp4SeekLandsBeforeItsSampleAndReEmitsTheTextTrack) {
  // Keyframes at 0, 1000 and 2000 ms; subtitles from 0, 1200 and 2100 ms, each followed by
  // an empty sample that clears it.
  const Bytes bytes = ReadMediaFixture("mp4_h264_text_keys.mp4");
  struct Case {
    uint32_t target;
    int32_t keyframe;   // the video the seek lands on
    int32_t reEmitted;  // time of the text sample sent again, -1 none
  } cases[] = {
      {0, 0, -1}, {999, 0, -1}, {1000, 1000, 400}, {1900, 1000, 400}, {2000, 2000, 1800}, {2900, 2000, 1800},
  };
  // All the targets are tried on one owner for each source, so every seek after the first starts
  // from where the previous one ended, both forward and backward.
  for (bool ring : {false, true}) {
    TestStreamOwner owner;
    if (ring) {
      owner.ringBufferSize = 8192;
      owner.Play(kHttp, "/m.mp4");
      owner.SetDownload(bytes, 8192, true);
    } else {
      owner.fileData["/m.mp4"] = bytes;
      owner.Play(kFile, "/m.mp4");
    }
    ASSERT_TRUE(owner.RunToEnd());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.target) + (ring ? " ring" : " file"));
      Seek(owner, c.target);
      // Restarts from earlier playback or seeks are forgotten, so that a restart found below
      // belongs to this seek.
      owner.streamSeeks.clear();
      owner.Tick();
      ASSERT_TRUE(owner.Saw("NetStream.Seek.Notify"));
      // The next index is the table entry the reader will take first after the seek, so it shows
      // where the seek landed before any message has been sent.
      const SeekPoint& landed = owner.socket->SeekTable()[owner.socket->NextIndex()];
      EXPECT_EQ(landed.time, c.keyframe);
      // The first point at the landing time (the decoder configuration, stored in the index
      // at the file's end, for time 0).
      const int64_t expect = landed.offset <= 32768 ? 0 : landed.offset - 32768;
      if (c.keyframe == 0) {
        EXPECT_EQ(landed.kind, 6);
      }
      if (ring) {
        // Far behind the ring's window the download restarts there.
        if (!owner.streamSeeks.empty()) {
          EXPECT_EQ(owner.streamSeeks.back(), expect);
        }
      } else {
        // The file source is left 32768 bytes in front of the landing point, or at the start when
        // the point is nearer than that: an offset of 50000 gives 17232, and one of 20000 gives 0.
        EXPECT_EQ(owner.socket->Source()->Tell(), expect);
      }
      for (int i = 0; i < 300 && !owner.Saw("NetStream.Play.Stop"); ++i) owner.Tick();
      AfterSeek after = TakenAfter(owner.taken, 0);
      ASSERT_NE(after.firstVideo, nullptr);
      EXPECT_EQ(after.firstVideo->time, uint32_t(c.keyframe));
      EXPECT_EQ(after.firstVideo->payload[0], 0x17);
      // Two measures of the text track: how many text messages carry exactly the landing time, and
      // whether one at or before that time came at all. The metadata is a data message too and is
      // left out of both.
      size_t sentAtLanding = 0;
      bool inForce = false;
      for (const TakenMessage& m : owner.taken) {
        if (m.type != KPMessage::kTypeData || IsOnMetaData(m)) continue;
        sentAtLanding += m.time == uint32_t(c.keyframe) ? 1 : 0;
        inForce |= m.time <= uint32_t(c.keyframe);
      }
      if (ring) {
        // A download's table is in file order: the subtitle in force comes again, either
        // re-sent at the landing time or read where it lies in the file.
        EXPECT_TRUE(inForce);
      } else {
        // The sample at the landing time itself (time 0) is read in order; another one is re-sent.
        EXPECT_EQ(sentAtLanding, c.reEmitted >= 0 || c.keyframe == 0 ? 1u : 0u);
      }
    }
    // An hour is far beyond the end of the fixture, so here the whole file is present and the
    // target is still refused.
    Seek(owner, 3600000);
    owner.Tick();
    EXPECT_TRUE(owner.Saw("NetStream.Seek.InvalidTime")) << "after the last sample";
  }
}

TEST(FileSocketTest, ExactSeeksDecodeUpToTheTargetWithinTheHostsFrameLimit) {
  const Bytes bytes = ReadMediaFixture("flv_sorenson_mp3.flv");
  const Probe probe = ReadProbe("flv_sorenson_mp3.flv");
  const std::vector<Packet> keys = VideoPackets(probe, true);
  ASSERT_GE(keys.size(), 2u);
  // 300 ms after a keyframe: seven frames at the default 41 ms.
  const uint32_t target = uint32_t(keys[1].dts) + 300;
  // With a limit of 0 the stream starts at the keyframe itself. A limit of 32 covers the seven
  // frames to the target, so they are decoded without being shown. A limit of 2 is too small for
  // seven, and the result is the same as with 0.
  struct Case {
    int32_t maxFrames;
    bool paused;
    bool skip;           // decodes up to the target without showing
    bool frozenAtPoint;  // the paused picture is the keyframe's
  } cases[] = {
      {0, false, false, false}, {0, true, false, true}, {32, false, true, false},
      {32, true, true, false},  {2, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxFrames) + (c.paused ? " paused" : ""));
    TestStreamOwner owner;
    owner.fileData["/m.flv"] = bytes;
    owner.Play(kFile, "/m.flv");
    ASSERT_TRUE(owner.RunToEnd());
    owner.maxVideoFrames = c.maxFrames;
    owner.paused = c.paused;
    // A starting value that is no keyframe time, so that the comparison below can tell a picture
    // frozen at the landing point from one that was never set there.
    owner.frozenTime = 77;
    Seek(owner, target);
    owner.Tick();
    const SeekPoint& landed = owner.socket->SeekTable()[owner.socket->NextIndex()];
    EXPECT_EQ(owner.skipToTarget, c.skip);
    // The choice between skipping and freezing was made in the tick above while paused; playback
    // goes on now so that the messages come through and the skip can end.
    owner.paused = false;
    for (int i = 0; i < 30; ++i) owner.Tick();
    EXPECT_EQ(owner.frozenTime == uint32_t(landed.time), c.frozenAtPoint);
    bool videoBefore = false;
    bool audioBefore = false;
    for (const TakenMessage& m : owner.taken) {
      // A configuration record before the target says nothing about decoded frames or dropped
      // audio, so it does not count.
      if (m.time >= target || IsConfigurationTag(m)) continue;
      videoBefore |= m.type == KPMessage::kTypeVideo;
      audioBefore |= m.type == KPMessage::kTypeAudio;
    }
    EXPECT_TRUE(videoBefore) << "frames from the keyframe on are decoded";
    EXPECT_EQ(audioBefore, !c.skip) << "audio before the target is dropped only when skipping to it";
    EXPECT_FALSE(owner.skipToTarget) << "the first message at the target ends the skip";
  }
}

TEST(FileSocketTest, ASeekOnTheRingRestartsTheDownloadThroughTheOwner) {
  const Bytes bytes = ReadMediaFixture("flv_sorenson_pcms16le.flv");
  TestStreamOwner owner;
  owner.ringBufferSize = 8192;
  owner.Play(kHttp, "/m.flv");
  owner.SetDownload(bytes, 8192, true);
  ASSERT_TRUE(owner.RunToEnd());
  // The first playback is copied because the seek empties the owner's list.
  const std::vector<TakenMessage> first = owner.taken;
  Seek(owner, 0);
  // The limit on the ticks turns a stalled stream into a failed check instead of a test that never
  // returns.
  for (int i = 0; i < 200 && !owner.Saw("NetStream.Play.Stop"); ++i) owner.Tick();
  ASSERT_FALSE(owner.streamSeeks.empty()) << "the start of the file left the ring long ago";
  const Probe probe = ReadProbe("flv_sorenson_pcms16le.flv");
  EXPECT_EQ(owner.streamSeeks.back(), VideoPackets(probe, true)[0].pos) << "the first keyframe";
  size_t videoAgain = 0;
  for (const TakenMessage& m : owner.taken) videoAgain += m.type == KPMessage::kTypeVideo ? 1 : 0;
  size_t videoFirst = 0;
  for (const TakenMessage& m : first) videoFirst += m.type == KPMessage::kTypeVideo ? 1 : 0;
  EXPECT_EQ(videoAgain, videoFirst) << "the whole file again from its start";
}

// The FLV file with a data tag of that many bytes of 'b' after its first tag, at time 0.
Bytes WithLargeDataTag(const Bytes& flv, uint32_t size) {
  // The first tag follows the 9-byte file header and the 4-byte size field behind it. The
  // insertion point is then found from that tag's own size: 11 bytes of header, its data and 4
  // bytes of trailing size.
  const size_t first = 13;
  const size_t at = first + 11 + (size_t(flv[first + 1]) << 16 | size_t(flv[first + 2]) << 8 | flv[first + 3]) + 4;
  // Type 18 is script data. The size field has 24 bits, so the size must stay below 16777216; all
  // the remaining header bytes are zero, which sets the time to 0.
  Bytes tag = {18, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), 0, 0, 0, 0, 0, 0, 0};
  tag.resize(tag.size() + size, 'b');
  // Each tag is followed by its full length with the high byte first, header included: 300000
  // bytes of data give 300011.
  for (int shift = 24; shift >= 0; shift -= 8) tag.push_back(uint8_t((size + 11) >> shift));
  Bytes out(flv.begin(), flv.begin() + long(at));
  out.insert(out.end(), tag.begin(), tag.end());
  // Everything behind the new tag moves by size + 15 bytes, so ffprobe's positions no longer fit
  // this file. The test compares with a playback of the plain file for that reason.
  out.insert(out.end(), flv.begin() + long(at), flv.end());
  return out;
}

// A tag larger than the ring of host buffers (sixteen of 8 KB here): the reader takes what has
// come of it and hands the buffers back, so the download goes on and the tag arrives whole. A
// seek that comes while the tag is read in part passes over the rest of it (and the size of the
// tag before, which follows it) and lands where a seek lands without it: back at the start, and
// on at a later keyframe when the rest of the download has come.
TEST(FileSocketTest, ATagLargerThanTheRingArrivesWholeAndASeekMeetingItGoesOn) {
  const Bytes plain = ReadMediaFixture("flv_sorenson_pcms16le.flv");
  const Probe probe = ReadProbe("flv_sorenson_pcms16le.flv");
  // Sixteen buffers of 8192 bytes hold 131072, less than half of this tag, so it can never lie in
  // the ring as a whole.
  const uint32_t size = 300000;
  const Bytes bytes = WithLargeDataTag(plain, size);
  // The tag is recognised by its size, which sets it apart from the metadata, and then every byte
  // is checked, so a piece lost or repeated while the buffers went round would show.
  auto large = [&](const std::vector<TakenMessage>& taken) {
    for (const TakenMessage& m : taken) {
      if (m.type == KPMessage::kTypeData && m.payload.size() == size)
        return std::count(m.payload.begin(), m.payload.end(), 'b') == long(size);
    }
    return false;
  };
  {
    TestStreamOwner owner;
    Play(owner, "large.flv", bytes, FeedCase{Source::kRing, 3000, 8192});
    EXPECT_TRUE(large(owner.taken));
    owner.DeleteSocket();
    EXPECT_EQ(owner.heap.live(), 0);
  }
  // The frames from a keyframe on, as the file without the large tag gives them.
  TestStreamOwner whole;
  Play(whole, "plain.flv", plain, FeedCase{Source::kRing, 3000, 8192});
  // These pointers lead into the messages of this owner, which therefore has to live until the
  // last comparison and must not be made to seek.
  const std::vector<const TakenMessage*> plainVideo = OfType(whole.taken, KPMessage::kTypeVideo);
  // Nothing is taken until the keyframe at the given time is met; from then on every video message
  // is, whatever its kind.
  auto videoFrom = [&](uint32_t keyframe) {
    std::vector<const TakenMessage*> frames;
    for (const TakenMessage* m : plainVideo) {
      if (!frames.empty() || (m->time == keyframe && m->payload[0] >> 4 == 1)) frames.push_back(m);
    }
    return frames;
  };
  const struct {
    const char* what;
    uint32_t target;
    bool restComesFirst;  // the rest of the download has come when the seek is made
    bool largeAgain;      // the large tag, at time 0, is read again
  } cases[] = {{"back to the start", 0, false, true}, {"on to a later keyframe", 1000, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t keyframe = 0;
    // The keyframe expected is the last one at or before the target, as for a seek in a file
    // without the large tag.
    for (const Packet& k : VideoPackets(probe, true)) {
      if (k.dts <= int32_t(c.target)) keyframe = uint32_t(k.dts);
    }
    TestStreamOwner owner;
    owner.ringBufferSize = 8192;
    // Room in the ring for all that follows the half of the tag.
    owner.ringBufferCount = 64;
    owner.Play(kHttp, "/large.flv");
    owner.SetDownload(bytes, 3000, true);
    // Delivery stops at 150000 bytes, in the middle of the large tag, so the seek meets a message
    // that is only partly read.
    for (int i = 0; i < 100000 && owner.delivered < int64_t(size / 2); ++i) owner.Tick();
    ASSERT_GE(owner.delivered, int64_t(size / 2));
    ASSERT_EQ(owner.taken.size(), 1u) << "only the metadata before the large tag";
    if (c.restComesFirst) {
      // A piece size of 0 means everything that is left, so this one delivery completes the
      // download. It has to come before the seek, which would otherwise find the later keyframe
      // not yet arrived.
      owner.pieceSize = 0;
      owner.DeliverPiece();
    }
    Seek(owner, c.target);
    ASSERT_TRUE(owner.RunToEnd());
    EXPECT_EQ(owner.Count("NetStream.Seek.Notify"), 1);
    EXPECT_FALSE(owner.Saw("NetStream.Seek.InvalidTime"));
    EXPECT_FALSE(owner.Saw("NetStream.Play.FileStructureInvalid"));
    EXPECT_EQ(large(owner.taken), c.largeAgain);
    const std::vector<const TakenMessage*> expected = videoFrom(keyframe);
    const std::vector<const TakenMessage*> again = OfType(owner.taken, KPMessage::kTypeVideo);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(again.size(), expected.size());
    for (size_t i = 0; i < again.size(); ++i) {
      EXPECT_EQ(again[i]->time, expected[i]->time) << i;
      EXPECT_EQ(again[i]->payload, expected[i]->payload) << i;
    }
    owner.DeleteSocket();
    EXPECT_EQ(owner.heap.live(), 0);
  }
}

TEST(FileSocketTest, MissingSourcesAreStreamNotFound) {
  {
    TestStreamOwner owner;
    owner.Play(kFile, "/nowhere.flv");
    ASSERT_TRUE(owner.RunToEnd());
    EXPECT_EQ(owner.Count("NetStream.Play.StreamNotFound"), 1);
    EXPECT_EQ(owner.statuses[0].level, "error");
  }
  {
    TestStreamOwner owner;
    owner.Play(kHttp, "/empty.flv");
    // A download that ends without a single byte is treated as a missing stream. Even one or two
    // bytes of unknown content are reported as an invalid file instead, as the next test shows.
    owner.SetDownload({}, 0, false);
    ASSERT_TRUE(owner.RunToEnd());
    EXPECT_EQ(owner.Count("NetStream.Play.StreamNotFound"), 1);
  }
}

TEST(FileSocketTest, RecognitionWaitsForEnoughBytesAndReportsAnUnknownFileOnce) {
  const Bytes flv = ReadMediaFixture("flv_sorenson_videoonly.flv");
  const Bytes mp4 = ReadMediaFixture("mp4_h264base_aac_faststart.mp4");
  // The small pieces cut the first header of each format: 5 and 12 bytes are less than the 13
  // before the first FLV tag, and 7 is less than the 8 of a box's size and type. The last case
  // ends inside the FLV header, so waiting for more must stop when the download does.
  struct Case {
    const char* name;
    Bytes bytes;
    size_t piece;
    bool plays;
  } cases[] = {
      {"flv in 5-byte pieces", flv, 5, true},    {"flv in 12-byte pieces", flv, 12, true},
      {"mp4 in 7-byte pieces", mp4, 7, true},    {"text", Bytes(4000, 'x'), 3, false},
      {"short text", Bytes{'a', 'b'}, 1, false}, {"flv signature only", Bytes{'F', 'L', 'V', 1, 5}, 1, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStreamOwner owner;
    owner.Play(kHttp, "/m");
    owner.SetDownload(c.bytes, c.piece, false);
    ASSERT_TRUE(owner.RunToEnd(1000000));
    if (c.plays) {
      for (int i = 0; i < 200000 && !owner.Saw("NetStream.Play.Stop"); ++i) owner.Tick();
      EXPECT_EQ(owner.Count("NetStream.Play.Start"), 1);
      EXPECT_EQ(owner.Count("NetStream.Play.FileStructureInvalid"), 0);
      EXPECT_EQ(owner.Count("NetStream.Play.Stop"), 1);
    } else {
      // Ticking on after the end shows that the event is not sent again.
      for (int i = 0; i < 100; ++i) owner.Tick();
      EXPECT_EQ(owner.Count("NetStream.Play.FileStructureInvalid"), 1) << "once per play";
      EXPECT_EQ(owner.Count("NetStream.Play.Start"), 0);
    }
  }
}

// FLV bytes with a header and tags built here.
Bytes FlvTag(uint8_t type, uint32_t time, const Bytes& data) {
  // The time is split in an odd order: its low 24 bits come first and its top byte after them, so
  // 0x01020304 is written as 02 03 04 01. Three zero bytes for the stream id complete the 11-byte
  // header.
  Bytes t = {type,
             uint8_t(data.size() >> 16),
             uint8_t(data.size() >> 8),
             uint8_t(data.size()),
             uint8_t(time >> 16),
             uint8_t(time >> 8),
             uint8_t(time),
             uint8_t(time >> 24),
             0,
             0,
             0};
  t.insert(t.end(), data.begin(), data.end());
  // Taken before the size itself is appended, so it counts header and data only: 5 bytes of data
  // give 16.
  const uint32_t previous = uint32_t(t.size());
  for (int i = 3; i >= 0; --i) t.push_back(uint8_t(previous >> (8 * i)));
  return t;
}

// Eight pairs of a video and an audio tag, 40 ms apart, with keyframes at 0 and 160 ms. Every tag
// is 11 + 5 + 4 = 20 bytes, so the file is 13 + 16 * 20 = 333 bytes long. The test of corrupt tags
// computes its offsets from this fixed size.
Bytes SmallFlv() {
  Bytes f = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 8; ++i) {
    Bytes v = FlvTag(9, i * 40, Bytes{uint8_t(i % 4 == 0 ? 0x12 : 0x22), 1, 2, 3, uint8_t(i)});
    Bytes a = FlvTag(8, i * 40, Bytes{0x2E, 0xFF, 0xFB, 0x90, uint8_t(i)});
    f.insert(f.end(), v.begin(), v.end());
    f.insert(f.end(), a.begin(), a.end());
  }
  return f;
}

// Plays bytes as a local file and as a download; every case must end, and everything the
// reader and the queue held must be freed.
void ExpectEnds(const Bytes& bytes, const std::string& what) {
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(what + (how == 0 ? " file" : how == 1 ? " memory" : " ring"));
    TestStreamOwner owner;
    if (how == 0) {
      owner.fileData["/bad"] = bytes;
      owner.Play(kFile, "/bad");
    } else {
      owner.Play(kHttp, "/bad");
      owner.ringBufferSize = 4096;
      owner.SetDownload(bytes, 1500, how == 2);
    }
    ASSERT_TRUE(owner.RunToEnd(20000)) << "stalled";
    owner.DeleteSocket();
    // Messages still waiting in the queue come from the same heap as the reader's, so the queue is
    // emptied after the socket is deleted and before the count is taken.
    owner.queue->Clear(false);
    ASSERT_EQ(owner.heap.live(), 0);
  }
}

TEST(FileSocketTest, CutFlvFilesEndWithAStatusOrAStopAtEveryLength) {
  const Bytes whole = SmallFlv();
  // This covers all 334 lengths from the empty file to the whole one, so every field of the header
  // and of each tag is cut at every byte.
  for (size_t n = 0; n <= whole.size(); ++n) {
    ExpectEnds(Bytes(whole.begin(), whole.begin() + long(n)), "cut at " + std::to_string(n));
  }
  const Bytes fixture = ReadMediaFixture("flv_h264_aac.flv");
  // The larger file is sampled every 373 bytes instead of being cut at each one.
  for (size_t n = 0; n < fixture.size(); n += 373) {
    ExpectEnds(Bytes(fixture.begin(), fixture.begin() + long(n)), "fixture cut at " + std::to_string(n));
  }
}

TEST(FileSocketTest, CorruptFlvTagsEndTheStream) {
  const Bytes whole = SmallFlv();
  const size_t firstTag = 13;
  // Tag n starts at 13 + 20 * n, its size field one byte later and the low byte of that size three
  // bytes later. Raising tag 2's size from 5 to 6 still lets that tag be read, but the next one
  // then starts a byte late and the reading ends, which leaves three tags in the table. An unknown
  // type with a sound size is counted and passed, so all 16 remain.
  const size_t tagSize = 11 + 5 + 4;
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    size_t tagsBefore;   // tags read before the stream ends
    const char* ending;  // the status event that ends it
  } cases[] = {
      {"tag type 22", firstTag + 3 * tagSize, {22}, 3, "NetStream.Play.Stop"},
      {"tag type 255", firstTag, {0xFF}, 0, "NetStream.Play.Stop"},
      {"data size past the end", firstTag + 5 * tagSize + 1, {0xFF, 0xFF, 0xFF}, 5, "NetStream.Play.Stop"},
      {"data size one more", firstTag + 2 * tagSize + 3, {6}, 3, "NetStream.Play.Stop"},
      {"header size past the end", 5, {0x7F, 0xFF, 0xFF, 0xFF}, 0, "NetStream.Play.FileStructureInvalid"},
      {"unknown tag type 7", firstTag + tagSize, {7}, 16, "NetStream.Play.Stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = whole;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + long(c.at));
    ExpectEnds(bad, c.what);
    TestStreamOwner owner;
    owner.fileData["/bad"] = bad;
    owner.Play(kFile, "/bad");
    ASSERT_TRUE(owner.RunToEnd(2000));
    for (int i = 0; i < 20; ++i) owner.Tick();
    // The stream may have closed its socket by now; that counts as no tags read.
    EXPECT_EQ(owner.socket ? size_t(owner.socket->SeekCount()) : 0u, c.tagsBefore);
    EXPECT_EQ(owner.Count(c.ending), 1) << "once, and nothing else ends it";
    // The sum allows for one ending only, so a stream cannot report both a stop and an invalid
    // file.
    EXPECT_EQ(owner.Count("NetStream.Play.Stop") + owner.Count("NetStream.Play.FileStructureInvalid"), 1);
  }
}

TEST(FileSocketTest, BrokenMp4FilesEndWithAStatus) {
  const Bytes good = ReadMediaFixture("mp4_h264base_aac_faststart.mp4");
  // The bytes are taken by value, so the good file stays unchanged and calls can be nested to
  // change two fields. The number is written with its high byte first, as MP4 boxes have it.
  auto at32 = [](Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    return b;
  };
  // The top-level boxes: ftyp at 0, then moov.
  const uint32_t ftypSize = uint32_t(good[0]) << 24 | uint32_t(good[1]) << 16 | uint32_t(good[2]) << 8 | good[3];
  const size_t moov = ftypSize;
  // The cases below write at fixed distances from this offset, so they only mean what they say if
  // moov really follows ftyp in the fixture.
  ASSERT_EQ(std::string(good.begin() + long(moov) + 4, good.begin() + long(moov) + 8), "moov");
  // In an MP4 box a size of 0 means that it runs to the end of the file, and 1 that a 64-bit size
  // follows the type. Sizes of 2 to 7 are impossible, since the size and type alone take 8 bytes.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"moov size 7", at32(good, moov, 7)},
      {"moov size past the end", at32(good, moov, 0x7FFFFFFF)},
      {"moov size 1 without a large size", at32(at32(good, moov, 1), moov + 8, 0)},
      {"ftyp size 0", at32(good, 0, 0)},
      {"first child of moov size 3", at32(good, moov + 8, 3)},
      {"first child of moov past moov", at32(good, moov + 8, 0x00FFFFFF)},
      {"only ftyp", Bytes(good.begin(), good.begin() + long(moov))},
      {"moov cut", Bytes(good.begin(), good.begin() + long(moov) + 500)},
      {"mdat cut", Bytes(good.begin(), good.end() - 5000)},
  };
  for (const Case& c : cases) ExpectEnds(c.bytes, c.what);
  for (size_t n = 0; n < good.size(); n += 997) ExpectEnds(Bytes(good.begin(), good.begin() + long(n)), "cut");
}

TEST(FileSocketTest, ADownloadWhoseSourceRefusesBytesClosesTheStream) {
  const Bytes bytes = ReadMediaFixture("flv_sorenson_mp3.flv");
  TestStreamOwner owner;
  owner.Play(kHttp, "/m.flv");
  owner.SetDownload(bytes, 4096, false);
  for (int i = 0; i < 4; ++i) owner.Tick();
  owner.heap.RefuseAll(true);  // the memory source cannot grow
  // The loop ends as soon as the owner has dropped its socket, and the limit keeps a stream that
  // never closes from hanging the test.
  for (int i = 0; i < 40 && owner.socket; ++i) owner.Tick();
  owner.heap.RefuseAll(false);
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.socket, nullptr);
  // The socket was not deleted by the test here, so closing the stream must itself have released
  // the reader and everything it held.
  EXPECT_EQ(owner.heap.live(), 0);
}

TEST(FileSocketTest, N2SearchFindsTheLastPointAtOrBeforeTheTarget) {
  std::vector<SeekPoint> points;
  // The time 80 is there twice, at indexes 2 and 3, to settle which of two equal points is found:
  // the later one, 3. A target past the last point gives the last index.
  for (int32_t t : {0, 40, 80, 80, 120, 400, 1000}) {
    SeekPoint p{};
    p.time = t;
    points.push_back(p);
  }
  const int n = int(points.size());
  struct Case {
    uint32_t target;
    int index;
  } cases[] = {{0, 0}, {39, 0}, {40, 1}, {79, 1}, {80, 3}, {119, 3}, {120, 4}, {999, 5}, {1000, 6}, {5000, 6}};
  for (const Case& c : cases) EXPECT_EQ(FileSocket::N2Search(points.data(), 0, n, c.target), c.index) << c.target;
  EXPECT_EQ(FileSocket::N2Search(points.data(), 0, 1, 500), 0);
}

TEST(FileSocketTest, LocalFilesAreReadThroughTheHostsFileAccessGroup) {
  struct Case {
    const char* fixture;
    const char* served;     // the name the host serves
    const char* requested;  // the path the stream plays
    bool found;
  } cases[] = {
      {"flv_sorenson_adpcm.flv", "/media/a.flv", "/media/a.flv", true},
      {"mp4_h264main_aac.mp4", "/media/b.mp4", "/media/b.mp4", true},
      {"flv_sorenson_adpcm.flv", "/media/a.flv", "/media/other.flv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " as " + c.requested);
    FakeHost host;
    PlayerHost block(&host);
    // The globals have to be set up before the player is created, and the file server and the file
    // access below are built on those two.
    ASSERT_TRUE(block.InitGlobals());
    ASSERT_NE(block.CreatePlayer(), nullptr);
    const Bytes bytes = ReadMediaFixture(c.fixture);
    ServedFile file(c.served, bytes);
    HostFileServer server(block.globals, &file);
    PlatformMediaFiles files(block.player);
    {
      // The owner keeps a pointer to the file access object, so it lives in an inner block that
      // ends before that object and the player go away. The closes are counted after the block,
      // when the reader is gone.
      TestStreamOwner owner;
      owner.files = &files;
      owner.Play(kFile, c.requested);
      ASSERT_TRUE(owner.RunToEnd());
      if (c.found) {
        EXPECT_EQ(owner.Count("NetStream.Play.Start"), 1);
        if (std::string(c.fixture).find(".flv") != std::string::npos) {
          ExpectFlvMessages(c.fixture, bytes, owner.taken);
        } else {
          ExpectMp4Messages(c.fixture, bytes, owner.taken);
        }
        EXPECT_EQ(file.opens, 1);
        EXPECT_GT(file.reads, 0);
      } else {
        EXPECT_EQ(owner.Count("NetStream.Play.StreamNotFound"), 1);
        // A name the host does not serve must fail without a file being opened, so nothing is left
        // to close.
        EXPECT_EQ(file.opens, 0);
      }
      owner.DeleteSocket();
    }
    EXPECT_EQ(file.closes, file.opens) << "the reader closes what it opened";
    block.DestroyPlayer();
  }
}
}  // namespace file_socket_test
