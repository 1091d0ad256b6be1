// A host built on the engine's public interface for the movie and display tests: a player
// in its own memory block, the host's pixels, movies from our writer and from ffmpeg, and
// a PNG writer for what the frame buffer holds.
#ifndef VIREO_TESTS_ZIMOVIE_MOVIEHOST_H
#define VIREO_TESTS_ZIMOVIE_MOVIEHOST_H

#include "public/ZI_Fncs.h"
#include "support/FakeHost.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes ReadMovie(const std::string& name);
// Thirty frames, 550 x 400 pixels, 24 frames a second, a dark blue background.
Bytes WriterMovie();
// The zlib twin of a plain movie.
Bytes CompressedMovie(const Bytes& plain);
// An 8-bit RGBA PNG of 32-bit pixels (bytes B, G, R, A in memory, as the engine draws).
Bytes EncodePng(const uint32_t* pixels, int width, int height, int rowBytes);

class MovieHost {
 public:
  static constexpr uint32_t kBlockSize = 1024 * 1024;
  explicit MovieHost(uint32_t flags = 0, const SI_Fncs* table = nullptr, uint32_t blockSize = kBlockSize);
  ~MovieHost();
  MovieHost(const MovieHost&) = delete;
  MovieHost& operator=(const MovieHost&) = delete;

  // Loads and ticks: the host clock moves one frame interval before each tick.
  uint32_t Load(const Bytes& movie);
  // The same from a URL of the host's choosing (its sandbox follows from it).
  uint32_t Load(const Bytes& movie, const char* url);
  void Tick(int count, uint32_t intervalMs);
  // From now on the player's clock is the fake host's, which Tick moves on: what waits for
  // frames or timeouts happens in the ticks the test plays. Called before the movie loads.
  void UseHostClock(uint32_t startMs);
  // Host pixels of the given size, every pixel the given value, installed as the frame buffer.
  int32_t InstallPixels(int width, int height, uint32_t fill);

  FakeHost host;
  PX_Object* player = nullptr;
  std::vector<uint32_t> pixels;

 private:
  void* block_ = nullptr;
};

#endif
