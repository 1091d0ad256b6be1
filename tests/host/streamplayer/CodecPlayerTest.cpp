// The H.264 and On2/Sorenson players over a raw player that captures what reaches it: parameter
// sets and NAL units with start codes, ADTS headers, frame lengths, and what bad input gives.
#include <gtest/gtest.h>

#include <memory>

#include "H264StreamPlayer.h"
#include "On2SorensonStreamPlayer.h"
#include "StreamTestSupport.h"

namespace streamtest {
namespace {

using Bytes = std::vector<uint8_t>;
using glint::H264StreamPlayer;
using glint::On2SorensonStreamPlayer;
using kx::core::KXError;

// A named constant because the players take the time by pointer. The tests send each packet with
// it and check that it arrives unchanged.
const sp::Time kTime = 40 * 1000 * 1000;
const uint8_t kStartCode[] = {0, 0, 0, 1};

// The FLV video header of an AVC packet of the given type.
Bytes AvcPacket(uint8_t packetType, const Bytes& body) {
  // 0x17 marks a key frame (1) of AVC (7). The packet type follows, then three zero bytes of
  // composition time, so the body starts at index 5.
  Bytes packet = {0x17, packetType, 0, 0, 0};
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// A sequence parameter set: 0x67 is its NAL header, 0x42 profile 66, and the fourth byte the
// level, which is the one the player may raise.
Bytes Sps(uint8_t level) { return {0x67, 0x42, 0xC0, level, 0xDA, 0x05, 0x07}; }

const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};

// An AVC decoder configuration record with the given sets (4-byte NAL lengths).
Bytes ConfigurationRecord(uint8_t level, const std::vector<Bytes>& sequenceSets, const std::vector<Bytes>& pictureSets,
                          uint8_t version = 1, uint8_t profile = 66) {
  // 0xFF holds six reserved bits and the value 3, meaning lengths of 4 bytes. 0xE0 fills the three
  // reserved bits above a five-bit set count, so one set gives 0xE1 and at most 31 sets fit.
  Bytes record = {version, profile, 0xC0, level, 0xFF, uint8_t(0xE0 | sequenceSets.size())};
  for (const Bytes& set : sequenceSets) {
    // Set lengths are 16 bits with the high byte first: the 7-byte sequence set is preceded by 00
    // 07.
    record.push_back(uint8_t(set.size() >> 8));
    record.push_back(uint8_t(set.size()));
    record.insert(record.end(), set.begin(), set.end());
  }
  // Unlike the sequence count, this one takes the whole byte.
  record.push_back(uint8_t(pictureSets.size()));
  for (const Bytes& set : pictureSets) {
    record.push_back(uint8_t(set.size() >> 8));
    record.push_back(uint8_t(set.size()));
    record.insert(record.end(), set.begin(), set.end());
  }
  return AvcPacket(0, record);
}

Bytes WithStartCode(const Bytes& nal) {
  Bytes bytes(kStartCode, kStartCode + 4);
  bytes.insert(bytes.end(), nal.begin(), nal.end());
  return bytes;
}

// NAL units behind 4-byte lengths.
Bytes NalPacket(const std::vector<Bytes>& units) {
  Bytes body;
  for (const Bytes& unit : units) {
    uint32_t length = uint32_t(unit.size());
    // Writes the length with the high byte first, so a 5-byte unit is preceded by 00 00 00 05.
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(uint8_t(length >> shift));
    body.insert(body.end(), unit.begin(), unit.end());
  }
  return AvcPacket(1, body);
}

// A slice of an IDR picture (NAL type 5). The zero byte inside checks that data is carried by
// length and not cut at a zero.
const Bytes kSlice = {0x65, 0x88, 0x84, 0x00, 0x33};

class CodecPlayerTest : public ::testing::Test {
 protected:
  // Sends with the shared time and as a key frame, whatever the bytes hold.
  KXError SendVideo(sp::StreamPlayer& player, const Bytes& bytes) {
    return player.SendVideoES(&kTime, bytes.data(), uint32_t(bytes.size()), sp::kFrameKey);
  }
  KXError SendAudio(sp::StreamPlayer& player, const Bytes& bytes) {
    return player.SendAudioES(&kTime, bytes.data(), uint32_t(bytes.size()));
  }
  // Only the bytes of what reached the raw player on one stream, in order; tests that need the
  // time or frame type read the pieces themselves.
  std::vector<Bytes> Sent(sp::StreamerType stream) {
    std::vector<Bytes> sent;
    for (const Piece& piece : raw.PiecesOf(stream)) sent.push_back(piece.bytes);
    return sent;
  }
  // A good sequence and one slice reach the raw player (the chain is still usable).
  void ExpectVideoStillFlows(H264StreamPlayer& player) {
    // Counted first so the helper works after earlier traffic: the sequence set, the picture set
    // and the slice make three more pieces.
    size_t before = Sent(sp::kStreamerVideo).size();
    ASSERT_EQ(SendVideo(player, ConfigurationRecord(31, {Sps(31)}, {kPps})), kx::core::KXError_OK);
    ASSERT_EQ(SendVideo(player, NalPacket({kSlice})), kx::core::KXError_OK);
    std::vector<Bytes> sent = Sent(sp::kStreamerVideo);
    ASSERT_EQ(sent.size(), before + 3);
    EXPECT_EQ(sent.back(), WithStartCode(kSlice));
  }

