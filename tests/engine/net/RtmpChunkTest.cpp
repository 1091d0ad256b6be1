// The chunk writer and reader in memory: basic header sizes, the header format chosen for each
// message, extended timestamps, chunk sizes, acknowledgements, chunk stream registration and the
// weighted schedule, bad input from a server (one log line, a sticky error, nothing read out of
// bounds), a recorded exchange cut at every byte, and the engine's RC4 and Diffie-Hellman.
#include "engine/net/RtmpChunkWire.h"

#include "net/rtmp/KPChunkStream.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/KPMessageStream.h"
#include "net/rtmp/QsvCrypto.h"
#include "public/SI_Fncs.h"
#include "support/FuzzReplay.h"
#include "support/RtmpTestLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <deque>
#include <string>

namespace {

using rtmpwire::Bytes;
using rtmpwire::Chunks;
using rtmpwire::Control;
using rtmpwire::ParseChunks;
using rtmpwire::U32;

Bytes Payload(size_t n, uint8_t seed = 1) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(seed + i * 31);
  return bytes;
}

RtmpTestMessage Message(uint8_t type, uint32_t streamId, uint32_t time, size_t length, uint8_t seed = 1) {
  RtmpTestMessage message;
  message.type = type;
  message.streamId = streamId;
  message.time = time;
  message.payload = Payload(length, seed);
  return message;
}

// A message source of its own for extra chunk streams.
struct Source {
  std::deque<RtmpTestMessage> queue;
  bool endless = false;
  RtmpTestMessage pattern;
  Allocator* allocator = nullptr;

  static KPMessage* Next(void* self, uint32_t* streamId, uint32_t* time) {
    Source* source = static_cast<Source*>(self);
    if (source->queue.empty() && !source->endless) return nullptr;
    const RtmpTestMessage next = source->queue.empty() ? source->pattern : source->queue.front();
    if (!source->queue.empty()) source->queue.pop_front();
    KPMessage* message = KPMessage::NewKPMessage(source->allocator, uint32_t(next.payload.size()));
    message->type = next.type;
    std::copy(next.payload.begin(), next.payload.end(), message->data);
    message->setMsgLen(uint32_t(next.payload.size()));
    *streamId = next.streamId;
    *time = next.time;
    return message;
  }
};

uint32_t U32At(const Bytes& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Reads the writer's bytes back through a second link (past its own handshake).
std::vector<RtmpTestMessage> ReadBack(const Bytes& bytes) {
  RtmpTestLink reader;
  rtmpwire::ReaderHandshake(reader);
  reader.Feed(bytes);
  reader.Process();
  EXPECT_FALSE(reader.reader.Failed()) << reader.reader.ErrorReason();
  return reader.received;
}

TEST(RtmpChunkWriterTest, BasicHeaderSizesFollowTheChunkStreamId) {
  struct Case {
    uint32_t id;
    size_t basicLength;
  };
  for (const Case& c : {Case{2, 1}, Case{63, 1}, Case{64, 2}, Case{319, 2}, Case{320, 3}}) {
    SCOPED_TRACE(c.id);
    RtmpTestLink link;
    rtmpwire::Handshake(link);
    std::vector<std::unique_ptr<Source>> sources;
    if (c.id == 2) {
      link.writer.SetPeerWindow(5000);
    } else {
      // The link's own stream is 3; the others fill the ids up to the one under test.
      for (uint32_t id = 4; id <= c.id; ++id) {
        sources.emplace_back(new Source);
        sources.back()->allocator = &link.allocator;
        link.writer.Register(link.writer.NewContext(Source::Next, sources.back().get()), 1, 0);
      }
      if (c.id == 3)
        link.Send(Message(9, 1, 10, 40));
      else
        sources.back()->queue.push_back(Message(9, 1, 10, 40));
    }
    link.PumpWriter();
    const std::vector<rtmpwire::ParsedChunk> chunks = ParseChunks(link.output);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].csid, c.id);
    EXPECT_EQ(chunks[0].basicLength, c.basicLength);
    if (c.id != 2) {
      const std::vector<RtmpTestMessage> back = ReadBack(link.output);
      ASSERT_EQ(back.size(), 1u);
      EXPECT_TRUE(back[0] == Message(9, 1, 10, 40));
    }
  }
}

