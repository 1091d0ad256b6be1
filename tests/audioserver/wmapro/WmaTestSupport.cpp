// Shared support of the WMA Pro decoder tests.
#include "WmaTestSupport.h"

#include <fstream>
#include <iterator>

namespace audiosrv {

namespace {

WmaOpenArguments streamArgs(uint32_t channels, uint32_t mask, uint32_t bitRate, uint32_t blockAlign) {
  WmaOpenArguments a;
  a.sampleRate = 48000;
  a.channels = channels;
  // The rate comes in bits per second: 287456 becomes 35932 bytes.
  a.averageBytesPerSecond = static_cast<int32_t>(bitRate / 8);
  a.validBits = 24;
  a.formatTag = 0x0162;
  a.channelMask = mask;
  // Bits 3..5 hold 4, which allows up to 16 subframes in a frame.
  a.encoderOptions = 0xe0;
  a.blockAlign = blockAlign;
  a.containerBits = 32;
  return a;
}

}  // namespace

// The order matters: the pinned hashes are matched by index, stereo first and 5.1 second. Each
// packet size is given twice, for splitting the file and as the block alignment.
std::vector<WmaSampleStream> wmaSampleStreams() {
  return {
      {"Beethovens_9th-1_small.packets", 16384, streamArgs(2, 3, 287456, 16384), 90112},
      {"latin_192_mulitchannel_cut.packets", 8192, streamArgs(6, 0x3f, 196272, 8192), 208896},
  };
}

// A file that cannot be opened gives an empty vector, not an error, so callers have to check for
// it.
std::vector<uint8_t> readWmaTestFile(const std::string& name) {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::vector<uint8_t>> splitPackets(const std::vector<uint8_t>& bytes, uint32_t packetBytes) {
  std::vector<std::vector<uint8_t>> packets;
  for (size_t at = 0; at < bytes.size(); at += packetBytes) {
    // The last packet takes what is left and may be shorter than the others.
    size_t end = at + packetBytes < bytes.size() ? at + packetBytes : bytes.size();
    packets.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(end));
  }
  return packets;
}

uint64_t feedAllPackets(WmaDecoderState& decoder, const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<uint8_t> pcm(kWmaPcmLimitBytes);
  uint64_t total = 0;
  int32_t state = kFeedRoom;
  size_t next = 0;
  // Bounds the loop in case the decoder never reports an end.
  for (int guard = 0; guard < 100000; ++guard) {
    int32_t frames;
    if (next < packets.size() && (state == kFeedRoom || state == kFeedRefused)) {
      const std::vector<uint8_t>& p = packets[next];
      frames = decoder.decode(p.data(), static_cast<int32_t>(p.size()), &state, pcm.data(), pcm.size());
      // A refused packet stays next and is sent again, though the same call may still have
      // returned frames.
      if (state != kFeedRefused) ++next;
    } else {
      // Draining with packets left would never take them, so feeding stops.
      if (next < packets.size() && state == kFeedDraining) break;
      frames = decoder.decode(nullptr, 0, &state, pcm.data(), pcm.size());
      // A negative count on a call without input means nothing more will come.
      if (frames < 0) break;
    }
    if (frames > 0) total += static_cast<uint64_t>(frames);
  }
  return total;
}

}  // namespace audiosrv
