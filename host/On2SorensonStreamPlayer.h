// The stream player for VP6 and Sorenson H.263 video and MP3 audio in FLV packets: each video
// frame goes on behind its 32-bit length, without the FLV header bytes of its codec.
#ifndef VIREO_HOST_ON2SORENSONSTREAMPLAYER_H
#define VIREO_HOST_ON2SORENSONSTREAMPLAYER_H

#include "QVStreamPlayer.h"

namespace glint {

class On2SorensonStreamPlayer;

// Gives a raw buffer back once the raw player has consumed it.
class On2SNotifier : public sp::Notifier {
 public:
  explicit On2SNotifier(On2SorensonStreamPlayer& player);
  void Notify(const sp::Notification& notification) override;

 private:
  On2SorensonStreamPlayer& m_player;
};

class On2SorensonStreamPlayer : public QVStreamPlayer {
 public:
  On2SorensonStreamPlayer(sp::StreamPlayer& target, kx::core::IKXKernel* kernel, sp::AudioType audioType,
                          sp::VideoType videoType);
  ~On2SorensonStreamPlayer() override;

  // Whether each packet still starts with its FLV header bytes (it does unless the video is
  // embedded in the movie).
  void ESHasHeader(bool hasHeader) { m_esHasHeader = hasHeader; }
  sp::AudioType StreamAudioType() const { return m_audioType; }
  sp::VideoType StreamVideoType() const { return m_videoType; }

  kx::core::KXError SendVideoES(const sp::Time* time, const void* data, uint32_t length,
                                sp::VideoFrameType frameType) override;
  kx::core::KXError SendAudioES(const sp::Time* time, const void* data, uint32_t length) override;

 private:
  // The FLV header bytes ahead of the picture: VP6 has its frame byte and crop byte, Sorenson
  // only its frame byte (its picture start code follows at once).
  uint32_t VideoHeaderSize() const;

  On2SNotifier* m_notifier = nullptr;
  sp::AudioType m_audioType;
  sp::VideoType m_videoType;
  bool m_esHasHeader = true;
};

}  // namespace glint

#endif
