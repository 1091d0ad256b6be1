// The message record: its payload buffer, copies, growth, and the audio properties the
// playback queues read from the first payload bytes.
#include "net/rtmp/KPMessage.h"

#include "foundation/Allocator.h"
#include "foundation/MP3Header.h"
#include "net/rtmp/AudioTagFormat.h"

#include <cstring>

namespace {

static_assert(offsetof(KPMessage, streamId) + 3 - offsetof(KPMessage, type) == KPMessage::kHeaderSize,
              "the header bytes must be laid out as an FLV tag header");

uint8_t* NewPayload(Allocator* allocator, uint32_t capacity) {
  if (capacity > UINT32_MAX - KPMessage::kPayloadSlack) return nullptr;
  return static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(capacity) + KPMessage::kPayloadSlack));
}

// Samples per FLV audio tag of the uncompressed and ADPCM formats: the tag's rate.
constexpr uint16_t kRates[4] = {5512, 11025, 22050, 44100};

}  // namespace

KPMessage::KPMessage(Allocator* allocator, uint32_t capacity) {
  data = NewPayload(allocator, capacity);
  this->capacity = data ? capacity : 0;
}

KPMessage::~KPMessage() { AllocatorFree(data); }

KPMessage* KPMessage::NewKPMessage(Allocator* allocator, uint32_t capacity) {
  return AllocatorNew<KPMessage>(allocator, allocator, capacity);
}

void KPMessage::DeleteKPMessage(KPMessage* message) {
  if (message) AllocatorDelete(message);
}

KPMessage* KPMessage::clone(Allocator* allocator) const {
  KPMessage* copy = NewKPMessage(allocator, capacity);
  if (!copy) return nullptr;
  if (capacity && !copy->data) {
    DeleteKPMessage(copy);
    return nullptr;
  }
  memcpy(copy->Header(), Header(), kHeaderSize);
  if (data && copy->data) memcpy(copy->data, data, capacity);
  return copy;
}

int KPMessage::getMsgSlot() const {
  if (type == kTypeAudio) return 0;
  if (type == kTypeVideo) return 1;
  if (type == 31) return 3;
  return 2;
}

bool KPMessage::reallocBuffer(Allocator* allocator, uint32_t n) {
  uint8_t* grown = NewPayload(allocator, n);
  if (!grown) return false;
  const uint32_t kept = capacity < n ? capacity : n;
  if (data && kept) memcpy(grown, data, kept);
  AllocatorFree(data);
  data = grown;
  capacity = n;
  return true;
}

bool KPMessage::setSize(Allocator* allocator, uint32_t n) {
  // Lengths are 24-bit on the wire and in the header.
  if (n > 0xFFFFFF) return false;
  if ((capacity < n || !data) && !reallocBuffer(allocator, n)) return false;
  setMsgLen(n);
  return true;
}

bool KPMessage::write(Allocator* allocator, const void* bytes, uint32_t n) {
  const uint32_t old = getMsgLen();
  if (n > 0xFFFFFF - old || !setSize(allocator, old + n)) return false;
  if (n) memcpy(data + old, bytes, n);
  return true;
}

// The first payload byte is the FLV audio tag byte; its high nibble is the sound format.
void KPMessage::UpdateAudioProperties() {
  const uint32_t size = getMsgLen();
  if (!data || getMsgSlot() != 0 || size == 0) return;
  // Never read past what the buffer holds, whatever the header claims.
  const uint32_t readable = size < capacity ? size : capacity;
  const uint8_t tag = data[0];
  switch (sound_format::TagCoding(tag)) {
    case sound_format::kCodingNative:
    case sound_format::kCodingAdpcm:
    case sound_format::kCodingLittleEndian:
      audioSamples = kRates[(tag >> 2) & 3];
      break;
    case sound_format::kCodingMp3:
    case sound_format::kCodingMp3At8k: {
      uint32_t samples = 0;
      uint32_t rate = 0;
      // The scan finds the first frame header itself, past the tag byte.
      const bool found = GetMP3SoundInfo(data, readable, &samples, &rate) != 0;
      audioValid = found ? 1 : 0;
      audioSamples = uint16_t(samples);
      break;
    }
    case sound_format::kCodingAac:
      audioSamples = 1024;
      break;
    default:
      break;
  }
}
