// Plays a movie in a player of its own for a count of frames and reads the memory figures the
// engine keeps: the arena's peak (the part of the player's block its heap has taken, which it
// never gives back), the large blocks of the main allocator, and the bytes the decoded forms
// of hot loops held at most at once. The player's clock moves one second a tick and stands
// still inside it, so every run plays the same frames and no script reaches its time-out.
// Shared by the arena benchmark and the tests of these figures; needs no test framework.
// The player's memory figures are read inside the engine, since the public calls give the
// arena's use but not the decoded forms' count.
#ifndef VIREO_TESTS_SUPPORT_SCRIPTARENAFIGURES_H
#define VIREO_TESTS_SUPPORT_SCRIPTARENAFIGURES_H

#include "core/CorePlayer.h"
#include "core/vm/ActionInterpreter.h"
#include "foundation/DlArena.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/SI_Fncs.h"
#include "public/ZI_Fncs.h"

#include "asm/ActionAsm.h"
#include "script/library/LibraryMovies.h"
#include "swf/SwfWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace arenafigures {

struct Figures {
  bool played = false;       // the player came up, took the movie and was not halted
  uint32_t arenaPeak = 0;    // ZI_GetStaticMemoryUsed after the last tick
  uint32_t largeBlocks = 0;  // ZI_GetDynamicMemoryUsed after the last tick
  size_t decodedPeak = 0;    // the most the decoded forms held at once
  size_t decodedLeft = 0;    // what they still hold after the last tick
  size_t arenaPage = 0;      // the step the arena takes more of its block in
};

struct Movie {
  std::string name;
  std::vector<uint8_t> bytes;
};

inline uint32_t& ClockNow() {
  static uint32_t now = 0;
  return now;
}
inline uint32_t Clock(PX_Object*) { return ClockNow(); }

constexpr size_t kAlignment = size_t(1) << 20;

inline Figures Play(const std::vector<uint8_t>& movie, int ticks, uint32_t blockSize = 16u << 20) {
  Figures figures;
  // The block and the movie's bytes start on the same boundary every time: the player's caches
  // place some entries by address, so bytes placed elsewhere can keep other values alive.
  void* block = std::aligned_alloc(kAlignment, blockSize);
  const size_t movieSize = (movie.size() + kAlignment - 1) / kAlignment * kAlignment;
  auto* bytes = static_cast<uint8_t*>(movieSize ? std::aligned_alloc(kAlignment, movieSize) : nullptr);
  SI_MainStageFncs mainStage = {};
  SI_Fncs table = {};
  table.version = 1;
  table.size = SI_FNCS_BASE_SIZE;
  table.groups[SI_Group_MainStage] = &mainStage;
  PX_Object* handle = block ? ZI_CreatePlayer(block, blockSize, nullptr, &table, 0) : nullptr;
  if (handle && handle->globals && handle->player && bytes) {
    handle->globals->SetClockForTesting(&Clock);
    ClockNow() = 1000;
    std::memcpy(bytes, movie.data(), movie.size());
    if (ZI_SetSWFDataBuffer(handle, "file:///arena.swf", bytes, uint32_t(movie.size()), 0, 0, 1) != 0) {
      for (int tick = 0; tick < ticks; ++tick) {
        ClockNow() += 1000;
        ZI_DoPlay(handle, 0);
      }
      CorePlayer* player = handle->player;
      const ScriptRunCounters& counters = player->Scripts().RunCounters();
      figures.played = !player->Tick().Halted();
      figures.arenaPeak = ZI_GetStaticMemoryUsed(handle);
      figures.largeBlocks = ZI_GetDynamicMemoryUsed(handle);
      figures.decodedPeak = counters.decodedBytesPeak;
      figures.decodedLeft = counters.decodedBytes;
      if (DlArena* arena = handle->globals->mainAllocator.arena()) figures.arenaPage = arena->pageSize;
    }
  }
  if (handle) ZI_DestroyPlayer(handle);
  std::free(bytes);
  std::free(block);
  return figures;
}

