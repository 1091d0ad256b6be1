// The big-endian cursor and the message record: bounded reads with the sticky error, the
// writer's growth rule, the two tag headers, copies that own their buffer, and the audio
// properties of real FLV audio tags measured against an independent MP3 frame reader.
#include "net/amf/KPDataParser.h"
#include "net/rtmp/KPMessage.h"

#include "support/CommandOutput.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Only the first position bytes are output; the buffer grows in steps, so capacity is usually
// larger and what lies past position must not be compared.
Bytes Written(const KPDataParser& parser) { return Bytes(parser.buffer, parser.buffer + parser.position); }

TEST(KPDataParserTest, ReadsBigEndianItemsAndFailsPastTheEnd) {
  TestAllocator heap;
  // Two words, then 3F F0 and six zeros, which is the big-endian IEEE double 1.0, then one last
  // byte: 2 + 2 + 8 + 1 = 13 bytes, so the reads below use up the buffer exactly.
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xAB};
  KPDataParser parser(&heap, bytes, sizeof bytes);
  EXPECT_EQ(parser.GetWord(), 0x1234);
  EXPECT_EQ(parser.GetWord(), 0x5678);
  EXPECT_EQ(parser.GetDouble(), 1.0);
  EXPECT_EQ(parser.GetByte(), 0xAB);
  EXPECT_EQ(parser.error, 0u);
  // All 13 bytes are used. The 0 returned here looks like a real zero byte, so a caller can tell
  // the two apart only through error.
  EXPECT_EQ(parser.GetByte(), 0);
  EXPECT_EQ(parser.error, 1u);
}

// Each read over a reader too short for it: the result, where the position ends, and that
// the error stays set for the next read.
TEST(KPDataParserTest, ShortReadersTable) {
  struct Case {
    const char* name;
    Bytes input;
    int read;  // 1 byte, 2 word, 4 dword, 8 double
    // The position moves by the full width of the item even when the read fails: a dword over 3
    // bytes ends at 4, one past the input.
    uint32_t positionAfter;
  };
  const Case cases[] = {
      {"dword over 3 bytes", {1, 2, 3}, 4, 4},
      {"word over 1 byte", {1}, 2, 2},
      {"double over 7 bytes", {1, 2, 3, 4, 5, 6, 7}, 8, 8},
      {"byte over nothing", {}, 1, 1},
  };
  TestAllocator heap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KPDataParser parser(&heap, c.input.data(), uint32_t(c.input.size()));
    // The four results share one double, which holds every 32-bit value exactly, so the comparison
    // with 0 loses nothing.
    double value = c.read == 1   ? parser.GetByte()
                   : c.read == 2 ? parser.GetWord()
                   : c.read == 4 ? parser.GetDWord()
                                 : parser.GetDouble();
    EXPECT_EQ(value, 0);
    EXPECT_EQ(parser.error, 1u);
    EXPECT_EQ(parser.position, c.positionAfter);
    EXPECT_EQ(parser.GetByte(), 0);
    // error is a flag and not a count: the second failed read leaves it at 1.
    EXPECT_EQ(parser.error, 1u);
  }
}

TEST(KPDataParserTest, StringsTable) {
  struct Case {
    const char* name;
    // Kind 2 puts a two-byte length before the text, kind 12 a four-byte one.
    int kind;
    Bytes input;
    std::string text;
    bool error;
    // A length that runs past the end is still added to the position: for {0, 9, 'a', 'b'} it ends
    // at 2 + 9 = 11, although the input has only 4 bytes.
    uint32_t positionAfter;
  };
  const Case cases[] = {
      {"short", 2, {0, 3, 'a', 'b', 'c'}, "abc", false, 5},
      {"empty short", 2, {0, 0}, "", false, 2},
      {"long", 12, {0, 0, 0, 2, 'h', 'i'}, "hi", false, 6},
      {"short past the end", 2, {0, 9, 'a', 'b'}, "", true, 11},
      {"long past the end", 12, {0, 0, 0, 5, 'a'}, "", true, 9},
      // A length near 2^32 must not wrap the position back into the buffer.
      {"long length near 2^32", 12, {0x7F, 0xFF, 0xFF, 0xFF, 'a'}, "", true, 0x7FFFFFFFu + 4},
      // A length with the top bit set is negative: the position stays after the length.
      {"long length with the top bit", 12, {0x80, 0, 0, 1, 'a'}, "", true, 4},
      {"length itself cut", 2, {0}, "", true, 2},
  };
  TestAllocator heap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KPDataParser parser(&heap, c.input.data(), uint32_t(c.input.size()));
    char* text = parser.GetString(c.kind);
    // A failed read also returns an allocated, empty string and not null, so callers can use and
    // free the result without looking at error first.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(parser.error != 0, c.error);
    EXPECT_EQ(parser.position, c.positionAfter);
    // The string belongs to the caller; one left unfreed would show in the live count after the
    // loop.
    AllocatorFree(text);
    // The row with the negative length is left out here: it stops at 4 of 5 bytes, so one byte can
    // still be read although error is set.
    if (c.error && c.positionAfter >= c.input.size()) {
      EXPECT_EQ(parser.GetByte(), 0);
      // With the position past the end this must be 0. A plain unsigned size minus position, such
      // as 4 - 11, would wrap to a huge count.
      EXPECT_EQ(parser.Remaining(), 0u);
    }
  }
  EXPECT_EQ(heap.live(), 0);
}

