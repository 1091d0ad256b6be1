// Bounded walks over the AVC decoder configuration record and length-prefixed NAL units.
#include "AvcPacket.h"

namespace kx {
namespace ddk {
namespace videodecoder {

namespace {

// Reads big-endian fields and refuses to step past the end.
class PacketReader {
 public:
  PacketReader(const uint8_t* data, uint32_t size) : m_data(data), m_left(size) {}

  // Two bytes 01 2C give 300. A refused read consumes nothing and leaves *value as it was.
  bool Read(uint32_t bytes, uint32_t* value) {
    if (bytes > m_left || bytes > 4) return false;
    uint32_t result = 0;
    for (uint32_t i = 0; i < bytes; ++i) result = (result << 8) | m_data[i];
    Advance(bytes);
    *value = result;
    return true;
  }
  // Hands out a pointer into the packet itself, so it is good only as long as the packet's memory.
  bool Take(uint32_t bytes, const uint8_t** start) {
    if (bytes > m_left) return false;
    *start = m_data;
    Advance(bytes);
    return true;
  }
  uint32_t Left() const { return m_left; }

 private:
  void Advance(uint32_t bytes) {
    m_data += bytes;
    m_left -= bytes;
  }

  const uint8_t* m_data;
  uint32_t m_left;
};

const uint32_t kConfigurationVersion = 1;

// `count` units, each after a 16-bit length.
bool WalkCountedUnits(PacketReader& reader, uint32_t count, AvcNalVisitor visit, void* context) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    const uint8_t* nal = nullptr;
    // An empty unit is a fault as well, since a visitor is promised at least the NAL header byte.
    if (!reader.Read(2, &length) || length == 0 || !reader.Take(length, &nal)) return false;
    if (!visit(context, nal, length)) return false;
  }
  return true;
}

}  // namespace

bool WalkAvcConfiguration(const uint8_t* record, uint32_t size, uint32_t* lengthSize, AvcNalVisitor visit,
                          void* context) {
  PacketReader reader(record, size);
  uint32_t version = 0;
  uint32_t profileAndLevel = 0;
  uint32_t lengthByte = 0;
  uint32_t spsCount = 0;
  if (!reader.Read(1, &version) || version != kConfigurationVersion || !reader.Read(3, &profileAndLevel) ||
      !reader.Read(1, &lengthByte) || !reader.Read(1, &spsCount))
    return false;
  // The two low bits hold the size less one: 0xFF gives 4-byte lengths. Three-byte lengths are
  // refused below, before *lengthSize is written.
  uint32_t unitLength = (lengthByte & 0x03) + 1;
  if (unitLength == 3) return false;
  *lengthSize = unitLength;
  // The SPS count is in the low five bits, so 0xE1 means one unit. The PPS count further on takes
  // its whole byte.
  if (!WalkCountedUnits(reader, spsCount & 0x1F, visit, context)) return false;
  uint32_t ppsCount = 0;
  if (!reader.Read(1, &ppsCount)) return false;
  return WalkCountedUnits(reader, ppsCount, visit, context);
}

bool WalkAvcNalUnits(const uint8_t* data, uint32_t size, uint32_t lengthSize, AvcNalVisitor visit, void* context) {
  PacketReader reader(data, size);
  // An empty body is a failure, not a walk over no units.
  if (reader.Left() == 0) return false;
  while (reader.Left() > 0) {
    uint32_t length = 0;
    const uint8_t* nal = nullptr;
    // A lengthSize above 4 makes Read refuse, so the walk fails at its first unit.
    if (!reader.Read(lengthSize, &length) || length == 0 || !reader.Take(length, &nal)) return false;
    if (!visit(context, nal, length)) return false;
  }
  return true;
}

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx
