// The file source against ffprobe: FLV and MP4 files, read from a local file or fed as a
// download in pieces through the memory source and through the ring of host buffers, give the
// messages ffprobe's packets describe; seeks land where the seek table says; bad files end
// with a status event or a plain stop, never a stall.
#include "MP4Feed.h"
#include "StreamRig.h"
#include "net/KPMessage.h"
#include "net/UrlResolution.h"
#include "support/JsonValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kHttp = UrlResolution::kProtocolHttp;
constexpr int32_t kFile = UrlResolution::kProtocolFile;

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
  return scale == 1000.0 ? int32_t(std::llround(ticks)) : int32_t(ticks / scale * 1000.0);
}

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
    probe.timescale[index] = std::strtod(base.c_str() + base.find('/') + 1, nullptr);
  }
  for (const JsonValue& p : json["packets"].elements) {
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
  return codecType == "video" ? KPMessage::kTypeVideo : codecType == "audio" ? KPMessage::kTypeAudio : KPMessage::kTypeData;
}

bool IsOnMetaData(const TakenMessage& m) {
  static const uint8_t kName[] = {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'};
  return m.type == KPMessage::kTypeData && m.payload.size() >= sizeof(kName) &&
         std::memcmp(m.payload.data(), kName, sizeof(kName)) == 0;
}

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
  if (m.type == KPMessage::kTypeAudio) return (m.payload[0] >> 4) == 10 && m.payload[1] == 0;
  if (m.type == KPMessage::kTypeVideo) return (m.payload[0] & 0x0F) == 7 && m.payload[1] != 1;
  return false;
}

// Bytes in front of ffprobe's packet in an FLV tag's payload.
uint32_t FlvPrefix(const std::string& codec) {
  if (codec == "aac") return 2;
  if (codec == "h264") return 5;
  if (codec == "vp6f") return 2;
  return 1;
}

bool RefusedAudio(const std::string& codec) { return codec == "nellymoser" || codec == "speex"; }

