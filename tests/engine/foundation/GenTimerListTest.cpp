// GenTimer: placement at head or tail, re-adding, removal and the order of ticks.
#include "foundation/GenTimerList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the order in which GenTimer calls its listeners. Each Recorder appends its letter and the
// tick time to a string shared with the fixture, so one doTick turns into text such as "C7A7B7"
// showing who ran and when. Ticks empties that string before ticking, which keeps the results of
// successive ticks apart.
class Recorder : public GenTimerListener {
 public:
  Recorder(char name, std::string* log) : name_(name), log_(log) {}
  void Tick(uint32_t time) override {
    *log_ += name_;
    *log_ += std::to_string(time);
  }

 private:
  char name_;
  std::string* log_;
};

class Fixture : public ::testing::Test {
 protected:
  std::string Ticks(uint32_t time) {
    log.clear();
    timers.doTick(time);
    return log;
  }
  // The recorders below hold this string's address, so it is declared ahead of them and outlives
  // them.
  std::string log;
  GenTimer timers;
  Recorder a{'A', &log}, b{'B', &log}, c{'C', &log};
};

using GenTimerListTest = Fixture;

TEST_F(GenTimerListTest, HeadPositionIsTwoAndAnythingElseAppends) {
  EXPECT_EQ(Ticks(1), "");
  timers.AddTimer(&a, 0);
  timers.AddTimer(&b, 1);
  timers.AddTimer(&c, GenTimer::kAddAtHead);
  EXPECT_EQ(Ticks(7), "C7A7B7");
  timers.RemoveTimer(&c);
  timers.AddTimer(&c, 3);
  EXPECT_EQ(Ticks(8), "A8B8C8");
}

TEST_F(GenTimerListTest, AddingTwiceMovesTheListener) {
  timers.AddTimer(&a, 0);
  timers.AddTimer(&b, 0);
  timers.AddTimer(&c, 0);
  timers.AddTimer(&a, 0);
  EXPECT_EQ(Ticks(1), "B1C1A1");
  // The order B, C, A becomes C, B, A: adding a listener again moves it and does not make it tick
  // twice.
  timers.AddTimer(&c, GenTimer::kAddAtHead);
  EXPECT_EQ(Ticks(2), "C2B2A2");
  timers.AddTimer(nullptr, 0);
  EXPECT_EQ(Ticks(3), "C3B3A3");
}

TEST_F(GenTimerListTest, RemoveUnlinksFromAnyPlace) {
  timers.AddTimer(&a, 0);
  timers.AddTimer(&b, 0);
  timers.AddTimer(&c, 0);
  timers.RemoveTimer(&b);
  EXPECT_FALSE(timers.TimerIsAdded(&b));
  EXPECT_EQ(Ticks(4), "A4C4");
  timers.RemoveTimer(&b);  // absent: no effect
  timers.RemoveTimer(&a);
  EXPECT_EQ(Ticks(5), "C5");
  timers.RemoveTimer(&c);
  EXPECT_EQ(Ticks(6), "");
  EXPECT_FALSE(timers.TimerIsAdded(&c));
  // A list that has been emptied must accept listeners again.
  timers.AddTimer(&b, 0);
  EXPECT_TRUE(timers.TimerIsAdded(&b));
  EXPECT_EQ(Ticks(0xFFFFFFFFu), "B4294967295");
}

}  // namespace
