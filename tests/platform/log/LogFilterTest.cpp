// The log stand-in's priority filter: what each minimum lets through, and the environment
// setting read when no minimum was set.
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// The stderr text of one line at each priority from verbose to fatal.
std::string LinesAtEveryPriority() {
  testing::internal::CaptureStderr();
  for (int prio = ANDROID_LOG_VERBOSE; prio <= ANDROID_LOG_FATAL; ++prio) __android_log_print(prio, "T", "%d", prio);
  return testing::internal::GetCapturedStderr();
}

TEST(LogFilter, EachMinimumShowsItsPriorityAndAbove) {
  struct Case {
    int minimum;
    const char* shown;
  };
  const Case cases[] = {
      {ANDROID_LOG_VERBOSE, "V/T: 2\nD/T: 3\nI/T: 4\nW/T: 5\nE/T: 6\nF/T: 7\n"},
      {ANDROID_LOG_WARN, "W/T: 5\nE/T: 6\nF/T: 7\n"},
      {ANDROID_LOG_ERROR, "E/T: 6\nF/T: 7\n"},
      {ANDROID_LOG_SILENT, ""},
  };
  int previous = __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  for (const Case& c : cases) {
    __android_log_set_minimum_priority(c.minimum);
    EXPECT_EQ(LinesAtEveryPriority(), c.shown) << "minimum " << c.minimum;
  }
  EXPECT_EQ(__android_log_set_minimum_priority(previous), ANDROID_LOG_SILENT);
}

// The environment is read once, at the first line of a process, so each case runs in a child.
TEST(LogFilter, TheEnvironmentChoosesTheMinimumUntilOneIsSet) {
  struct Case {
    const char* level;
    int lines;  // of the six priorities
  };
  const Case cases[] = {{nullptr, 6}, {"verbose", 6}, {"debug", 5}, {"warn", 3},
                        {"error", 2}, {"silent", 0},  {"bogus", 6}};
  for (const Case& c : cases) {
    fflush(stderr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.level != nullptr)
        setenv("VIREO_LOG_LEVEL", c.level, 1);
      else
        unsetenv("VIREO_LOG_LEVEL");
      __android_log_set_minimum_priority(-1);  // back to "not set": the environment decides
      std::string text = LinesAtEveryPriority();
      int lines = 0;
      for (char ch : text) lines += ch == '\n';
      _exit(lines);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.lines) << (c.level ? c.level : "(unset)");
  }
}

}  // namespace
