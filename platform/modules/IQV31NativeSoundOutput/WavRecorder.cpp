// Writes the PCM an output plays as a little-endian WAV file (this machine's native order).
#include "WavRecorder.h"

#include <string.h>
#include <unistd.h>

#include <vector>

namespace vireo_platform {

namespace {

// Builds a recording as a 44-byte header followed by samples, with dataBytes_ as the shared count
// of sample bytes. Create writes a header for an empty file; appending and truncating then change
// the data, adjust the count and have UpdateSizes patch both size fields. Every such step leaves
// the stream at the file's end, where the next append relies on it being.
const long kRiffSizeOffset = 4;
const long kDataSizeOffset = 40;
const uint32_t kHeaderBytesAfterRiffSize = 36;
// The most sample bytes the header's sizes can count (the RIFF size holds the header's too).
const uint32_t kMaxDataBytes = 0xFFFFFFFFu - kHeaderBytesAfterRiffSize;
const size_t kSilenceChunk = 64 * 1024;

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void PutU16(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

void WriteU32At(FILE* file, long offset, uint32_t value) {
  uint8_t bytes[4];
  PutU32(bytes, value);
  fseek(file, offset, SEEK_SET);
  fwrite(bytes, 1, sizeof(bytes), file);
}

}  // namespace

WavRecorder* WavRecorder::Create(const std::string& path, uint32_t rate, uint32_t bits, uint32_t channels,
                                 const std::string& timesPath) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return nullptr;
  WavRecorder* recorder = new WavRecorder(file, bits, channels);
  recorder->WriteHeader(rate, channels);
  // If this open fails, times_ stays null: the recording goes on and NoteRun does nothing.
  if (!timesPath.empty()) recorder->times_ = fopen(timesPath.c_str(), "w");
  return recorder;
}

WavRecorder::~WavRecorder() {
  fclose(file_);
  if (times_ != nullptr) fclose(times_);
}

void WavRecorder::NoteRun(int64_t heardAt) {
  if (times_ == nullptr) return;
  const uint32_t frameBytes = channels_ * bits_ / 8;
  // The frame number is the count already recorded, so a run must be noted before its samples are
  // appended. With 16-bit stereo, 8192 bytes give frame 2048.
  fprintf(times_, "%lld %u\n", static_cast<long long>(heardAt), frameBytes != 0 ? dataBytes_ / frameBytes : 0);
  fflush(times_);
}

void WavRecorder::WriteHeader(uint32_t rate, uint32_t channels) {
  uint8_t header[44];
  uint32_t blockAlign = channels * bits_ / 8;
  memcpy(header, "RIFF", 4);
  PutU32(header + 4, kHeaderBytesAfterRiffSize);
  memcpy(header + 8, "WAVEfmt ", 8);
  PutU32(header + 16, 16);
  PutU16(header + 20, 1);
  PutU16(header + 22, channels);
  PutU32(header + 24, rate);
  PutU32(header + 28, rate * blockAlign);
  PutU16(header + 32, blockAlign);
  PutU16(header + 34, bits_);
  memcpy(header + 36, "data", 4);
  PutU32(header + 40, 0);
  fwrite(header, 1, sizeof(header), file_);
  fflush(file_);
}

void WavRecorder::Append(const void* samples, uint32_t bytes, uint32_t volume) {
  // A buffer that doesn't fit whole is dropped, whereas silence is shortened. Subtracting from the
  // maximum avoids overflow in the sum.
  if (bytes > kMaxDataBytes - dataBytes_) return;
  if (volume >= 100) {
    fwrite(samples, 1, bytes, file_);
  } else if (bits_ == 16) {
    std::vector<int16_t> scaled(bytes / 2);
    memcpy(scaled.data(), samples, scaled.size() * 2);
    for (int16_t& sample : scaled) sample = int16_t(int32_t(sample) * int32_t(volume) / 100);
    fwrite(scaled.data(), 2, scaled.size(), file_);
  } else {
    std::vector<uint8_t> scaled(static_cast<const uint8_t*>(samples), static_cast<const uint8_t*>(samples) + bytes);
    // Unsigned 8-bit samples rest at 128, so only the distance from it is scaled: 228 at volume 50
    // becomes 178.
    for (uint8_t& sample : scaled) sample = uint8_t(128 + (int32_t(sample) - 128) * int32_t(volume) / 100);
    fwrite(scaled.data(), 1, scaled.size(), file_);
  }
  dataBytes_ += bytes;
  UpdateSizes();
}

void WavRecorder::AppendSilence(uint64_t bytes) {
  const uint64_t room = kMaxDataBytes - dataBytes_;
  if (bytes > room) bytes = room;
  if (bytes == 0) return;
  // One chunk of at most 64 KiB is written repeatedly, so a long silence needs little memory.
  std::vector<uint8_t> chunk(bytes < kSilenceChunk ? size_t(bytes) : kSilenceChunk, bits_ == 8 ? 128 : 0);
  for (uint64_t left = bytes; left > 0;) {
    size_t put = left < chunk.size() ? size_t(left) : chunk.size();
    fwrite(chunk.data(), 1, put, file_);
    left -= put;
  }
  dataBytes_ += uint32_t(bytes);
  UpdateSizes();
}

void WavRecorder::Truncate(uint64_t bytes) {
  if (bytes >= dataBytes_) return;
  // Buffered bytes must reach the file before the cut, or a later flush could write them back
  // beyond it.
  fflush(file_);
  if (ftruncate(fileno(file_), off_t(kHeaderBytesAfterRiffSize + 8 + bytes)) != 0) return;
  dataBytes_ = uint32_t(bytes);
  UpdateSizes();
}

// Kept current after every write, so the file is whole even if the process ends abruptly.
void WavRecorder::UpdateSizes() {
  WriteU32At(file_, kRiffSizeOffset, kHeaderBytesAfterRiffSize + dataBytes_);
  WriteU32At(file_, kDataSizeOffset, dataBytes_);
  // Patching leaves the position inside the header; without this seek the next samples would
  // overwrite the start of the data.
  fseek(file_, 0, SEEK_END);
  fflush(file_);
}

}  // namespace vireo_platform
