// The stream player for H.264 video and AAC audio in FLV packets: NAL units go on with start codes,
// the parameter sets of the AVC configuration record are sent ahead of them, and AAC frames gain
// an ADTS header.
#ifndef VIREO_HOST_H264STREAMPLAYER_H
#define VIREO_HOST_H264STREAMPLAYER_H

#include "AacAdts.h"
#include "QVStreamPlayer.h"

namespace glint {

class H264StreamPlayer;

// Gives a raw buffer back once the raw player has consumed it.
class H264Notifier : public sp::Notifier {
 public:
  explicit H264Notifier(H264StreamPlayer& player);
  void Notify(const sp::Notification& notification) override;

 private:
  H264StreamPlayer& m_player;
};

class H264StreamPlayer : public QVStreamPlayer {
 public:
  static const uint8_t NALUStartCode[4];

  H264StreamPlayer(sp::StreamPlayer& target, kx::core::IKXKernel* kernel);
  ~H264StreamPlayer() override;

  kx::core::KXError SendVideoES(const sp::Time* time, const void* data, uint32_t length,
                                sp::VideoFrameType frameType) override;
  kx::core::KXError SendAudioES(const sp::Time* time, const void* data, uint32_t length) override;

  bool SequenceStarted() const { return m_sequenceStarted; }
  const AacAudioConfig& AudioConfig() const { return m_aacConfig; }

 private:
  kx::core::KXError StartSequence(const sp::Time* time);
  kx::core::KXError SendParameterSets(const uint8_t** cursor, const uint8_t* end, uint32_t count, bool pictureSets,
                                      const sp::Time* time, uint32_t* sent);
  bool StoreParameterSet(const uint8_t* set, uint32_t length, bool pictureSet);
  kx::core::KXError SendVideoStartSequence(const sp::Time* time);
  kx::core::KXError SendVideoPPSSequence(const sp::Time* time);
  kx::core::KXError SendStoredSet(const uint8_t* set, uint32_t size, const sp::Time* time);
  kx::core::KXError ProcessFramePacket(const sp::Time* time, const uint8_t* data, uint32_t length);
  void ConsumeNALU(const sp::Time* time, const uint8_t* data, uint32_t length);
  kx::core::KXError SendAacFrame(const sp::Time* time, const uint8_t* payload, uint32_t length);

  H264Notifier* m_notifier = nullptr;
  AacAudioConfig m_aacConfig;
  AdtsBitWriter m_adts;
  uint8_t* m_sps = nullptr;
  uint32_t m_spsSize = 0;
  uint8_t* m_pps = nullptr;
  uint32_t m_ppsSize = 0;
  uint32_t m_nalLengthSize = 4;
  uint8_t m_recordLevel = 0;
  const uint8_t* m_record = nullptr;
  uint32_t m_recordLength = 0;
  bool m_startSequencePending = false;
  bool m_sequenceStarted = false;
};

}  // namespace glint

#endif
