#include "media/FileSocket.h"

#include "foundation/Allocator.h"
#include "foundation/ByteReader.h"
#include "media/CyclingMemIO.h"
#include "media/FileIO.h"
#include "media/MP4File.h"
#include "media/MemIO.h"
#include "media/PlaybackQueue.h"
#include "media/PlaybackStreamOwner.h"
#include "net/rtmp/AudioTagFormat.h"
#include "net/rtmp/KPMessage.h"
#include "net/url/UrlResolution.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kFlvLastTagType = 21;
constexpr int kFlvTagHeaderSize = 11;
constexpr uint32_t kDefaultFrameIntervalMs = 41;
constexpr uint32_t kMaxExactSeekFrames = 32;
// Consecutive sound and picture times further apart than this are a jump in the recording:
// forward, more than a slide show's pictures lie apart; back, more than a muxer lets sound and
// pictures part.
constexpr int32_t kMaxTimeStepForwardMs = 5000;
constexpr int32_t kMaxTimeStepBackMs = 1500;

char* FileSocketCopyText(Allocator* allocator, const char* text) {
  if (!text) text = "";
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(AllocatorAlloc(allocator, n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

// The body size and the time of an FLV tag header: its type byte, the size in 24 bits, the
// time in 24 bits and then its top byte.
struct FlvTagFields {
  uint32_t size;
  uint32_t time;
};

FlvTagFields ReadFlvTagFields(const uint8_t* header, size_t length) {
  ByteReader in(header, length);
  in.Skip(1);
  FlvTagFields fields;
  fields.size = in.U24();
  fields.time = in.U24();
  fields.time |= uint32_t(in.U8()) << 24;
  return fields;
}

}  // namespace

FileSocket* FileSocket::NewFileSocket(PlaybackStreamOwner* owner, TInAvSmartQueue* playQueue, int version) {
  return AllocatorNew<FileSocket>(owner->Heap(), owner, playQueue, version);
}

void FileSocket::DeleteFileSocket(FileSocket* socket) {
  if (!socket) return;
  if (socket->busy == 1 || socket->inSlice) {
    socket->busy = 2;
    return;
  }
  AllocatorDelete(socket);
}

FileSocket::FileSocket(PlaybackStreamOwner* owner, TInAvSmartQueue* playQueue, int version)
    : stream(owner), queue(playQueue), playerVersion(version) {
  thread = stream->StartThread(&FileSocket::FileThreadFunc, this);
}

FileSocket::~FileSocket() {
  flags |= kStop;
  if (thread) stream->StopThread(thread);
  thread = nullptr;
  // The thread's last run released the source and the table; a socket whose thread never
  // started releases them here.
  Clear();
  DropPartialTag();
  if (mp4) AllocatorDelete(mp4);
  mp4 = nullptr;
  AllocatorFree(trackSamples);
  trackSamples = nullptr;
  FreeTables();
  if (io) AllocatorDelete(io);
  io = nullptr;
  AllocatorFree(path);
  AllocatorFree(nativePath);
}

bool FileSocket::SetTo(const UrlResolution& url, bool push) { return SetTo(url.protocolType, url.path.CStr(), push); }

bool FileSocket::SetTo(int32_t type, const char* urlPath, bool push) {
  Clear();
  DropPartialTag();
  noPush = push ? 1 : 0;
  protocolType = type;
  AllocatorFree(path);
  path = FileSocketCopyText(stream->Heap(), urlPath);
  totalSize = -1;
  receivedSize = 0;
  allDataPresent = 0;
  structureReported = 0;
  gaveUp = 0;
  flags = (flags & kStop) | kRestart;
  return true;
}

// A tag read in part stays: the bookmark stands inside it, and a seek passes over the rest of it
// from there (SkipPartialTag). Forgotten here, the seek asked for from script (which clears the
// ring first) would read a tag header in the middle of the tag.
void FileSocket::Clear() {
  for (KPMessage*& m : ring) {
    KPMessage::DeleteKPMessage(m);
    m = nullptr;
  }
  ringWrite = ringRead = 0;
}

void FileSocket::DropPartialTag() {
  KPMessage::DeleteKPMessage(partialTag);
  partialTag = nullptr;
  partialFilled = 0;
}

KPMessage* FileSocket::GetNextMessage() {
  if (ringRead == ringWrite) return nullptr;
  KPMessage* m = ring[ringRead];
  ring[ringRead] = nullptr;
  ringRead = (ringRead + 1) % kRingSize;
  return m;
}

bool FileSocket::PutInRing(KPMessage* m) {
  if (RingFree() <= 0) {
    KPMessage::DeleteKPMessage(m);
    return false;
  }
  ring[ringWrite] = m;
  ringWrite = (ringWrite + 1) % kRingSize;
  return true;
}

uint32_t FileSocket::ReadUnsigned(BaseIO* source, int n, bool* error) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t b = 0;
    if (!source || source->Read(&b, 1) != 1) {
      *error = true;
      return 0;
    }
    value = value << 8 | b;
  }
  return value;
}

void FileSocket::ReadData(BaseIO* source, void* buffer, int32_t n, bool* error) {
  if (n <= 0) return;
  if (!source || !buffer || source->Read(buffer, n) != n) *error = true;
}

void FileSocket::WriteUnsigned(uint8_t* buffer, uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    buffer[i] = uint8_t(value);
    value >>= 8;
  }
}