TEST(RtmpChunkWriterTest, HeaderFormatFollowsThePreviousMessageOfTheChunkStream) {
  struct Step {
    uint32_t streamId, time;
    size_t length;
    uint8_t type;
    int format;
  };
  const Step steps[] = {
      {1, 1000, 10, 9, 0},                       // the first message
      {1, 1040, 10, 9, 2},                       // another delta
      {1, 1080, 10, 9, 3},                       // the same length, type and delta
      {1, 1120, 20, 9, 1},                       // another length
      {1, 1160, 20, 8, 1},                       // another type
      {1, 1200, 20, 8, 3}, {2, 1240, 20, 8, 0},  // another stream id
      {2, 1100, 20, 8, 0},                       // earlier than the previous message
      {2, 1140, 20, 8, 2},
  };
  RtmpTestLink link;
  rtmpwire::Handshake(link);
  std::vector<RtmpTestMessage> sent;
  for (const Step& step : steps) {
    sent.push_back(Message(step.type, step.streamId, step.time, step.length, uint8_t(sent.size())));
    link.Send(sent.back());
  }
  link.PumpWriter();
  const std::vector<rtmpwire::ParsedChunk> chunks = ParseChunks(link.output);
  ASSERT_EQ(chunks.size(), sizeof steps / sizeof steps[0]);
  for (size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].format, steps[i].format) << "message " << i;
  EXPECT_EQ(ReadBack(link.output), sent);
}

// A delta of 0xFFFFFF is the first that no longer fits the header's field: the field's all-ones
// value says the delta follows in the extended bytes.
TEST(RtmpChunkWriterTest, LongDeltaGoesInTheExtendedTimestampAfterEveryChunkHeader) {
  const uint32_t deltas[] = {0x1000000, 0xFFFFFF};
  for (uint32_t delta : deltas) {
    SCOPED_TRACE(delta);
    RtmpTestLink link;
    rtmpwire::Handshake(link);
    const std::vector<RtmpTestMessage> sent = {Message(9, 1, 1, 10), Message(9, 1, 1 + delta, 300, 5)};
    for (const RtmpTestMessage& message : sent) link.Send(message);
    link.PumpWriter();
    const std::vector<rtmpwire::ParsedChunk> chunks = ParseChunks(link.output);
    ASSERT_EQ(chunks.size(), 4u);  // one chunk, then 128 + 128 + 44
    for (size_t i = 1; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(chunks[i].timestampField, 0xFFFFFFu);
      EXPECT_TRUE(chunks[i].extended);
      EXPECT_EQ(chunks[i].extendedValue, delta);
    }
    EXPECT_EQ(chunks[1].format, 1);  // another length
    EXPECT_EQ(chunks[2].format, 3);
    EXPECT_EQ(chunks[3].format, 3);
    EXPECT_EQ(ReadBack(link.output), sent);
  }
  // One less still fits the field, with no extended bytes.
  RtmpTestLink link;
  rtmpwire::Handshake(link);
  link.Send(Message(9, 1, 1, 10));
  link.Send(Message(9, 1, 1 + 0xFFFFFE, 10, 5));
  link.PumpWriter();
  const std::vector<rtmpwire::ParsedChunk> chunks = ParseChunks(link.output);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].timestampField, 0xFFFFFEu);
  EXPECT_FALSE(chunks[1].extended);
}

TEST(RtmpChunkWriterTest, SetChunkSizeSplitsA10000ByteMessageInto4096And4096And1808) {
  RtmpTestLink link;
  rtmpwire::Handshake(link);
  link.writer.SetMaxChunkSize(4096);
  link.PumpWriter();
  link.Send(Message(9, 1, 5, 10000));
  link.PumpWriter();
  EXPECT_EQ(link.writer.ChunkSize(), 4096u);
  std::vector<uint32_t> sizes;
  for (const rtmpwire::ParsedChunk& chunk : ParseChunks(link.output))
    if (chunk.csid == 3) sizes.push_back(chunk.bodyLength);
  EXPECT_EQ(sizes, (std::vector<uint32_t>{4096, 4096, 1808}));
}

TEST(RtmpChunkReaderTest, PeerSetChunkSizeAppliesToTheNextMessage) {
  RtmpTestLink link;
  rtmpwire::ReaderHandshake(link);
  const Bytes payload = Payload(10000);
  link.Feed(Control(1, U32(4096)));
  link.Feed(Chunks(3, 20, 0, 7, payload, 4096));
  link.Process();
  EXPECT_EQ(link.reader.ChunkSize(), 4096u);
  ASSERT_EQ(link.received.size(), 1u);
  EXPECT_EQ(link.received[0].payload, payload);
  EXPECT_EQ(link.received[0].time, 7u);
}

TEST(RtmpChunkWriterTest, LongAudioAsksForChunksOfItsOwnLength) {
  RtmpTestLink link;
  rtmpwire::Handshake(link);
  link.Send(Message(8, 1, 5, 1000));
  link.Send(Message(8, 1, 25, 1000));
  link.PumpWriter();
  // The first message's first chunk goes at 128 bytes; the Set Chunk Size follows, and the rest
  // of it and the whole second message travel at 1000.
  std::vector<uint32_t> audio;
  for (const rtmpwire::ParsedChunk& chunk : ParseChunks(link.output))
    if (chunk.csid == 3) audio.push_back(chunk.bodyLength);
  EXPECT_EQ(audio, (std::vector<uint32_t>{128, 872, 1000}));
  EXPECT_EQ(link.writer.ChunkSize(), 1000u);
  EXPECT_EQ(ReadBack(link.output).size(), 2u);
}