  CapturePlayer raw{sp::kAudioTypeAAC, sp::kVideoTypeH264};
  kx::core::IKXKernel* kernel = TestKernel();
};

TEST_F(CodecPlayerTest, ConfigurationRecordSendsItsSetsWithStartCodesAndRaisesALowSequenceLevel) {
  struct Case {
    uint8_t recordLevel;
    uint8_t setLevel;
    uint8_t sentLevel;
  } cases[] = {{31, 30, 31}, {31, 40, 40}, {31, 31, 31}};
  // The level sent is the higher of the two: a set level of 30 under a record level of 31 goes out
  // as 31, while 40 stays 40.
  for (const Case& c : cases) {
    CapturePlayer capture(sp::kAudioTypeAAC, sp::kVideoTypeH264);
    H264StreamPlayer player(capture, kernel);
    // The record is built twice because one temporary gives the pointer and the other the size.
    // Both live until the end of the full expression, so the pointer stays valid during the call.
    ASSERT_EQ(player.SendVideoES(&kTime, ConfigurationRecord(c.recordLevel, {Sps(c.setLevel)}, {kPps}).data(),
                                 uint32_t(ConfigurationRecord(c.recordLevel, {Sps(c.setLevel)}, {kPps}).size()),
                                 sp::kFrameKey),
              kx::core::KXError_OK);
    std::vector<Piece> pieces = capture.Pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].bytes, WithStartCode(Sps(c.sentLevel)));
    EXPECT_EQ(pieces[1].bytes, WithStartCode(kPps));
    // The packet was sent as a key frame, but the parameter sets it carried are passed on with
    // another frame type.
    EXPECT_EQ(pieces[0].frameType, sp::kFrameOther);
    EXPECT_EQ(pieces[0].time, kTime);
    EXPECT_TRUE(player.SequenceStarted());
  }
}

TEST_F(CodecPlayerTest, NalUnitsGoOnOneByOneAndAPacketOfOnlyAHeaderStopsThemUntilTheNextRecord) {
  H264StreamPlayer player(raw, kernel);
  // Dropping is not an error: the call reports success and only the empty capture shows that
  // nothing went on.
  EXPECT_EQ(SendVideo(player, NalPacket({kSlice})), kx::core::KXError_OK);
  EXPECT_TRUE(Sent(sp::kStreamerVideo).empty()) << "NAL units before any record are dropped";

  ASSERT_EQ(SendVideo(player, ConfigurationRecord(31, {Sps(31)}, {kPps})), kx::core::KXError_OK);
  Bytes second = {0x41, 0x9A, 0x02};
  ASSERT_EQ(SendVideo(player, NalPacket({kSlice, second})), kx::core::KXError_OK);
  std::vector<Bytes> sent = Sent(sp::kStreamerVideo);
  // Two parameter sets come first, so the slices of the single packet are at 2 and 3, each with
  // its own start code.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2], WithStartCode(kSlice));
  EXPECT_EQ(sent[3], WithStartCode(second));

  // Only the five header bytes, with no NAL unit behind them. It ends the sequence, and the next
  // slice is dropped as if no record had ever come.
  ASSERT_EQ(SendVideo(player, AvcPacket(1, {})), kx::core::KXError_OK);
  EXPECT_FALSE(player.SequenceStarted());
  SendVideo(player, NalPacket({kSlice}));
  EXPECT_EQ(Sent(sp::kStreamerVideo).size(), 4u);

  ExpectVideoStillFlows(player);
}