// One movie played with every fast path on, with every one but the decoding of hot loops,
// and with none. Only the sanitizer build can switch them off; elsewhere only the first is
// played and switchable is false.
struct Comparison {
  bool switchable = false;
  Figures decoding;
  Figures undecoded;
  Figures general;
};

inline Comparison PlayEachWay(const std::vector<uint8_t>& movie, int ticks) {
  Comparison comparison;
  SetActionFastPaths(false);
  comparison.switchable = !ActionFastPaths();
  if (comparison.switchable) comparison.general = Play(movie, ticks);
  SetActionFastPaths(true);
  SetLoopDecoding(false);
  if (comparison.switchable) comparison.undecoded = Play(movie, ticks);
  SetLoopDecoding(true);
  comparison.decoding = Play(movie, ticks);
  return comparison;
}

// A movie whose every frame adds listeners to a broadcaster: each addListener of the core
// library first runs its removeListener, a loop over every listener so far, while the frame's
// own loop appends to a text in a register. The loops of both are decoded once they repeat.
inline std::vector<uint8_t> ListenersMovie(int frames, int listenersPerFrame) {
  const std::string make =
      "push \"o\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"o\"\ngetVariable\npush 1, \"AsBroadcaster\"\ngetVariable\npush \"initialize\"\ncallMethod\npop\n";
  const std::string add =
      "push 0\nstoreRegister r0\npop\npush \"\"\nstoreRegister r1\npop\n"
      "next:\npush r0, " +
      std::to_string(listenersPerFrame) +
      "\nless2\nnot\nif done\n"
      "push 0, \"Object\"\nnewObject\npush 1, \"o\"\ngetVariable\npush \"addListener\"\n"
      "callMethod\npop\n"
      "push r1, \"ab\"\nadd2\nstoreRegister r1\npop\n"
      "push r0\nincrement\nstoreRegister r0\npop\njump next\ndone:\n"
      "push \"text\", r1\nsetVariable\nend";
  swf::SwfMovie movie(7, swf::Rect{0, 0, 4000, 3000});
  for (int frame = 0; frame < frames; ++frame) {
    actionasm::AssembleResult code = actionasm::Assemble((frame == 0 ? make : std::string()) + add);
    if (!code.ok) return {};
    movie.Add(swf::DoAction(code.bytes));
    movie.Add(swf::ShowFrame());
  }
  return movie.Write();
}

// A movie whose every frame sums the numbers below count in a loop of registers and integers
// only, and stores the sum.
inline std::vector<uint8_t> CountingMovie(int frames, int count) {
  const std::string code =
      "push 0\nstoreRegister r0\npop\npush 0\nstoreRegister r1\npop\n"
      "next:\npush r0, " +
      std::to_string(count) +
      "\nless2\nnot\nif done\n"
      "push r1, r0\nadd2\nstoreRegister r1\npop\n"
      "push r0\nincrement\nstoreRegister r0\npop\njump next\ndone:\n"
      "push \"total\", r1\nsetVariable\nend";
  actionasm::AssembleResult assembled = actionasm::Assemble(code);
  if (!assembled.ok) return {};
  swf::SwfMovie movie(7, swf::Rect{0, 0, 4000, 3000});
  for (int frame = 0; frame < frames; ++frame) {
    movie.Add(swf::DoAction(assembled.bytes));
    movie.Add(swf::ShowFrame());
  }
  return movie.Write();
}

// The library movies the engine carries, each played as a movie of its own (its script runs
// again over the globals it made), and the counting movie. Their peaks are the same in every
// run of a program; the listeners movie's is not (see the benchmark), so it is apart.
inline std::vector<Movie> Movies() {
  auto library = [](const char* name, const uint8_t* data, int32_t size) {
    return Movie{name, std::vector<uint8_t>(data, data + size)};
  };
  return {library("core-library", kCoreLibrarySWF, kCoreLibrarySWFSize),
          library("geom-library", kGeomLibrarySWF, kGeomLibrarySWFSize),
          library("net-library", kNetLibrarySWF, kNetLibrarySWFSize), Movie{"counting-loop", CountingMovie(20, 2000)}};
}

}  // namespace arenafigures

#endif