TEST(RtmpChunkReaderTest, AcknowledgesOnlyOnceHalfTheWindowHasPassed) {
  RtmpTestLink link;
  rtmpwire::Handshake(link);
  const uint32_t afterHandshake = link.reader.BytesReceived();
  const Bytes batch = Chunks(3, 9, 1, 0, Payload(9000), 4096);
  link.Feed(Control(1, U32(4096)));
  std::vector<uint32_t> ackedAt;
  for (int i = 0; i < 30; ++i) {
    const size_t before = link.events.size();
    link.Feed(batch);
    link.Process();
    if (std::count(link.events.begin() + std::ptrdiff_t(before), link.events.end(), int(kChunkEventAckDue)))
      ackedAt.push_back(link.reader.BytesReceived());
  }
  // With the default window of 250000, after the first batch past 125000 bytes, then again
  // 125000 bytes later.
  ASSERT_GE(ackedAt.size(), 2u);
  const uint32_t batchSize = uint32_t(batch.size());
  EXPECT_GT(ackedAt[0], 125000u);
  EXPECT_LE(ackedAt[0], 125000u + batchSize);
  EXPECT_GT(ackedAt[1] - ackedAt[0], 125000u);
  EXPECT_LE(ackedAt[1] - ackedAt[0], 125000u + batchSize);
  (void)afterHandshake;
  // The acknowledgement goes out on chunk stream 2 with the count of bytes received.
  link.PumpWriter();
  bool sent = false;
  for (const rtmpwire::ParsedChunk& chunk : ParseChunks(link.output)) sent |= chunk.csid == 2 && chunk.type == 3;
  EXPECT_TRUE(sent);
  EXPECT_FALSE(link.writer.Flow().ackOwed);
}

TEST(RtmpChunkWriterTest, WaitingPingAnswersAreReplacedByTheLatestAndUserControlIsBounded) {
  // A server that pings far faster than the writer sends: 100,000 answers and 100 buffer
  // lengths wait at once.
  RtmpTestLink link;
  rtmpwire::Handshake(link);
  for (uint32_t i = 0; i < 100000; ++i) {
    const uint8_t answer[6] = {0, 7, uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
    ASSERT_TRUE(link.writer.SendUserCtrlMsg(answer, sizeof answer));
    if (i % 1000 == 0) {
      const uint8_t length[10] = {0, 3, 0, 0, 0, 1, 0, 0, uint8_t(i >> 8), uint8_t(i)};
      ASSERT_TRUE(link.writer.SendUserCtrlMsg(length, sizeof length));
    }
  }
  link.PumpWriter();
  std::vector<Bytes> sent;
  for (const rtmpwire::ParsedChunk& chunk : ParseChunks(link.output))
    if (chunk.csid == 2 && chunk.type == 4) sent.push_back(chunk.body);
  // The one answer carries the latest time; the oldest buffer lengths made room for the newest.
  ASSERT_EQ(sent.size(), size_t(KPChunkOutputStream::kMaxUserControl));
  std::vector<uint32_t> pings;
  std::vector<uint32_t> lengths;
  for (const Bytes& body : sent) (body[1] == 7 ? pings : lengths).push_back(U32At(body, body[1] == 7 ? 2 : 6));
  EXPECT_EQ(pings, (std::vector<uint32_t>{99999}));
  ASSERT_EQ(lengths.size(), size_t(KPChunkOutputStream::kMaxUserControl - 1));
  EXPECT_EQ(lengths.back(), 99000u & 0xFFFF);
  EXPECT_EQ(link.writer.ControlDrops().Total(), 100000u + 100u - KPChunkOutputStream::kMaxUserControl);
}

TEST(RtmpChunkWriterTest, AWaitingWindowOrAcknowledgementTakesTheLatestValue) {
  // A server that changes its bandwidth 10,000 times and a window so small that every read
  // owes an acknowledgement, all before the writer sends anything.
  RtmpTestLink link;
  rtmpwire::Handshake(link);
  link.Feed(Control(5, U32(1)));
  for (uint32_t i = 0; i < 10000; ++i) {
    Bytes bandwidth = U32(1000 + (i % 2) * 1000);
    bandwidth.push_back(0);
    link.Feed(Control(6, bandwidth));
    link.Process();
  }
  link.PumpWriter();
  std::vector<std::pair<uint8_t, uint32_t>> sent;
  for (const rtmpwire::ParsedChunk& chunk : ParseChunks(link.output))
    if (chunk.csid == 2) sent.emplace_back(chunk.type, U32At(chunk.body, 0));
  // One acknowledgement (of everything read) and one window (the last one asked for).
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::pair<uint8_t, uint32_t>>{{3, link.reader.BytesReceived()}, {5, 2000}}));
}

