// Hand-built WMA Pro bit streams for the decoder tests.
#include "WmaBitStream.h"

namespace audiosrv {

// Turns hand-written bits into a packet and walks a decoder context to it. The constructor plans
// and sets up the context, then ties queue, reader and context together; load() needs the
// lengthFieldBits from that set-up to size the packet header, so ready() should be checked first.
std::vector<uint8_t> WmaBitWriter::packet(uint32_t packetBytes, uint32_t continuationBits) const {
  std::vector<uint8_t> bytes(packetBytes, 0);
  std::vector<bool> all(6 + continuationBits, false);
  all.insert(all.end(), bits_.begin(), bits_.end());
  for (size_t i = 0; i < all.size() && i / 8 < bytes.size(); ++i) {
    // Bit 0 is the top bit of byte 0. With 10 continuation bits the first written bit has i = 16
    // and lands in byte 2 as 0x80.
    if (all[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return bytes;
}

WmaOpenArguments wmaTestArgs(uint32_t channels, uint32_t validBits, uint16_t encoderOptions, uint32_t sampleRate) {
  WmaOpenArguments a;
  a.sampleRate = sampleRate;
  a.channels = channels;
  a.averageBytesPerSecond = 16000;
  a.validBits = validBits;
  a.formatTag = 0x0162;
  // Shifting a 32-bit value by 32 is undefined, hence the separate case. Six channels give 0x3f.
  a.channelMask = channels >= 32 ? 0xffffffffu : (1u << channels) - 1;
  a.encoderOptions = encoderOptions;
  a.blockAlign = WmaStreamUnderTest::kPacketBytes;
  a.containerBits = 32;
  return a;
}

WmaStreamUnderTest::WmaStreamUnderTest(const WmaOpenArguments& args) {
  WmaOpenPlan plan = planWmaOpen(args);
  uint32_t samples = wmaSamplesPerFrame(args.sampleRate, args.encoderOptions);
  ready_ = checkWmaFormat(plan) == kWmaOk && setUpWmaContext(ctx, plan, samples) == kWmaOk;
  queue.setBlockSize(kPacketBytes);
  reader.attach(&queue, ctx.lengthFieldBits);
  // Points into this same object, so a copied or moved instance would still refer to the old
  // reader.
  ctx.reader = &reader;
}

void WmaStreamUnderTest::load(const WmaBitWriter& bits) {
  std::vector<uint8_t> bytes = bits.packet(kPacketBytes, ctx.lengthFieldBits);
  bool outOfMemory = false;
  queue.queue(bytes.data(), static_cast<uint32_t>(bytes.size()), &outOfMemory);
  reader.inputArrived();
  reader.enterNextBlock();
}

}  // namespace audiosrv
