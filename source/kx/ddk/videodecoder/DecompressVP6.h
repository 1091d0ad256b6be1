// The adapter over the VP6 kit: a decoded-frame record beside one library object.
#ifndef VIREO_VIDEODECODER_DECOMPRESSVP6_H
#define VIREO_VIDEODECODER_DECOMPRESSVP6_H

#include <stdint.h>

#include "ColorConverter.h"
#include "DecodedFrameRecord.h"

// Holds the state for decoding VP6 through a library object supplied by the caller, which must
// outlive the adapter because the destructor still uses it to release the record.
class CVP6Lib;

// Result codes of the VP6 adapter.
enum {
  kVP6Ok = 0,
  kVP6NotOpen = 1,
  kVP6BadHeader = 5,
  kVP6ConvertFailed = 6,
  kVP6DecodeFailed = 7,
};

class CDecompressVP6 {
 public:
  explicit CDecompressVP6(CVP6Lib* lib) : m_lib(lib) {}
  ~CDecompressVP6() { DecompressVP6Close(); }
  // A copy would release the same record twice.
  CDecompressVP6(const CDecompressVP6&) = delete;
  CDecompressVP6& operator=(const CDecompressVP6&) = delete;

  bool IsOpen() const;
  int32_t DecompressVP6Open();
  int32_t DecompressVP6GetFrameAttributes(const uint8_t* data, uint32_t length, int32_t* frameType, int32_t* width,
                                          int32_t* height);
  int32_t DecompressVP6Frame(const uint8_t* data, uint32_t length, SMImage_t* image, int32_t width, int32_t height);
  void DecompressVP6SetPostProcessLevel(int32_t) {}
  void DecompressVP6Close();

  // Null until opened; the pointer dies with the next open or close.
  const DecodedFrameRecord* Record() const { return m_record; }

 private:
  CVP6Lib* m_lib;
  DecodedFrameRecord* m_record = nullptr;
};

#endif
