#include "core/stream/SoundStreamProcessor.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/stream/TeleStreamHttpBufferInfo.h"
#include "core/NativeLibrary.h"
#include "core/swf/SParser.h"
#include "core/swf/SwfTags.h"
#include "media/PlatformSoundMix.h"
#include "net/url/URLStream.h"
#include "script/ScriptObjectHandle.h"

#include <cmath>
#include <cstring>

// --- StreamMemIO

bool StreamMemIO::Append(const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return true;
  if (count_ > 0) {
    Piece& last = pieces_[(first_ + count_ - 1) % kMaxPieces];
    // The host goes on writing into the buffer it was writing into.
    if (data == last.buffer + last.filled && last.filled + length <= bufferSize_) {
      last.filled += length;
      unread_ += length;
      return true;
    }
  }
  if (count_ == kMaxPieces || length > bufferSize_) return false;
  pieces_[(first_ + count_) % kMaxPieces] = Piece{data, length, 0};
  ++count_;
  unread_ += length;
  return true;
}

bool StreamMemIO::GetFirstBuffer(const uint8_t** data, uint32_t* length) const {
  for (uint32_t i = 0; i < count_; ++i) {
    const Piece& piece = pieces_[(first_ + i) % kMaxPieces];
    if (piece.read < piece.filled) {
      *data = piece.buffer + piece.read;
      *length = piece.filled - piece.read;
      return true;
    }
  }
  return false;
}

void StreamMemIO::Release(const Piece& piece) {
  // Only a full buffer is done with: the host is still writing into a part-filled one.
  if (ring_ && piece.filled >= bufferSize_) ring_->GiveBufferBack(const_cast<uint8_t*>(piece.buffer));
}

void StreamMemIO::Read(uint32_t n) {
  while (n > 0 && count_ > 0) {
    Piece& piece = pieces_[first_];
    const uint32_t left = piece.filled - piece.read;
    const uint32_t take = n < left ? n : left;
    piece.read += take;
    unread_ -= take;
    consumed_ += take;
    n -= take;
    if (piece.read < piece.filled) break;
    if (piece.filled < bufferSize_) {
      // The host may still add to this buffer: it stays as the newest piece.
      if (count_ == 1) break;
    }
    const Piece done = piece;
    first_ = (first_ + 1) % kMaxPieces;
    --count_;
    Release(done);
  }
}

void StreamMemIO::Empty() {
  while (count_ > 0) {
    const Piece done = pieces_[first_];
    first_ = (first_ + 1) % kMaxPieces;
    --count_;
    Release(done);
  }
  first_ = 0;
  unread_ = 0;
}

// --- SoundStreamProcessor

namespace {

// The movie header the converter writes before the first tag: "FWS", version, length, a RECT
// of 9 bytes, rate and count.
constexpr uint32_t kMovieHeaderBytes = 21;
constexpr uint32_t kID3v1Bytes = 128;

// One tag of a converted chunk: code and body; false when the chunk ends before it does.
bool ReadChunkTag(const uint8_t* data, uint32_t length, uint32_t* offset, int* code, uint32_t* body,
                  uint32_t* bodyEnd) {
  if (length < 2 || *offset > length - 2) return false;
  const uint8_t* p = data + *offset;
  const uint32_t header = uint32_t(p[0]) | uint32_t(p[1]) << 8;
  uint32_t size = header & 0x3F;
  uint32_t start = *offset + 2;
  if (size == 0x3F) {
    if (start > length - 4) return false;
    const uint8_t* q = data + start;
    size = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    start += 4;
  }
  if (size > length - start) return false;
  *code = int(header >> 6);
  *body = start;
  *bodyEnd = start + size;
  *offset = start + size;
  return true;
}

ScriptObject* SoundObjectOf(ScriptPlayer* movie) {
  return movie->soundListener ? movie->soundListener->GetScriptObject(true) : nullptr;
}

}  // namespace

