// The synthetic movie writer's primitives against hand-written bytes.
#include "core/SwfDataParser.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace swfdataparsertest {

using Bytes = std::vector<uint8_t>;

// Runs one write function against a fresh writer and returns the finished bytes. Bits still
// waiting in a partial byte are not part of the result unless the function flushes them.
Bytes Written(const std::function<void(SwfDataParser&)>& write) {
  TestAllocator allocator;
  Bytes out;
  {
    SwfDataParser writer(&allocator);
    write(writer);
    // A writer that never stored a whole byte has a null buffer, which gives an empty result. The
    // copy has to happen here because the buffer goes away with the writer.
    if (writer.Buffer()) out.assign(writer.Buffer(), writer.Buffer() + writer.Position());
  }
  // Checked outside the inner scope, once the writer's destructor has released its buffer.
  EXPECT_EQ(allocator.live(), 0);
  return out;
}

TEST(SwfDataParserTest, Primitives) {
  struct Case {
    const char* name;
    std::function<void(SwfDataParser&)> write;
    Bytes bytes;
  };
  const uint8_t data[] = {1, 2, 3};
  const Case cases[] = {
      {"byte, word, dword",
       [](SwfDataParser& w) {
         // Multi-byte values go out low byte first, so 0x3456 becomes 56 34.
         w.PutByte(0x12);
         w.PutWord(0x3456);
         w.PutDWord(0x789ABCDE);
       },
       {0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78}},
      {"bits fill a byte",
       [](SwfDataParser& w) {
         // Bits fill a byte from the top: 101, then 1, then 1111 gives 10111111 = 0xBF. The last
         // value has five bits set but only its low four are taken.
         w.PutBits(5, 3);
         w.PutBits(1, 1);
         w.PutBits(0x1F, 4);
       },
       {0xBF}},
      {"bits across bytes, partial byte flushed",
       [](SwfDataParser& w) {
         // Ten one bits fill the first byte and leave 11 pending; the flush pads them with zeros
         // to 11000000 = 0xC0.
         w.PutBits(-1, 10);
         w.FlushBits();
       },
       {0xFF, 0xC0}},
      {"partial byte alone is not written", [](SwfDataParser& w) { w.PutBits(1, 3); }, {}},
      {"rect of 20 twips",
       [](SwfDataParser& w) {
         // Five bits give the width of each edge, then come the four edges in the order of the
         // initializer. 0x78 starts with 01111, so each takes 15 bits although 20 would fit in
         // fewer; 5 + 4 * 15 = 65 bits round up to 9 bytes.
         w.PutRect(SRECT{0, 20, 0, 20});
       },
       {0x78, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00, 0x0A, 0x00}},
      {"rect of 2880 x 10 pixels",
       [](SwfDataParser& w) {
         // 57600 needs 16 bits plus a sign bit, so the width becomes 17 (10001, the top of 0x88)
         // and 73 bits take 10 bytes.
         w.PutRect(SRECT{0, 57600, 0, 200});
       },
       {0x88, 0x00, 0x01, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00}},
      {"rect with negative edges",
       [](SwfDataParser& w) {
         // -40000 forces 17 bits on all four edges, and negative ones are stored in two's
         // complement: -1 is seventeen one bits.
         w.PutRect(SRECT{-1, 1, -40000, 5});
       },
       {0x8F, 0xFF, 0xFC, 0x00, 0x03, 0x63, 0xC0, 0x00, 0x02, 0x80}},
      {"rect drops pending bits",
       [](SwfDataParser& w) {
         // A rect starts on a byte boundary. The three pending bits are discarded, not padded out,
         // so the bytes equal those of the plain rect above.
         w.PutBits(1, 3);
         w.PutRect(SRECT{0, 20, 0, 20});
       },
       {0x78, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00, 0x0A, 0x00}},
      {"horizontal line -57600",
       [](SwfDataParser& w) {
         // The bits are 11 for a straight edge, 1111 for the width less two (17), 00 for
         // horizontal, then -57600 in 17 bits: 25 bits, padded to 4 bytes.
         w.PutLine(-57600, false);
         w.FlushBits();
       },
       {0xFC, 0x8F, 0x80, 0x00}},
      {"vertical line 200",
       [](SwfDataParser& w) {
         // 200 needs 9 signed bits, so the width field holds 7. The last bit of 0xDD is the one
         // that marks the line as vertical.
         w.PutLine(200, true);
         w.FlushBits();
       },
       {0xDD, 0x64, 0x00}},
      {"zero line takes two bits",
       [](SwfDataParser& w) {
         // The width field stores the bit count less two, so even a zero delta takes two bits: 8
         // bits of header plus 2 spill into a second byte.
         w.PutLine(0, false);
         w.FlushBits();
       },
       {0xC0, 0x00}},
      {"20x scale matrix", [](SwfDataParser& w) { w.Put20XScale(); }, {0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00}},
      {"empty short tag",
       [](SwfDataParser& w) {
         // The header word is the code shifted left by 6 plus the body length: 1 << 6 = 0x40,
         // stored low byte first.
         w.StartTag(1, false);
         w.FinishTag();
       },
       {0x40, 0x00}},
      {"short tag of 5 bytes",
       [&](SwfDataParser& w) {
         w.PutByte(0xAA);
         // The length is counted from the tag's own start, not from the buffer's: 26 << 6 | 5 =
         // 0x0685, and the 0xAA before it is left out.
         w.StartTag(26, false);
         w.PutByte(0x02);
         w.PutWord(1);
         w.PutWord(2);
         w.FinishTag();
       },
       {0xAA, 0x85, 0x06, 0x02, 0x01, 0x00, 0x02, 0x00}},
      {"long tag of 3 bytes",
       [&](SwfDataParser& w) {
         // The long form puts 63 in the length bits, 14 << 6 | 63 = 0x03BF, and the real length in
         // the 32 bits after it.
         w.StartTag(14, true);
         w.PutData(data, 3);
         w.FinishTag();
       },
       {0xBF, 0x03, 0x03, 0x00, 0x00, 0x00, 1, 2, 3}},
      {"long tag 199",
       [&](SwfDataParser& w) {
         w.StartTag(199, true);
         w.FinishTag();
       },
       {0xFF, 0x31, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.write), c.bytes) << c.name;
}

// A body of the given size whose bytes all differ from their neighbours.
Bytes Body(uint32_t size) {
  Bytes body(size);
  // Neighbours differ by 7 and the pattern repeats only after 256 bytes, so a body moved by the
  // wrong distance does not compare equal.
  for (uint32_t i = 0; i < size; ++i) body[i] = uint8_t(i * 7 + 1);
  return body;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A tag begun in the short form whose body reaches 63 bytes cannot keep the short header: 63 in
// its length bits means "a 32-bit length follows", and anything longer spills into the code.
TEST(SwfDataParserTest, AShortTagOf63BytesOrMoreIsWrittenInTheLongForm) {
  struct Case {
    const char* name;
    int code;
    uint32_t bodySize;
    Bytes before;
    Bytes header;
  };
  // The headers follow from the code: 2 << 6 is 0x80, so 62 bytes give 0xBE, while 63 or more give
  // 0xBF and a separate 32-bit length. For 300 bytes that length is 0x012C.
  const Case cases[] = {
      {"62 bytes stay short", 2, 62, {}, {0xBE, 0x00}},
      {"63 bytes go long", 2, 63, {}, {0xBF, 0x00, 0x3F, 0x00, 0x00, 0x00}},
      {"64 bytes after other bytes", 26, 64, {0xAA, 0xBB}, {0xBF, 0x06, 0x40, 0x00, 0x00, 0x00}},
      {"300 bytes, growing the buffer on the way", 21, 300, {0x01}, {0x7F, 0x05, 0x2C, 0x01, 0x00, 0x00}},
      // A body that fills the first buffer to its last byte: the 4 header bytes need a new one.
      {"body ends at the capacity", 2, 254, {}, {0xBF, 0x00, 0xFE, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    const Bytes body = Body(c.bodySize);
    const Bytes written = Written([&](SwfDataParser& w) {
      w.PutData(c.before.data(), uint32_t(c.before.size()));
      w.StartTag(c.code, false);
      w.PutData(body.data(), uint32_t(body.size()));
      w.FinishTag();
      // What follows the tag lands after the moved body.
      w.StartTag(1, false);
      w.FinishTag();
    });
    EXPECT_EQ(written, Concat({c.before, c.header, body, Bytes{0x40, 0x00}})) << c.name;
  }
}

TEST(SwfDataParserTest, ALongHeaderWithoutRoomDropsItsTagAndKeepsWhatCameBefore) {
  TestAllocator allocator;
  // Grants the first buffer and refuses the one that the longer header would need.
  allocator.RefuseAfter(1);
  {
    SwfDataParser writer(&allocator);
    writer.PutWord(0x0102);
    writer.StartTag(2, false);
    const Bytes body = Body(252);  // 2 + 2 + 252 = the first buffer's 256 bytes
    writer.PutData(body.data(), uint32_t(body.size()));
    // The rest of the test depends on the buffer being exactly full, with no spare bytes for the
    // 32-bit length.
    ASSERT_EQ(writer.Position(), writer.Capacity());
    writer.FinishTag();
    // The position falls back to where the dropped tag began, just after the first word.
    EXPECT_EQ(writer.Position(), 2u);
    // The writer stays usable: the next tag reuses the space of the dropped one.
    writer.StartTag(1, false);
    writer.FinishTag();
    ASSERT_EQ(writer.Position(), 4u);
    EXPECT_EQ(Bytes(writer.Buffer(), writer.Buffer() + 4), (Bytes{0x02, 0x01, 0x40, 0x00}));
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(SwfDataParserTest, BufferGrowth) {
  TestAllocator allocator;
  {
    SwfDataParser writer(&allocator);
    EXPECT_EQ(writer.Capacity(), 0u);
    writer.PutByte(1);
    EXPECT_EQ(writer.Capacity(), 256u);  // doubled, at least 256
    std::vector<uint8_t> block(300, 7);
    // 1 + 300 bytes do not fit in 256, but they do in twice that.
    writer.PutData(block.data(), 300);
    EXPECT_EQ(writer.Capacity(), 512u);
    block.assign(0x10000, 9);
    writer.PutData(block.data(), uint32_t(block.size()));  // 512 doubled is too small
    // When doubling does not suffice, the new capacity is the size needed plus 1024: 301 + 65536 +
    // 1024 = 66861.
    EXPECT_EQ(writer.Capacity(), 301u + 0x10000 + 1024);
    writer.PutData(block.data(), 2000);  // above 0x10000: by 0x10000
    EXPECT_EQ(writer.Capacity(), 301u + 0x10000 + 1024 + 0x10000);
    EXPECT_EQ(writer.Position(), 301u + 0x10000 + 2000);
    EXPECT_EQ(writer.Buffer()[0], 1);
    // Index 300 is the last byte of the 300-byte block, so this and the next check show that
    // growing kept the old content in place.
    EXPECT_EQ(writer.Buffer()[300], 7);
    EXPECT_EQ(writer.Buffer()[301], 9);
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(SwfDataParserTest, WritesWithoutMemoryAreDropped) {
  TestAllocator allocator;
  allocator.RefuseAll(true);
  {
    SwfDataParser writer(&allocator);
    // Without a buffer there is no header to patch, so finishing the tag must cope with a start
    // that stored nothing.
    writer.StartTag(2, true);
    writer.PutDWord(5);
    writer.PutRect(SRECT{0, 20, 0, 20});
    writer.FinishTag();
    EXPECT_EQ(writer.Position(), 0u);
    EXPECT_EQ(writer.GetBufferAndOwn(), nullptr);
  }
  allocator.RefuseAll(false);
  allocator.RefuseAfter(1);
  {
    SwfDataParser writer(&allocator);
    writer.PutWord(0x0102);
    std::vector<uint8_t> big(1000, 1);
    writer.PutData(big.data(), uint32_t(big.size()));  // needs a second buffer: dropped
    // A refused block is dropped whole and leaves the first buffer intact, so this byte lands
    // right after the word, at index 2.
    writer.PutByte(3);
    EXPECT_EQ(writer.Position(), 3u);
    EXPECT_EQ(writer.Buffer()[2], 3);
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(SwfDataParserTest, BufferChangesHands) {
  TestAllocator allocator;
  uint8_t* owned = nullptr;
  {
    SwfDataParser writer(&allocator);
    writer.PutDWord(0x04030201);
    // From here the caller must free the block; the writer starts over with no buffer and position
    // 0.
    owned = writer.GetBufferAndOwn();
    EXPECT_EQ(writer.Position(), 0u);
    EXPECT_EQ(writer.Buffer(), nullptr);
    writer.PutByte(5);  // a new buffer
    EXPECT_EQ(writer.Buffer()[0], 5);
  }
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned[3], 4);
  // The writer's second buffer went with the writer, so the one live block is the one handed over.
  EXPECT_EQ(allocator.live(), 1);
  AllocatorFree(owned);
  EXPECT_EQ(allocator.live(), 0);
}

}  // namespace swfdataparsertest
