// TRandomFast: a known sequence from a known seed, self-seeding from the clock, and the
// range of Random.
#include "foundation/FastRandom.h"

#include <gtest/gtest.h>

namespace {

// Drives the random generator from a fake clock whose time and read count the tests control.
// RandomFastSetup binds the read function and its context and leaves the state at zero; the first
// GenerateRandomNumber then seeds from the clock. Expected outputs and register states are
// compared after that, so setup has to come before any draw.
struct TestClock {
  uint32_t now = 0;
  int reads = 0;
  static uint32_t Read(void* context) {
    auto* clock = static_cast<TestClock*>(context);
    ++clock->reads;
    return clock->now;
  }
};

TEST(FastRandomTest, KnownSequenceFromAKnownSeed) {
  // Worked out separately in arbitrary-precision arithmetic from the register and hash rules.
  const int32_t expected[] = {81666754, 1538388318, 922769477, 1491069488, 474929855, 2121471306, 89176970, 1777054356};
  TestClock clock;
  clock.now = 12345;
  TRandomFast generator;
  RandomFastSetup(&generator, &TestClock::Read, &clock);
  for (int32_t value : expected) EXPECT_EQ(GenerateRandomNumber(&generator), value);
  // Eight numbers cost one clock read, because a non-zero state is not seeded again.
  EXPECT_EQ(clock.reads, 1);
  EXPECT_EQ(generator.tapMask, 0x48000000u);
  EXPECT_EQ(generator.spareWord, 0x7FFFFFFFu);
}

TEST(FastRandomTest, ShiftRegisterStepTapsOnAnOddState) {
  TestClock clock;
  clock.now = 3;  // odd: 1 ^ 0x48000000
  TRandomFast generator;
  RandomFastSetup(&generator, &TestClock::Read, &clock);
  GenerateRandomNumber(&generator);
  // 3 shifted right is 1, and the bit shifted out was set, so the mask is XORed in.
  EXPECT_EQ(generator.state, 0x48000001u);
  GenerateRandomNumber(&generator);
  EXPECT_EQ(generator.state, 0x24000000u ^ 0x48000000u);
  GenerateRandomNumber(&generator);
  // The previous state, 0x6C000000, is even, so this step is a plain shift without the mask.
  EXPECT_EQ(generator.state, 0x36000000u);
}

TEST(FastRandomTest, SeedDropsTheTopClockBitAndZeroStaysUnseeded) {
  TestClock clock;
  clock.now = 0xFFFFFFFFu;
  TRandomFast generator;
  RandomFastSetup(&generator, &TestClock::Read, &clock);
  RandomFastInit(&generator);
  EXPECT_EQ(generator.state, 0x7FFFFFFFu);

  clock.now = 0;
  clock.reads = 0;
  RandomFastSetup(&generator, &TestClock::Read, &clock);
  // A clock reading of 0 leaves the state at 0, which means unseeded, so the next draw reads the
  // clock again.
  GenerateRandomNumber(&generator);
  EXPECT_EQ(generator.state, 0u);
  clock.now = 12345;
  const int32_t first = GenerateRandomNumber(&generator);  // seeds now
  EXPECT_EQ(clock.reads, 2);
  EXPECT_EQ(first, 81666754);

  TRandomFast clockless;
  // Without a clock the generator still returns a non-negative number, but it stays unseeded.
  RandomFastSetup(&clockless, nullptr, nullptr);
  EXPECT_GE(GenerateRandomNumber(&clockless), 0);
  EXPECT_EQ(clockless.state, 0u);
}

TEST(FastRandomTest, SameSeedSameSequenceAndRandomStaysInRange) {
  TestClock clock;
  clock.now = 987654;
  TRandomFast a, b;
  RandomFastSetup(&a, &TestClock::Read, &clock);
  RandomFastSetup(&b, &TestClock::Read, &clock);
  int seen[10] = {};
  for (int i = 0; i < 2000; ++i) {
    const int32_t value = GenerateRandomNumber(&a);
    ASSERT_EQ(value, GenerateRandomNumber(&b));
    ASSERT_GE(value, 0);
    const int32_t digit = Random(10, &a);
    // Random advances the generator too, so both must be called equally often to stay in step.
    ASSERT_EQ(digit, Random(10, &b));
    ASSERT_GE(digit, 0);
    ASSERT_LT(digit, 10);
    ++seen[digit];
  }
  // 2000 draws over ten digits average 200 apiece; 100 is a loose floor that catches gross bias.
  for (int count : seen) EXPECT_GT(count, 100);
  EXPECT_EQ(Random(0, &a), 0);
  EXPECT_EQ(Random(-5, &a), 0);
  EXPECT_EQ(Random(1, &a), 0);
}

}  // namespace