TEST_F(CodecPlayerTest, ANalLengthPastTheEndSendsTheBytesThatRemain) {
  H264StreamPlayer player(raw, kernel);
  ASSERT_EQ(SendVideo(player, ConfigurationRecord(31, {Sps(31)}, {kPps})), kx::core::KXError_OK);
  // The length claims 100 bytes where three follow. The unit is cut to those three and the call
  // still succeeds.
  Bytes packet = AvcPacket(1, {0, 0, 0, 100, 0x65, 0x88, 0x84});
  ASSERT_EQ(SendVideo(player, packet), kx::core::KXError_OK);
  std::vector<Bytes> sent = Sent(sp::kStreamerVideo);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], WithStartCode({0x65, 0x88, 0x84}));
}

TEST_F(CodecPlayerTest, WithoutRawBuffersParameterSetsFailAndNalUnitsAreDropped) {
  H264StreamPlayer player(raw, kernel);
  raw.refuseBuffers = true;
  // Without a buffer for the parameter sets the sequence cannot start, so this failure is reported
  // to the caller.
  EXPECT_EQ(SendVideo(player, ConfigurationRecord(31, {Sps(31)}, {kPps})), kx::core::KXError_NoMemory);
  EXPECT_FALSE(player.SequenceStarted());
  raw.refuseBuffers = false;
  // The same record works once buffers are available again, so the failed attempt left nothing
  // behind that blocks a new one.
  ASSERT_EQ(SendVideo(player, ConfigurationRecord(31, {Sps(31)}, {kPps})), kx::core::KXError_OK);
  raw.refuseBuffers = true;
  // Here the missing buffer costs only this unit: the call succeeds and the count below stays at
  // the two parameter sets.
  EXPECT_EQ(SendVideo(player, NalPacket({kSlice})), kx::core::KXError_OK);
  EXPECT_EQ(Sent(sp::kStreamerVideo).size(), 2u);
}

TEST_F(CodecPlayerTest, EndOfSequenceTellsTheRawPlayerAndUnknownPacketTypesAreIgnored) {
  H264StreamPlayer player(raw, kernel);
  // Packet type 2 ends the sequence. It reaches the raw player even though no record was sent
  // before it.
  EXPECT_EQ(SendVideo(player, AvcPacket(2, {})), kx::core::KXError_OK);
  EXPECT_EQ(raw.eofs, 1);
  EXPECT_EQ(SendVideo(player, AvcPacket(7, {1, 2, 3})), kx::core::KXError_OK);
  EXPECT_TRUE(raw.Pieces().empty());
}

