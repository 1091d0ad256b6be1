// One audio, video, data or command message as it travels through the streaming client,
// the file readers, the playback queues and the video glue: its header, laid out byte for
// byte as an FLV tag header, and its payload, owned by the message.
#ifndef VIREO_NET_KPMESSAGE_H
#define VIREO_NET_KPMESSAGE_H

#include "foundation/ByteReader.h"

#include <cstddef>
#include <cstdint>

class Allocator;

class KPMessage {
 public:
  static constexpr uint8_t kTypeAudio = 8;
  static constexpr uint8_t kTypeVideo = 9;
  static constexpr uint8_t kTypeData = 18;
  static constexpr uint8_t kTypeSharedObject = 19;
  static constexpr uint8_t kTypeCommand = 20;
  // The eleven header bytes, from type to stream id.
  static constexpr size_t kHeaderSize = 11;
  // The payload buffer is always this much larger than the capacity.
  static constexpr uint32_t kPayloadSlack = 4;

  // Allocates capacity + 4 payload bytes; on failure capacity is 0 and data null.
  KPMessage(Allocator* allocator, uint32_t capacity);
  ~KPMessage();

  // Null when the record itself cannot be allocated.
  static KPMessage* NewKPMessage(Allocator* allocator, uint32_t capacity);
  static void DeleteKPMessage(KPMessage* message);

  // Same capacity, payload and header bytes, its own buffer; null on allocation failure.
  KPMessage* clone(Allocator* allocator) const;
  // The queue a message goes to: 0 audio, 1 video, 3 type 31, 2 everything else.
  int getMsgSlot() const;

  uint32_t getMsgLen() const { return Get24(length); }
  uint32_t getMsgTime() const { return uint32_t(timeExtension) << 24 | Get24(time); }
  uint32_t getStreamID() const { return Get24(streamId); }
  void setMsgLen(uint32_t n) { Put24(length, n); }
  void setMsgTime(uint32_t t) {
    Put24(time, t);
    timeExtension = uint8_t(t >> 24);
  }
  void setStreamID(uint32_t id) { Put24(streamId, id); }
  // A reader over the payload's bytes, as far as the length says and the buffer holds.
  ByteReader Body() const { return ByteReader(data, getMsgLen() < capacity ? getMsgLen() : capacity); }
  // The eleven header bytes as one FLV tag header.
  uint8_t* Header() { return &type; }
  const uint8_t* Header() const { return &type; }

  // A buffer for n bytes keeping min(capacity, n) of the old ones; false, unchanged, when
  // it cannot be allocated.
  bool reallocBuffer(Allocator* allocator, uint32_t n);
  // Grows to n when needed, then makes n the length.
  bool setSize(Allocator* allocator, uint32_t n);
  // Appends n bytes to the payload.
  bool write(Allocator* allocator, const void* bytes, uint32_t n);
  // Audio messages: the samples a tag's payload holds (see the source).
  void UpdateAudioProperties();

  KPMessage* next = nullptr;
  uint32_t capacity = 0;
  uint8_t type = 0;
  uint8_t length[3] = {0, 0, 0};
  uint8_t time[3] = {0, 0, 0};
  uint8_t timeExtension = 0;
  uint8_t streamId[3] = {0, 0, 0};
  uint8_t* data = nullptr;
  uint16_t audioSamples = 0;
  uint16_t audioValid = 0;

 private:
  static uint32_t Get24(const uint8_t* bytes) { return uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2]; }
  static void Put24(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value >> 16);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value);
  }

  KPMessage(const KPMessage&) = delete;
  KPMessage& operator=(const KPMessage&) = delete;
};

#endif
