// Calendar fields of a time stamp in milliseconds since 1970 (proleptic Gregorian
// calendar, any sign), for the date and time host commands and the host's conversion entry.
#ifndef VIREO_PLATFORM_PLATFORMDATE_H
#define VIREO_PLATFORM_PLATFORMDATE_H

#include <cstdint>

struct PlatformDateTime {
  int32_t year;
  uint16_t month;  // 1 to 12
  uint16_t day;
  uint16_t weekday;  // 0 Sunday
  uint16_t hours;
  uint16_t minutes;
  uint16_t seconds;
  uint16_t milliseconds;
};

void ExpandTimeStamp(int64_t milliseconds, PlatformDateTime* out);

#endif
