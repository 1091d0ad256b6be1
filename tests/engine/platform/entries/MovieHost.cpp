// The movie host of the entry tests.
#include "MovieHost.h"

#include "support/FakeHostMemory.h"
#include "swf/SwfWriter.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

// Supplies the entry tests with movies, a PNG encoder and a player that runs inside a block of
// memory the host owns. Movies come from disk, where a file that can't be opened gives an empty
// result, or from the writer, with an optional zlib pass. A test may switch to the fake clock,
// then loads a movie and ticks it. The engine draws into a vector that belongs to the host, so the
// player must be destroyed before that vector.
Bytes ReadMovie(const std::string& name) {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes WriterMovie() {
  // The rectangle is in twips, 20 to a pixel, so 11000 by 8000 is 550 by 400; the rate is 8.8
  // fixed point, so 0x1800 is 24.0.
  swf::SwfMovie movie(8, swf::Rect{0, 0, 11000, 8000}, 0x1800);
  movie.Add(swf::SetBackgroundColor({10, 20, 30}));
  for (int frame = 0; frame < 30; ++frame) movie.Add(swf::ShowFrame());
  return movie.Write();
}

Bytes CompressedMovie(const Bytes& plain) {
  // The first eight bytes (signature, version, length) stay uncompressed, so the input must hold
  // at least eight. The length field keeps the unpacked size.
  Bytes out(plain.begin(), plain.begin() + 8);
  out[0] = 'C';
  uLongf packedLength = compressBound(uLong(plain.size() - 8));
  Bytes packed(packedLength);
  if (compress2(packed.data(), &packedLength, plain.data() + 8, uLong(plain.size() - 8), Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  out.insert(out.end(), packed.begin(), packed.begin() + long(packedLength));
  return out;
}

namespace {

void PutBig32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBig32(out, uint32_t(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length, so it starts after the length
  // field.
  PutBig32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

}  // namespace

Bytes EncodePng(const uint32_t* pixels, int width, int height, int rowBytes) {
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    // Rows are found by the stride, so padding after the last pixel of a row is skipped.
    const auto* row = reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * size_t(rowBytes);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + size_t(x) * 4;
      raw.insert(raw.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  uLongf packedLength = compressBound(uLong(raw.size()));
  Bytes packed(packedLength);
  compress2(packed.data(), &packedLength, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION);
  packed.resize(packedLength);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBig32(header, uint32_t(width));
  PutBig32(header, uint32_t(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no filter set, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

MovieHost::MovieHost(uint32_t flags, const SI_Fncs* table, uint32_t blockSize)
    : block_(std::aligned_alloc(16, blockSize)) {
  player = ZI_CreatePlayer(block_, blockSize, host.HostObject(), table ? table : host.Table(), flags);
}

MovieHost::~MovieHost() {
  // Cleared first, so that calls the engine makes while the player is destroyed don't reach a
  // test's callback.
  host.onCall = nullptr;
  ZI_DestroyPlayer(player);
  std::free(block_);
}

uint32_t MovieHost::Load(const Bytes& movie) { return Load(movie, "file:///movies/test.swf"); }

uint32_t MovieHost::Load(const Bytes& movie, const char* url) {
  Bytes copy = movie;  // the engine keeps its own copy: the host's buffer goes away at once
  return ZI_SetSWFDataBuffer(player, url, copy.data(), uint32_t(copy.size()), 0, 0, 0);
}

void MovieHost::Tick(int count, uint32_t intervalMs) {
  for (int i = 0; i < count; ++i) {
    host.Advance(intervalMs);
    ZI_DoPlay(player, 0);
  }
}

void MovieHost::UseHostClock(uint32_t startMs) {
  host.SetTime(startMs);
  if (player && player->player) player->player->Platform()->SetClockForTesting(FakeHostTime);
}

int32_t MovieHost::InstallPixels(int width, int height, uint32_t fill) {
  // A second call may move the storage, so the new pointer has to be handed over right away.
  pixels.assign(size_t(width) * size_t(height), fill);
  return ZI_SetFrameBuffer(player, reinterpret_cast<uint8_t*>(pixels.data()), width, height, uint16_t(width * 4));
}