TEST(RtmpMessageStreamTest, AFullIncomingQueueKeepsTheFirstAndTheLatestAndOnlyWhatIsRead) {
  RtmpTestLink link;
  // The connection's own stream (no NetStream), on its own.
  KPMessageStream commands(&link.allocator);
  const uint32_t total = 3 * KPMessageStream::kMaxIncomingMessages;
  for (uint32_t i = 0; i < total; ++i) {
    // Between the commands: types nothing takes from the connection's stream.
    for (uint8_t type : {uint8_t(KPMessage::kTypeCommand), uint8_t(KPMessage::kTypeData), uint8_t(0x30)}) {
      KPMessage* message = KPMessage::NewKPMessage(&link.allocator, 4);
      ASSERT_NE(message, nullptr);
      message->type = type;
      message->setMsgLen(4);
      message->setMsgTime(i);
      commands.ReceiveMsg(message);
    }
  }
  EXPECT_EQ(commands.IncomingCount(), KPMessageStream::kMaxIncomingMessages);
  std::vector<uint32_t> times;
  while (KPMessage* message = commands.GetMessage(KPMessage::kTypeCommand)) {
    times.push_back(message->getMsgTime());
    KPMessage::DeleteKPMessage(message);
  }
  ASSERT_EQ(times.size(), size_t(KPMessageStream::kMaxIncomingMessages));
  EXPECT_EQ(times[times.size() - 2], KPMessageStream::kMaxIncomingMessages - 2);
  EXPECT_EQ(times.back(), total - 1);
  EXPECT_EQ(commands.GetMessage(-1), nullptr);
}

// Few large commands nobody reads fill the queue by their bytes long before their number.
TEST(RtmpMessageStreamTest, LargeUnreadCommandsStayWithinTheByteBoundKeepingTheFirstAndTheLatest) {
  RtmpTestLink link;
  KPMessageStream commands(&link.allocator);
  const uint32_t length = 600 * 1000;
  const uint32_t total = 20;  // 12 MB, far under the message bound
  for (uint32_t i = 0; i < total; ++i) {
    KPMessage* message = KPMessage::NewKPMessage(&link.allocator, length);
    ASSERT_NE(message, nullptr);
    message->type = KPMessage::kTypeCommand;
    message->setMsgLen(length);
    message->setMsgTime(i);
    commands.ReceiveMsg(message);
  }
  std::vector<uint32_t> times;
  uint64_t bytes = 0;
  while (KPMessage* message = commands.GetMessage(KPMessage::kTypeCommand)) {
    times.push_back(message->getMsgTime());
    bytes += message->getMsgLen();
    KPMessage::DeleteKPMessage(message);
  }
  EXPECT_LE(bytes, uint64_t(KPMessageStream::kMaxIncomingBytes));
  EXPECT_EQ(times.size(), size_t(KPMessageStream::kMaxIncomingBytes / length));
  ASSERT_GE(times.size(), 2u);
  EXPECT_EQ(times.front(), 0u);
  EXPECT_EQ(times.back(), total - 1);
}

TEST(RtmpChunkWriterTest, RegistrationTakesTheLowestFreeId) {
  RtmpTestLink link;
  rtmpwire::Handshake(link);
  Source a, b, c;
  TChunkContext* four = link.writer.NewContext(Source::Next, &a);
  TChunkContext* five = link.writer.NewContext(Source::Next, &b);
  link.writer.Register(four, 1, 0);
  link.writer.Register(five, 1, 0);
  EXPECT_EQ(four->chunkStreamId, 4u);
  EXPECT_EQ(five->chunkStreamId, 5u);
  link.writer.Unregister(four);
  link.PumpWriter();  // the writer's next pass removes it
  TChunkContext* again = link.writer.NewContext(Source::Next, &c);
  link.writer.Register(again, 1, 0);
  EXPECT_EQ(again->chunkStreamId, 4u);
  std::vector<uint32_t> ids;
  for (TChunkContext* context = link.writer.Contexts(); context; context = context->next)
    ids.push_back(context->chunkStreamId);
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 4, 5}));
}

TEST(RtmpChunkWriterTest, WeightedSharesOfALongRunFollowTheWeights) {
  RtmpTestLink link;
  link.writer.Unregister(link.Context());
  rtmpwire::Handshake(link);
  const uint32_t weights[] = {1, 3, 6};
  Source sources[3];
  for (int i = 0; i < 3; ++i) {
    sources[i].allocator = &link.allocator;
    sources[i].endless = true;
    sources[i].pattern = Message(9, 1, 0, 100);
    link.writer.Register(link.writer.NewContext(Source::Next, &sources[i]), weights[i], 0);
  }
  for (int i = 0; i < 5000; ++i) {
    bool progress = false;
    KPMessage::DeleteKPMessage(link.writer.WriteMessage(&progress));
  }
  std::map<uint32_t, int> counts;
  int total = 0;
  for (const rtmpwire::ParsedChunk& chunk : ParseChunks(link.output)) {
    if (chunk.csid == 2) continue;
    ++counts[chunk.csid];
    ++total;
  }
  ASSERT_GT(total, 4000);
  // The link's own stream left; the three sources took ids 3, 4 and 5.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(double(counts[3 + uint32_t(i)]) / total, weights[i] / 10.0, 0.02);
  }
}

