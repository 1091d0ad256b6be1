/*
 * Repackages an MP3 byte stream, arriving in pieces of arbitrary size, as chunks of a SWF movie
 * that streams the sound. Convert feeds the input slice by slice into a ring buffer, and CutFrames
 * takes whole MP3 frames out of it and writes them as tags; bytes of an unfinished frame stay in
 * the ring for the next call. Construct has to succeed before Convert does any work, and
 * Initialize repositions the converter after a jump in the file. The running file offset and
 * converted time also fill a table of seek offsets, from which the total length is estimated.
 */
#include "core/stream/MP3StreamConverter.h"

#include "core/SwfDataParser.h"
#include "foundation/MP3Header.h"
#include "net/rtmp/AudioTagFormat.h"

#include <cstring>

CircularQueue::~CircularQueue() { AllocatorFree(buffer_); }

bool CircularQueue::Construct(Allocator* allocator) {
  if (!buffer_) buffer_ = static_cast<uint8_t*>(AllocatorAlloc(allocator, kCapacity));
  read_ = write_ = 0;
  return buffer_ != nullptr;
}

// All or nothing: a write that does not fit returns 0 and stores no byte. One byte of the capacity
// stays free, so a full ring never has equal read and write positions, which is how an empty one
// looks.
uint32_t CircularQueue::Write(const uint8_t* data, uint32_t n) {
  if (!buffer_ || n == 0 || n >= kCapacity - Size()) return 0;
  const uint32_t first = n < kCapacity - write_ ? n : kCapacity - write_;
  memcpy(buffer_ + write_, data, first);
  memcpy(buffer_, data + first, n - first);
  write_ = (write_ + n) % kCapacity;
  return n;
}

uint32_t CircularQueue::PeekAt(uint8_t* destination, uint32_t offset, uint32_t n) const {
  const uint32_t size = Size();
  if (!buffer_ || offset >= size) return 0;
  if (n > size - offset) n = size - offset;
  const uint32_t start = (read_ + offset) % kCapacity;
  // The range may run past the end of the buffer; the second copy takes the remainder from its
  // start and copies nothing when there is no wrap.
  const uint32_t first = n < kCapacity - start ? n : kCapacity - start;
  memcpy(destination, buffer_ + start, first);
  memcpy(destination + first, buffer_, n - first);
  return n;
}

uint32_t CircularQueue::Read(uint8_t* destination, uint32_t n, bool consume) {
  n = PeekAt(destination, 0, n);
  if (consume) Skip(n);
  return n;
}

void CircularQueue::Skip(uint32_t n) {
  const uint32_t size = Size();
  if (n > size) n = size;
  read_ = (read_ + n) % kCapacity;
}

MP3StreamConverter::~MP3StreamConverter() { AllocatorFree(seekTable_); }

bool MP3StreamConverter::Construct() {
  constructed_ = ring_.Construct(allocator_);
  return constructed_;
}

// The offset must be that of the next byte to be passed to Convert, since the ring is emptied. The
// converted time is rebuilt from the last header's frame length: 39 frames of 26.12 ms give about
// 1018.7 ms. The seek table is kept.
void MP3StreamConverter::Initialize(uint64_t fileOffset, uint32_t frameCount, bool restartMovie) {
  ring_.Empty();
  ringOffset_ = fileOffset;
  frameCount_ = frameCount;
  if (restartMovie) started_ = false;
  convertedMs_ = frameMs_ * frameCount;
}

namespace {

// The stream head's rate code for a header's version and rate index.
int RateCodeOf(const MP3INFO& info) {
  if (info.version == 0) return 3;
  if (info.version == 1) return info.rateIndex == 0 ? 2 : 3;
  return info.rateIndex == 0 ? 1 : (info.rateIndex == 1 ? 2 : 3);
}

// Room for the biggest frame a header can describe (Layer II of MPEG-2.5 at 8 kHz and
// 160 kbit/s: 2,881 bytes).
constexpr uint32_t kLargestFrame = 4096;

}  // namespace

