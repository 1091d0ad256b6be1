// TRandomFast: seeding from the clock, the shift-register step and the noise hash.
#include "foundation/FastRandom.h"

#include "foundation/Wrap32.h"

void RandomFastSetup(TRandomFast* generator, RandomClockProc clock, void* clockContext) {
  generator->state = 0;
  generator->tapMask = 0;
  generator->spareWord = 0;
  generator->clock = clock;
  generator->clockContext = clockContext;
}

void RandomFastInit(TRandomFast* generator) {
  const uint32_t now = generator->clock ? generator->clock(generator->clockContext) : 0;
  // A reading of 0 or 0x80000000 leaves the state at 0, so the next GenerateRandomNumber call
  // seeds again.
  generator->state = now & 0x7FFFFFFFu;
  generator->tapMask = kRandomTapMask;
  generator->spareWord = 0x7FFFFFFFu;
}

int32_t RandomPureHasher(int32_t a) {
  // The Wrap32 helpers do the arithmetic because these steps overflow for ordinary inputs, which
  // plain signed operators leave undefined.
  const int32_t b = Sub32(Shl32(a, 13) ^ a, a >> 21);
  const int32_t cubic = Add32(Mul32(Add32(Mul32(Mul32(b, b), 15731), 789221), b), 1376312589);
  const int32_t m = static_cast<int32_t>(static_cast<uint32_t>(cubic) & 0x7FFFFFFFu);
  const int32_t c = Add32(m, b);
  return Sub32(Shl32(c, 13) ^ c, c >> 21);
}

int32_t GenerateRandomNumber(TRandomFast* generator) {
  if (generator->state == 0) RandomFastInit(generator);
  const uint32_t state = generator->state;
  uint32_t next = state >> 1;
  // A 1 shifted out folds the mask back in: state 2 becomes 1, and 1 becomes 0x48000000. A seeded
  // state has 31 bits, so the shifted value lacks the mask's bit 30 and the two cannot cancel to
  // 0, the unseeded mark.
  if (state & 1u) next ^= generator->tapMask;
  generator->state = next;
  const int32_t hashed = RandomPureHasher(static_cast<int32_t>(next * 71u));
  return static_cast<int32_t>(static_cast<uint32_t>(hashed) & 0x7FFFFFFFu);
}

int32_t Random(int32_t n, TRandomFast* generator) {
  // Returning here leaves the generator's sequence where it was.
  if (n <= 0) return 0;
  const uint32_t value = static_cast<uint32_t>(GenerateRandomNumber(generator));
  return static_cast<int32_t>(value % static_cast<uint32_t>(n));
}
