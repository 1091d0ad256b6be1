// Counts what a bounded queue (or a filter in front of one) lets go, and says so in one log
// line with the count once the run of drops is over, so that a peer flooding the player costs
// a line per flood, not a line per message.
#ifndef VIREO_NET_DROPTALLY_H
#define VIREO_NET_DROPTALLY_H

#include <cstdint>

class DropTally {
 public:
  // tag: the log tag; what: what is dropped and why, as the start of the line.
  DropTally(const char* tag, const char* what) : tag_(tag), what_(what) {}
  // A run still going when the owner goes is told then.
  ~DropTally() { Report(); }

  void Count(uint32_t n = 1);
  // Once a tick: a run that has had no drop for a while is told.
  void Settle();
  uint64_t Total() const { return total_; }

 private:
  // About half a second to a second of ticks without a drop ends a run.
  static constexpr uint32_t kQuietTicks = 12;
  void Report();

  const char* tag_;
  const char* what_;
  uint64_t pending_ = 0;
  uint64_t total_ = 0;
  uint32_t quiet_ = 0;

  DropTally(const DropTally&) = delete;
  DropTally& operator=(const DropTally&) = delete;
};

#endif