// Bad video input: each gives its result, sends nothing, and a good sequence flows afterwards.
TEST_F(CodecPlayerTest, BadVideoInputFailsCleanlyAndLeavesThePlayerUsable) {
  const KXError moduleError = sp::kStreamPlayerError;
  Bytes pastTheEnd = ConfigurationRecord(31, {Sps(31)}, {kPps});
  // Index 12 is five header bytes, six fixed record bytes and the high length byte. The set now
  // claims 64 bytes while only 14 follow.
  pastTheEnd[12] = 0x40;  // the SPS length's low byte
  Bytes ppsPastTheEnd = ConfigurationRecord(31, {Sps(31)}, {kPps});
  // The byte just before the picture set is the low byte of its length, which now claims 48 bytes
  // where 4 remain.
  ppsPastTheEnd[ppsPastTheEnd.size() - kPps.size() - 1] = 0x30;
  // 0xE3 announces three sets, but the data ends within the first: its length says 2 and a single
  // byte follows.
  Bytes countPastTheEnd = AvcPacket(0, {1, 66, 0xC0, 31, 0xFF, 0xE3, 0x00, 0x02, 0x67});
  struct Case {
    const char* name;
    Bytes bytes;
    KXError result;
  } cases[] = {
      {"empty", {}, moduleError},
      {"one byte", {0x17}, moduleError},
      {"four bytes", {0x17, 0, 0, 0}, moduleError},
      {"record version 2", ConfigurationRecord(31, {Sps(31)}, {kPps}, 2), moduleError},
      {"profile 65", ConfigurationRecord(31, {Sps(31)}, {kPps}, 1, 65), moduleError},
      {"no sequence set", ConfigurationRecord(31, {}, {kPps}), moduleError},
      {"no picture set", ConfigurationRecord(31, {Sps(31)}, {}), moduleError},
      {"sequence set past the end", pastTheEnd, moduleError},
      {"picture set past the end", ppsPastTheEnd, moduleError},
      {"set count past the end", countPastTheEnd, moduleError},
      {"record of one byte", AvcPacket(0, {1}), kx::core::KXError_OK},
      {"record of two bytes", AvcPacket(0, {1, 66}), moduleError},
      {"record shorter than its fixed part", AvcPacket(0, {1, 66, 0xC0, 31}), moduleError},
      {"random NAL bytes", AvcPacket(1, {0x13, 0x77, 0xFF, 0x00, 0x42, 0x99}), kx::core::KXError_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturePlayer capture(sp::kAudioTypeAAC, sp::kVideoTypeH264);
    H264StreamPlayer player(capture, kernel);
    // The empty case passes a null pointer with length 0, so the length must be checked before a
    // byte is read.
    EXPECT_EQ(
        player.SendVideoES(&kTime, c.bytes.empty() ? nullptr : c.bytes.data(), uint32_t(c.bytes.size()), sp::kFrameKey),
        c.result);
    // Holds for the inputs that report success too, since none of them amounts to a usable record.
    EXPECT_FALSE(player.SequenceStarted());
    // Taken after the bad packet, so the check below measures only what the good sequence adds:
    // two sets and one slice.
    size_t before = capture.Pieces().size();
    Bytes record = ConfigurationRecord(31, {Sps(31)}, {kPps});
    ASSERT_EQ(player.SendVideoES(&kTime, record.data(), uint32_t(record.size()), sp::kFrameKey), kx::core::KXError_OK);
    Bytes slice = NalPacket({kSlice});
    player.SendVideoES(&kTime, slice.data(), uint32_t(slice.size()), sp::kFrameKey);
    std::vector<Piece> pieces = capture.Pieces();
    ASSERT_EQ(pieces.size(), before + 3);
    EXPECT_EQ(pieces.back().bytes, WithStartCode(kSlice));
  }
}

// An AudioSpecificConfig for AAC-LC at 44.1 kHz, mono.
const Bytes kAacConfig = {0xAF, 0x00, 0x12, 0x08};

// The 13-bit frame length of an ADTS header.
uint32_t AdtsFrameLength(const Bytes& header) {
  // Two bits from byte 3, eight from byte 4 and three from byte 5. For 40 01 5F that is 0, 8 and
  // 2, which gives 10: a 7-byte header and 3 bytes of payload.
  return (uint32_t(header[3] & 3) << 11) | (uint32_t(header[4]) << 3) | (header[5] >> 5);
}

TEST_F(CodecPlayerTest, AacFramesGainAnAdtsHeaderOnceTheConfigurationIsKnown) {
  H264StreamPlayer player(raw, kernel);
  // 0xAF announces AAC and 0x01 a raw frame; the three bytes after them are the payload.
  Bytes frame = {0xAF, 0x01, 0x21, 0x10, 0x04};
  EXPECT_EQ(SendAudio(player, frame), kx::core::KXError_OK);
  EXPECT_TRUE(Sent(sp::kStreamerAudio).empty()) << "frames before the configuration are dropped";

  ASSERT_EQ(SendAudio(player, kAacConfig), kx::core::KXError_OK);
  // The configuration bytes 12 08 are read as bits: 00010 is object type 2, 0100 frequency index 4
  // and 0001 one channel.
  EXPECT_EQ(player.AudioConfig().objectType, 2u);
  EXPECT_EQ(player.AudioConfig().frequencyIndex, 4u);
  EXPECT_EQ(player.AudioConfig().channelConfig, 1u);
  ASSERT_EQ(SendAudio(player, frame), kx::core::KXError_OK);
  std::vector<Bytes> sent = Sent(sp::kStreamerAudio);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Bytes(kAacConfig.begin() + 1, kAacConfig.end())) << "the configuration goes on from byte 1";
  // Sync word, MPEG-4, no CRC; LC, 44.1 kHz, one channel; 7 + 3 bytes; fullness 0x7FF; one block.
  EXPECT_EQ(sent[1], (Bytes{0xFF, 0xF1, 0x50, 0x40, 0x01, 0x5F, 0xFC, 0x21, 0x10, 0x04}));

  // The high four bits of 0x2F name format 2, which is MP3 and not AAC.
  EXPECT_EQ(SendAudio(player, {0x2F, 0xFF, 0xFB}), kx::core::KXError_OK) << "other audio is accepted and dropped";
  EXPECT_EQ(Sent(sp::kStreamerAudio).size(), 2u);
}