// Returns false only when the output cannot grow; a header that does not decode writes nothing and
// returns true.
bool MP3StreamConverter::WriteHeader(SwfDataParser* out, const uint8_t* header) {
  MP3INFO info;
  uint32_t frameBits = 0, samples = 0, bitrate = 0;
  if (!DecodeHeader(header, &info) || !DecodeHeader(header, &frameBits, &samples, &bitrate)) return true;
  if (!out->CheckBufferSize(64)) return false;
  sampleRate_ = MP3SampleRate(header);
  channels_ = info.channels;
  bitrate_ = bitrate;
  frameMs_ = info.frameMilliseconds;
  rateCode_ = RateCodeOf(info);
  const uint8_t stereo = info.channels != 1 ? 1 : 0;
  out->PutByte('F');
  out->PutByte('W');
  out->PutByte('S');
  out->PutByte(6);
  out->PutDWord(0);
  out->PutRect(SRECT{0, 200, 0, 200});
  // Provisional frame rate, which Convert overwrites once the chunk's duration is known.
  out->PutWord(0x0C00);
  out->PutWord(1000);
  out->StartTag(18, true);
  // Rate code 3 in stereo gives 12 + 2 + 1 = 15; rate code 2 in mono gives 10.
  out->PutByte(uint8_t(rateCode_ << 2 | 1 << 1 | stereo));
  out->PutByte(sound_format::TagByte(sound_format::kCodingMp3, uint8_t(rateCode_ << 2 | 1 << 1 | stereo)));
  out->PutWord(uint16_t(info.samplesPerFrame));
  out->PutWord(0);
  out->FinishTag();
  return true;
}

// Returns false only when memory fails. Being halted returns true, and Convert tells the two apart
// by looking at halted_ first.
bool MP3StreamConverter::CutFrames(SwfDataParser* out, bool moreInput, bool finished, uint32_t* frames,
                                   double* durationMs, bool* headerWritten) {
  uint8_t frame[kLargestFrame];
  while (ring_.Size() >= 4) {
    if (halted_) return true;
    uint8_t header[4];
    ring_.PeekAt(header, 0, 4);
    MP3INFO info;
    // The upper bound protects the local frame buffer; the lower one rules out a length of 0,
    // which would never advance the ring.
    if (!DecodeHeader(header, &info) || info.frameBits / 8 < 4 || info.frameBits / 8 > kLargestFrame) {
      ring_.Skip(1);
      ++ringOffset_;
      continue;
    }
    const uint32_t n = info.frameBits / 8;
    const uint32_t held = ring_.Size();
    if (held < n) break;
    if (held < n + 4) {
      // The next header is not here yet: wait for it unless the download has ended, when
      // the bytes after the frame (fewer than a header) cannot start another.
      if (moreInput || !finished) break;
    } else {
      uint8_t next[4];
      ring_.PeekAt(next, n, 4);
      MP3INFO nextInfo;
      // A frame may also be followed by a tag (an ID3v1 tag ends most files).
      const bool tagFollows = memcmp(next, "TAG", 3) == 0 || memcmp(next, "ID3", 3) == 0;
      if (!tagFollows && !DecodeHeader(next, &nextInfo)) {
        // Bytes that merely resemble a header are passed one at a time, because a real frame may
        // begin inside the supposed one.
        ring_.Skip(1);
        ++ringOffset_;
        continue;
      }
    }
    // Before the start there must also be room for the movie header and a silent block of n bytes:
    // a 417-byte frame needs 1026 bytes then, 545 later.
    const uint32_t needed = n + 128 + (started_ ? 0 : 64 + n);
    if (!out->CheckBufferSize(needed)) return false;
    if (!started_) {
      if (!WriteHeader(out, header)) return false;
      *headerWritten = true;
    }
    ring_.Read(frame, n, true);
    // The seek table holds the offset of the first frame of each whole second of audio.
    const double startMs = convertedMs_;
    const uint32_t second = uint32_t(startMs / 1000);
    // Appending only when the second equals the entry count keeps the table's index equal to the
    // second, and frames converted again after a jump back add nothing.
    if (second == seekCount_ && !AddSeekOffset(ringOffset_)) return false;
    ringOffset_ += n;
    out->StartTag(1, false);
    out->FinishTag();
    // The silent block goes out once per movie start and is left out of the frame count and
    // duration.
    if (!started_) {
      out->StartTag(19, true);
      out->PutWord(uint16_t(info.samplesPerFrame));
      out->PutWord(uint16_t(info.samplesPerFrame));
      for (uint32_t i = 0; i < n; ++i) out->PutByte(0);
      out->FinishTag();
      started_ = true;
    }
    out->StartTag(19, true);
    out->PutWord(uint16_t(info.samplesPerFrame));
    out->PutWord(uint16_t(info.samplesPerFrame));
    out->PutData(frame, n);
    out->FinishTag();
    ++frameCount_;
    ++*frames;
    *durationMs += info.frameMilliseconds;
    convertedMs_ += info.frameMilliseconds;
  }
  return true;
}

