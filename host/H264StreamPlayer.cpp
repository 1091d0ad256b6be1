// FLV AVC and AAC packets repacked for a raw player that wants Annex-B H.264 and ADTS AAC.
#include "H264StreamPlayer.h"

#include <string.h>

#include "KXMemory.h"

namespace glint {

using kx::core::KXError;
using kx::core::KXError_NoMemory;
using kx::core::KXError_OK;

namespace {

// FLV video packet: frame type and codec, AVC packet type, 24-bit composition time.
const uint32_t kFlvAvcHeaderSize = 5;
const uint8_t kAvcSequenceHeader = 0;
const uint8_t kAvcNalUnits = 1;
const uint8_t kAvcEndOfSequence = 2;
// The configuration record's fixed part: version, profile, compatibility, level, length size,
// count of sequence parameter sets.
const uint32_t kAvcRecordFixedSize = 6;
const uint8_t kAacSoundFormat = 0xA;
const uint8_t kAacSequenceHeader = 0;
const uint8_t kAacRaw = 1;

bool IsKnownProfile(uint8_t profile) {
  static const uint8_t kProfiles[] = {0, 66, 77, 88, 100, 110, 122, 144};
  for (uint8_t known : kProfiles) {
    if (known == profile) return true;
  }
  return false;
}

uint32_t ReadBigEndian(const uint8_t* bytes, uint32_t count) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// A packet's time is its decoding time; its pictures are shown that time plus the packet's
// signed 24-bit composition offset (ms). With B-frames the pictures come out of the decoder in
// another order than their packets, and each must keep its own time to be shown in turn.
sp::Time PresentationTime(const sp::Time& decodingTime, const uint8_t* packet) {
  const uint32_t raw = ReadBigEndian(packet + 2, 3);
  const int32_t offset = (raw & 0x800000u) != 0 ? int32_t(raw) - 0x1000000 : int32_t(raw);
  const sp::Time kNanosecondsPerMillisecond = 1000 * 1000;
  return decodingTime + sp::Time(offset) * kNanosecondsPerMillisecond;
}

}  // namespace

const uint8_t H264StreamPlayer::NALUStartCode[4] = {0, 0, 0, 1};

H264Notifier::H264Notifier(H264StreamPlayer& player) : sp::Notifier(sp::kEventBufferConsumed), m_player(player) {}

void H264Notifier::Notify(const sp::Notification& notification) {
  if (notification.event == sp::kEventBufferConsumed) m_player.ReleaseBuffer(notification.buffer);
}

H264StreamPlayer::H264StreamPlayer(sp::StreamPlayer& target, kx::core::IKXKernel* kernel)
    : QVStreamPlayer(target, kernel) {
  m_notifier = KX_NEW H264Notifier(*this);
  if (m_notifier != nullptr) Target().AddNotifier(m_notifier);
}

H264StreamPlayer::~H264StreamPlayer() {
  Target().Stop(false);
  if (m_notifier != nullptr) {
    Target().RemoveNotifier(m_notifier);
    KXDelete(m_notifier);
  }
  KXMemFree(m_sps);
  KXMemFree(m_pps);
}

KXError H264StreamPlayer::SendVideoES(const sp::Time* time, const void* data, uint32_t length, sp::VideoFrameType) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || length <= 4) return ModuleError();
  switch (bytes[1]) {
    case kAvcSequenceHeader:
      if (length <= 6) return KXError_OK;
      m_record = bytes + kFlvAvcHeaderSize;
      m_recordLength = length - kFlvAvcHeaderSize;
      m_startSequencePending = true;
      return StartSequence(time);
    case kAvcNalUnits: {
      if (!m_sequenceStarted) return KXError_OK;
      sp::Time shown = 0;
      if (time != nullptr) shown = PresentationTime(*time, bytes);
      const sp::Time* at = time != nullptr ? &shown : nullptr;
      // The parameter sets go with the picture's own time, so they join its access unit.
      if (m_startSequencePending) {
        SendVideoStartSequence(at);
        SendVideoPPSSequence(at);
        m_startSequencePending = false;
      }
      return ProcessFramePacket(at, bytes, length);
    }
    case kAvcEndOfSequence:
      Target().NotifyEOF();
      return KXError_OK;
    default:
      return KXError_OK;
  }
}

// Every length is checked against what remains of the record: a set that runs past it fails
// the whole sequence.
KXError H264StreamPlayer::StartSequence(const sp::Time* time) {
  m_sequenceStarted = false;
  const uint8_t* record = m_record;
  uint32_t recordLength = m_recordLength;
  m_record = nullptr;
  m_recordLength = 0;
  if (recordLength < kAvcRecordFixedSize || record[0] != 1 || !IsKnownProfile(record[1])) return ModuleError();
  m_recordLevel = record[3];
  m_nalLengthSize = (record[4] & 3u) + 1;
  const uint8_t* cursor = record + kAvcRecordFixedSize;
  const uint8_t* end = record + recordLength;
  uint32_t sequenceSets = 0;
  KXError result = SendParameterSets(&cursor, end, record[5] & 0x1Fu, false, time, &sequenceSets);
  if (result != KXError_OK) return result;
  if (cursor >= end) return ModuleError();
  uint32_t pictureCount = *cursor++;
  uint32_t pictureSets = 0;
  result = SendParameterSets(&cursor, end, pictureCount, true, time, &pictureSets);
  if (result != KXError_OK) return result;
  if (sequenceSets == 0 || pictureSets == 0) return ModuleError();
  m_sequenceStarted = true;
  return KXError_OK;
}