void ExpectFlvMessages(const std::string& name, const Bytes& file, const std::vector<TakenMessage>& taken) {
  const Probe probe = ReadProbe(name);
  ASSERT_FALSE(probe.packets.empty());
  for (const auto& [stream, codecType] : probe.type) {
    SCOPED_TRACE(name + " stream " + codecType + " " + probe.codec.at(stream));
    const uint8_t type = TypeOf(codecType);
    std::vector<const TakenMessage*> got;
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
      const size_t tagData = size_t(p.pos) + 11;
      const uint32_t tagSize = uint32_t(file[size_t(p.pos) + 1]) << 16 | uint32_t(file[size_t(p.pos) + 2]) << 8 | file[size_t(p.pos) + 3];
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

void ExpectMp4Messages(const std::string& name, const Bytes& file, const std::vector<TakenMessage>& taken) {
  const Probe probe = ReadProbe(name);
  ASSERT_FALSE(probe.packets.empty());
  std::vector<const TakenMessage*> data = OfType(taken, KPMessage::kTypeData);
  ASSERT_FALSE(data.empty());
  EXPECT_TRUE(IsOnMetaData(*data[0]));
  EXPECT_EQ(data[0]->time, 0u);
  for (const auto& [stream, codecType] : probe.type) {
    const std::string& codec = probe.codec.at(stream);
    if (codec != "h264" && codec != "aac") continue;
    SCOPED_TRACE(name + " stream " + codec);
    const uint8_t type = TypeOf(codecType);
    std::vector<const TakenMessage*> got = OfType(taken, type);
    while (!got.empty() && type == KPMessage::kTypeVideo && got.back()->payload.size() >= 2 && got.back()->payload[1] == 2) {
      got.pop_back();  // end-of-sequence marks
    }
    ASSERT_FALSE(got.empty());
    const TakenMessage& config = *got[0];
    if (type == KPMessage::kTypeVideo) {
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
        const int32_t composition =
            int32_t((uint32_t(m.payload[2]) << 16 | uint32_t(m.payload[3]) << 8 | m.payload[4]) << 8) >> 8;
        ASSERT_EQ(composition, p.pts - p.dts) << "sample " << i;
      } else {
        ASSERT_EQ(m.payload[0], 0xAF);
        ASSERT_EQ(m.payload[1], 1);
      }
      ASSERT_TRUE(std::equal(m.payload.begin() + prefix, m.payload.end(), file.begin() + long(p.pos))) << "sample " << i;
    }
  }
}

enum class Source { kLocalFile, kMemory, kRing };

struct FeedCase {
  Source source;
  size_t piece;  // 0: whole
};

const char* SourceName(Source s) { return s == Source::kLocalFile ? "file" : s == Source::kMemory ? "memory" : "ring"; }

// Plays name through the given source and returns what left the queue.
std::vector<TakenMessage> Play(TestStreamOwner& owner, const std::string& name, const Bytes& bytes, FeedCase feed) {
  if (feed.source == Source::kLocalFile) {
    owner.fileData["/media/" + name] = bytes;
    owner.Play(kFile, ("/media/" + name).c_str());
  } else {
    owner.Play(kHttp, ("/media/" + name).c_str());
    owner.SetDownload(bytes, feed.piece, feed.source == Source::kRing);
  }
  EXPECT_TRUE(owner.RunToEnd()) << name << " never ended";
  EXPECT_TRUE(owner.Saw("NetStream.Play.Start")) << name;
  EXPECT_EQ(owner.Count("NetStream.Play.Stop"), 1) << name;
  EXPECT_FALSE(owner.Saw("NetStream.Play.FileStructureInvalid")) << name;
  return owner.taken;
}

const char* const kFlvFixtures[] = {
    "flv_sorenson_mp3.flv",    "flv_sorenson_adpcm.flv",     "flv_sorenson_pcms16le.flv", "flv_sorenson_pcmu8.flv",
    "flv_sorenson_nelly22k.flv", "flv_sorenson_nelly8k.flv", "flv_sorenson_speex.flv",    "flv_sorenson_videoonly.flv",
    "flv_mp3_audioonly.flv",   "flv_h264_aac.flv",           "grog_vp6_2s.flv",
};

const char* const kMp4Fixtures[] = {
    "mp4_h264base_aac_faststart.mp4", "mp4_h264base_aac_moovatend.mp4", "mp4_h264main_aac.mp4",
    "mp4_h264_text.mp4",              "mp4_h264_aac.3gp",               "mp4_large_boxes.mp4",
    "mp4_aac_tags.m4a",
};

const FeedCase kFeeds[] = {
    {Source::kLocalFile, 0}, {Source::kMemory, 0}, {Source::kMemory, 4096}, {Source::kMemory, 1},
    {Source::kRing, 0},      {Source::kRing, 4096}, {Source::kRing, 1},
};

TEST(FileSocketTest, FlvFilesGiveTheTagsFfprobeListsWhateverTheSource) {
  for (const char* name : kFlvFixtures) {
    const Bytes bytes = ReadMediaFixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    for (const FeedCase& feed : kFeeds) {
      SCOPED_TRACE(std::string(name) + " via " + SourceName(feed.source) + " in pieces of " + std::to_string(feed.piece));
      TestStreamOwner owner;
      ExpectFlvMessages(name, bytes, Play(owner, name, bytes, feed));
      owner.DeleteSocket();
      EXPECT_EQ(owner.heap.live(), 0) << "the reader and its messages are freed";
    }
  }
}

TEST(FileSocketTest, Mp4FilesGiveMetaDataThenTheirSamplesAsFlvMessages) {
  for (const char* name : kMp4Fixtures) {
    const Bytes bytes = ReadMediaFixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    for (const FeedCase& feed : kFeeds) {
      SCOPED_TRACE(std::string(name) + " via " + SourceName(feed.source) + " in pieces of " + std::to_string(feed.piece));
      TestStreamOwner owner;
      ExpectMp4Messages(name, bytes, Play(owner, name, bytes, feed));
      EXPECT_GE(owner.bufferTime, 3000u) << "an MP4 file buffers at least three seconds";
      owner.DeleteSocket();
      EXPECT_EQ(owner.heap.live(), 0);
    }
  }
}

}  // namespace
