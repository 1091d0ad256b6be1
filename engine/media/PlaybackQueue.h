// A NetStream's playback queues: TInAvSmartQueue buffers the audio, video and data messages
// it receives until its buffer time is reached, runs the stream clock that decides when a
// frame or data message is due, feeds the stream's sound channel from its audio and raises
// the buffer status events; LiveQueue is the unbuffered variant of a live stream whose buffer
// time is 0.
#ifndef VIREO_MEDIA_PLAYBACKQUEUE_H
#define VIREO_MEDIA_PLAYBACKQUEUE_H

#include "media/SoundChannel.h"
#include "foundation/DropTally.h"

#include <cstdint>

class KPMessage;
class PlaybackStreamOwner;

// Slots of KPMessage::getMsgSlot, and the pseudo-slot of all of them together.
enum : int { kSlotAudio = 0, kSlotVideo = 1, kSlotData = 2, kSlotCommand = 3, kSlotAll = 4 };

// An H.264 or AAC sequence header: the decoder's configuration, which stands for no time of its
// own. Muxers and servers send it at 0 ahead of media whose times start later (a recording's own
// times, ffmpeg's -output_ts_offset, nginx's recorded streams).
bool IsDecoderConfig(const KPMessage* message);

// What a server can make a stream hold in data messages. Script takes them a few a tick, so a
// server sending them faster than that would otherwise fill the player's memory. The bound is
// far above what a stream's own data keeps waiting (metadata, cue points, captions over a long
// buffer), and one message, however large, always fits an empty slot.
//
// A full queue refuses the newest message, not the oldest: what is kept is the start of what
// came, in order (the metadata that comes first and describes the stream, the cue points up to
// the flood), and script sees no hole in the middle of it; room comes back as script takes the
// queued ones.
class QueuedDataBound {
 public:
  static constexpr uint32_t kMaxMessages = 4096;
  static constexpr uint32_t kMaxBytes = 4u << 20;

  // False (the drop counted) when the message does not fit; counted in when it does.
  bool Admit(const KPMessage* message);
  void Taken(const KPMessage* message);
  void Reset() { messages = bytes = 0; }
  uint32_t Messages() const { return messages; }
  DropTally& Drops() { return drops; }

 private:
  uint32_t messages = 0;
  uint64_t bytes = 0;
  DropTally drops{"NetStream", "data messages beyond a full queue"};
};

class TInAvSmartQueue {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr uint32_t kStatusIntervalMs = 1000;
  static constexpr uint32_t kDefaultBufferTime = 500;
  static constexpr uint32_t kSoundWaitMs = 1000;
  static constexpr int kSoundNone = 0;
  static constexpr int kSoundAppended = 1;
  static constexpr int kSoundChannelMade = 2;
  static constexpr int kSoundStarted = 4;

  explicit TInAvSmartQueue(PlaybackStreamOwner* owner);
  ~TInAvSmartQueue();
  TInAvSmartQueue(const TInAvSmartQueue&) = delete;
  TInAvSmartQueue& operator=(const TInAvSmartQueue&) = delete;

  // Takes the message (deleted when refused).
  void Append(KPMessage* message);
  // now is a stream time; kNone takes the stream clock.
  KPMessage* PopFront(int slot, uint32_t now);
  KPMessage* PopFrontForce(int slot);
  KPMessage* Peek(int slot, int n) const;
  KPMessage* PeekLast(int slot) const { return slot >= 0 && slot < 4 ? last[slot] : nullptr; }
  // Puts a message in front of its slot (a decoder configuration the next message needs).
  void Prepend(KPMessage* message);
  // Closed until the server starts the stream again; the host decoder keeps what it holds.
  void MarkClosed(bool clearDry) {
    closed = 1;
    if (clearDry) dry = 0;
  }
  // Reopened for messages moved in from the live queue.
  void Reopen() { closed = 0; }
  uint32_t GetLength(int slot) const;
  uint32_t GetBufferLength(int slot) const { return GetLength(slot); }
  uint32_t GetBufferByteLength(int slot) const;
  // Kilobits per second of the queued audio and video; 0 over 250 ms or less.
  uint32_t GetAudioVideoBitrate() const;
  // 0 becomes the default of 500 ms.
  void SetBufferTime(uint32_t ms) { bufferTime = ms == 0 ? kDefaultBufferTime : ms; }
  uint32_t BufferTime() const { return bufferTime; }
  uint32_t GetLastMsgTime();
  void SetStreamToDry();
  void RestartBuffering(bool keepWhenDry);
  void StreamBegin();
  void Clear(bool close);
  void DoOnstatus();
  uint32_t GetStreamTime();
  uint32_t GetStreamTimeForPop() { return GetStreamTime(); }
  // The clock video frames fall due by: the stream clock made steady (see the .cpp).
  uint32_t GetVideoClock();