SoundStreamProcessor::SoundStreamProcessor(ScriptPlayer* movie)
    : movie_(movie),
      converter_(movie->Player() ? movie->Player()->Globals()->LargeBufferAllocator() : nullptr),
      download_(movie->Player()),
      queue_(movie->Player() ? movie->Player()->MainAllocator() : nullptr) {}

SoundStreamProcessor::~SoundStreamProcessor() {
  if (memIO_) memIO_->Empty();
  AllocatorDelete(memIO_);
  DestroyState();
}

bool SoundStreamProcessor::Construct() {
  CorePlayer* player = movie_->Player();
  if (!player || !movie_->ringInfo) return false;
  if (!memIO_)
    memIO_ = AllocatorNew<StreamMemIO>(player->MainAllocator(), &download_, uint32_t(movie_->ringInfo->bufferSize));
  constructed_ = memIO_ && converter_.Construct();
  return constructed_;
}

void SoundStreamProcessor::Initialize() {
  if (memIO_) memIO_->Empty();
  converter_.Initialize(0, 0, true);
  queue_.Empty();
  finished_ = false;
  endPushed_ = false;
  offset_ = 0;
  frame_ = 0;
  skipTo_ = 0;
}

bool SoundStreamProcessor::AllocateState() {
  if (!state_) state_ = AllocatorNew<State>(movie_->Player()->MainAllocator());
  return state_ != nullptr;
}

void SoundStreamProcessor::DestroyState() {
  AllocatorDelete(state_);
  state_ = nullptr;
}

void SoundStreamProcessor::SetPrebufferThreshold(uint32_t bytes) {
  thresholdSet_ = true;
  // Never more than the queue can hold while the download goes on, or a stream whose
  // buffer time exceeds the queue's room would wait for the whole file.
  const uint32_t most = ScriptQueue::kLimitBytes / 2;
  queue_.SetThreshold(bytes < most ? (bytes > 0 ? bytes : 1) : most);
}

void SoundStreamProcessor::CreateStreamingImage(URLStream* stream, const uint8_t* data, uint32_t length) {
  if (!constructed_ || !data || length == 0) return;
  download_.Attach(stream);
  const uint64_t before = state_ ? state_->received : 0;
  if (state_) state_->received += length;
  // The last bytes of the file may be an ID3v1 tag.
  if (length >= kID3v1Bytes) {
    std::memcpy(tail_, data + length - kID3v1Bytes, kID3v1Bytes);
    tailFilled_ = kID3v1Bytes;
  } else {
    const uint32_t keep = tailFilled_ + length > kID3v1Bytes ? kID3v1Bytes - length : tailFilled_;
    std::memmove(tail_, tail_ + tailFilled_ - keep, keep);
    std::memcpy(tail_ + keep, data, length);
    tailFilled_ = keep + length;
  }
  if (!memIO_->Append(data, length)) {
    // More pieces than the ring has buffers cannot come from a host that fills them in turn.
    return;
  }
  const uint32_t framesBefore = converter_.FrameCount();
  if (!converter_.Started()) ConvertWaiting();
  // The tags go to the Sound as the pieces arrive. onID3 may let go of this movie and so of
  // this processor: the movie is held until the calls are done, and the processor is asked
  // for nothing once it is no longer the movie's.
  ScriptObject* object = SoundObjectOf(movie_);
  CorePlayer* player = movie_->Player();
  NativeLibrary* library = player ? player->Natives().Library() : nullptr;
  if (!object || !library || !state_) return;
  ScriptPlayer* movie = movie_;
  uint8_t tail[kID3v1Bytes];
  const bool tailTagged = tailFilled_ == kID3v1Bytes && std::memcmp(tail_, "TAG", 3) == 0;
  if (tailTagged) std::memcpy(tail, tail_, kID3v1Bytes);
  movie->AddClipRef();
  // The ID3v2 tag at the start of the file, its header handed over whole so that a download
  // in small pieces still finds it.
  if (state_->seekState == kSeekNone && framesBefore == 0) {
    if (before < kID3v2Probe) {
      const uint32_t take = uint32_t(kID3v2Probe - before) < length ? uint32_t(kID3v2Probe - before) : length;
      std::memcpy(head_ + before, data, take);
      if (before + take >= kID3v2Probe) {
        library->SetID3Data(player->Natives(), object, head_, kID3v2Probe, NativeLibrary::ID3Data::kStreamChunk);
        if (length > take && movie->streamProcessor == this) {
          library->SetID3Data(player->Natives(), object, data + take, length - take,
                              NativeLibrary::ID3Data::kStreamChunk);
        }
      }
    } else {
      library->SetID3Data(player->Natives(), object, data, length, NativeLibrary::ID3Data::kStreamChunk);
    }
  }
  // The last 128 bytes so far may be the ID3v1 tag that ends the file.
  if (tailTagged && movie->streamProcessor == this)
    library->SetID3Data(player->Natives(), object, tail, kID3v1Bytes, NativeLibrary::ID3Data::kStreamTail);
  movie->ReleaseClipRef();
}

