/*
 * Adds drops to a pending run and a lifetime total; the twelfth Settle in a row without a Count
 * logs the run.
 */
#include "foundation/DropTally.h"

#include <android/log.h>

void DropTally::Count(uint32_t n) {
  pending_ += n;
  total_ += n;
  quiet_ = 0;
}

void DropTally::Settle() {
  if (pending_ == 0 || ++quiet_ < kQuietTicks) return;
  Report();
}

void DropTally::Report() {
  if (pending_ == 0) return;
  __android_log_print(ANDROID_LOG_WARN, tag_, "%s: %llu dropped", what_, static_cast<unsigned long long>(pending_));
  pending_ = 0;
  quiet_ = 0;
}
