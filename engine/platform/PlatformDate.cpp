// Calendar fields of a time stamp.
#include "platform/PlatformDate.h"

namespace {

// Floor division for the negative stamps before 1970.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

void ExpandTimeStamp(int64_t milliseconds, PlatformDateTime* out) {
  // Far beyond any calendar a device shows; kept in range so that the sums below cannot wrap.
  constexpr int64_t kLimit = int64_t(1) << 52;
  if (milliseconds > kLimit) milliseconds = kLimit;
  if (milliseconds < -kLimit) milliseconds = -kLimit;
  int64_t seconds = FloorDiv(milliseconds, 1000);
  out->milliseconds = uint16_t(milliseconds - seconds * 1000);
  int64_t days = FloorDiv(seconds, 86400);
  int64_t secondOfDay = seconds - days * 86400;
  out->hours = uint16_t(secondOfDay / 3600);
  out->minutes = uint16_t(secondOfDay / 60 % 60);
  out->seconds = uint16_t(secondOfDay % 60);
  // 1 January 1970 was a Thursday.
  out->weekday = uint16_t(days + 4 - FloorDiv(days + 4, 7) * 7);
  // Civil date from a day count, in eras of 400 years starting on 1 March.
  int64_t z = days + 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  out->day = uint16_t(doy - (153 * mp + 2) / 5 + 1);
  out->month = uint16_t(month);
  out->year = int32_t(yoe + era * 400 + (month <= 2 ? 1 : 0));
}