TEST(RtmpChunkHandshakeTest, WithoutDigestC1CarriesZeroVersionBytes) {
  RtmpTestLink link;
  link.SetClock(0x81234567);
  link.PumpWriter();
  ASSERT_EQ(link.output.size(), 1537u);
  EXPECT_EQ(link.output[0], 3);
  // The clock goes in as 31 bits.
  EXPECT_EQ(Bytes(link.output.begin() + 1, link.output.begin() + 5), (Bytes{0x01, 0x23, 0x45, 0x67}));
  EXPECT_EQ(Bytes(link.output.begin() + 5, link.output.begin() + 9), (Bytes{0, 0, 0, 0}));
  // The rest is random: not a run of one value.
  EXPECT_GT(std::set<uint8_t>(link.output.begin() + 9, link.output.end()).size(), 100u);
}

// A recording digest group: which slots were called, in order, and the signature positions.
std::vector<int> gDigestCalls;
int32_t RecDeriveKey(PX_Object*, const uint8_t*, uint32_t, const uint8_t*, uint32_t, uint8_t* key) {
  gDigestCalls.push_back(0);
  std::fill(key, key + 16, 0x42);
  return 1;
}
void RecSlot1() { gDigestCalls.push_back(1); }
uint32_t RecSignC1(PX_Object*, const uint8_t*, uint32_t, uint8_t*) {
  gDigestCalls.push_back(2);
  return 100;
}
int32_t RecSignC2(PX_Object*, const uint8_t*, uint8_t*, uint32_t) {
  gDigestCalls.push_back(3);
  return 1;
}
uint32_t RecVerifyS1(PX_Object*, const uint8_t*, uint8_t*) {
  gDigestCalls.push_back(4);
  return 200;
}
int32_t RecVerifyS2(PX_Object*, const uint8_t*, const uint8_t*, uint32_t) {
  gDigestCalls.push_back(5);
  return 1;
}

TEST(RtmpChunkHandshakeTest, DigestModeSignsC1ChecksS1AndS2) {
  const SI_RTMPDigestFncs group = {RecDeriveKey, RecSlot1, RecSignC1, RecSignC2, RecVerifyS1, RecVerifyS2};
  gDigestCalls.clear();
  RtmpTestLink link(&group, nullptr);
  link.PumpWriter();
  ASSERT_EQ(link.output.size(), 1537u);
  EXPECT_EQ(Bytes(link.output.begin() + 5, link.output.begin() + 9), (Bytes{0x80, 0x00, 0x03, 0x02}));
  Bytes hello = rtmpwire::ServerHello(link.output);
  // S1 says 3.0.1 with byte 7 = 1: C2 is random and signed rather than an echo.
  hello[1 + 4] = 3;
  hello[1 + 5] = 0;
  hello[1 + 6] = 1;
  hello[1 + 7] = 1;
  // S2 differs from C1, so it is checked by the host.
  hello[1 + 1536 + 100] ^= 0xFF;
  link.output.clear();
  link.Feed(hello);
  link.Process();
  link.PumpWriter();
  EXPECT_EQ(link.writer.HandshakeState(), 3);
  EXPECT_FALSE(link.handshakeFailed);
  EXPECT_EQ(gDigestCalls, (std::vector<int>{2, 4, 3, 5}));
  ASSERT_EQ(link.output.size(), 1536u);
  EXPECT_NE(Bytes(link.output.begin(), link.output.end()), Bytes(hello.begin() + 1, hello.begin() + 1537));
}