bool SoundStreamProcessor::ConvertPiece(const uint8_t* data, uint32_t length, bool last) {
  CorePlayer* player = movie_->Player();
  converter_.SetHalted(player && player->Tick().Halted());
  MP3StreamConverter::Chunk chunk;
  const MP3StreamConverter::Result result = converter_.Convert(data, length, last, &chunk);
  if (state_) {
    state_->convertedMs = converter_.ConvertedMilliseconds();
    if (state_->contentLength > 0) {
      const double estimate = converter_.EstimatedTotalMilliseconds(uint64_t(state_->contentLength));
      if (estimate > state_->estimatedTotalMs) state_->estimatedTotalMs = estimate;
    }
    if (state_->estimatedTotalMs < state_->convertedMs) state_->estimatedTotalMs = state_->convertedMs;
  }
  if (result == MP3StreamConverter::kChunk) {
    movie_->streamType = ScriptPlayer::kStreamSound16;
    PushDataBuf(chunk.data, chunk.length, chunk.firstFrame, chunk.lastFrame);
    return true;
  }
  return result == MP3StreamConverter::kNoFrames;
}

void SoundStreamProcessor::ConvertWaiting() {
  while (memIO_ && memIO_->Unread() > 0) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!memIO_->GetFirstBuffer(&data, &length)) break;
    // Room for the piece and the tags around its frames.
    if (!queue_.HasAvailableSpace(length + length / 10)) break;
    const bool ok = ConvertPiece(data, length, false);
    memIO_->Read(length);
    if (!ok) break;
  }
}

void SoundStreamProcessor::ProcessSoundStream() {
  if (!constructed_) return;
  CorePlayer* player = movie_->Player();
  if (!player || player->Tick().Halted()) return;
  ConvertWaiting();
  if (finished_ && !endPushed_ && memIO_ && memIO_->Unread() == 0) {
    // The frame the download ends with needs no header after it.
    ConvertPiece(nullptr, 0, true);
    if (PushEnd()) endPushed_ = true;
  }
  ScriptThread* thread = movie_;
  if ((thread->flags & ScriptThread::kPlaying) && !thread->sndChannel &&
      !(thread->flags & ScriptThread::kStreamFinished) && headTaken_ && queue_.Count() > 0 &&
      queue_.HasEnoughPrebufferedData(finished_)) {
    StartChannel();
  }
}

bool SoundStreamProcessor::PushEnd() {
  Allocator* allocator = movie_->Player()->Globals()->LargeBufferAllocator();
  auto* end = static_cast<uint8_t*>(AllocatorAlloc(allocator, 2));
  if (!end) return false;
  end[0] = 0;
  end[1] = 0;
  PushDataBuf(end, 2, kEndFrame, kEndFrame);
  return true;
}

void SoundStreamProcessor::SetDownloadFinished() {
  finished_ = true;
  if (state_) {
    state_->contentLength = int64_t(state_->received);
    if (state_->estimatedTotalMs < state_->convertedMs) state_->estimatedTotalMs = state_->convertedMs;
  }
}

