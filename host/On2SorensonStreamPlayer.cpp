// VP6 and Sorenson frames framed by their length, and MP3 without its FLV header byte.
#include "On2SorensonStreamPlayer.h"

#include <string.h>

#include "KXMemory.h"

namespace glint {

using kx::core::KXError;
using kx::core::KXError_NoMemory;
using kx::core::KXError_OK;

namespace {
const uint8_t kMp3SoundFormat = 0x2;
}

On2SNotifier::On2SNotifier(On2SorensonStreamPlayer& player)
    : sp::Notifier(sp::kEventBufferConsumed), m_player(player) {}

// Gives a buffer back to the player once the target reports it consumed; until then the target may
// still be reading it.
void On2SNotifier::Notify(const sp::Notification& notification) {
  if (notification.event == sp::kEventBufferConsumed) m_player.ReleaseBuffer(notification.buffer);
}

On2SorensonStreamPlayer::On2SorensonStreamPlayer(sp::StreamPlayer& target, kx::core::IKXKernel* kernel,
                                                 sp::AudioType audioType, sp::VideoType videoType)
    : QVStreamPlayer(target, kernel), m_audioType(audioType), m_videoType(videoType) {
  // When this allocation fails the player is still built, only without a notifier, which is why
  // the destructor tests for null.
  m_notifier = KX_NEW On2SNotifier(*this);
  if (m_notifier != nullptr) Target().AddNotifier(m_notifier);
}

On2SorensonStreamPlayer::~On2SorensonStreamPlayer() {
  // Playback is stopped first, while the notifier is still registered. The notifier is then
  // removed from the target before it is deleted, so the target keeps no pointer to a dead object.
  Target().Stop(false);
  if (m_notifier != nullptr) {
    Target().RemoveNotifier(m_notifier);
    KXDelete(m_notifier);
  }
}

// Bytes to drop ahead of the frame data: none for a bare elementary stream, 1 for Sorenson and 2
// for the other video type.
uint32_t On2SorensonStreamPlayer::VideoHeaderSize() const {
  if (!m_esHasHeader) return 0;
  return m_videoType == sp::kVideoTypeSorenson ? 1 : 2;
}

KXError On2SorensonStreamPlayer::SendVideoES(const sp::Time* time, const void* data, uint32_t length,
                                             sp::VideoFrameType frameType) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t skip = VideoHeaderSize();
  // Data too short to hold a frame is dropped and reported as success, so the caller carries on
  // with the next one.
  if (bytes == nullptr || length <= 1 || length < skip) return KXError_OK;
  bytes += skip;
  uint32_t frameLength = length - skip;
  // The target gets the frame behind a 4-byte length in the machine's own byte order. With a
  // 2-byte header, 100 bytes of input give a frameLength of 98 and a buffer of 102.
  uint32_t size = frameLength + uint32_t(sizeof frameLength);
  uint8_t* buffer = static_cast<uint8_t*>(GetBuffer(size, time));
  if (buffer == nullptr) return KXError_NoMemory;
  memcpy(buffer, &frameLength, sizeof frameLength);
  if (frameLength != 0) memcpy(buffer + sizeof frameLength, bytes, frameLength);
  return Target().SendVideoES(time, buffer, size, frameType);
}

KXError On2SorensonStreamPlayer::SendAudioES(const sp::Time* time, const void* data, uint32_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || length == 0) return KXError_OK;
  // The upper four bits of the first byte are the sound format: 0x2F gives 2, so that byte is
  // dropped. Audio of other formats goes on with its first byte in place.
  if (m_esHasHeader && (bytes[0] >> 4) == kMp3SoundFormat) {
    ++bytes;
    --length;
  }
  // Tested again because a lone MP3 header byte leaves nothing to send.
  if (length == 0) return KXError_OK;
  void* buffer = Target().GetBuffer(length, time);
  if (buffer == nullptr) return KXError_NoMemory;
  memcpy(buffer, bytes, length);
  return Target().SendAudioES(time, buffer, length);
}

}  // namespace glint