TEST(KPDataParserTest, WriterGrowsBy256ThenDoublesThenBy64K) {
  TestAllocator heap;
  KPDataParser writer(&heap);
  ASSERT_TRUE(writer.PutByte(1));
  EXPECT_EQ(writer.capacity, 256u);
  std::vector<uint32_t> capacities = {writer.capacity};
  // 300000 lies above 262144, so the loop passes through the doubling steps and then through
  // several steps of fixed size.
  while (writer.position < 300000) {
    // Each dword holds the offset it is written at, so a later read can tell whether a growth kept
    // or shifted the bytes. The first one lands at offset 1 and holds 1.
    ASSERT_TRUE(writer.PutDWord(writer.position));
    if (writer.capacity != capacities.back()) capacities.push_back(writer.capacity);
  }
  // Doubling goes up to 131072; from there each step adds 65536, as in 131072 + 65536 = 196608.
  const std::vector<uint32_t> expected = {256,   512,   1024,   2048,   4096,   8192,  16384,
                                          32768, 65536, 131072, 196608, 262144, 327680};
  EXPECT_EQ(capacities, expected);
  // A single put larger than the next step gets what it needs and 1024 bytes more.
  std::vector<char> big(500000, 'x');
  // PutString takes no length and needs the terminating zero to find the end. The zero itself is
  // not written, so the text counts for 500000 bytes.
  big.push_back(0);
  // The loop stops at 1 + 4 * 75000 = 300001. The next regular step, 327680 + 65536 = 393216, is
  // too small for 500004 more bytes, so the writer has to go by the need instead.
  const uint32_t before = writer.position;
  ASSERT_TRUE(writer.PutString(big.data(), KPDataParser::kLongString));
  EXPECT_EQ(writer.capacity, before + 4 + 500000 + 1024);
  // What was written before the growth is still there.
  KPDataParser reader(&heap, writer.buffer, writer.position);
  // Skips the single byte put first, so that the dword read next is the one written at offset 1.
  reader.GetByte();
  EXPECT_EQ(reader.GetDWord(), 1u);
}

TEST(KPDataParserTest, RefusedGrowthWritesNothing) {
  TestAllocator heap;
  KPDataParser writer(&heap);
  ASSERT_TRUE(writer.PutWord(7));
  // Refusal starts only after the first put, which has already allocated the buffer, so it is a
  // growth that fails and not the first allocation.
  heap.RefuseAll(true);
  // 300 characters fit a two-byte length but not a 256-byte buffer, so the text cannot be stored
  // without growing.
  std::string text(300, 'y');
  EXPECT_FALSE(writer.PutString(text.c_str(), KPDataParser::kShortString));
  heap.RefuseAll(false);
  // The length is stored before the text is tried: 300 = 1 * 256 + 44 gives the bytes 1 and 44.
  // After a false result the output can therefore end in a length with no text behind it.
  EXPECT_EQ(Written(writer), (Bytes{0, 7, 1, 44}));
}

TEST(KPDataParserTest, PutsAreBigEndian) {
  TestAllocator heap;
  KPDataParser writer(&heap);
  writer.PutByte(0xAB);
  writer.PutWord(0x1234);
  writer.PutDWord(0x89ABCDEF);
  writer.PutDouble(-2.5);
  writer.PutString("hi", KPDataParser::kShortString);
  writer.PutString("yo", KPDataParser::kLongString);
  // 3 is neither of the two string kinds: the put fails before writing, so the expected bytes end
  // with "yo".
  EXPECT_FALSE(writer.PutString("no", 3));
  const Bytes expected = {0xAB, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0xC0, 0x04, 0, 0,   0,  0,
                          0,    0,    0,    2,    'h',  'i',  0,    0,    0,    2, 'y', 'o'};
  EXPECT_EQ(Written(writer), expected);
}

