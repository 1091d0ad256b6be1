// Reads the rate list, output limit, at-once setting and recording name of the stand-in sound output.
#include "SoundOutputSettings.h"

#include <stdlib.h>
#include <string.h>

#include "kx/ddk/IQV31NativeSoundOutput.h"

namespace vireo_platform {

namespace {

// Turns environment text into plain answers for the sound module. Each lookup asks the environment
// again and caches nothing, so the functions can be called in any order. Unset or empty text means
// the open default: all seven rates, no output limit, real-time play and no recording.
const uint32_t kOutputRates[] = {5512, 8000, 11025, 16000, 22050, 32000, 44100};

bool IsOutputRate(uint32_t rate) {
  for (uint32_t known : kOutputRates) {
    if (known == rate) return true;
  }
  return false;
}

// An unset or empty list allows everything; otherwise only the rates it names.
bool IsListed(const char* list, uint32_t rate) {
  if (list == nullptr || *list == '\0') return true;
  const char* cursor = list;
  while (*cursor != '\0') {
    char* end = nullptr;
    unsigned long value = strtoul(cursor, &end, 10);
    // No number starts here, so one character is stepped over; without that the loop would never
    // end. A list with no numbers at all refuses every rate.
    if (end == cursor) {
      ++cursor;
      continue;
    }
    if (value == rate) return true;
    cursor = end;
  }
  return false;
}

}  // namespace

bool IsAllowedOutputRate(uint32_t rate) {
  return IsOutputRate(rate) && IsListed(getenv(kx::ddk::kSoundOutputRatesVariable), rate);
}

uint32_t OutputLimit() {
  const char* text = getenv(kx::ddk::kSoundOutputLimitVariable);
  if (text == nullptr || *text == '\0') return UINT32_MAX;
  char* end = nullptr;
  unsigned long value = strtoul(text, &end, 10);
  // Text that doesn't start with a number, or a value too big for 32 bits, means no limit, while
  // "0" refuses every output.
  return end == text || value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

bool PlaysAtOnce() {
  const char* text = getenv(kx::ddk::kSoundOutputAtOnceVariable);
  return text != nullptr && strcmp(text, "1") == 0;
}

std::string RecordingName(uint32_t ordinal) {
  const char* name = getenv(kx::ddk::kSoundOutputWavVariable);
  if (name == nullptr || *name == '\0') return std::string();
  std::string path(name);
  if (ordinal <= 1) return path;
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // The dot must lie in the last path component and not lead it: for ordinal 2, "out/a.wav" gives
  // "out/a-2.wav", but "a.b/rec" gives "a.b/rec-2".
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  std::string suffix = "-" + std::to_string(ordinal);
  if (!hasExtension) return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

std::string RecordingTimesName(const std::string& recording) {
  const char* times = getenv(kx::ddk::kSoundOutputTimesVariable);
  if (times == nullptr || strcmp(times, "1") != 0) return std::string();
  return recording + ".times";
}

}  // namespace vireo_platform
