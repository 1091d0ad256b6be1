// The file source of a NetStream that plays without a server: it recognises a local file or a
// progressive download as FLV or MP4, cuts it into messages of the form a streaming server
// sends (type 8 audio, 9 video, 18 data, FLV-style payloads), builds a seek table as it reads,
// serves seeks from it and moves the messages into the stream's playback queue. The reader is
// a cooperative thread: one slice per player tick reads until its ring of 32 messages is full
// or no data is available.
#ifndef VIREO_MEDIA_FILESOCKET_H
#define VIREO_MEDIA_FILESOCKET_H

#include <cstdint>

class Allocator;
class BaseIO;
class KPMessage;
class MP4File;
class PlaybackStreamOwner;
class TInAvSmartQueue;
class UrlResolution;

struct SeekPoint {
  int32_t time;
  int64_t offset;
  uint32_t size;
  int16_t compositionOffset;
  uint8_t kind : 4;
  uint8_t track : 3;
  uint8_t keyframe : 1;
};

class FileSocket {
 public:
  static constexpr int kRingSize = 32;
  static constexpr int kMaxTrackSamples = 64;
  // flags
  static constexpr uint32_t kRestart = 0x001;
  static constexpr uint32_t kStop = 0x002;
  static constexpr uint32_t kSeekRequested = 0x004;
  static constexpr uint32_t kPlayStart = 0x008;
  static constexpr uint32_t kEndOfData = 0x010;
  static constexpr uint32_t kNotFound = 0x020;
  static constexpr uint32_t kSeekInvalid = 0x040;
  static constexpr uint32_t kSeekNotify = 0x080;
  static constexpr uint32_t kStructureInvalid = 0x100;
  static constexpr uint32_t kNoSupportedTrack = 0x200;
  // Formats.
  static constexpr int kUnknown = 0;
  static constexpr int kFLV = 1;
  static constexpr int kMP4 = 2;
  // Bytes recognition needs: the FLV header with the first previous-tag size, an MP4 box head.
  static constexpr int64_t kFLVRecognitionBytes = 13;
  static constexpr int64_t kMP4RecognitionBytes = 8;
  static constexpr uint32_t kMP4BufferTime = 3000;
  static constexpr int64_t kMP4SeekBackBytes = 32768;
  static constexpr int kFirstSeekCapacity = 8192;
  static constexpr uint32_t kMaxMessageSize = 0xFFFFFF;

  // Callers make and delete sockets through NewFileSocket and DeleteFileSocket.
  FileSocket(PlaybackStreamOwner* stream, TInAvSmartQueue* queue, int playerVersion);
  ~FileSocket();

  // Made from the player's heap; starts its thread (the reader never runs when it cannot).
  static FileSocket* NewFileSocket(PlaybackStreamOwner* stream, TInAvSmartQueue* queue, int playerVersion);
  // Deletes the socket, or marks it for deletion when AppendNextMessage or a slice runs.
  static void DeleteFileSocket(FileSocket* socket);

  bool SetTo(const UrlResolution& url, bool noPush);
  // The same with the URL's protocol type and path given directly.
  bool SetTo(int32_t protocolType, const char* path, bool noPush);
  // Empties the ring of messages read.
  void Clear();
  KPMessage* GetNextMessage();
  // length < 0, or no data with continuation 0, ends the download.
  void PushData(Allocator* allocator, const void* data, int32_t length, int64_t total, int continuation);
  // The download failed: the file ends where its bytes stopped, whatever length it announced.
  void DownloadFailed();
  void AppendNextMessage();
  static void FileThreadFunc(void* socket);
  // Index of the last point at or before time within [lo, hi).
  static int N2Search(const SeekPoint* points, int lo, int hi, uint32_t time);
  static uint32_t ReadUnsigned(BaseIO* io, int n, bool* error);
  static void ReadData(BaseIO* io, void* buffer, int32_t n, bool* error);
  static void WriteUnsigned(uint8_t* buffer, uint32_t value, int n);

  // Read-only views for the NetStream and tests.
  uint32_t Flags() const { return flags; }
  int Format() const { return format; }
  int SeekCount() const { return seekCount; }
  const SeekPoint* SeekTable() const { return seekTable; }
  int NextIndex() const { return nextIndex; }
  bool HasVideo() const { return hasVideo != 0; }
  bool AllDataPresent() const { return allDataPresent != 0; }
  // The reader stands at the end of the file: no message follows until a seek moves it.
  bool AtEnd() const { return endMarked != 0; }
  int64_t ReceivedSize() const { return receivedSize; }
  int64_t TotalSize() const { return totalSize; }
  BaseIO* Source() const { return io; }
  int RingCount() const { return (ringWrite - ringRead + kRingSize) % kRingSize; }
  bool PausedFramePending() const { return pausedFramePending != 0; }
  void SetPausedFramePending(bool pending) { pausedFramePending = pending ? 1 : 0; }
  // Requests a seek to the NetStream's seek time.
  // The end the reader may have reached before is left behind: reported once the queue ran
  // dry, it would end the stream the seek has just emptied.
  void RequestSeek() {
    flags = (flags | kSeekRequested) & ~kEndOfData;
    seekReturning = 0;
  }
  bool ReaderRunning() const { return thread != nullptr; }
  int PlayerVersion() const { return playerVersion; }

