// Kernel clocks in nanoseconds, the calendar split, sleeping, and monotonic deadlines for waits.
#include <errno.h>

#include "KernelParts.h"

namespace kx {
namespace core {
namespace kernel {

namespace {

// Reads and splits times held as signed nanosecond counts, and turns relative time limits into
// absolute deadlines. A timed wait needs three pieces that agree on the clock:
// InitMonotonicCondition prepares the condition, DeadlineFor computes the deadline and WaitUntil
// waits for it.
const int64_t kNanosPerSecond = 1000000000;

KXTime ReadClock(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<KXTime>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

// Whole seconds, rounded toward minus infinity so times before 1970 split correctly.
int64_t FloorSeconds(KXTime time) {
  // Division rounds toward zero: -1500000000 gives -1 with a negative remainder, so one more is
  // taken off to reach -2.
  int64_t seconds = time / kNanosPerSecond;
  if (time % kNanosPerSecond < 0) --seconds;
  return seconds;
}

}  // namespace

KXTime MonotonicNow() { return ReadClock(CLOCK_MONOTONIC); }

KXTime RealtimeNow() { return ReadClock(CLOCK_REALTIME); }

KXTime UTCToLocal(KXTime utc) {
  time_t seconds = static_cast<time_t>(FloorSeconds(utc));
  tm local;
  if (localtime_r(&seconds, &local) == nullptr) return utc;
  // The offset is the one in force at that instant, daylight saving included; adding it to utc
  // keeps the fraction of a second.
  return utc + static_cast<KXTime>(local.tm_gmtoff) * kNanosPerSecond;
}

KXError Split(KXTime time, KXDateFields* fields) {
  if (fields == nullptr) return KXError_InvalidParameters;
  time_t seconds = static_cast<time_t>(FloorSeconds(time));
  tm parts;
  if (gmtime_r(&seconds, &parts) == nullptr) return KXError_InvalidParameters;
  fields->second = parts.tm_sec;
  fields->minute = parts.tm_min;
  fields->hour = parts.tm_hour;
  fields->dayOfMonth = parts.tm_mday;
  fields->month = parts.tm_mon;
  fields->year = parts.tm_year + 1900;
  return KXError_OK;
}

void SleepFor(KXTime duration) {
  if (duration <= 0) return;
  timespec remaining;
  remaining.tv_sec = static_cast<time_t>(duration / kNanosPerSecond);
  remaining.tv_nsec = static_cast<long>(duration % kNanosPerSecond);
  // An interrupted nanosleep writes back the time left, so the retry sleeps only the rest.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {}
}

void InitMonotonicCondition(pthread_cond_t* condition) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Conditions use the realtime clock by default, which would misjudge deadlines built from
  // MonotonicNow.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(condition, &attributes);
  pthread_condattr_destroy(&attributes);
}

bool DeadlineFor(KXTime timeLimit, timespec* deadline) {
  if (timeLimit == kKXTimeInfinite) return false;
  if (timeLimit < 0) timeLimit = 0;
  KXTime now = MonotonicNow();
  // Comparing by subtraction avoids the overflow that now + timeLimit could cause.
  if (timeLimit > INT64_MAX - now) return false;  // beyond any clock this machine will reach
  KXTime at = now + timeLimit;
  deadline->tv_sec = static_cast<time_t>(at / kNanosPerSecond);
  deadline->tv_nsec = static_cast<long>(at % kNanosPerSecond);
  return true;
}

bool WaitUntil(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline) {
  if (deadline == nullptr) {
    pthread_cond_wait(condition, mutex);
    return true;
  }
  // True also covers spurious wake-ups, so a caller must recheck what it waits for, with the mutex
  // still held.
  return pthread_cond_timedwait(condition, mutex, deadline) != ETIMEDOUT;
}

}  // namespace kernel
}  // namespace core
}  // namespace kx