// Bad input after a handshake: every case stops the reader with its reason and one log line.
TEST(RtmpChunkReaderTest, BadInputSetsTheStickyErrorWithOneLogLine) {
  struct Case {
    std::string name;
    std::function<Bytes()> bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"chunk size 0", [] { return Control(1, U32(0)); }, "chunk size of 0"},
      {"chunk size with the top bit", [] { return Control(1, U32(0x80000100)); }, "chunk size of 0"},
      {"short chunk size",
       [] {
         return Control(1, Bytes{0, 1});
       },
       "too short"},
      {"unknown control type", [] { return Control(7, U32(1)); }, "unknown protocol control type"},
      {"message over 10 MB",
       [] {
         Bytes header;
         rtmpwire::BasicHeader(&header, 0, 3);
         rtmpwire::Put(&header, 0, 3);
         rtmpwire::Put(&header, 10485761, 3);
         header.push_back(9);
         rtmpwire::Put(&header, 0, 4);
         return header;
       },
       "longer than 10485760"},
      {"65th chunk stream",
       [] {
         Bytes out;
         // Each stream keeps a partial message: one 128-byte chunk of a 200-byte message.
         for (uint32_t id = 3; id < 3 + 65; ++id) {
           Bytes chunks = Chunks(id, 9, 1, 0, Payload(200));
           out.insert(out.end(), chunks.begin(), chunks.begin() + (id < 64 ? 1 : id < 320 ? 2 : 3) + 11 + 128);
         }
         return out;
       },
       "more than 64 chunk streams"},
      {"partial messages over 10 MB",
       [] {
         Bytes out = Control(1, U32(4 << 20));
         for (uint32_t id = 3; id < 6; ++id) {
           Bytes header;
           rtmpwire::BasicHeader(&header, 0, id);
           rtmpwire::Put(&header, 0, 3);
           rtmpwire::Put(&header, 10485760, 3);
           header.push_back(9);
           rtmpwire::Put(&header, 0, 4);
           out.insert(out.end(), header.begin(), header.end());
           out.resize(out.size() + (4 << 20), 0x5A);
         }
         return out;
       },
       "partial messages over 10485760"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtmpTestLink link;
    rtmpwire::ReaderHandshake(link);
    testing::internal::CaptureStderr();
    link.Feed(c.bytes());
    link.Process();
    // More bytes after the error are not read.
    link.Feed(Chunks(3, 9, 1, 0, Payload(10)));
    link.Process();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(link.reader.Failed());
    EXPECT_TRUE(link.closed);
    ASSERT_NE(link.reader.ErrorReason(), nullptr);
    EXPECT_NE(std::string(link.reader.ErrorReason()).find(c.reason), std::string::npos) << link.reader.ErrorReason();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("bytes received"), std::string::npos) << log;
    EXPECT_TRUE(link.received.empty());
    bool more = true;
    EXPECT_EQ(link.reader.ReadMessage(&more), nullptr);
  }
}