KXError H264StreamPlayer::SendParameterSets(const uint8_t** cursor, const uint8_t* end, uint32_t count,
                                            bool pictureSets, const sp::Time* time, uint32_t* sent) {
  for (uint32_t i = 0; i < count; ++i) {
    if (end - *cursor < 2) return ModuleError();
    uint32_t length = ReadBigEndian(*cursor, 2);
    *cursor += 2;
    if (length > uint32_t(end - *cursor)) return ModuleError();
    if (!StoreParameterSet(*cursor, length, pictureSets)) return KXError_NoMemory;
    *cursor += length;
    KXError result = pictureSets ? SendVideoPPSSequence(time) : SendVideoStartSequence(time);
    if (result != KXError_OK) return result;
    if (pictureSets) m_startSequencePending = false;
    ++*sent;
  }
  return KXError_OK;
}

// The stored copy carries the start code. A sequence set whose level is below the record's
// takes the record's level, as the stream's decoder expects the record's promise to hold.
bool H264StreamPlayer::StoreParameterSet(const uint8_t* set, uint32_t length, bool pictureSet) {
  uint32_t size = length + sizeof NALUStartCode;
  uint8_t* stored = static_cast<uint8_t*>(KX_MALLOC(size));
  if (stored == nullptr) return false;
  memcpy(stored, NALUStartCode, sizeof NALUStartCode);
  memcpy(stored + sizeof NALUStartCode, set, length);
  uint8_t** slot = pictureSet ? &m_pps : &m_sps;
  uint32_t* slotSize = pictureSet ? &m_ppsSize : &m_spsSize;
  const uint32_t kLevelByte = sizeof NALUStartCode + 3;
  if (!pictureSet && size > kLevelByte && stored[kLevelByte] < m_recordLevel) stored[kLevelByte] = m_recordLevel;
  KXMemFree(*slot);
  *slot = stored;
  *slotSize = size;
  return true;
}

KXError H264StreamPlayer::SendVideoStartSequence(const sp::Time* time) { return SendStoredSet(m_sps, m_spsSize, time); }

KXError H264StreamPlayer::SendVideoPPSSequence(const sp::Time* time) { return SendStoredSet(m_pps, m_ppsSize, time); }

KXError H264StreamPlayer::SendStoredSet(const uint8_t* set, uint32_t size, const sp::Time* time) {
  if (set == nullptr) return ModuleError();
  void* buffer = Target().GetBuffer(size, time);
  if (buffer == nullptr) return KXError_NoMemory;
  memcpy(buffer, set, size);
  return Target().SendVideoES(time, buffer, size, sp::kFrameOther);
}

KXError H264StreamPlayer::ProcessFramePacket(const sp::Time* time, const uint8_t* data, uint32_t length) {
  if (length > 4) ConsumeNALU(time, data, length);
  return KXError_OK;
}

// A packet with nothing after its header ends the sequence: NAL units wait for the next
// configuration record.
void H264StreamPlayer::ConsumeNALU(const sp::Time* time, const uint8_t* data, uint32_t length) {
  const uint8_t* cursor = data + kFlvAvcHeaderSize;
  uint32_t left = length - kFlvAvcHeaderSize;
  if (left == 0) {
    m_sequenceStarted = false;
    return;
  }
  while (left >= m_nalLengthSize) {
    uint32_t nalLength = ReadBigEndian(cursor, m_nalLengthSize);
    cursor += m_nalLengthSize;
    left -= m_nalLengthSize;
    if (nalLength > left) nalLength = left;
    if (nalLength == 0) return;
    uint32_t size = nalLength + sizeof NALUStartCode;
    uint8_t* buffer = static_cast<uint8_t*>(Target().GetBuffer(size, time));
    if (buffer == nullptr) return;
    memcpy(buffer, NALUStartCode, sizeof NALUStartCode);
    memcpy(buffer + sizeof NALUStartCode, cursor, nalLength);
    if (Target().SendVideoES(time, buffer, size, sp::kFrameOther) != KXError_OK) return;
    cursor += nalLength;
    left -= nalLength;
  }
}

KXError H264StreamPlayer::SendAudioES(const sp::Time* time, const void* data, uint32_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || length <= 1) return ModuleError();
  if ((bytes[0] >> 4) != kAacSoundFormat) return KXError_OK;
  switch (bytes[1]) {
    case kAacSequenceHeader:
      if (!ReadAacAudioConfig(bytes + 2, length - 2, &m_aacConfig)) return CannotParse;
      return Target().SendAudioES(time, bytes + 1, length - 1);
    case kAacRaw:
      if (!m_aacConfig.valid) return KXError_OK;
      return SendAacFrame(time, bytes + 2, length - 2);
    default:
      return KXError_OK;
  }
}

KXError H264StreamPlayer::SendAacFrame(const sp::Time* time, const uint8_t* payload, uint32_t length) {
  if (AdtsProfileForObjectType(m_aacConfig.objectType) < 0) return UnknownDataType;
  if (length > kAdtsMaxFrameLength - kAdtsHeaderSize) return CannotParse;
  if (!m_adts.WriteHeader(m_aacConfig, length)) return KXError_NoMemory;
  uint32_t size = kAdtsHeaderSize + length;
  uint8_t* buffer = static_cast<uint8_t*>(Target().GetBuffer(size, time));
  if (buffer == nullptr) return KXError_NoMemory;
  memcpy(buffer, m_adts.Bytes(), kAdtsHeaderSize);
  if (length != 0) memcpy(buffer + kAdtsHeaderSize, payload, length);
  return Target().SendAudioES(time, buffer, size);
}

}  // namespace glint