TEST_F(CodecPlayerTest, AnAacFrameTooLongForTheAdtsLengthIsNotSent) {
  H264StreamPlayer player(raw, kernel);
  ASSERT_EQ(SendAudio(player, kAacConfig), kx::core::KXError_OK);
  // The length field has 13 bits, so a frame with its header can take at most 0x1FFF = 8191 bytes.
  // With 7 bytes of header that leaves 8184 for the payload; the second case is one byte longer.
  struct Case {
    uint32_t payload;
    KXError result;
  } cases[] = {{glint::kAdtsMaxFrameLength - glint::kAdtsHeaderSize, kx::core::KXError_OK},
               {glint::kAdtsMaxFrameLength - glint::kAdtsHeaderSize + 1, sp::StreamPlayer::CannotParse}};
  for (const Case& c : cases) {
    size_t before = Sent(sp::kStreamerAudio).size();
    // The two extra bytes are the AAC tag and the packet type set below. They are not part of the
    // ADTS frame, so they do not count towards its length.
    Bytes frame(c.payload + 2, 0x55);
    frame[0] = 0xAF;
    frame[1] = 0x01;
    EXPECT_EQ(SendAudio(player, frame), c.result) << c.payload;
    std::vector<Bytes> sent = Sent(sp::kStreamerAudio);
    if (c.result == kx::core::KXError_OK) {
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(AdtsFrameLength(sent.back()), 0x1FFFu);
    } else {
      // The frame is refused whole instead of being sent with a cut or wrapped length.
      EXPECT_EQ(sent.size(), before);
    }
  }
}

