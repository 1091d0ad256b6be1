// TRandomFast, the engine's cheap pseudo-random generator: a Galois shift register whose
// state is scrambled by an integer noise hash. It seeds itself from the host clock.
#ifndef VIREO_FOUNDATION_FASTRANDOM_H
#define VIREO_FOUNDATION_FASTRANDOM_H

#include <cstdint>

// Milliseconds of the host clock; the owner of a generator supplies it.
typedef uint32_t (*RandomClockProc)(void* context);

struct TRandomFast {
  uint32_t state;      // 0 until seeded
  uint32_t tapMask;    // 0x48000000 once seeded
  uint32_t spareWord;  // 0x7FFFFFFF once seeded, never read
  RandomClockProc clock;
  void* clockContext;
};

constexpr uint32_t kRandomTapMask = 0x48000000u;

// An unseeded generator that reads the given clock when it first needs a seed.
void RandomFastSetup(TRandomFast* generator, RandomClockProc clock, void* clockContext);
// Seeds from the clock: state = milliseconds & 0x7FFFFFFF. A generator without a clock
// reads the time as 0 and so stays unseeded.
void RandomFastInit(TRandomFast* generator);
// The next value in 0..0x7FFFFFFF.
int32_t GenerateRandomNumber(TRandomFast* generator);
// 0..n-1, or 0 when n <= 0.
int32_t Random(int32_t n, TRandomFast* generator);
// The integer noise hash behind every value.
int32_t RandomPureHasher(int32_t a);

#endif  // VIREO_FOUNDATION_FASTRANDOM_H
