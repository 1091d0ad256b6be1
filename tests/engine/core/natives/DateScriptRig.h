// Plays script programs on dates against a host whose clock is fixed by the test and whose
// conversions between UTC and local time are the C library's under a time zone the test
// names (TZ, restored afterwards), and writes the asm of date calls.
#ifndef VIREO_TESTS_ENGINE_CORE_NATIVES_DATESCRIPTRIG_H
#define VIREO_TESTS_ENGINE_CORE_NATIVES_DATESCRIPTRIG_H

#include "engine/core/ScriptMovieRig.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace daterig {

inline int64_t FloorSeconds(int64_t ms) { return ms / 1000 - ((ms % 1000 != 0 && ms < 0) ? 1 : 0); }

// The host's clock: 15 January 2024 12:00 UTC unless a test moves it.
inline int64_t& HostNow() {
  static int64_t now = 1705320000000;
  return now;
}

inline int16_t HostUTCTimeStamp(PX_Object*, ZI_LargeInteger* now) {
  *now = HostNow();
  return 1;
}

inline int16_t HostUTCToLocal(PX_Object*, const ZI_LargeInteger* utc, ZI_LargeInteger* local) {
  const time_t seconds = time_t(FloorSeconds(*utc));
  struct tm fields;
  if (!localtime_r(&seconds, &fields)) return 0;
  *local = *utc + int64_t(fields.tm_gmtoff) * 1000;
  return 1;
}

inline int16_t HostLocalToUTC(PX_Object*, const ZI_LargeInteger* local, ZI_LargeInteger* utc) {
  const int64_t seconds = FloorSeconds(*local);
  const time_t asUTC = time_t(seconds);
  struct tm fields;
  if (!gmtime_r(&asUTC, &fields)) return 0;
  fields.tm_isdst = -1;
  const time_t converted = mktime(&fields);
  *utc = int64_t(converted) * 1000 + (*local - seconds * 1000);
  return 1;
}

// Locale texts that show what the engine handed over: "D<flags>:<ms>" or "T<flags>:<ms>".
inline int16_t HostFormat(char kind, const ZI_LargeInteger* time, uint32_t flags, ZI_ReturnString* result) {
  char text[64];
  std::snprintf(text, sizeof text, "%c%u:%lld", kind, unsigned(flags), static_cast<long long>(*time));
  result->SetCString(result, text);
  return 1;
}
inline int16_t HostFormatDate(PX_Object*, const ZI_LargeInteger* time, uint32_t flags, ZI_ReturnString* result) {
  return HostFormat('D', time, flags, result);
}
inline int16_t HostFormatTime(PX_Object*, const ZI_LargeInteger* time, uint32_t flags, ZI_ReturnString* result) {
  return HostFormat('T', time, flags, result);
}

// A double as an asm push value.
inline std::string Double(double value) {
  if (std::isnan(value)) return "nan";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  std::string written = text;
  if (written.find_first_of(".en") == std::string::npos) written += ".0";
  return written;
}

// Pushes the arguments (asm values, first argument first) and their count.
inline std::string PushArguments(const std::vector<std::string>& args) {
  std::string code = "push ";
  for (size_t i = args.size(); i > 0; --i) code += args[i - 1] + ", ";
  return code + std::to_string(args.size());
}

// new Date(args) into register reg.
inline std::string NewDate(int reg, const std::vector<std::string>& args) {
  return PushArguments(args) + ", \"Date\"\nnewObject\nstoreRegister r" + std::to_string(reg) + "\npop\n";
}
// reg.method(args), its result left on the stack.
inline std::string Call(int reg, const std::string& method, const std::vector<std::string>& args = {}) {
  return PushArguments(args) + ", r" + std::to_string(reg) + ", \"" + method + "\"\ncallMethod\n";
}
inline std::string TraceCall(int reg, const std::string& method, const std::vector<std::string>& args = {}) {
  return Call(reg, method, args) + "trace\n";
}
// Date.UTC(args), traced.
inline std::string TraceUTC(const std::vector<std::string>& args) {
  return PushArguments(args) + ", \"Date\"\ngetVariable\npush \"UTC\"\ncallMethod\ntrace\n";
}

class DateScriptTest : public scriptrig::ScriptMovieTest {
 protected:
  void UseZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (old) oldZone_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  void SetUp() override {
    SI_DeviceControlFncs& device = host.DeviceControl();
    device.GetUTCTimeStamp = &HostUTCTimeStamp;
    device.ConvertUTCToLocalTime = &HostUTCToLocal;
    device.ConvertLocalToUTCTime = &HostLocalToUTC;
    device.FormatDate = &HostFormatDate;
    device.FormatTimeOfDay = &HostFormatTime;
    scriptrig::ScriptMovieTest::SetUp();
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", oldZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    HostNow() = 1705320000000;
  }

 private:
  bool hadZone_ = false;
  std::string oldZone_;
};

}  // namespace daterig

#endif