TEST_F(CodecPlayerTest, BadAudioInputGivesItsResultAndLeavesThePlayerUsable) {
  const KXError ok = kx::core::KXError_OK;
  // The frame result is what an ordinary frame gives after the tested configuration. The last two
  // numbers are compared only when the configuration was accepted, so the zeros in the failing
  // rows are fillers.
  struct Case {
    const char* name;
    Bytes config;
    KXError configResult;
    KXError frameResult;
    uint32_t objectType;
    uint32_t frequencyIndex;
  } cases[] = {
      {"empty", {}, sp::kStreamPlayerError, ok, 0, 0},
      {"one byte", {0xAF}, sp::kStreamPlayerError, ok, 0, 0},
      {"truncated configuration", {0xAF, 0x00, 0x12}, sp::StreamPlayer::CannotParse, ok, 0, 0},
      // Object type 31 escapes to 32 + 6 bits: 32 + 1 = 33, which ADTS cannot carry.
      {"object type escape", {0xAF, 0x00, 0xF8, 0x28, 0x20}, ok, sp::StreamPlayer::UnknownDataType, 33, 4},
      // Frequency index 15 escapes to a 24-bit frequency (44100 = 0x00AC44).
      {"frequency escape", {0xAF, 0x00, 0x17, 0x80, 0x56, 0x22, 0x08}, ok, ok, 2, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturePlayer capture(sp::kAudioTypeAAC, sp::kVideoTypeH264);
    H264StreamPlayer player(capture, kernel);
    EXPECT_EQ(player.SendAudioES(&kTime, c.config.empty() ? nullptr : c.config.data(), uint32_t(c.config.size())),
              c.configResult);
    Bytes frame = {0xAF, 0x01, 0x21, 0x10};
    // After a failed configuration the frame is dropped with success, as if none had been sent.
    // Object type 33 is stored, and the error comes only when a header has to be built for a
    // frame.
    EXPECT_EQ(player.SendAudioES(&kTime, frame.data(), uint32_t(frame.size())), c.frameResult);
    if (c.configResult == ok) {
      EXPECT_EQ(player.AudioConfig().objectType, c.objectType);
      EXPECT_EQ(player.AudioConfig().frequencyIndex, c.frequencyIndex);
    }
    ASSERT_EQ(player.SendAudioES(&kTime, kAacConfig.data(), uint32_t(kAacConfig.size())), ok);
    // Counted after the good configuration, because that is itself passed on as a piece.
    size_t before = capture.PiecesOf(sp::kStreamerAudio).size();
    ASSERT_EQ(player.SendAudioES(&kTime, frame.data(), uint32_t(frame.size())), ok);
    EXPECT_EQ(capture.PiecesOf(sp::kStreamerAudio).size(), before + 1);
  }
}

TEST_F(CodecPlayerTest, On2SorensonFramesSkipTheirCodecsHeaderOnlyWhenTheStreamHasIt) {
  // The last field is how many leading bytes of a video frame are left out: two for VP6, one for
  // Sorenson, none when the stream comes without headers.
  struct Case {
    sp::VideoType video;
    bool hasHeader;
    size_t skipped;
  } cases[] = {{sp::kVideoTypeVP6, true, 2}, {sp::kVideoTypeSorenson, true, 1}, {sp::kVideoTypeVP6, false, 0}};
  for (const Case& c : cases) {
    CapturePlayer capture(sp::kAudioTypeMP3, c.video);
    On2SorensonStreamPlayer player(capture, kernel, sp::kAudioTypeMP3, c.video);
    player.ESHasHeader(c.hasHeader);
    // Both codecs get the same bytes, so the number skipped has to follow from the type given to
    // the constructor and not from the data.
    Bytes frame = {0x14, 0x00, 0x00, 0x84, 0x00, 0x21};
    ASSERT_EQ(player.SendVideoES(&kTime, frame.data(), uint32_t(frame.size()), sp::kFrameInter), kx::core::KXError_OK);
    Bytes mp3 = {0x2E, 0xFF, 0xFB, 0x90};
    ASSERT_EQ(player.SendAudioES(&kTime, mp3.data(), uint32_t(mp3.size())), kx::core::KXError_OK);
    // A single byte is accepted but not sent, which the count of one video piece below confirms.
    // The empty audio packet after it is treated the same way.
    EXPECT_EQ(player.SendVideoES(&kTime, frame.data(), 1, sp::kFrameInter), kx::core::KXError_OK);
    EXPECT_EQ(player.SendAudioES(&kTime, nullptr, 0), kx::core::KXError_OK);

    std::vector<Piece> video = capture.PiecesOf(sp::kStreamerVideo);
    ASSERT_EQ(video.size(), 1u) << "a frame of one byte is not sent";
    uint32_t length = uint32_t(frame.size() - c.skipped);
    // Video goes out behind a 4-byte length in the machine's own byte order. For VP6 with a header
    // that is 6 - 2 = 4, followed by the last four bytes of the frame.
    Bytes expected(reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 4);
    expected.insert(expected.end(), frame.begin() + long(c.skipped), frame.end());
    EXPECT_EQ(video[0].bytes, expected);
    EXPECT_EQ(video[0].frameType, sp::kFrameInter);
    std::vector<Piece> audio = capture.PiecesOf(sp::kStreamerAudio);
    ASSERT_EQ(audio.size(), 1u);
    // Audio gets no length in front. With headers it loses one byte, and without them it passes
    // unchanged.
    EXPECT_EQ(audio[0].bytes, c.hasHeader ? Bytes(mp3.begin() + 1, mp3.end()) : mp3);
    capture.refuseBuffers = true;
    // Unlike an H.264 slice, a frame that finds no buffer here is reported as an error.
    EXPECT_EQ(player.SendVideoES(&kTime, frame.data(), uint32_t(frame.size()), sp::kFrameInter),
              kx::core::KXError_NoMemory);
  }
}

TEST_F(CodecPlayerTest, CodecPlayersGiveConsumedBuffersBackAndLeaveTheRawPlayerStoppedWithoutTheirNotifier) {
  {
    // The inner scope ends the player's life before the last checks, while the raw player lives on
    // in the fixture.
    H264StreamPlayer player(raw, kernel);
    EXPECT_EQ(raw.NotifierCount(), 1u);
    // The buffer is lent by the raw player, which is why its count of lent buffers rises to one.
    void* buffer = player.GetBuffer(16, &kTime);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(raw.LentCount(), 1u);
    // Plays the part of the raw player finishing with the buffer. The codec player hears it
    // through its notifier and gives the buffer back.
    raw.Raise(sp::kEventBufferConsumed, sp::kStreamerVideo, buffer);
    EXPECT_EQ(raw.LentCount(), 0u);
  }
  // The destructor has to take its notifier out, or the raw player would go on calling an object
  // that no longer exists.
  EXPECT_EQ(raw.NotifierCount(), 0u);
  EXPECT_EQ(raw.stops, 1);
}

}  // namespace
}  // namespace streamtest
