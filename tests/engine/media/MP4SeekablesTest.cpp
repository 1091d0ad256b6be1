// The MP4 reader against ffprobe: for files made by ffmpeg (and variants rewritten with
// 64-bit box sizes, co64 and pdin), fed whole, byte by byte and in random pieces, the
// seekables equal the packets ffprobe lists, merged in decode-time order, with the
// configuration records first and the end-of-sequence marks last.
#include "MP4Feed.h"
#include "support/JsonValue.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Compares the reader's seekables for a media file with sample lists built from a JSON probe of
// the same file. The parameterized test feeds a fixture's bytes through FeedMP4 in three modes,
// gathers the result with AllSeekables and passes it to ExpectSeekablesMatchProbe, which calls
// ReadProbe for the expected side. The two sides are joined by number: a stream's index in the
// JSON has to equal the reader's track number. Times on both sides are whole milliseconds, and
// samples are matched by position within their track.
struct ExpectedSample {
  uint64_t offset;
  uint32_t size;
  int32_t time;
  int32_t compositionOffset;
  bool key;
};

// The cast drops the fraction: 1024 ticks at a timescale of 44100 are 23.2 ms and give 23. Times
// are later compared for equality, so rounding to nearest here would move some expected values by
// one.
int32_t ExpectedMilliseconds(double ticks, double timescale) { return int32_t(ticks / timescale * 1000.0); }

// ffprobe's packets per stream (streams without timed packets, such as cover pictures, left
// out), with the stream's extradata size.
struct ProbedStream {
  // Kept in the order of the JSON packets, because the comparison goes by position.
  std::vector<ExpectedSample> samples;
  uint32_t extradataSize = 0;
  std::string type;
  std::string codec;
};

// The stream loop has to run before the packet loop, which needs the timescales it collects. A
// failed read is recorded without stopping, so the caller checks for an empty map itself.
std::map<uint32_t, ProbedStream> ReadProbe(const std::string& name) {
  JsonValue probe;
  EXPECT_TRUE(ReadJsonFile(std::string(VIREO_TEST_DATA_DIR) + "/" + name + ".json", &probe)) << name;
  std::map<uint32_t, double> timescales;
  std::map<uint32_t, ProbedStream> streams;
  for (const JsonValue& stream : probe["streams"].elements) {
    uint32_t index = uint32_t(stream["index"].AsNumber());
    const std::string& base = stream["time_base"].text;
    // For a time base such as "1/12800" parsing starts after the slash and gives 12800. The
    // numerator is not read, so the result is the timescale for a numerator of 1.
    timescales[index] = std::strtod(base.c_str() + base.find('/') + 1, nullptr);
    streams[index].extradataSize = uint32_t(stream["extradata_size"].AsNumber());
    streams[index].type = stream["codec_type"].text;
    streams[index].codec = stream["codec_name"].text;
  }
  for (const JsonValue& packet : probe["packets"].elements) {
    if (!packet.Has("dts")) continue;
    uint32_t index = uint32_t(packet["stream_index"].AsNumber());
    double scale = timescales[index];
    ExpectedSample sample;
    sample.offset = uint64_t(packet["pos"].AsNumber());
    sample.size = uint32_t(packet["size"].AsNumber());
    sample.time = ExpectedMilliseconds(packet["dts"].AsNumber(), scale);
    // A difference of two truncated times, not a truncated difference. At 30000 ticks a second,
    // dts 1001 gives 33 and pts 3003 gives 100, so the offset is 67, while the 2002 ticks between
    // them would convert to 66.
    sample.compositionOffset = ExpectedMilliseconds(packet["pts"].AsNumber(), scale) - sample.time;
    sample.key = packet["flags"].text[0] == 'K';
    streams[index].samples.push_back(sample);
  }
  // erase returns the next iterator, which is needed because the erased one can no longer be
  // advanced.
  for (auto it = streams.begin(); it != streams.end();) it = it->second.samples.empty() ? streams.erase(it) : ++it;
  return streams;
}

struct Fixture {
  const char* name;
  // Checked against MP4File::TrackCount and not against the probed streams, since the reader may
  // have a track that the probe leaves out.
  uint32_t trackCount;
};

// GoogleTest finds this overload by argument type and shows the file name for a parameter instead
// of the struct's raw bytes.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

const Fixture kFixtures[] = {
    {"mp4_h264base_aac_faststart.mp4", 2},
    {"mp4_h264base_aac_moovatend.mp4", 2},
    {"mp4_h264main_aac.mp4", 2},
    {"mp4_h264_text.mp4", 2},
    {"mp4_h264_chapters.mp4", 2},
    {"mp4_aac_tags.m4a", 1},
    {"mp4_h264_aac.3gp", 2},
    {"mp4_large_boxes.mp4", 2},
};

