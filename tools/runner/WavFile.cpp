// Writing an empty WAV file and reading back how much a recording holds.
#include "WavFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace runner {

namespace {

// Writes a 44-byte PCM header with no samples and, for any WAV file, reads back its format and
// length. Both directions go through the little-endian helpers, so the host's byte order does not
// matter. ReadWav walks the chunks until it meets the data chunk, and needs the format chunk to
// come before it.
const uint32_t kEmptyRate = 44100;
const uint32_t kEmptyBits = 16;
const uint32_t kEmptyChannels = 2;

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void PutU16(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

// Each byte is widened before its shift, since a byte of 128 or more shifted by 24 would not fit a
// signed int.
uint32_t U32At(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint32_t U16At(const uint8_t* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8; }

}  // namespace

bool WriteEmptyWav(const std::string& path, std::string* error) {
  uint8_t header[44];
  const uint32_t blockAlign = kEmptyChannels * kEmptyBits / 8;
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
  PutU32(header + 4, sizeof header - 8);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutU32(header + 16, 16);
  PutU16(header + 20, 1);
  PutU16(header + 22, kEmptyChannels);
  PutU32(header + 24, kEmptyRate);
  PutU32(header + 28, kEmptyRate * blockAlign);
  PutU16(header + 32, blockAlign);
  PutU16(header + 34, kEmptyBits);
  std::memcpy(header + 36, "data", 4);
  PutU32(header + 40, 0);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot record to " + path + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  // Taken before fclose, which may change errno.
  int saved = errno;
  // fclose comes first in the expression so that the file is closed even after a short write;
  // buffered bytes may also fail only here.
  written = std::fclose(file) == 0 && written;
  if (!written) *error = "cannot record to " + path + ": " + std::strerror(saved != 0 ? saved : errno);
  return written;
}

// Any failure leaves read false, though the format fields may already be filled in, so callers
// must test read first.
WavContents ReadWav(const std::string& path) {
  WavContents contents;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return contents;
  uint8_t riff[12];
  bool format = false;
  if (std::fread(riff, 1, sizeof riff, file) == sizeof riff && std::memcmp(riff, "RIFF", 4) == 0 &&
      std::memcmp(riff + 8, "WAVE", 4) == 0) {
    // Chunks follow one another, each padded to an even length.
    uint8_t chunk[8];
    while (std::fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
      uint32_t size = U32At(chunk + 4);
      if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
        uint8_t fmt[16];
        if (std::fread(fmt, 1, sizeof fmt, file) != sizeof fmt) break;
        contents.channels = U16At(fmt + 2);
        contents.rate = U32At(fmt + 4);
        contents.bits = U16At(fmt + 14);
        // Only format tag 1 counts, and the nonzero checks keep the division for frames from
        // dividing by zero.
        format = U16At(fmt) == 1 && contents.channels != 0 && contents.bits != 0;
        // Skips what a longer format chunk holds beyond the 16 bytes read, plus its padding: 2
        // bytes for a size of 18.
        if (std::fseek(file, long(size - 16 + (size & 1)), SEEK_CUR) != 0) break;
      } else if (std::memcmp(chunk, "data", 4) == 0) {
        if (format) {
          // Bits round up to whole bytes: 176400 bytes of 16-bit stereo are 176400 / (2 * 2) =
          // 44100 frames. The size is the one the chunk declares; no samples are read.
          contents.frames = size / (contents.channels * ((contents.bits + 7) / 8));
          contents.read = true;
        }
        break;
      } else if (std::fseek(file, long(size) + long(size & 1), SEEK_CUR) != 0) {
        break;
      }
    }
  }
  std::fclose(file);
  return contents;
}

}  // namespace runner
