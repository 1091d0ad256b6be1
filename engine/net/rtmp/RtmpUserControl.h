// The events of an RTMP user control message (message type 4): a big-endian 2-byte event
// type followed by its data, the 4-byte stream id for the stream events, the stream id and a
// 4-byte buffer length in milliseconds for a set buffer length, a 4-byte time for a ping.
#ifndef VIREO_NET_RTMPUSERCONTROL_H
#define VIREO_NET_RTMPUSERCONTROL_H

#include <cstdint>

enum RtmpUserControlEvent : uint16_t {
  kRtmpStreamBegin = 0,
  kRtmpStreamEof = 1,
  kRtmpStreamDry = 2,
  kRtmpSetBufferLength = 3,
  kRtmpStreamIsRecorded = 4,
  kRtmpPingRequest = 6,
  kRtmpPingResponse = 7,
  kRtmpBufferEmpty = 31,
  kRtmpBufferReady = 32,
};

// The length of the stream events (event type and stream id), of a set buffer length, and of
// a ping request and its answer.
constexpr uint32_t kRtmpStreamEventLength = 6;
constexpr uint32_t kRtmpSetBufferLengthLength = 10;
constexpr uint32_t kRtmpPingLength = 6;

// True for the events about one stream that the connection hands to that stream.
inline bool IsRtmpStreamEvent(uint16_t event) {
  return event == kRtmpStreamBegin || event == kRtmpStreamEof || event == kRtmpStreamDry ||
         event == kRtmpStreamIsRecorded || event == kRtmpBufferEmpty || event == kRtmpBufferReady;
}

#endif