// Works in two passes: the first checks the merged order and sorts the seekables by track, the
// second compares each probed stream with its track. A failed ASSERT leaves this function but not
// the test, which goes on to the next feeding mode.
void ExpectSeekablesMatchProbe(const std::string& name, const std::vector<Seekable>& seekables, const MP4File& file) {
  std::map<uint32_t, ProbedStream> probed = ReadProbe(name);
  ASSERT_FALSE(probed.empty());
  std::map<uint32_t, std::vector<Seekable>> byTrack;
  // Starts below zero so that a first sample at time 0 passes.
  double lastTime = -1;
  bool endsSeen = false;
  for (const Seekable& s : seekables) {
    const MP4Track& track = file.Track(s.track);
    // End marks never enter byTrack, so the per-track counts below cover configuration records and
    // samples alone.
    if (s.kind == kSeekableH264EndOfSequence) {
      endsSeen = true;
      EXPECT_EQ(s.size, 0u);
      continue;
    }
    EXPECT_FALSE(endsSeen) << name << ": end-of-sequence marks come last";
    byTrack[s.track].push_back(s);
    if (s.kind == kSeekableH264Config || s.kind == kSeekableAACConfig) continue;
    double decodeSeconds = double(s.time) / 1000.0;
    // The slack lets a sample lie about 1 ms before the previous one: 39 after 40 is tolerated, 38
    // after 40 fails.
    EXPECT_GE(decodeSeconds + 0.001, lastTime) << name << ": merged in decode order";
    lastTime = decodeSeconds;
    (void)track;
  }
  for (const auto& [index, stream] : probed) {
    SCOPED_TRACE(name + " stream " + std::to_string(index));
    // The lookup creates an empty list for a track that delivered nothing, and the assertion below
    // then reports it.
    std::vector<Seekable>& delivered = byTrack[index];
    ASSERT_FALSE(delivered.empty());
    size_t first = 0;
    if (stream.codec == "h264" || stream.codec == "aac") {
      uint32_t configKind = stream.codec == "h264" ? kSeekableH264Config : kSeekableAACConfig;
      ASSERT_EQ(delivered[0].kind, configKind) << "the configuration comes before the first sample";
      EXPECT_EQ(delivered[0].size, stream.extradataSize);
      EXPECT_EQ(delivered[0].keyFrame, 1u);
      first = 1;
    }
    // The counts must agree before the loop, because it indexes delivered by the number of
    // expected samples.
    ASSERT_EQ(delivered.size() - first, stream.samples.size());
    for (size_t i = 0; i < stream.samples.size(); ++i) {
      const Seekable& got = delivered[first + i];
      const ExpectedSample& want = stream.samples[i];
      ASSERT_EQ(got.offset, want.offset) << "sample " << i;
      ASSERT_EQ(got.size, want.size) << "sample " << i;
      ASSERT_EQ(got.time, want.time) << "sample " << i;
      ASSERT_EQ(got.compositionOffset, want.compositionOffset) << "sample " << i;
      ASSERT_EQ(got.keyFrame, want.key ? 1u : 0u) << "sample " << i;
      uint32_t kind = stream.codec == "h264" ? kSeekableH264 : stream.codec == "aac" ? kSeekableAAC : kSeekableText;
      ASSERT_EQ(got.kind, kind) << "sample " << i;
    }
    if (stream.codec == "h264") {
      ASSERT_FALSE(seekables.empty());
      bool hasEnd = false;
      // Searches the full list again, since the end marks were left out of the per-track lists.
      for (const Seekable& s : seekables) hasEnd |= s.kind == kSeekableH264EndOfSequence && s.track == index;
      EXPECT_TRUE(hasEnd) << "an end-of-sequence mark for the H.264 track";
    }
  }
  // Tracks ffprobe does not list (a chapter track) carry only timed text.
  for (const auto& [index, delivered] : byTrack) {
    if (probed.count(index)) continue;
    for (const Seekable& s : delivered) EXPECT_EQ(s.kind, kSeekableText) << name << " track " << index;
  }
}

class MP4SeekablesTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(MP4SeekablesTest, SeekablesEqualTheProbedPacketsHoweverTheFileArrives) {
  const Fixture& fixture = GetParam();
  std::vector<uint8_t> bytes = ReadMediaFixture(fixture.name);
  ASSERT_FALSE(bytes.empty()) << fixture.name;
  const FeedMode modes[] = {FeedMode::kWhole, FeedMode::kByteByByte, FeedMode::kRandomPieces};
  for (FeedMode mode : modes) {
    SCOPED_TRACE(int(mode));
    TestAllocator allocator;
    {
      // The enclosing braces destroy io and file before the allocator's live count is read.
      // Without them their memory would still be counted.
      MP4File file(&allocator);
      MemIO io;
      ASSERT_TRUE(io.Open(&allocator));
      FeedResult fed = FeedMP4(file, io, &allocator, bytes, mode, 7);
      ASSERT_EQ(fed.parsed, 1) << fixture.name;
      ASSERT_FALSE(fed.stopped);
      EXPECT_EQ(file.TrackCount(), fixture.trackCount);
      std::vector<Seekable> seekables = AllSeekables(file);
      EXPECT_EQ(file.SeekableCount(), seekables.size()) << fixture.name;
      ExpectSeekablesMatchProbe(fixture.name, seekables, file);
      if (mode == FeedMode::kWhole) {
        // A file fed whole has to parse in a single call. The other modes may need more, so their
        // count is left open.
        EXPECT_EQ(fed.parseCalls, 1);
      }
    }
    EXPECT_EQ(allocator.live(), 0) << "every table is freed";
  }
}

INSTANTIATE_TEST_SUITE_P(FfmpegFiles, MP4SeekablesTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts letters, digits and underscores in parameter
                           // names, so "mp4_aac_tags.m4a" becomes "mp4_aac_tags_m4a". The cast
                           // keeps a negative char out of isalnum, where it would be undefined.
                           for (char& c : name) c = isalnum(uint8_t(c)) ? c : '_';
                           return name;
                         });

}  // namespace