TEST(KPDataParserTest, TagHeadersTable) {
  struct Case {
    const char* name;
    int code;
    bool longForm;
    size_t body;
    Bytes header;
  };
  // The first word is the code shifted left by 6 with the length in the low six bits: 7 * 64 + 3 =
  // 0x01C3. The long form sets those six bits to 0x3F and adds a four-byte length: 0x01FF, then
  // 100 as 0x64.
  const Case cases[] = {
      {"short form, 3 bytes", 7, false, 3, {0x01, 0xC3}},
      {"long form, 100 bytes", 7, true, 100, {0x01, 0xFF, 0x00, 0x00, 0x00, 0x64}},
      {"short form, empty", 1, false, 0, {0x00, 0x40}},
      {"long form, 70000 bytes", 2, true, 70000, {0x00, 0xBF, 0x00, 0x01, 0x11, 0x70}},
  };
  TestAllocator heap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KPDataParser writer(&heap);
    // With a byte in front, the tag does not start at offset 0, so FinishTag has to fill in the
    // length at the place StartTag remembered.
    writer.PutByte(0xEE);
    ASSERT_TRUE(writer.StartTag(c.code, c.longForm));
    // StartTag is not told the body's length, which only FinishTag can know. The 70000-byte body
    // also makes the buffer grow while the tag is open, so the place of the header must stay right
    // when the buffer moves.
    for (size_t i = 0; i < c.body; ++i) writer.PutByte(uint8_t(i));
    ASSERT_TRUE(writer.FinishTag());
    // FinishTag sets the code back to 0, so no tag counts as open any more.
    EXPECT_EQ(writer.tagCode, 0);
    Bytes bytes = Written(writer);
    ASSERT_EQ(bytes.size(), 1 + c.header.size() + c.body);
    EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 1 + long(c.header.size())), c.header);
    // GetTag reads its own headers back.
    KPDataParser reader(&heap, bytes.data(), uint32_t(bytes.size()));
    reader.GetByte();
    uint32_t length = 0;
    EXPECT_EQ(reader.GetTag(&length), c.code);
    EXPECT_EQ(length, c.body);
  }
  // 0x01FF announces a long form, but only one of the four length bytes follows.
  const uint8_t cut[] = {0x01, 0xFF, 0x00};
  KPDataParser reader(&heap, cut, sizeof cut);
  // Starts at 99 so that the 0 checked below can only come from GetTag, which must set the length
  // on failure too.
  uint32_t length = 99;
  EXPECT_EQ(reader.GetTag(&length), -1);
  EXPECT_EQ(length, 0u);
}

TEST(KPMessageTest, HeaderFieldsAndSlots) {
  TestAllocator heap;
  KPMessage* message = KPMessage::NewKPMessage(&heap, 16);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->capacity, 16u);
  message->type = KPMessage::kTypeVideo;
  message->setMsgLen(0x123456);
  message->setMsgTime(0x89ABCDEF);
  message->setStreamID(0x010203);
  const Bytes header(message->Header(), message->Header() + KPMessage::kHeaderSize);
  // The time is stored with its low 24 bits first and its top byte last, so 0x89ABCDEF becomes AB
  // CD EF 89. Type, length, time and stream ID take 1 + 3 + 4 + 3 = 11 bytes.
  EXPECT_EQ(header, (Bytes{9, 0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF, 0x89, 1, 2, 3}));
  EXPECT_EQ(message->getMsgTime(), 0x89ABCDEFu);
  // Types 8, 9 and 31 have slots of their own; the other types listed, 0 among them, share slot 2.
  const std::map<uint8_t, int> slots = {{8, 0}, {9, 1}, {31, 3}, {18, 2}, {20, 2}, {19, 2}, {0, 2}};
  for (const auto& [type, slot] : slots) {
    message->type = type;
    EXPECT_EQ(message->getMsgSlot(), slot) << int(type);
  }
  KPMessage::DeleteKPMessage(message);
  // Deleting null must do nothing, so that callers need no check of their own.
  KPMessage::DeleteKPMessage(nullptr);
  EXPECT_EQ(heap.live(), 0);
}