 private:
  FileSocket(const FileSocket&) = delete;
  FileSocket& operator=(const FileSocket&) = delete;

  // What one iteration of the slice found.
  struct Step {
    bool yield = true;
    int64_t position = -1;  // where the tag or sample read starts
    bool timestamped = false;
    uint32_t time = 0;
    bool keyframe = false;
    bool endReached = false;
    bool seekInvalid = false;
    bool seekDone = false;
  };

  void Slice();
  bool Restart();
  // Returns false when the slice must end (waiting, unrecognised or out of memory).
  bool Recognise();
  bool ParseMP4();
  void Unrecognised();
  void Iterate(Step& step);
  void SeekFLV(Step& step);
  void SeekMP4(Step& step);
  void ReadFLVTag(Step& step);
  void ReadFLVTagRest(Step& step);
  void SkipPartialTag(Step& step);
  void EndPartialTag(Step& step);
  void ReadMP4Sample(Step& step);
  KPMessage* ReadMP4Message(const SeekPoint& point, bool* readFailed);
  void FinishIteration(Step& step);
  void ExactSeekDecision();
  void DropPartialTag();
  // The seek's target lies past the downloaded part.
  void RefuseSeek(Step& step);
  bool AddSeekPoint(uint32_t time, int64_t offset, bool keyframe);
  bool FillMP4Table(uint32_t count);
  void FreeTables();
  bool PutInRing(KPMessage* message);
  int RingFree() const { return kRingSize - 1 - RingCount(); }
  KPMessage* NewMessage(uint32_t size);
  void RaisePending();
  bool BytesAvailable(int64_t needed);
  // Every byte of the file up to its end is in the source.
  bool DataComplete();
  // The time the stream gives the FLV tag at nextIndex of that type and file time.
  uint32_t StreamTime(uint8_t type, uint32_t fileTime);

  PlaybackStreamOwner* stream;
  TInAvSmartQueue* queue;
  void* thread = nullptr;
  KPMessage* ring[kRingSize] = {};
  int ringWrite = 0;
  int ringRead = 0;
  // The message of an FLV tag whose bytes have not all come yet: the next pass reads into it.
  KPMessage* partialTag = nullptr;
  // Of that tag: where it starts and how many of its data bytes are in the message. Once some
  // are, the bookmark stands behind them and the tag is read on from there.
  int64_t partialStart = 0;
  uint32_t partialFilled = 0;
  int32_t protocolType = 2;
  char* path = nullptr;
  char* nativePath = nullptr;
  BaseIO* io = nullptr;
  uint8_t noPush = 0;
  uint32_t flags = 0;
  int64_t totalSize = -1;
  int64_t receivedSize = 0;
  uint8_t allDataPresent = 0;
  uint8_t mp4NeedsParse = 0;
  uint32_t seekLimitTime = 0;
  int format = kUnknown;
  uint8_t hasVideo = 0;
  int nextIndex = 0;
  int seekCapacity = 0;
  int seekCount = 0;
  SeekPoint* seekTable = nullptr;
  int32_t* trackSamples = nullptr;
  int trackSampleCount = 0;
  MP4File* mp4 = nullptr;
  uint32_t busy = 0;
  uint8_t pausedFramePending = 0;
  // Once per play: the structure-invalid report, and the end of trying once all data is in.
  uint8_t structureReported = 0;
  uint8_t gaveUp = 0;
  // The onMetaData message of an MP4 goes out before the sample at index 0.
  uint8_t metaDataSent = 0;
  uint8_t inSlice = 0;
  // The end of data has been reported at the reader's current position.
  uint8_t endMarked = 0;
  // A refused seek goes back to where the stream stood: that seek tells the script nothing.
  uint8_t seekReturning = 0;
  // FLV times: what is added to the file's times past its jumps, and the latest sound or
  // picture time given (once one was).
  uint32_t timeShift = 0;
  uint32_t lastMediaTime = 0;
  uint8_t mediaTimeSeen = 0;
  int playerVersion;
};

#endif
