// The AMF0 type markers: the one byte in front of every AMF0 value. The script-value
// serialiser and the media readers' metadata writer both take them from here.
#ifndef VIREO_NET_AMF0MARKERS_H
#define VIREO_NET_AMF0MARKERS_H

#include <cstdint>

enum : uint8_t {
  kAMF0Number = 0,
  kAMF0Boolean = 1,
  kAMF0String = 2,
  kAMF0Object = 3,
  kAMF0MovieClip = 4,
  kAMF0Null = 5,
  kAMF0Undefined = 6,
  kAMF0Reference = 7,
  kAMF0EcmaArray = 8,
  kAMF0ObjectEnd = 9,
  kAMF0StrictArray = 10,
  kAMF0Date = 11,
  kAMF0LongString = 12,
  kAMF0Unsupported = 13,
  kAMF0Recordset = 14,
  kAMF0XMLDocument = 15,
  kAMF0TypedObject = 16,
  kAMF0SwitchToAMF3 = 17,
};

#endif
