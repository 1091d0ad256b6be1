// The arena figures of movies that run large scripts: the library movies the engine carries,
// each played as a movie of its own, a counting loop and a movie that runs the core library's
// loops. The last one's peaks change with where the program is loaded: the player keeps short
// pushed texts in a cache placed by their address, and the library's texts lie in the
// program's own data, so which of them stay alive differs from run to run. Each
// movie plays a fixed count of ticks in a fresh player; the counters are the arena's peak
// (bytes of the player's block its heap took) and the most the decoded forms of hot loops held
// at once. Where the build can switch the fast paths off (the sanitizer build) they add the
// peak without decoding and its rise to the first (at most the decoded bytes, rounded up to the
// arena's page), and the peak with no fast path at all and its rise. Memory, not time, is what
// this reports.
#include "support/ScriptArenaFigures.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kTicks = 24;

void PlayMovie(benchmark::State& state, const arenafigures::Movie& movie) {
  arenafigures::Comparison played;
  for (auto _ : state) played = arenafigures::PlayEachWay(movie.bytes, kTicks);
  const arenafigures::Figures& decoding = played.decoding;
  if (!decoding.played) return state.SkipWithError("the movie did not play");
  state.counters["arena_peak"] = double(decoding.arenaPeak);
  state.counters["decoded_peak"] = double(decoding.decodedPeak);
  state.counters["decoded_left"] = double(decoding.decodedLeft);
  if (!played.switchable) return;
  state.counters["arena_peak_undecoded"] = double(played.undecoded.arenaPeak);
  state.counters["rise_decoding"] = double(int64_t(decoding.arenaPeak) - int64_t(played.undecoded.arenaPeak));
  state.counters["arena_peak_general"] = double(played.general.arenaPeak);
  state.counters["rise_fast_paths"] = double(int64_t(decoding.arenaPeak) - int64_t(played.general.arenaPeak));
}

const bool registered = [] {
  std::vector<arenafigures::Movie> movies = arenafigures::Movies();
  movies.push_back({"library-listeners", arenafigures::ListenersMovie(20, 20)});
  for (const arenafigures::Movie& movie : movies) {
    benchmark::RegisterBenchmark(("BM_ScriptArena/" + movie.name).c_str(),
                                 [movie](benchmark::State& state) { PlayMovie(state, movie); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