TEST(RtmpChunkReaderTest, BadVersionByteStopsTheHandshake) {
  RtmpTestLink link;
  link.PumpWriter();
  testing::internal::CaptureStderr();
  link.Feed(Bytes{0x20, 1, 2, 3});
  link.Process();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(link.reader.Failed());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// A whole exchange as a server sends it: hello, control messages, and messages on several
// chunk streams with interleaved chunks, extended timestamps, a zero-length message and an abort.
Bytes RecordedExchange(const Bytes& c0c1, std::vector<RtmpTestMessage>* expected) {
  Bytes out = rtmpwire::ServerHello(c0c1);
  auto add = [&](const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
  add(Control(5, U32(2500000)));
  add(Control(6, Bytes{0, 0x26, 0x25, 0xA0, 2}));
  add(Control(1, U32(300)));
  add(Control(4, Bytes{0, 6, 0, 0, 1, 2}));
  const RtmpTestMessage messages[] = {Message(20, 0, 0, 700, 1), Message(9, 1, 0xFFFFFF, 1000, 2),
                                      Message(8, 1, 0xFFFFFFF0, 50, 3), Message(18, 5, 40, 0, 4)};
  for (const RtmpTestMessage& message : messages) {
    add(Chunks(message.type == 20  ? 3
               : message.type == 9 ? 6
                                   : 330,
               message.type, message.streamId, message.time, message.payload, 300));
    expected->push_back(message);
  }
  // A partial message on chunk stream 7, aborted, then a whole one there.
  Bytes partial = Chunks(7, 9, 1, 10, Payload(600), 300);
  out.insert(out.end(), partial.begin(), partial.begin() + 12 + 300);
  add(Control(2, U32(7)));
  const RtmpTestMessage last = Message(9, 1, 20, 100, 9);
  add(Chunks(7, 9, 1, 20, last.payload, 300));
  expected->push_back(last);
  return out;
}

TEST(RtmpChunkReaderTest, RecordedExchangeReadsWholeInPiecesAndCutAtEveryByte) {
  RtmpTestLink first;
  first.PumpWriter();
  std::vector<RtmpTestMessage> expected;
  const Bytes exchange = RecordedExchange(first.output, &expected);
  first.Feed(exchange);
  first.Process();
  EXPECT_FALSE(first.reader.Failed()) << first.reader.ErrorReason();
  EXPECT_EQ(first.received, expected);
  EXPECT_EQ(first.reader.ChunkSize(), 300u);

  // One byte per read gives the same messages.
  RtmpTestLink bytewise;
  bytewise.PumpWriter();
  bytewise.readLimit = 1;
  for (uint8_t byte : RecordedExchange(bytewise.output, &expected)) {
    bytewise.Feed(&byte, 1);
    bytewise.Process();
  }
  EXPECT_EQ(bytewise.received, std::vector<RtmpTestMessage>(expected.begin(), expected.begin() + 5));

  // Cut anywhere, the reader keeps what was complete and asks for more.
  for (size_t cut = 0; cut <= exchange.size(); cut += 1) {
    RtmpTestLink link;
    link.SetClock(10);
    link.PumpWriter();
    std::vector<RtmpTestMessage> wanted;
    const Bytes whole = RecordedExchange(link.output, &wanted);
    link.Feed(whole.data(), cut);
    link.Process();
    ASSERT_FALSE(link.reader.Failed()) << cut;
    ASSERT_LE(link.received.size(), wanted.size());
    ASSERT_TRUE(std::equal(link.received.begin(), link.received.end(), wanted.begin())) << cut;
  }
}

// The vectors of RFC 6229 for its two 128-bit keys, at offsets 0 and 1536.
TEST(QsvCryptoTest, RC4MatchesPublishedKeystream) {
  struct Case {
    Bytes key;
    Bytes at0;
    Bytes at1536;
  };
  const Case cases[] = {
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10},
       {0x9a, 0xc7, 0xcc, 0x9a, 0x60, 0x9d, 0x1e, 0xf7, 0xb2, 0x93, 0x28, 0x99, 0xcd, 0xe4, 0x1b, 0x97},
       {0xff, 0xa0, 0xb5, 0x14, 0x64, 0x7e, 0xc0, 0x4f, 0x63, 0x06, 0xb8, 0x92, 0xae, 0x66, 0x11, 0x81}},
      {{0xeb, 0xb4, 0x62, 0x27, 0xc6, 0xcc, 0x8b, 0x37, 0x64, 0x19, 0x10, 0x83, 0x32, 0x22, 0x77, 0x2a},
       {0x72, 0x0c, 0x94, 0xb6, 0x3e, 0xdf, 0x44, 0xe1, 0x31, 0xd9, 0x50, 0xca, 0x21, 0x1a, 0x5a, 0x30},
       {0x11, 0x75, 0xda, 0x6e, 0xe7, 0x56, 0xde, 0x46, 0xa5, 0x3e, 0x2b, 0x07, 0x56, 0x60, 0xb7, 0x70}},
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    qsv::RC4* encryptor = qsv::RC4::New(&allocator, c.key.data(), true);
    qsv::RC4* decryptor = qsv::RC4::New(&allocator, c.key.data(), false);
    ASSERT_TRUE(encryptor && decryptor);
    Bytes zeros(16, 0), out(16);
    uint32_t done = 0;
    ASSERT_TRUE(encryptor->encrypt(zeros.data(), 16, out.data(), 16, &done));
    EXPECT_EQ(out, c.at0);
    // The handshake drops 1536 bytes of keystream: the next bytes are the offset-1536 vector.
    decryptor->skip(1536);
    ASSERT_TRUE(decryptor->decrypt(zeros.data(), 16, out.data(), 16, &done));
    EXPECT_EQ(done, 16u);
    EXPECT_EQ(out, c.at1536);
    // Each refuses the other direction and a short output.
    EXPECT_FALSE(encryptor->decrypt(zeros.data(), 16, out.data(), 16, &done));
    EXPECT_FALSE(decryptor->encrypt(zeros.data(), 16, out.data(), 16, &done));
    EXPECT_FALSE(decryptor->decrypt(zeros.data(), 16, out.data(), 15, &done));
    qsv::RC4::Delete(encryptor);
    qsv::RC4::Delete(decryptor);
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(QsvCryptoTest, DiffieHellmanAgreesAndRefusesValuesOutsideTheGroup) {
  TestAllocator allocator;
  qsv::DH* a = qsv::DH::New(&allocator);
  qsv::DH* b = qsv::DH::New(&allocator);
  ASSERT_TRUE(a && b);
  uint8_t publicA[128], publicB[128], secretA[128], secretB[128];
  uint32_t length = 128;
  ASSERT_TRUE(a->getPublicKey(publicA, &length));
  length = 128;
  ASSERT_TRUE(b->getPublicKey(publicB, &length));
  length = 128;
  ASSERT_TRUE(a->computeSecret(publicB, 128, secretA, &length));
  length = 128;
  ASSERT_TRUE(b->computeSecret(publicA, 128, secretB, &length));
  EXPECT_EQ(Bytes(secretA, secretA + 128), Bytes(secretB, secretB + 128));
  // 0, 1, p - 1 and p itself are refused, as is a short room.
  Bytes bad(128, 0);
  for (uint8_t last : {0, 1}) {
    bad[127] = last;
    length = 128;
    EXPECT_FALSE(a->computeSecret(bad.data(), 128, secretA, &length));
  }
  static const char kPrimeHex[] =
      "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
      "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
      "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";
  Bytes prime;
  for (size_t i = 0; i < 256; i += 2) prime.push_back(uint8_t(std::stoi(std::string(kPrimeHex + i, 2), nullptr, 16)));
  for (uint8_t minus : {0, 1}) {
    Bytes value = prime;
    value[127] = uint8_t(value[127] - minus);
    length = 128;
    EXPECT_FALSE(a->computeSecret(value.data(), 128, secretA, &length)) << int(minus);
  }
  length = 64;
  EXPECT_FALSE(a->getPublicKey(publicA, &length));
  qsv::DH::Delete(a);
  qsv::DH::Delete(b);
  EXPECT_EQ(allocator.live(), 0);
}

}  // namespace

namespace {

// SetBWLimit step by step: soft limits apply only when smaller, dynamic ones only after a hard
// one, hard ones always; each change grows the allowed position and queues a Window
// Acknowledgement Size; a peer bandwidth goes out as Set Peer Bandwidth with its limit type.
TEST(RtmpChunkWriterTest, BandwidthLimitsFollowTheirLimitType) {
  struct Step {
    const char* name;
    uint32_t window, peerBandwidth;
    uint8_t type;
    uint32_t windowAfter;
    bool hardAfter;
    std::vector<Bytes> controls;  // type byte, then payload
  };
  const Step steps[] = {
      {"soft and larger", 500000, 0, 1, 250000, false, {}},
      {"soft and smaller", 100000, 0, 1, 100000, false, {Bytes{5, 0, 1, 0x86, 0xA0}}},
      {"dynamic without a hard limit", 300000, 0, 2, 100000, false, {}},
      {"hard", 300000, 0, 0, 300000, true, {Bytes{5, 0, 4, 0x93, 0xE0}}},
      {"dynamic after a hard limit", 400000, 0, 2, 400000, true, {Bytes{5, 0, 6, 0x1A, 0x80}}},
      {"hard and tiny", 10, 0, 0, 1000, true, {Bytes{5, 0, 0, 0x03, 0xE8}}},
      {"peer bandwidth only", 0, 500, 1, 1000, true, {Bytes{6, 0, 0, 0x03, 0xE8, 1}}},
  };
  RtmpTestLink link;
  rtmpwire::Handshake(link);
  uint32_t allowed = link.writer.Flow().allowedPosition;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const uint32_t windowBefore = link.writer.Flow().window;
    link.writer.SetBWLimit(step.window, step.peerBandwidth, step.type);
    EXPECT_EQ(link.writer.Flow().window, step.windowAfter);
    EXPECT_EQ(link.writer.Flow().limitIsHard, step.hardAfter);
    if (step.windowAfter != windowBefore) allowed += step.windowAfter;
    EXPECT_EQ(link.writer.Flow().allowedPosition, allowed);
    link.output.clear();
    link.PumpWriter();
    std::vector<Bytes> controls;
    for (const rtmpwire::ParsedChunk& chunk : ParseChunks(link.output)) {
      Bytes control = {chunk.type};
      control.insert(control.end(), chunk.body.begin(), chunk.body.end());
      controls.push_back(control);
    }
    EXPECT_EQ(controls, step.controls);
  }
}

// With flow control on the writer stops once it is ten windows past the allowed position, and
// an acknowledgement from the server lets it go on.
TEST(RtmpChunkWriterTest, WritingWaitsForTheServersAcknowledgement) {
  RtmpTestLink link;
  link.SetClock(1000);
  rtmpwire::Handshake(link);
  Source source;
  source.allocator = &link.allocator;
  source.endless = true;
  source.pattern = Message(9, 1, 0, 1000);
  link.writer.Register(link.writer.NewContext(Source::Next, &source), 1, 0);
  link.PumpWriter();
  const uint32_t stalled = link.writer.Flow().bytesWritten;
  const uint32_t limit = 250000u * 10 + 250000u;
  EXPECT_GT(stalled, limit);
  EXPECT_LT(stalled, limit + 200);  // the last chunk started below the limit
  bool progress = true;
  EXPECT_EQ(link.writer.WriteMessage(&progress), nullptr);
  EXPECT_FALSE(progress);
  // The server acknowledges everything, a second after the handshake: the budget of that second
  // is far below what was sent, so the writer may go on by half a window past the slack.
  link.Feed(Control(3, U32(stalled)));
  link.Process();
  EXPECT_EQ(link.writer.Flow().allowedPosition, stalled + 125001u);
  link.output.clear();
  link.PumpWriter(20000);
  EXPECT_GE(link.output.size(), 20000u);
}

}  // namespace