  // Sound.
  static int AudioProc(CSoundChannel* channel, int argument);
  void StartSound();
  void CleanSoundState();
  void ReleaseSound();
  void QueueSoundMessageForDelete(KPMessage* message);
  void DeleteOldSoundMsg();
  // Sets the record's format and samples per block (returned); reset clears it first.
  static uint32_t DoSetFormat(CSound* sound, uint8_t formatByte, int32_t dataLength, bool reset);

  // What the file reader asks before moving messages in.
  bool AudioClockRunning() const { return audioBaseTime != kNone && channel != nullptr; }
  uint32_t QueuedSamples() const { return queuedSamples; }
  uint32_t SamplesNeeded() const { return samplesNeeded; }
  // The clock runs so that it reads startTime now.
  void StartClockAt(uint32_t streamTime);

  bool Buffering() const { return buffering != 0; }
  bool Dry() const { return dry != 0; }
  bool Closed() const { return closed != 0; }
  int SoundState() const { return soundState; }
  bool SoundFailed() const { return soundFailed != 0; }
  CSoundChannel* Channel() const { return channel; }
  const CSound& Sound() const { return sound; }
  uint32_t SamplesPerBlock() const { return samplesPerBlock; }
  bool ClockRunning() const { return clockWallStart != kNone; }
  QueuedDataBound& DataBound() { return dataBound; }

 private:
  KPMessage* Unlink(int slot);
  void DeleteSlot(int slot);
  void FeedEstimator(uint32_t time);
  int PullAudio(CSoundChannel* pulling);
  uint32_t HeldAudioMs();
  int RateShift() const;

  PlaybackStreamOwner* owner;
  void* savedDecompressor = nullptr;
  uint8_t buffering = 1;
  uint8_t dry = 0;
  uint8_t flushPending = 0;
  uint8_t closed = 0;
  uint8_t firstFramePending = 1;
  uint8_t waitKeyframe = 1;
  uint8_t audioGap = 0;
  uint8_t startSoundPending = 0;
  // The buffer filled again after it ran empty since the last status pass.
  uint8_t refilled = 0;
  uint32_t fedSamples = 0;
  uint32_t emptyTime = kNone;
  uint32_t fullTime = kNone;
  uint32_t bufferTime = 0;
  uint32_t lastStatusTime = 0;
  uint32_t clockWallStart = kNone;
  // The steady video clock: its reading at lockedAt (kNone: not locked), the shift that put the
  // video's frames between the stage's, and the running mean of the stream clock's lead.
  uint32_t lockedClock = 0;
  uint32_t lockedAt = kNone;
  int32_t lockShift = 0;
  int32_t meanLead = 0;
  uint32_t clockStreamBase = kNone;
  uint32_t lastPopTime = kNone;
  uint32_t audioWallStart = 0;
  uint32_t queuedSamples = 0;
  uint32_t samplesNeeded = 0;
  uint32_t lastAudioArrival = 0;
  int soundState = kSoundNone;
  KPMessage* first[4] = {};
  KPMessage* last[4] = {};
  uint32_t audioBaseTime = kNone;
  CSoundChannel* channel = nullptr;
  uint8_t soundFailed = 0;
  KPMessage* playedMessages = nullptr;
  KPMessage* playingMessage = nullptr;
  uint32_t blockMs = 0;
  CSound sound;
  uint32_t samplesPerBlock = 0;
  // The channel's decoder has not been given a block yet.
  uint8_t decoderFresh = 0;
  struct {
    uint32_t sum;
    uint32_t count;
    uint32_t last;
  } frameEstimator = {0, 0, 0};
  QueuedDataBound dataBound;
};

class LiveQueue {
 public:
  LiveQueue() = default;
  ~LiveQueue() { Clear(); }
  LiveQueue(const LiveQueue&) = delete;
  LiveQueue& operator=(const LiveQueue&) = delete;

  // A live stream starts at whatever message comes: video is refused (deleted) until a key frame,
  // as the decoder has nothing to build an inter frame on.
  void Append(KPMessage* message);
  // Frames handed over from the smart queue follow a key frame that was decoded already.
  void KeyFrameDecoded() { waitKeyframe = 0; }
  KPMessage* PopFront(int slot, uint32_t now);
  // The first message of the slot, due or not; null when empty.
  KPMessage* PopFirst(int slot);
  // -1 when the slot is empty.
  int64_t PeekTimeFront(int slot) const;
  uint32_t GetLength(int slot) const;
  uint32_t GetBufferLength(int slot) const { return GetLength(slot); }
  uint32_t GetBufferByteLength(int slot) const;
  void Clear();
  QueuedDataBound& DataBound() { return dataBound; }

 private:
  KPMessage* Unlink(int slot);

  KPMessage* first[4] = {};
  KPMessage* last[4] = {};
  uint8_t waitKeyframe = 1;
  QueuedDataBound dataBound;
};

#endif
