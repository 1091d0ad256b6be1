// Writes script data messages (AMF0, with AMF3 byte arrays where binary data travels) into
// a growing buffer from an allocator; the media readers build their onMetaData, onTextData
// and onImageData messages with it. A failed allocation makes the writer refuse the message.
#ifndef VIREO_MEDIA_AMFDATAWRITER_H
#define VIREO_MEDIA_AMFDATAWRITER_H

#include <cstddef>
#include <cstdint>

#include "net/amf/AMF0Markers.h"

class Allocator;

// The AMF3 byte-array marker the readers write behind the AMF0 switch marker.
enum : uint8_t {
  kAMF3ByteArray = 12,
};

class AMFDataWriter {
 public:
  static constexpr uint32_t kInitialCapacity = 2048;
  static constexpr uint32_t kLargestUint29 = 0x3FFFFFFF;

  explicit AMFDataWriter(Allocator* allocator) : allocator(allocator) {}
  ~AMFDataWriter();

  bool BeginAMF0Data();
  void WriteAMF0Byte(uint8_t byte);
  void WriteU16(uint16_t value);
  void WriteU32(uint32_t value);
  void WriteBytes(const void* bytes, size_t length);
  void AddAMF0Number(double value);
  // A C string; see AddAMF0Text for the byte-order marks.
  void AddAMF0String(const char* text);
  // Text that begins with the UTF-16 byte-order mark FE FF is written as UTF-8; text that
  // begins FF FF is written empty; other text as it is. Longer than 65535 bytes is cut.
  void AddAMF0Text(const uint8_t* text, size_t length);
  // A member name: u16 length and bytes, no marker.
  void AddName(const char* name);
  void AddNamedAMF0Number(const char* name, double value);
  void AddNamedAMF0String(const char* name, const char* text);
  void BeginObject(const char* name);
  void BeginStrictArray(const char* name, uint32_t count);
  void BeginEcmaArray(const char* name, uint32_t count);
  // The empty name and the end marker close an object or an ECMA array.
  void EndObject();
  // AMF3 byte array behind the switch marker.
  void AddAMF3ByteArray(const uint8_t* bytes, uint32_t length);
  void WriteAMF3Uint29(uint32_t value);
  // Hands the message over (the caller frees it with AllocatorFree); null when any write
  // failed for memory.
  uint8_t* EndAMF0Data(uint32_t* length);

 private:
  bool Reserve(size_t more);

  Allocator* allocator;
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  uint32_t length = 0;
  bool failed = false;
};

#endif
