// The runner's bound on a run's wall-clock time, watched from a thread of its own.
#include "RunDeadline.h"

#include <utility>

namespace runner {

// Runs a callback from its own thread once a set time has passed. The setters change the shared
// state under m_mutex and then wake Watch, which looks at all of it afresh after every wake. The
// destructor joins the thread, so it must not run inside the callback.
RunDeadline::RunDeadline(std::function<void()> expired) : m_expired(std::move(expired)) {
  // Started in the body, when all the members that Watch uses have been constructed.
  m_thread = std::thread([this] { Watch(); });
}

RunDeadline::~RunDeadline() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void RunDeadline::Set(Clock::time_point when) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    m_when = when;
  }
  m_changed.notify_all();
}

void RunDeadline::Limit(Clock::time_point when) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_set && m_when <= when) return;
    m_set = true;
    m_when = when;
  }
  m_changed.notify_all();
}

void RunDeadline::Clear() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
  }
  m_changed.notify_all();
}

void RunDeadline::Watch() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_stopping) return;
    if (!m_set) {
      m_changed.wait(lock);
      continue;
    }
    // A wake proves nothing: it may be spurious, or the time may have been moved, so the clock is
    // compared again.
    if (Clock::now() < m_when) {
      m_changed.wait_until(lock, m_when);
      continue;
    }
    m_set = false;
    // Released first, so that the callback can call Set, Limit or Clear without blocking on
    // itself.
    lock.unlock();
    m_expired();
    return;
  }
}

}  // namespace runner