TEST(KPMessageTest, CloneOwnsItsBuffer) {
  TestAllocator heap;
  // A capacity of 0 leaves it to write to get the room it needs.
  KPMessage* message = KPMessage::NewKPMessage(&heap, 0);
  ASSERT_NE(message, nullptr);
  message->type = KPMessage::kTypeData;
  message->setMsgTime(1234);
  message->setStreamID(1);
  ASSERT_TRUE(message->write(&heap, "hello", 5));
  // write appends at the message length and moves it on, so the two calls add up to 5 + 6 = 11.
  ASSERT_TRUE(message->write(&heap, " world", 6));
  EXPECT_EQ(message->getMsgLen(), 11u);
  KPMessage* copy = message->clone(&heap);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->data, message->data);
  EXPECT_EQ(copy->capacity, message->capacity);
  EXPECT_EQ(memcmp(copy->Header(), message->Header(), KPMessage::kHeaderSize), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy->data), 11), "hello world");
  // Changing and then deleting the original shows that the copy holds bytes of its own: its first
  // letter stays 'h'.
  message->data[0] = 'J';
  KPMessage::DeleteKPMessage(message);
  EXPECT_EQ(copy->data[0], 'h');
  // A refused allocation leaves the message as it was.
  heap.RefuseAll(true);
  EXPECT_EQ(copy->clone(&heap), nullptr);
  EXPECT_FALSE(copy->write(&heap, "!", 1));
  EXPECT_FALSE(copy->reallocBuffer(&heap, 64));
  heap.RefuseAll(false);
  EXPECT_EQ(copy->getMsgLen(), 11u);
  // reallocBuffer sets exactly the capacity asked for, even below the message length of 11, and
  // keeps the bytes that still fit.
  ASSERT_TRUE(copy->reallocBuffer(&heap, 4));
  EXPECT_EQ(copy->capacity, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy->data), 4), "hell");
  KPMessage::DeleteKPMessage(copy);
  EXPECT_EQ(heap.live(), 0);
}