int FileSocket::N2Search(const SeekPoint* points, int lo, int hi, uint32_t time) {
  if (!points || hi <= lo) return lo;
  const int32_t target = int32_t(time);
  for (;;) {
    const int mid = lo + (hi - lo) / 2;
    if (mid == lo) return lo;
    if (lo == 0 && points[0].time >= target) return 0;
    if (points[lo].time > target || points[mid].time <= target) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
}

KPMessage* FileSocket::NewMessage(uint32_t size) {
  stream->SetNetworkDataLoading(true);
  KPMessage* m = KPMessage::NewKPMessage(stream->LargeAllocator(), size);
  stream->SetNetworkDataLoading(false);
  if (m && size > 0 && !m->data) {
    KPMessage::DeleteKPMessage(m);
    return nullptr;
  }
  return m;
}

void FileSocket::FreeTables() {
  AllocatorFree(seekTable);
  seekTable = nullptr;
  seekCapacity = 0;
  seekCount = 0;
  nextIndex = 0;
}

bool FileSocket::AddSeekPoint(uint32_t time, int64_t offset, bool keyframe) {
  if (seekCount >= seekCapacity) {
    const int capacity = seekCapacity == 0 ? kFirstSeekCapacity : seekCapacity * 2;
    if (capacity <= seekCapacity || size_t(capacity) > (size_t(1) << 26)) {
      seekCount = 0;
      return false;
    }
    auto* grown =
        static_cast<SeekPoint*>(AllocatorAlloc(stream->LargeAllocator(), sizeof(SeekPoint) * size_t(capacity)));
    if (!grown) {
      // Without memory for the table the reader forgets it; seeks scan again.
      seekCount = 0;
      return false;
    }
    if (seekCount > 0) std::memcpy(grown, seekTable, sizeof(SeekPoint) * size_t(seekCount));
    AllocatorFree(seekTable);
    seekTable = grown;
    seekCapacity = capacity;
  }
  SeekPoint& p = seekTable[seekCount++];
  p = SeekPoint{};
  p.time = int32_t(time);
  p.offset = offset;
  p.keyframe = keyframe ? 1 : 0;
  return true;
}

void FileSocket::FileThreadFunc(void* argument) {
  auto* socket = static_cast<FileSocket*>(argument);
  if (!socket) return;
  socket->inSlice = 1;
  socket->Slice();
  socket->inSlice = 0;
  if (socket->busy == 2 && !(socket->flags & kStop)) {
    socket->busy = 0;
    AllocatorDelete(socket);
  }
}

bool FileSocket::Restart() {
  flags &= ~kRestart;
  format = kUnknown;
  hasVideo = 0;
  mp4NeedsParse = 0;
  metaDataSent = 0;
  endMarked = 0;
  timeShift = 0;
  lastMediaTime = 0;
  mediaTimeSeen = 0;
  FreeTables();
  if (protocolType == UrlResolution::kProtocolFile) {
    if (!io) {
      Allocator* heap = stream->Heap();
      AllocatorFree(nativePath);
      nativePath = stream->NativeLocalPath(path ? path : "", heap);
      if (!nativePath) nativePath = FileSocketCopyText(heap, path);
      io = nativePath ? AllocatorNew<FileIO>(stream->LargeAllocator(), stream->Files(), heap, nativePath, false)
                      : nullptr;
      if (!io) {
        flags |= kRestart;
        return false;
      }
    }
    if (!io->IsOpen() && !io->Open(stream->LargeAllocator())) {
      flags |= kNotFound;
      return false;
    }
    totalSize = receivedSize = io->Size();
    allDataPresent = 1;
    return true;
  }
  return io && io->IsOpen();
}

void FileSocket::Unrecognised() {
  io->Unlock(true);
  if (!structureReported) {
    flags |= kStructureInvalid;
    structureReported = 1;
  }
  if (DataComplete()) gaveUp = 1;
}

bool FileSocket::Recognise() {
  const int64_t available = io->Size();
  const bool more = !DataComplete();
  uint8_t head[8];
  if (io->Seek(0, kSeekFromStart) != 0) {
    if (more) return false;
    Unrecognised();
    return false;
  }
  if (available < 5 || io->Read(head, 5) != 5) {
    if (more) return false;
    Unrecognised();
    return false;
  }
  if (head[0] == 'F' && head[1] == 'L' && head[2] == 'V') {
    if (available < kFLVRecognitionBytes && more) return false;
    bool error = false;
    const uint32_t headerSize = ReadUnsigned(io, 4, &error);
    if (!error && io->Seek(headerSize, kSeekFromStart) != int64_t(headerSize)) error = true;
    if (!error) ReadUnsigned(io, 4, &error);
    if (error) {
      // A header that points past what arrived may still be completed by the download.
      if (more) return false;
      Unrecognised();
      return false;
    }
    format = kFLV;
    io->Unlock(true);
    flags |= kPlayStart;
    return true;
  }
  if (available < kMP4RecognitionBytes && more) return false;
  if (io->Read(head + 5, 3) != 3) {
    if (more) return false;
    Unrecognised();
    return false;
  }
  if (std::memcmp(head + 4, "ftyp", 4) != 0 && std::memcmp(head + 4, "moov", 4) != 0 &&
      std::memcmp(head + 4, "wide", 4) != 0) {
    Unrecognised();
    return false;
  }
  if (!trackSamples) {
    trackSamples = static_cast<int32_t*>(AllocatorAlloc(stream->LargeAllocator(), sizeof(int32_t) * kMaxTrackSamples));
  }
  if (!mp4) mp4 = AllocatorNew<MP4File>(stream->LargeAllocator(), stream->Heap());
  if (!trackSamples || !mp4) {
    stream->NotifyError(1);
    return false;
  }
  for (int i = 0; i < kMaxTrackSamples; ++i) trackSamples[i] = -1;
  trackSampleCount = 0;
  mp4->Clear();
  format = kMP4;
  mp4NeedsParse = 1;
  io->Seek(0, kSeekFromStart);
  io->Unlock(true);
  return true;
}

bool FileSocket::FillMP4Table(uint32_t count) {
  seekTable = static_cast<SeekPoint*>(AllocatorAlloc(stream->LargeAllocator(), sizeof(SeekPoint) * size_t(count)));
  if (!seekTable) return false;
  seekCapacity = int(count);
  seekCount = 0;
  const bool progressive = io->AsCyclingMemIO() != nullptr;
  int64_t largest = 0;
  Seekable s;
  while (seekCount < seekCapacity && mp4->NextSeekable(&s) == 1) {
    SeekPoint p{};
    p.time = s.time;
    p.offset = int64_t(s.offset);
    p.size = s.size;
    const int32_t composition = s.compositionOffset;
    p.compositionOffset = int16_t(composition > 32767 ? 32767 : composition < -32768 ? -32768 : composition);
    p.kind = uint8_t(s.kind & 0x0F);
    p.track = uint8_t(s.track & 0x07);
    p.keyframe = s.keyFrame ? 1 : 0;
    int at = seekCount++;
    seekTable[at] = p;
    // A download is read in file order: a sample stored before one already listed moves
    // back by insertion, but never across a decoder configuration.
    if (progressive && p.offset != 0 && p.offset < largest && p.kind != 0) {
      while (at > 0) {
        const SeekPoint& before = seekTable[at - 1];
        if (before.offset <= p.offset || before.kind == 6 || before.kind == 9) break;
        seekTable[at] = before;
        --at;
      }
      seekTable[at] = p;
    }
    if (p.offset > largest) largest = p.offset;
  }
  if (seekCount == 0) {
    AllocatorFree(seekTable);
    seekTable = nullptr;
    seekCapacity = 0;
  }
  return true;
}

bool FileSocket::ParseMP4() {
  // A download of unknown length is parsed against a far limit; its end is noticed when the
  // download ends.
  const int64_t limit = totalSize > 0 ? totalSize : allDataPresent ? io->Size() : (int64_t(1) << 62);
  if (mp4->Parse(io, limit, -1, true)) {
    mp4NeedsParse = 0;
    nextIndex = 0;
    metaDataSent = 0;
    if (stream->BufferTime() < kMP4BufferTime) stream->SetBufferTime(kMP4BufferTime);
    const uint32_t count = mp4->SeekableCount();
    if (count == 0) {
      io->Unlock(true);
      flags |= kNoSupportedTrack;
      mp4NeedsParse = 1;
      // Nothing in this file will ever play: the reader stops.
      gaveUp = 1;
      return false;
    }
    if (!FillMP4Table(count)) return false;
    mp4->PartialClear();
    io->Unlock(true);
    flags |= kPlayStart;
    return true;
  }
  if (mp4->StructureInvalid()) {
    format = kUnknown;
    mp4NeedsParse = 0;
    Unrecognised();
    return false;
  }
  if (DataComplete()) {
    // The whole file is here and the index is still incomplete.
    format = kUnknown;
    mp4NeedsParse = 0;
    Unrecognised();
  }
  return false;
}

void FileSocket::Slice() {
  if (flags & kStop) {
    DropPartialTag();
    if (io) AllocatorDelete(io);
    io = nullptr;
    FreeTables();
    format = kUnknown;
    hasVideo = 0;
    return;
  }
  if ((flags & kRestart) && !Restart()) return;
  if (!io || !io->IsOpen() || gaveUp) return;
  if (format == kUnknown && !Recognise()) return;
  if (format == kMP4 && mp4NeedsParse && !ParseMP4()) return;
  for (;;) {
    Step step;
    Iterate(step);
    if (busy == 2) return;
    FinishIteration(step);
    if (step.yield || !io) return;
  }
}

void FileSocket::Iterate(Step& step) {
  step.position = io->GetLockPosition();
  if (flags & kSeekRequested) {
    // A target the table covers (a refused seek's way back among them) lies before the tag read
    // in part: the seek goes there and the tag is read again when the reader comes to it.
    const bool covered = seekCount > 0 && seekTable[seekCount - 1].time >= int32_t(stream->SeekTime());
    if (partialFilled > 0 && (seekReturning || covered)) DropPartialTag();
    if (partialFilled > 0) {
      SkipPartialTag(step);
      return;
    }
    Clear();
    if (format == kFLV) {
      SeekFLV(step);
    } else {
      SeekMP4(step);
    }
    return;
  }
  if (RingFree() <= 0) {
    AppendNextMessage();
    if (busy == 2 || RingFree() <= 0) return;
  }
  if (format == kFLV) {
    ReadFLVTag(step);
  } else {
    ReadMP4Sample(step);
  }
}

void FileSocket::ReadFLVTag(Step& step) {
  io->Lock(true);
  if (partialFilled > 0) {
    ReadFLVTagRest(step);
    return;
  }
  const int64_t start = io->Tell();
  step.position = start;
  uint8_t header[kFlvTagHeaderSize];
  bool error = false;
  ReadData(io, header, kFlvTagHeaderSize, &error);
  if (!error && header[0] > kFlvLastTagType) {
    // Not a tag: whatever follows is not the file's data.
    step.endReached = true;
    return;
  }
  if (error) {
    if (DataComplete()) step.endReached = true;
    return;
  }
  const uint32_t size = ReadFlvTagFields(header, sizeof header).size;
  if (DataComplete() && totalSize >= 0 && start + kFlvTagHeaderSize + int64_t(size) + 4 > totalSize) {
    // A tag that runs past the end of a complete file: the file ends before it.
    step.endReached = true;
    return;
  }
  // A tag that is not all here yet is read again on the next pass; its message waits for it
  // rather than being made and freed on every pass while a download trickles in.
  KPMessage* m = partialTag;
  partialTag = nullptr;
  if (m && m->capacity != size) {
    KPMessage::DeleteKPMessage(m);
    m = nullptr;
  }
  if (!m) m = NewMessage(size);
  if (!m) return;
  std::memcpy(m->Header(), header, kFlvTagHeaderSize);
  partialTag = m;
  partialStart = start;
  ReadFLVTagRest(step);
}

// The data of the tag in partialTag from partialFilled on, and its previous-tag size. A buffer
// ring holds less than the largest tags (key frames and data tags run to 16 MB): what of the tag
// has come is taken at once and the bookmark moves behind it, so that the ring hands the buffers
// read back to the host and the download goes on; the next pass reads on from there.
void FileSocket::ReadFLVTagRest(Step& step) {
  KPMessage* m = partialTag;
  const uint32_t size = m->capacity;
  step.position = partialStart;
  bool error = false;
  if (partialFilled < size) {
    const int64_t missing = int64_t(size - partialFilled);
    CyclingMemIO* ring = io->AsCyclingMemIO();
    int64_t piece = missing;
    if (ring && !DataComplete()) {
      const int64_t held = ring->WriteOffset() - io->Tell();
      if (held < piece) piece = held;
    }
    if (piece <= 0) return;
    ReadData(io, m->data + partialFilled, int32_t(piece), &error);
    if (error) {
      if (DataComplete()) EndPartialTag(step);
      return;
    }
    partialFilled += uint32_t(piece);
    io->Unlock(true);
    if (partialFilled < size) return;
  }
  // The previous-tag size is read whole or again from its start.
  ReadUnsigned(io, 4, &error);
  if (error) {
    if (DataComplete()) EndPartialTag(step);
    return;
  }
  partialTag = nullptr;
  partialFilled = 0;
  step.endReached = totalSize >= 0 && io->IsAtPosition(totalSize);
  io->Unlock(true);
  const bool video = m->type == KPMessage::kTypeVideo;
  const bool keyframe = video && size > 0 && (m->data[0] & 0xF0) == 0x10;
  if (video) hasVideo = 1;
  step.time = StreamTime(m->type, m->getMsgTime());
  m->setMsgTime(step.time);
  step.timestamped = true;
  step.keyframe = keyframe;
  step.yield = false;
  PutInRing(m);
  stream->ClearEndOfStream();
}

// A seek meets a tag read in part: the bookmark stands inside it, where no tag starts. The tag
// is passed over as the seek's scan passes over tags (its point enters the table), and the seek
// goes on from the next one.
void FileSocket::SkipPartialTag(Step& step) {
  KPMessage* m = partialTag;
  const uint32_t size = m->capacity;
  io->Lock(true);
  const int64_t rest = int64_t(size - partialFilled) + 4;
  const int64_t to = io->Tell() + rest;
  if (io->Seek(rest, kSeekFromCurrent) != to) {
    io->Lock(true);
    if (DataComplete()) {
      // The file ends inside the tag.
      EndPartialTag(step);
      flags &= ~kSeekRequested;
      step.seekDone = true;
    } else if (!BytesAvailable(to)) {
      // Beyond the downloaded part, as for a tag the scan cannot pass.
      RefuseSeek(step);
    }
    return;
  }
  io->Unlock(true);
  step.position = partialStart;
  step.time = StreamTime(m->type, m->getMsgTime());
  step.timestamped = true;
  step.keyframe = m->type == KPMessage::kTypeVideo && size > 0 && (m->data[0] & 0xF0) == 0x10;
  step.yield = false;
  KPMessage::DeleteKPMessage(m);
  partialTag = nullptr;
  partialFilled = 0;
}

// The file ended inside the tag.
void FileSocket::EndPartialTag(Step& step) {
  DropPartialTag();
  step.endReached = true;
}

KPMessage* FileSocket::ReadMP4Message(const SeekPoint& p, bool* readFailed) {
  *readFailed = false;
  uint32_t prefix = 0;
  uint8_t head[5] = {0, 0, 0, 0, 0};
  uint8_t type = KPMessage::kTypeData;
  switch (p.kind) {
    case kSeekableAMF0Data:
      type = KPMessage::kTypeData;
      break;
    case kSeekableAMF3Data:
      type = 15;
      break;
    case kSeekableH264:
    case kSeekableH264Config:
    case kSeekableH264EndOfSequence: {
      type = KPMessage::kTypeVideo;
      prefix = 5;
      head[0] = p.kind == kSeekableH264 && !p.keyframe ? 0x27 : 0x17;
      head[1] = p.kind == kSeekableH264 ? 1 : p.kind == kSeekableH264Config ? 0 : 2;
      if (p.kind == kSeekableH264) WriteUnsigned(head + 2, uint32_t(int32_t(p.compositionOffset)) & 0xFFFFFF, 3);
      hasVideo = 1;
      break;
    }
    case kSeekableMP3:
      type = KPMessage::kTypeAudio;
      prefix = 1;
      head[0] = sound_format::TagByte(sound_format::kCodingMp3, sound_format::kTag44kStereo16);
      break;
    case kSeekableAACConfig:
    case kSeekableAAC:
      type = KPMessage::kTypeAudio;
      prefix = 2;
      head[0] = sound_format::TagByte(sound_format::kCodingAac, sound_format::kTag44kStereo16);
      head[1] = p.kind == kSeekableAACConfig ? 0 : 1;
      break;
    case kSeekableText:
    case kSeekableImage:
      type = KPMessage::kTypeData;
      break;
    default:
      return nullptr;
  }
  if (p.size > kMaxMessageSize - prefix) return nullptr;
  // An empty sample (an end-of-sequence mark) has nothing to read: the source stays where
  // it is, so that a download is not restarted for it.
  if (p.size > 0 && io->Seek(p.offset, kSeekFromStart) != p.offset) {
    *readFailed = true;
    return nullptr;
  }
  const bool converted = p.kind == kSeekableText || p.kind == kSeekableImage;
  if (converted) {
    auto* sample = static_cast<uint8_t*>(AllocatorAlloc(stream->LargeAllocator(), p.size + 1));
    if (!sample) {
      *readFailed = true;
      return nullptr;
    }
    bool error = false;
    ReadData(io, sample, int32_t(p.size), &error);
    uint32_t length = 0;
    uint8_t* amf = nullptr;
    if (!error) {
      amf = p.kind == kSeekableText ? mp4->TextSampleToAMF(p.track, false, sample, p.size, &length)
                                    : mp4->ImageSampleToAMF(p.track, false, sample, p.size, &length);
    }
    AllocatorFree(sample);
    if (error) {
      *readFailed = true;
      return nullptr;
    }
    if (!amf || length > kMaxMessageSize) {
      AllocatorFree(amf);
      return nullptr;
    }
    KPMessage* m = NewMessage(length);
    if (!m) {
      AllocatorFree(amf);
      *readFailed = true;
      return nullptr;
    }
    if (length) std::memcpy(m->data, amf, length);
    AllocatorFree(amf);
    m->type = type;
    m->setMsgLen(length);
    m->setMsgTime(uint32_t(p.time));
    m->setStreamID(0);
    return m;
  }
  KPMessage* m = NewMessage(p.size + prefix);
  if (!m) {
    *readFailed = true;
    return nullptr;
  }
  if (prefix) std::memcpy(m->data, head, prefix);
  bool error = false;
  ReadData(io, m->data + prefix, int32_t(p.size), &error);
  if (error) {
    KPMessage::DeleteKPMessage(m);
    *readFailed = true;
    return nullptr;
  }
  m->type = type;
  m->setMsgLen(p.size + prefix);
  m->setMsgTime(uint32_t(p.time));
  m->setStreamID(0);
  return m;
}

void FileSocket::ReadMP4Sample(Step& step) {
  if (!mp4 || nextIndex >= seekCount) {
    if (seekCount > 0 && nextIndex >= seekCount) step.endReached = true;
    return;
  }
  int pending = 0;
  for (int t = 0; t < kMaxTrackSamples && trackSamples; ++t) pending += trackSamples[t] >= 0 ? 1 : 0;
  const int needed = 1 + pending + (nextIndex == 0 && !metaDataSent ? 1 : 0);
  if (RingFree() < needed) return;
  if (nextIndex == 0 && !metaDataSent) {
    uint32_t length = 0;
    uint8_t* amf = mp4->MetaDataToAMF(false, &length);
    if (!amf) return;
    KPMessage* m = length <= kMaxMessageSize ? NewMessage(length) : nullptr;
    if (!m) {
      AllocatorFree(amf);
      return;
    }
    if (length) std::memcpy(m->data, amf, length);
    AllocatorFree(amf);
    m->type = KPMessage::kTypeData;
    m->setMsgLen(length);
    m->setMsgTime(0);
    m->setStreamID(0);
    PutInRing(m);
    metaDataSent = 1;
  }
  const SeekPoint& current = seekTable[nextIndex];
  if (pending) {
    for (int t = 0; t < kMaxTrackSamples; ++t) {
      const int32_t index = trackSamples[t];
      if (index < 0 || index >= seekCount) continue;
      bool failed = false;
      KPMessage* m = ReadMP4Message(seekTable[index], &failed);
      if (!m) continue;
      m->setMsgTime(uint32_t(current.time));
      PutInRing(m);
    }
    for (int t = 0; t < kMaxTrackSamples; ++t) trackSamples[t] = -1;
    trackSampleCount = 0;
  }
  bool failed = false;
  KPMessage* m = ReadMP4Message(current, &failed);
  if (failed) {
    // A sample outside a complete file: nothing after it can be read either.
    if (DataComplete()) step.endReached = true;
    return;
  }
  io->Unlock(true);
  ++nextIndex;
  step.yield = false;
  if (nextIndex >= seekCount) step.endReached = true;
  if (!m) return;  // a kind that gives no message
  PutInRing(m);
  stream->ClearEndOfStream();
}

// A recording may jump in time (a +1 h or -5 s step where it was cut or its source restarted):
// the sound's clock counts samples and cannot jump with it, so the pictures after a jump forward
// would wait an hour while the sound goes on, and after a jump back they would all be due at
// once. The player takes such a jump as a discontinuity: the file's times after it are moved to
// go on from the latest sound or picture time before it, so picture and sound go on together,
// the stream's time (ns.time) runs on as the viewer watches, and the seek table stays in time
// order. A tag already in the table keeps the time it was given there.
uint32_t FileSocket::StreamTime(uint8_t type, uint32_t fileTime) {
  // Writers put the codecs' configuration ahead of the stream at time 0 whatever time the
  // stream starts at: such a tag is no step of the stream's times.
  const bool media =
      (type == KPMessage::kTypeAudio || type == KPMessage::kTypeVideo) && (mediaTimeSeen || fileTime != 0);
  uint32_t time = fileTime + timeShift;
  if (nextIndex >= 0 && nextIndex < seekCount) {
    time = uint32_t(seekTable[nextIndex].time);
    timeShift = time - fileTime;
  } else if (media && mediaTimeSeen) {
    const int32_t step = int32_t(time - lastMediaTime);
    if (step > kMaxTimeStepForwardMs || step < -kMaxTimeStepBackMs) {
      timeShift += lastMediaTime - time;
      time = lastMediaTime;
    }
  }
  if (media && (!mediaTimeSeen || int32_t(time - lastMediaTime) > 0)) lastMediaTime = time;
  if (media) mediaTimeSeen = 1;
  return time;
}

bool FileSocket::DataComplete() {
  if (!allDataPresent) return false;
  // A ring whose download was restarted at a seek holds the end again only when the new
  // download has come that far.
  CyclingMemIO* ring = io ? io->AsCyclingMemIO() : nullptr;
  return !ring || totalSize < 0 || ring->WriteOffset() >= totalSize;
}

bool FileSocket::BytesAvailable(int64_t needed) {
  int64_t available = receivedSize;
  if (!allDataPresent && totalSize > 0 && !io->AsCyclingMemIO() && protocolType != UrlResolution::kProtocolFile) {
    const int64_t loaded = stream->HostBytesLoaded();
    if (loaded > available) available = loaded;
  }
  return needed <= available;
}

void FileSocket::SeekFLV(Step& step) {
  int64_t position = step.position;
  const uint32_t target = stream->SeekTime();
  bool covered = seekCount > 0 && seekTable[seekCount - 1].time >= int32_t(target);
  int index = 0;
  if (covered) {
    index = N2Search(seekTable, 0, seekCount, target);
    if (hasVideo) {
      int back = index;
      while (back >= 0 && !seekTable[back].keyframe) --back;
      if (back >= 0) {
        index = back;
      } else {
        int forward = index + 1;
        while (forward < seekCount && !seekTable[forward].keyframe) ++forward;
        if (forward < seekCount) {
          index = forward;
        } else {
          covered = false;
        }
      }
    }
  }
  if (covered) {
    nextIndex = index;
    io->Lock(true);
    if (io->Seek(seekTable[index].offset, kSeekFromStart) == seekTable[index].offset) io->Unlock(true);
    flags &= ~kSeekRequested;
    step.seekDone = true;
    return;
  }
  // Not covered: scan forward one tag, entering it into the table.
  if (seekCount > 0 && seekTable[seekCount - 1].offset > position) {
    io->Lock(false);
    if (io->Seek(seekTable[seekCount - 1].offset, kSeekFromStart) == seekTable[seekCount - 1].offset) {
      io->Unlock(true);
      position = seekTable[seekCount - 1].offset;
      nextIndex = seekCount - 1;
    }
  }
  io->Lock(true);
  const int64_t start = io->Tell();
  bool atEnd = totalSize >= 0 && DataComplete() && io->IsAtPosition(totalSize);
  uint8_t header[kFlvTagHeaderSize];
  bool error = atEnd;
  if (!error) ReadData(io, header, kFlvTagHeaderSize, &error);
  uint32_t size = 0;
  if (!error && header[0] > kFlvLastTagType) {
    atEnd = true;
    error = true;
  }
  if (!error) {
    size = ReadFlvTagFields(header, sizeof header).size;
    if (header[0] == KPMessage::kTypeVideo && size > 0) {
      uint8_t first = 0;
      ReadData(io, &first, 1, &error);
      if (!error) {
        hasVideo = 1;
        step.keyframe = (first & 0xF0) == 0x10;
        const int64_t to = io->Tell() + int64_t(size) - 1 + 4;
        if (io->Seek(int64_t(size) - 1 + 4, kSeekFromCurrent) != to) error = true;
      }
    } else {
      const int64_t to = io->Tell() + int64_t(size) + 4;
      if (io->Seek(int64_t(size) + 4, kSeekFromCurrent) != to) error = true;
    }
  }
  if (!error) {
    io->Unlock(true);
    step.position = start;
    step.time = StreamTime(header[0], ReadFlvTagFields(header, sizeof header).time);
    step.timestamped = true;
    step.yield = false;
    if (totalSize >= 0 && io->IsAtPosition(totalSize)) {
      step.endReached = true;
      flags &= ~kSeekRequested;
      step.seekDone = true;
      step.yield = true;
    }
    return;
  }
  if (atEnd || DataComplete()) {
    // The file ends before the target: the seek is over, at the end.
    io->Lock(true);
    flags &= ~kSeekRequested;
    step.endReached = true;
    step.seekDone = true;
    return;
  }
  const int64_t needed = (start >= 0 ? start : position) + 12 + int64_t(size) + 4;
  if (!BytesAvailable(needed)) RefuseSeek(step);
}

// What the script is told is what the stream does: "NetStream.Seek.InvalidTime" (with the last
// time it can seek to) and no seek. The seek asked for has emptied the queue already, so the
// reader seeks back to where the stream stood, and that seek raises no "NetStream.Seek.Notify".
// (Taken as done as well, the seek raised both and the stream went on from the end of the
// downloaded part.) A seek back that is refused in turn ends the request there.
void FileSocket::RefuseSeek(Step& step) {
  if (seekReturning) {
    flags &= ~kSeekRequested;
    seekReturning = 0;
    return;
  }
  seekLimitTime = seekCount > 0 ? uint32_t(seekTable[seekCount - 1].time) : 0;
  step.seekInvalid = true;
  stream->SeekRefused();
  seekReturning = 1;
}

void FileSocket::SeekMP4(Step& step) {
  if (seekCount == 0) return;
  const uint32_t target = stream->SeekTime();
  if (int32_t(target) > seekTable[seekCount - 1].time) {
    seekLimitTime = uint32_t(seekTable[seekCount - 1].time);
    step.seekInvalid = true;
    step.endReached = true;
    return;
  }
  int index = N2Search(seekTable, 0, seekCount, target);
  while (index > 0 && seekTable[index - 1].time == seekTable[index].time) --index;
  if (hasVideo) {
    // Text, audio and data samples carry the sync flag too; only a video keyframe (or the
    // decoder configuration in front of the first one) starts the picture again.
    auto videoKey = [this](int i) {
      const SeekPoint& p = seekTable[i];
      return p.keyframe && (p.kind == kSeekableH264 || p.kind == kSeekableH264Config);
    };
    int back = index;
    while (back >= 0 && !videoKey(back)) --back;
    if (back < 0) {
      // No keyframe at or before the target: land on the first one after it.
      back = index;
      while (back < seekCount && !videoKey(back)) ++back;
      if (back >= seekCount) back = index;
    }
    index = back;
    // A download's table is in file order, where times need not rise: the search may land
    // after the target. The latest keyframe at or before it is then found by a scan.
    if (seekTable[index].time > int32_t(target)) {
      int best = -1;
      for (int i = 0; i < seekCount; ++i) {
        if (videoKey(i) && seekTable[i].time <= int32_t(target) &&
            (best < 0 || seekTable[i].time >= seekTable[best].time)) {
          best = i;
        }
      }
      if (best >= 0) index = best;
    }
    while (index > 0 && seekTable[index - 1].time == seekTable[index].time) --index;
  }
  nextIndex = index;
  metaDataSent = index == 0 ? 0 : 1;
  io->Lock(true);
  const int64_t offset = seekTable[index].offset;
  const int64_t landing = offset <= kMP4SeekBackBytes ? 0 : offset - kMP4SeekBackBytes;
  if (io->Seek(landing, kSeekFromStart) < 0) step.endReached = true;
  io->Unlock(true);
  flags &= ~kSeekRequested;
  if (mp4 && trackSamples && (mp4->HasTextTrack() || mp4->HasImageTrack())) {
    trackSampleCount = 0;
    for (int t = 0; t < kMaxTrackSamples; ++t) trackSamples[t] = -1;
    for (int i = index; i >= 0; --i) {
      const SeekPoint& p = seekTable[i];
      if ((p.kind == kSeekableText || p.kind == kSeekableImage) && trackSamples[p.track] < 0) {
        trackSamples[p.track] = i;
        ++trackSampleCount;
      }
    }
  }
  step.seekDone = true;
}

void FileSocket::ExactSeekDecision() {
  if (nextIndex < 0 || nextIndex >= seekCount) return;
  const SeekPoint& chosen = seekTable[nextIndex];
  uint32_t interval = stream->RecentFrameSpan() / 16;
  if (interval == 0) interval = kDefaultFrameIntervalMs;
  const int64_t distance = int64_t(stream->SeekTime()) - chosen.time;
  uint32_t n = distance <= 0 ? 0 : uint32_t(distance / interval);
  if (n > kMaxExactSeekFrames) n = kMaxExactSeekFrames;
  if (int64_t(n) < stream->MaxVideoFramesToProcess()) {
    stream->SetSkipToTarget(true);
  } else if (stream->IsPaused()) {
    stream->SetFrozenTime(uint32_t(chosen.time));
  }
}

void FileSocket::FinishIteration(Step& step) {
  if (io && stream->URLStreamLive()) {
    while (uint8_t* buffer = io->GetEmpty(false)) stream->NotifyBufferEmptied(buffer);
  }
  // The end is reported once until a seek or a read moves the reader again; a reader
  // waiting at the end finds it on every slice.
  if (step.endReached && !endMarked) flags |= kEndOfData;
  if (step.endReached) endMarked = 1;
  if (!step.yield || step.seekDone) endMarked = step.endReached ? 1 : 0;
  if (step.seekInvalid) {
    flags |= kSeekInvalid;
    // The seek back to where the stream stood goes on.
    if (!seekReturning) flags &= ~kSeekRequested;
  }
  if (step.seekDone) {
    if (!seekReturning) flags |= kSeekNotify;
    seekReturning = 0;
    pausedFramePending = 1;
    if (seekCount > 0 && !step.seekInvalid) ExactSeekDecision();
  }
  if (step.timestamped && format == kFLV) {
    if (nextIndex >= seekCount && !AddSeekPoint(step.time, step.position, step.keyframe)) {
      step.yield = true;
      return;
    }
    ++nextIndex;
  }
}

void FileSocket::RaisePending() {
  struct Pending {
    uint32_t bit;
    const char* code;
    const char* level;
  };
  static const Pending kEvents[] = {
      {kPlayStart, "NetStream.Play.Start", "status"},
      {kNotFound, "NetStream.Play.StreamNotFound", "error"},
      {kSeekNotify, "NetStream.Seek.Notify", "status"},
      {kSeekInvalid, "NetStream.Seek.InvalidTime", "error"},
      {kStructureInvalid, "NetStream.Play.FileStructureInvalid", "status"},
      {kNoSupportedTrack, "NetStream.Play.NoSupportedTrackFound", "status"},
  };
  for (const Pending& e : kEvents) {
    if (!(flags & e.bit) || busy == 2) continue;
    flags &= ~e.bit;
    char details[16];
    const char* text = nullptr;
    if (e.bit == kSeekNotify) stream->SetJustSeeked();
    if (e.bit == kSeekInvalid) {
      std::snprintf(details, sizeof(details), "%u", seekLimitTime / 1000);
      text = details;
    }
    stream->DoOnStatus(e.code, e.level, text);
  }
}

void FileSocket::AppendNextMessage() {
  const uint32_t wasBusy = busy;
  if (busy == 0) busy = 1;
  RaisePending();
  if (busy != 2 && !(flags & kSeekRequested) && queue->BufferTime() != 0) {
    const uint32_t bufferTime = queue->BufferTime();
    const uint32_t length = queue->GetBufferLength(kSlotAll);
    const uint32_t enough = bufferTime > 500 ? bufferTime : 500;
    for (int moved = 0; moved < kRingSize; ++moved) {
      const bool audioFull = !queue->AudioClockRunning() || queue->GetLength(kSlotAudio) >= bufferTime;
      const bool samplesFull = queue->QueuedSamples() >= queue->SamplesNeeded();
      // Frames before a seek's target wait in the queue until the reader reaches the target
      // (at most the exact seek's frames), so the queue takes them without a bound.
      if (audioFull && samplesFull && length > enough && !stream->SkipToTarget()) break;
      KPMessage* m = GetNextMessage();
      if (!m) break;
      if (m->type != KPMessage::kTypeAudio && m->type != KPMessage::kTypeVideo && m->type != KPMessage::kTypeData) {
        KPMessage::DeleteKPMessage(m);
        continue;
      }
      stream->MessageReceived(m);
      if (stream->SkipToTarget()) {
        const uint32_t seekTime = stream->SeekTime();
        if (int32_t(m->getMsgTime() - seekTime) < 0) {
          if (m->type == KPMessage::kTypeAudio) {
            KPMessage::DeleteKPMessage(m);
            continue;
          }
        } else {
          stream->SetSkipToTarget(false);
          if (!queue->AudioClockRunning()) queue->StartClockAt(seekTime);
        }
      }
      queue->Append(m);
    }
  }
  if (busy != 2 && (flags & kEndOfData)) {
    queue->SetStreamToDry();
    if (queue->GetBufferLength(kSlotAll) == 0) {
      flags &= ~kEndOfData;
      if (!stream->ExternalBuffering()) stream->DoOnStatus("NetStream.Play.Stop", "status", nullptr);
    }
  }
  if (busy == 2) {
    if (wasBusy == 0 && !inSlice) {
      busy = 0;
      AllocatorDelete(this);
    }
    return;
  }
  if (wasBusy == 0) busy = 0;
}

// The reader reads what came and ends there, as it ends a local file cut at the same byte:
// waiting for the rest of a tag that will not come, it would keep the stream from ever ending.
void FileSocket::DownloadFailed() {
  if (!io) {
    stream->DoOnStatus("NetStream.Play.StreamNotFound", "error", nullptr);
    return;
  }
  allDataPresent = 1;
  CyclingMemIO* ring = io->AsCyclingMemIO();
  totalSize = ring ? ring->WriteOffset() : io->Size();
}

void FileSocket::PushData(Allocator* allocator, const void* data, int32_t length, int64_t total, int continuation) {
  if (length < 0 || ((!data || length == 0) && continuation == 0)) {
    if (io) {
      allDataPresent = 1;
      if (!io->AsCyclingMemIO()) {
        totalSize = io->Size();
      } else if (total > 0) {
        totalSize = total;
      } else if (totalSize < 0) {
        // A ring of unknown length ends where the download ended: without a total the
        // reader would never find the end of the file.
        totalSize = io->AsCyclingMemIO()->WriteOffset();
      }
    } else {
      stream->DoOnStatus("NetStream.Play.StreamNotFound", "error", nullptr);
    }
    return;
  }
  if (total > 0) totalSize = total;
  uint32_t poolBufferSize = 0;
  uint32_t poolCount = 0;
  if (!io && !noPush) {
    Allocator* big = stream->LargeAllocator();
    if (stream->URLStreamLive() && stream->StreamBufferPool(&poolBufferSize, &poolCount)) {
      auto* ring = AllocatorNew<CyclingMemIO>(big, stream->RingOwner());
      if (ring && !ring->Configure(big, poolBufferSize, poolCount)) {
        AllocatorDelete(ring);
        ring = nullptr;
      }
      io = ring;
    } else {
      io = AllocatorNew<MemIO>(big);
    }
    if (io && !io->Open(big)) {
      AllocatorDelete(io);
      io = nullptr;
    }
  }
  if (!io || !io->IsOpen()) return;
  if (CyclingMemIO* ring = io->AsCyclingMemIO()) {
    if (continuation == 0) {
      if (!poolBufferSize) stream->StreamBufferPool(&poolBufferSize, &poolCount);
      ring->SetWriteBuffer(static_cast<uint8_t*>(const_cast<void*>(data)), int32_t(poolBufferSize));
    }
  }
  if (length == 0) return;
  stream->SetNetworkDataLoading(true);
  const int32_t taken = io->Append(allocator ? allocator : stream->LargeAllocator(), data, length);
  stream->SetNetworkDataLoading(false);
  receivedSize = io->Size();
  if (taken < length) stream->CloseStream();
}