void SoundStreamProcessor::TakeStreamHead(const uint8_t* head, uint32_t length) {
  if (length < 4) return;
  ScriptThread* thread = movie_;
  thread->stream.playbackFormat = head[0];
  thread->stream.sound = CSound();
  thread->stream.sound.format = thread->stream.sound.decodedFormat = head[1];
  thread->stream.sound.sampleCount = uint32_t(head[2]) | uint32_t(head[3]) << 8;
  thread->stream.latencySeek = length >= 6 ? int16_t(uint16_t(head[4]) | uint16_t(head[5]) << 8) : 0;
  // The head's rate code stands for a family of rates; the mixer decodes at the file's own.
  thread->stream.sound.mp3Rate = int32_t(converter_.SampleRate());
  headTaken_ = true;
  CorePlayer* player = movie_->Player();
  PlatformSoundMix* mixer = player && player->Globals() ? player->Globals()->soundMix : nullptr;
  if (player && (!mixer || !mixer->CheckIfSoundFormatSupported(head[1]))) player->NotifyError(7);
}

void SoundStreamProcessor::PushDataBuf(uint8_t* data, uint32_t length, uint32_t firstFrame, uint32_t lastFrame) {
  if (movie_->errorState != 0) {
    AllocatorFree(data);
    return;
  }
  if (!headTaken_ && length > kMovieHeaderBytes && std::memcmp(data, "FWS", 3) == 0) {
    // The first chunk: the movie's sandbox is that of its URL, and its stream head is the
    // movie's stream sound.
    movie_->SetImageSoundSecurityContext();
    uint32_t offset = kMovieHeaderBytes;
    int code = 0;
    uint32_t body = 0, bodyEnd = 0;
    if (ReadChunkTag(data, length, &offset, &code, &body, &bodyEnd) && code == kTagSoundStreamHead) {
      TakeStreamHead(data + body, bodyEnd - body);
    }
    // The first frame's bitrate sets how much is buffered before playing: the player's sound
    // buffer time of it. Set here, the first play waits for that too, not for the queue's
    // default.
    if (!thresholdSet_ && converter_.Bitrate() > 0) {
      CorePlayer* player = movie_->Player();
      const int64_t seconds = player ? player->Sound().BufferSeconds() : 5;
      const int64_t bytes = int64_t(converter_.Channels()) * converter_.Bitrate() * (seconds > 0 ? seconds : 0) / 8;
      SetPrebufferThreshold(bytes > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(bytes));
    }
  }
  const bool seeking = state_ && state_->seekState != kSeekNone;
  // Frames before a seek's target are never played: they are not kept.
  if (seeking && lastFrame != kEndFrame && lastFrame < state_->seekTarget) {
    AllocatorFree(data);
    return;
  }
  bool wasEmpty = false;
  if (!queue_.AddAndOwn(data, length, firstFrame, lastFrame, &wasEmpty)) return;
  if (wasEmpty) offset_ = 0;
  if (seeking && (lastFrame == kEndFrame || state_->seekTarget >= firstFrame)) {
    skipTo_ = lastFrame == kEndFrame ? 0 : state_->seekTarget;
    state_->seekState = kSeekNone;
  }
}

void SoundStreamProcessor::StartChannel() {
  ScriptThread* thread = movie_;
  thread->StopStream();
  // The first block after a start restarts the host's decoder and drops its delay.
  thread->flags |= ScriptThread::kPlayedOrSought;
  thread->flags &= ~(ScriptThread::kStreamFinished | ScriptThread::kRootStreamStopped | ScriptThread::kMp3Adjusting);
  thread->curFrame = int32_t(frame_);
  thread->SoundStreamBlock();
}