namespace {

// What nginx's RTMP module sent in answer to a connect (recorded by the nginx test), cut at every
// byte: the reader never fails, and keeps what was complete.
TEST(RtmpChunkReaderTest, NginxRecordingCutAtEveryByte) {
  const Bytes seed = ReadFuzzSeed("rtmpchunk_corpus", "nginx_connect_whole");
  ASSERT_GT(seed.size(), 3074u);
  const Bytes recording(seed.begin() + 1, seed.end());
  RtmpTestLink whole;
  whole.PumpWriter();
  whole.Feed(recording);
  whole.Process();
  ASSERT_FALSE(whole.reader.Failed()) << whole.reader.ErrorReason();
  ASSERT_EQ(whole.received.size(), 1u);  // the connect's _result
  EXPECT_EQ(whole.reader.ChunkSize(), 4096u);
  for (size_t cut = 0; cut < recording.size(); ++cut) {
    RtmpTestLink link;
    link.PumpWriter();
    link.Feed(recording.data(), cut);
    link.Process();
    ASSERT_FALSE(link.reader.Failed()) << cut;
    ASSERT_LE(link.received.size(), 1u);
    if (!link.received.empty()) {
      ASSERT_TRUE(link.received[0] == whole.received[0]) << cut;
    }
  }
}

}  // namespace
