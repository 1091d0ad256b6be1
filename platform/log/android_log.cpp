// The platform log stand-in: formats each message into one line on stderr.
#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char PriorityLetter(int prio) {
  switch (prio) {
    case ANDROID_LOG_VERBOSE: return 'V';
    case ANDROID_LOG_DEBUG: return 'D';
    case ANDROID_LOG_INFO: return 'I';
    case ANDROID_LOG_WARN: return 'W';
    case ANDROID_LOG_ERROR: return 'E';
    case ANDROID_LOG_FATAL: return 'F';
    case ANDROID_LOG_SILENT: return 'S';
    default: return 'D';
  }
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

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int written = WriteLine(prio, tag, fmt, args);
  va_end(args);
  return written;
}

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
