// FLV AVC packets as the host passes them: the video header byte, the packet type, a 24-bit
// composition time, then a decoder configuration record (type 0) or length-prefixed NAL units
// (type 1). Every length is checked against what remains.
#ifndef VIREO_VIDEODECODER_AVCPACKET_H
#define VIREO_VIDEODECODER_AVCPACKET_H

#include <stdint.h>

namespace kx {
namespace ddk {
namespace videodecoder {

enum { kAvcSequenceHeader = 0, kAvcNalUnits = 1, kAvcEndOfSequence = 2 };

// Bytes before the packet body: header byte, packet type, composition time.
const uint32_t kAvcPacketHeaderBytes = 5;

// Receives one NAL unit; answering false stops the walk.
typedef bool (*AvcNalVisitor)(void* context, const uint8_t* nal, uint32_t size);

// Walks the SPS and PPS units of a configuration record; sets *lengthSize from it. False for
// a record that is cut short or malformed (units before the fault were visited).
bool WalkAvcConfiguration(const uint8_t* record, uint32_t size, uint32_t* lengthSize, AvcNalVisitor visit,
                          void* context);
// Walks length-prefixed units; false when a length runs past the end or the walk was stopped.
bool WalkAvcNalUnits(const uint8_t* data, uint32_t size, uint32_t lengthSize, AvcNalVisitor visit, void* context);

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

#endif
