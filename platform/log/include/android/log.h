// Stand-in for the device's platform log interface: the priorities, the two calls the product
// uses and a priority filter. Lines are written to stderr as "priority/tag: message".
#ifndef VIREO_PLATFORM_ANDROID_LOG_H
#define VIREO_PLATFORM_ANDROID_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT
} android_LogPriority;

int __android_log_print(int prio, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Logs the message at fatal priority, then aborts the process.
void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...)
    __attribute__((noreturn, format(printf, 3, 4)));

// Lines below this priority are dropped; the previous minimum is returned. Until it is set,
// the minimum comes from the environment variable VIREO_LOG_LEVEL (verbose, debug, info, warn,
// error, fatal or silent) and is verbose (every line) without it; setting -1 goes back to that.
int __android_log_set_minimum_priority(int priority);

#ifdef __cplusplus
}
#endif

#endif