MP3StreamConverter::Result MP3StreamConverter::Convert(const uint8_t* data, uint32_t length, bool finished,
                                                       Chunk* chunk) {
  *chunk = Chunk();
  if (!constructed_) return kNoMemory;
  SwfDataParser out(allocator_);
  uint32_t frames = 0;
  double durationMs = 0;
  bool headerWritten = false;
  uint32_t position = 0;
  bool ok = true;
  // The body runs once even without input, so a final call of length 0 can still cut the last
  // frame held in the ring.
  do {
    if (halted_) return kHalted;
    uint32_t slice = length - position;
    if (slice > kSliceBytes) slice = kSliceBytes;
    // Matches the most that Write accepts, so the slice is never refused.
    const uint32_t room = CircularQueue::kCapacity - 1 - ring_.Size();
    if (slice > room) slice = room;
    if (slice > 0) ring_.Write(data + position, slice);
    position += slice;
    ok = CutFrames(&out, position < length, finished && position >= length, &frames, &durationMs, &headerWritten);
    if (slice == 0 && position < length && ok) {
      // Nothing could be cut from a full ring: its oldest byte cannot start a frame.
      ring_.Skip(1);
      ++ringOffset_;
    }
  } while (ok && position < length);
  if (halted_) return kHalted;
  if (!ok) return kNoMemory;
  if (frames == 0) return kNoFrames;
  uint8_t* buffer = out.Buffer();
  if (headerWritten && durationMs > 0) {
    // Ten frames lasting 261.2 ms give 38.28, stored as 38 with a zero fraction byte. The header
    // is at the start of this buffer, as it precedes the first frame cut.
    double rate = frames * 1000.0 / durationMs;
    if (rate > 255) rate = 255;
    buffer[kFrameRateOffset] = 0;
    buffer[kFrameRateOffset + 1] = uint8_t(rate);
  }
  chunk->length = out.Position();
  chunk->data = out.GetBufferAndOwn();
  // With 12 frames converted in total and 5 in this chunk, the range is 7 to 11, both inclusive.
  chunk->firstFrame = frameCount_ - frames;
  chunk->lastFrame = frameCount_ - 1;
  return kChunk;
}

bool MP3StreamConverter::AddSeekOffset(uint64_t offset) {
  if (seekCount_ == seekCapacity_) {
    const uint32_t capacity = seekCapacity_ + 60;
    uint64_t* table = static_cast<uint64_t*>(AllocatorAlloc(allocator_, capacity * sizeof(uint64_t)));
    // The old table is released only after the copy, so a failed allocation leaves it intact.
    if (!table) return false;
    if (seekTable_) memcpy(table, seekTable_, seekCount_ * sizeof(uint64_t));
    AllocatorFree(seekTable_);
    seekTable_ = table;
    seekCapacity_ = capacity;
  }
  seekTable_[seekCount_++] = offset;
  return true;
}

int64_t MP3StreamConverter::GetSeekOffset(uint32_t second) const {
  if (second >= seekCount_) return -1;
  return int64_t(seekTable_[second]);
}

// Extrapolates the average byte rate so far: 40,000 bytes in 2,500 ms is 16 bytes per ms, so
// 480,000 bytes from the first frame on give 30,000 ms. Without a usable rate, or with a smaller
// estimate, the converted time is returned.
double MP3StreamConverter::EstimatedTotalMilliseconds(uint64_t fileLength) const {
  if (seekCount_ == 0 || convertedMs_ <= 0 || ringOffset_ <= seekTable_[0]) return convertedMs_;
  const double bytesPerMs = double(ringOffset_ - seekTable_[0]) / convertedMs_;
  const double estimate = double(fileLength - seekTable_[0]) / bytesPerMs;
  return estimate > convertedMs_ ? estimate : convertedMs_;
}
