// A bound on a run's wall-clock time that holds whatever the player thread is doing: the runner's
// own thread may be blocked waiting for the player (to load, to pause, to end), so the time is
// watched from a thread of its own.
#ifndef VIREO_TOOLS_RUNNER_RUNDEADLINE_H
#define VIREO_TOOLS_RUNNER_RUNDEADLINE_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace runner {

class RunDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // expired runs on the deadline's own thread once the time set has passed; it is expected to
  // end the process, and runs at most once.
  explicit RunDeadline(std::function<void()> expired);
  // Stops watching; expired no longer runs (unless it is running already).
  ~RunDeadline();
  RunDeadline(const RunDeadline&) = delete;
  RunDeadline& operator=(const RunDeadline&) = delete;

  // The run must be over by then; replaces any time set before.
  void Set(Clock::time_point when);
  // The run must be over by then at the latest: keeps the sooner of this and the time set.
  void Limit(Clock::time_point when);
  // No bound until the next Set or Limit.
  void Clear();

 private:
  void Watch();

  std::function<void()> m_expired;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_set = false;
  bool m_stopping = false;
  Clock::time_point m_when;
  std::thread m_thread;
};

}  // namespace runner

#endif
