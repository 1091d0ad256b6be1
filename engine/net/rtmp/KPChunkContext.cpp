// The chunk stream's header image, its message queue and its random source.
#include "net/rtmp/KPChunkStream.h"

#include "net/rtmp/KPMessage.h"

#include <sys/random.h>

#include <cerrno>

// Keeps a chunk's message header as raw wire bytes and converts fields on access: delta and length
// are big-endian 24-bit values, the stream id is little-endian. A delta of FF FF FF means the real
// value sits in the four extended bytes. The queue links messages through their own next pointer,
// so a message can wait in just one queue at a time.
uint32_t TChunkContext::GetMsgDelta() const {
  return HasExtendedTimestamp() ? GetExtendedTimestamp()
                                : uint32_t(header[0]) << 16 | uint32_t(header[1]) << 8 | header[2];
}

void TChunkContext::SetMsgDelta(uint32_t delta) {
  // 0xFFFFFF itself must take the extended form, since those three bytes are the marker;
  // 0x01000000 becomes FF FF FF, then 01 00 00 00.
  if (delta <= 0xFFFFFE) {
    header[0] = uint8_t(delta >> 16);
    header[1] = uint8_t(delta >> 8);
    header[2] = uint8_t(delta);
    for (uint8_t& byte : extendedTimestamp) byte = 0;
    return;
  }
  header[0] = header[1] = header[2] = 0xFF;
  extendedTimestamp[0] = uint8_t(delta >> 24);
  extendedTimestamp[1] = uint8_t(delta >> 16);
  extendedTimestamp[2] = uint8_t(delta >> 8);
  extendedTimestamp[3] = uint8_t(delta);
}

bool TChunkContext::HasExtendedTimestamp() const { return header[0] == 0xFF && header[1] == 0xFF && header[2] == 0xFF; }

uint32_t TChunkContext::GetExtendedTimestamp() const {
  return uint32_t(extendedTimestamp[0]) << 24 | uint32_t(extendedTimestamp[1]) << 16 |
         uint32_t(extendedTimestamp[2]) << 8 | extendedTimestamp[3];
}

uint32_t TChunkContext::GetMsgLen() const { return uint32_t(header[3]) << 16 | uint32_t(header[4]) << 8 | header[5]; }

void TChunkContext::SetMsgLen(uint32_t length) {
  header[3] = uint8_t(length >> 16);
  header[4] = uint8_t(length >> 8);
  header[5] = uint8_t(length);
}

uint32_t TChunkContext::GetMsgStreamId() const {
  return uint32_t(header[7]) | uint32_t(header[8]) << 8 | uint32_t(header[9]) << 16 | uint32_t(header[10]) << 24;
}

void TChunkContext::SetMsgStreamId(uint32_t id) {
  header[7] = uint8_t(id);
  header[8] = uint8_t(id >> 8);
  header[9] = uint8_t(id >> 16);
  header[10] = uint8_t(id >> 24);
}

// Only the top two bits choose the size, so 0x43 gives 7: the full 11 bytes without the stream id.
uint32_t TChunkContext::GetHeaderSize(uint8_t formatBits) {
  switch (formatBits & 0xC0) {
    case 0x00:
      return 11;
    case 0x40:
      return 7;
    case 0x80:
      return 3;
    default:
      return 0;
  }
}

void KPMessageQueue::Append(KPMessage* message) {
  message->next = nullptr;
  if (tail)
    tail->next = message;
  else
    head = message;
  tail = message;
  ++count;
}

KPMessage* KPMessageQueue::Pop() {
  KPMessage* message = head;
  if (!message) return nullptr;
  head = message->next;
  // Without this, the next Append would link onto the popped message and leave head null.
  if (!head) tail = nullptr;
  message->next = nullptr;
  --count;
  return message;
}

void KPMessageQueue::Clear() {
  while (KPMessage* message = Pop()) KPMessage::DeleteKPMessage(message);
}

bool GetCryptoRandomBytes(uint8_t* buffer, size_t length) {
  while (length) {
    const ssize_t got = getrandom(buffer, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may return fewer bytes than asked, so the loop continues after those already
    // filled.
    buffer += got;
    length -= size_t(got);
  }
  return true;
}
