// The platform log stand-in: formats each message into one line on stderr, dropping lines below
// the minimum priority.
#include <android/log.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kUnset = -1;
std::atomic<int> g_minimumPriority{kUnset};

char PriorityLetter(int prio) {
  switch (prio) {
    case ANDROID_LOG_VERBOSE:
      return 'V';
    case ANDROID_LOG_DEBUG:
      return 'D';
    case ANDROID_LOG_INFO:
      return 'I';
    case ANDROID_LOG_WARN:
      return 'W';
    case ANDROID_LOG_ERROR:
      return 'E';
    case ANDROID_LOG_FATAL:
      return 'F';
    case ANDROID_LOG_SILENT:
      return 'S';
    default:
      return 'D';
  }
}

// The priority a level name in the environment stands for; verbose for no or an unknown name.
int PriorityFromEnvironment() {
  static const struct {
    const char* name;
    int priority;
  } kLevels[] = {{"verbose", ANDROID_LOG_VERBOSE}, {"debug", ANDROID_LOG_DEBUG}, {"info", ANDROID_LOG_INFO},
                 {"warn", ANDROID_LOG_WARN},       {"error", ANDROID_LOG_ERROR}, {"fatal", ANDROID_LOG_FATAL},
                 {"silent", ANDROID_LOG_SILENT}};
  const char* level = getenv("VIREO_LOG_LEVEL");
  if (level == nullptr) return ANDROID_LOG_VERBOSE;
  for (const auto& known : kLevels)
    if (strcmp(level, known.name) == 0) return known.priority;
  return ANDROID_LOG_VERBOSE;
}

int MinimumPriority() {
  int minimum = g_minimumPriority.load(std::memory_order_relaxed);
  if (minimum != kUnset) return minimum;
  int fromEnvironment = PriorityFromEnvironment();
  // A priority set meanwhile by a caller wins over the environment.
  g_minimumPriority.compare_exchange_strong(minimum, fromEnvironment);
  return g_minimumPriority.load(std::memory_order_relaxed);
}

// The unknown and default priorities count as debug lines, as their letter says.
bool Shown(int prio) {
  int effective = prio <= ANDROID_LOG_DEFAULT ? ANDROID_LOG_DEBUG : prio;
  return effective >= MinimumPriority();
}

// One fprintf per line so that lines from several threads do not interleave.
int WriteLine(int prio, const char* tag, const char* fmt, va_list args) {
  char message[1024];
  vsnprintf(message, sizeof message, fmt ? fmt : "", args);
  size_t len = strlen(message);
  while (len > 0 && message[len - 1] == '\n') message[--len] = '\0';
  return fprintf(stderr, "%c/%s: %s\n", PriorityLetter(prio), tag ? tag : "", message);
}

}  // namespace

extern "C" int __android_log_set_minimum_priority(int priority) {
  int previous = MinimumPriority();
  g_minimumPriority.store(priority, std::memory_order_relaxed);
  return previous;
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  if (!Shown(prio)) return 0;
  va_list args;
  va_start(args, fmt);
  int written = WriteLine(prio, tag, fmt, args);
  va_end(args);
  return written;
}

// Always written, whatever the minimum: the process ends right after.
extern "C" void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...) {
  if (fmt) {
    va_list args;
    va_start(args, fmt);
    WriteLine(ANDROID_LOG_FATAL, tag, fmt, args);
    va_end(args);
  } else {
    fprintf(stderr, "F/%s: assertion failed: %s\n", tag ? tag : "", cond ? cond : "");
  }
  fflush(stderr);
  abort();
}
