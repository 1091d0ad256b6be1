// The host's side of script dates: the clock, the conversions between UTC and local time,
// the time-zone offset and the texts of a date, all through the player's host on 64-bit
// milliseconds. Host services that fail give 0 (1970) rather than an error.
#ifndef VIREO_CORE_NATIVES_DATEHOSTTIME_H
#define VIREO_CORE_NATIVES_DATEHOSTTIME_H

#include <cstdint>

class NativeContext;
class GlintString;

double LocalToUTC(NativeContext* player, double t);
double UTCToLocal(NativeContext* player, double t);
double GlintGetUTCDate(NativeContext* player);
double GlintGetLocalDate(NativeContext* player);
// Writes the local time now; false when it is 0 (the host failed).
bool GetLocalTimeStamp(NativeContext* player, double* out);
// Minutes west of UTC now; t is not looked at.
int16_t GetTimeZoneOffset(NativeContext* player, double t);
// "Tue Mar 4 09:05:00 GMT+0100 2025" for the local time of t, or "Invalid Date".
void ConvertGlintDateToString(NativeContext* player, double t, GlintString* text);
// The host's locale text of t: a date (isDate) or a time of day, with the host's format
// flags; false when the host has none.
bool GlintGetLocaleDateTimeStr(NativeContext* player, double t, uint32_t format, GlintString* out, bool isDate);

#endif