int SoundStreamProcessor::DoStreamedSoundFrame() {
  ScriptThread* thread = movie_;
  if (thread->flags & ScriptThread::kStreamFinished) return 0;
  bool ready = queue_.HasEnoughPrebufferedData(finished_);
  // Bytes in play run out one chunk behind the block being played: with enough queued the
  // queue plays on at once rather than leaving a gap.
  if (!ready) ready = queue_.HasEnoughPrebufferedData(finished_);
  if (!ready) return 0;
  CorePlayer* player = movie_->Player();
  for (;;) {
    if (player && player->Tick().Halted()) return 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    const uint32_t before = queue_.CurrentIndex();
    const bool restarted = offset_ == 0;
    if (!queue_.GetScriptBuffer(&offset_, &data, &length)) return 0;
    if (restarted || queue_.CurrentIndex() != before) {
      const uint8_t* unused = nullptr;
      uint32_t unusedLength = 0, first = 0;
      queue_.GetScriptBuffer(queue_.CurrentIndex(), &unused, &unusedLength, &first);
      // The chunk's first tag is the show-frame of its first frame.
      frame_ = first > 0 ? first - 1 : 0;
      nextIsFirst_ = first == 0;
    }
    if (offset_ == 0 && length >= kMovieHeaderBytes && std::memcmp(data, "FWS", 3) == 0) offset_ = kMovieHeaderBytes;
    int code = 0;
    uint32_t body = 0, bodyEnd = 0;
    if (!ReadChunkTag(data, length, &offset_, &code, &body, &bodyEnd)) {
      offset_ = length;
      continue;
    }
    if (code == kTagEnd) {
      thread->flags |= ScriptThread::kStreamFinished;
      return 0;
    }
    if (code == kTagShowFrame) {
      if (nextIsFirst_) {
        nextIsFirst_ = false;
      } else {
        ++frame_;
      }
      continue;
    }
    if (code != kTagSoundStreamBlock) continue;
    if (frame_ < skipTo_) continue;
    skipTo_ = 0;
    SParser reader;
    reader.Attach(nullptr, data, int32_t(body), 6, int32_t(bodyEnd));
    reader.tagEnd = int32_t(bodyEnd);
    thread->curFrame = int32_t(frame_);
    thread->ReadStreamedBlock(reader);
    return 1;
  }
}

void SoundStreamProcessor::ScriptBufferConsumed(const void* data) {
  const int32_t index = queue_.GetScriptToBeReleased(static_cast<const uint8_t*>(data));
  if (index >= 0) queue_.DeleteAndRelease(index);
}

bool SoundStreamProcessor::SeekInScriptQueue(uint32_t frame) {
  if (queue_.Seek(frame) < 0) return false;
  offset_ = 0;
  skipTo_ = frame;
  movie_->curFrame = int32_t(frame);
  if (state_) state_->seekState = kSeekNone;
  return true;
}

bool SoundStreamProcessor::Seek(int32_t target) {
  const uint32_t frame = target > 0 ? uint32_t(target) : 0;
  // The decoder reads the block it was given until its channel stops.
  movie_->StopStream();
  if (SeekInScriptQueue(frame)) return true;
  if (!state_) return false;
  if (finished_ || !memIO_ || converter_.FrameMilliseconds() <= 0) {
    state_->seekState = kSeekFailed;
    state_->seekTarget = frame;
    return false;
  }
  const uint32_t second = uint32_t(double(frame + 1) * converter_.FrameMilliseconds() / 1000.0);
  const int64_t offset = GetSeekOffset(second);
  queue_.Empty();
  offset_ = 0;
  state_->seekTarget = frame;
  if (offset < 0) {
    // Not yet arrived: playback goes on there once the data comes.
    state_->seekState = kSeekWaiting;
    return true;
  }
  if (!download_.RequestStreamSeek(offset)) {
    state_->seekState = kSeekFailed;
    return false;
  }
  // The download starts again at the first frame of that second; the frames before the
  // target are skipped as they arrive.
  download_.ResetStreamBuffers();
  memIO_->Empty();
  memIO_->SetConsumed(uint64_t(offset));
  state_->received = uint64_t(offset);
  const double firstFrame = std::ceil(double(second) * 1000.0 / converter_.FrameMilliseconds() - 1e-6);
  converter_.Initialize(uint64_t(offset), firstFrame > 0 ? uint32_t(firstFrame) : 0, false);
  state_->seekState = kSeekWaiting;
  return true;
}