// The audio tags of an FLV file: (payload bytes) in file order.
std::vector<Bytes> AudioTags(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  Bytes flv((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<Bytes> tags;
  // The shortest file has a 9-byte header and the 4-byte size field that stands before the first
  // tag.
  if (flv.size() < 13) return tags;
  // Bytes 5 to 8 give the header's length, big-endian; the 4 skips the first size field. For a
  // header of 9 bytes the first tag starts at 13.
  size_t at = (size_t(flv[5]) << 24 | size_t(flv[6]) << 16 | size_t(flv[7]) << 8 | flv[8]) + 4;
  while (at + 11 <= flv.size()) {
    const size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
    // A tag cut off by the end of the file is dropped, and nothing can follow it.
    if (at + 11 + size > flv.size()) break;
    // What is kept is the 11-byte tag header together with the payload, because MessageOfTag needs
    // both.
    if (flv[at] == 8) tags.emplace_back(flv.begin() + long(at), flv.begin() + long(at + 11 + size));
    // The last 4 step over the size field that follows each tag.
    at += 11 + size + 4;
  }
  return tags;
}

// The tag must have at least 11 bytes, or the subtraction wraps; AudioTags gives no shorter ones.
// The caller must delete the message returned.
KPMessage* MessageOfTag(Allocator* heap, const Bytes& tag) {
  KPMessage* message = KPMessage::NewKPMessage(heap, uint32_t(tag.size() - 11));
  if (!message) return nullptr;
  // A message header has the layout of an FLV tag header, so this one copy sets the type, length,
  // time and stream ID.
  memcpy(message->Header(), tag.data(), KPMessage::kHeaderSize);
  memcpy(message->data, tag.data() + 11, tag.size() - 11);
  return message;
}

// Per audio tag of a file, the samples the Python frame reader counts in its MP3 payload.
std::vector<long> PythonMP3Samples(const std::string& path) {
  int code = -1;
  const std::string output = RunCommandOutput(
      "python3 '" + std::string(VIREO_TEST_DATA_DIR) + "/../amf0_peer.py' mp3-samples '" + path + "'", &code);
  // ASSERT cannot be used in a function that returns a value. After a failure here, the test's
  // comparison of sizes stops it before the counts are used.
  EXPECT_EQ(code, 0) << output;
  std::vector<long> counts;
  std::istringstream lines(output);
  long value;
  while (lines >> value) counts.push_back(value);
  return counts;
}

TEST(KPMessageTest, AudioPropertiesOfFlvFixtures) {
  TestAllocator heap;
  const std::string dir = VIREO_TEST_DATA_DIR;
  {
    const std::string path = dir + "/flv_mp3_audioonly.flv";
    const std::vector<Bytes> tags = AudioTags(path);
    const std::vector<long> expected = PythonMP3Samples(path);
    ASSERT_GT(tags.size(), 10u);
    // One count per tag, in file order; without this check expected[i] could run past the end.
    ASSERT_EQ(tags.size(), expected.size());
    for (size_t i = 0; i < tags.size(); ++i) {
      KPMessage* message = MessageOfTag(&heap, tags[i]);
      ASSERT_NE(message, nullptr);
      // The high four bits of the first payload byte are the sound format; 2 is MP3.
      ASSERT_EQ(message->data[0] >> 4, 2);
      message->UpdateAudioProperties();
      EXPECT_EQ(message->audioValid, 1) << "tag " << i;
      EXPECT_EQ(message->audioSamples, expected[i]) << "tag " << i;
      KPMessage::DeleteKPMessage(message);
    }
  }
  struct Other {
    const char* file;
    int format;
    uint16_t samples;
  };
  // AAC gives one frame of 1024; Nellymoser (format 6) is left alone.
  for (const Other& other : {Other{"flv_h264_aac.flv", 10, 1024}, Other{"flv_sorenson_nelly22k.flv", 6, 777}}) {
    SCOPED_TRACE(other.file);
    const std::vector<Bytes> tags = AudioTags(dir + "/" + other.file);
    ASSERT_FALSE(tags.empty());
    for (const Bytes& tag : tags) {
      KPMessage* message = MessageOfTag(&heap, tag);
      ASSERT_NE(message, nullptr);
      ASSERT_EQ(message->data[0] >> 4, other.format);
      // 777 and 5 are marks that show what was written: AAC must replace the samples with 1024,
      // Nellymoser must leave 777, and audioValid must stay 5 for both.
      message->audioSamples = 777;
      message->audioValid = 5;
      message->UpdateAudioProperties();
      EXPECT_EQ(message->audioSamples, other.samples);
      EXPECT_EQ(message->audioValid, 5);
      KPMessage::DeleteKPMessage(message);
    }
  }
  EXPECT_EQ(heap.live(), 0);
}

TEST(KPMessageTest, AudioPropertiesTable) {
  struct Case {
    const char* name;
    uint8_t type;
    Bytes payload;
    uint16_t samples;
    uint16_t valid;
  };
  // For PCM and ADPCM the samples are the sample rate, taken from bits 2 and 3 of the first byte:
  // 0x1A has 2 there, giving 22050, and 0x3E has 3, giving 44100. The video row carries the AAC
  // byte 0xAF, so only its type keeps it at 0.
  const Case cases[] = {
      {"PCM 5.5 kHz", 8, {0x02, 0, 0}, 5512, 0},
      {"ADPCM 22 kHz", 8, {0x1A, 0}, 22050, 0},
      {"little-endian PCM 44 kHz", 8, {0x3E, 0}, 44100, 0},
      {"AAC", 8, {0xAF, 1}, 1024, 0},
      {"format 6", 8, {0x6E, 1, 2}, 0, 0},
      {"MP3 without a frame", 8, {0x2E, 1, 2, 3, 4, 5}, 0, 0},
      {"not audio", 9, {0xAF}, 0, 0},
      {"empty", 8, {}, 0, 0},
  };
  TestAllocator heap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KPMessage* message = KPMessage::NewKPMessage(&heap, 8);
    ASSERT_NE(message, nullptr);
    message->type = c.type;
    // Sets the message length as well, which for the empty row is 0 although the buffer has 8
    // bytes; the first byte must not be read then.
    ASSERT_TRUE(message->setSize(&heap, uint32_t(c.payload.size())));
    // data() of an empty vector may be null, which memcpy does not allow even for 0 bytes.
    if (!c.payload.empty()) memcpy(message->data, c.payload.data(), c.payload.size());
    message->UpdateAudioProperties();
    EXPECT_EQ(message->audioSamples, c.samples);
    EXPECT_EQ(message->audioValid, c.valid);
    KPMessage::DeleteKPMessage(message);
  }
}

}  // namespace
