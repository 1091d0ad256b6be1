// A host for engine tests: it plays the part of the host behind the engine's callbacks,
// with a clock the test sets, memory in 32 KB units that it can be told to refuse, and a
// record of every error the engine reports.
#ifndef VIREO_TESTS_SUPPORT_FAKEHOST_H
#define VIREO_TESTS_SUPPORT_FAKEHOST_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

class FakeHost {
 public:
  static constexpr size_t kUnitSize = 32768;

  FakeHost() = default;
  ~FakeHost();  // frees what the engine did not give back, so leak checks stay about the engine
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Host memory, as the host's memory callbacks serve it: count units of 32 KB, or null
  // when refused. Refusal can be permanent or for the next n requests only.
  void* Malloc(uint16_t units);
  void Free(void* block);
  void RefuseMemory(bool refuse) { refuse_all_ = refuse; }
  void RefuseNextMallocs(int count) { refuse_next_ = count; }
  // Lets only the given number of further requests succeed, then refuses.
  void AllowMallocs(int count) { allow_left_ = count; }

  size_t blocksOutstanding() const { return blocks_.size(); }
  size_t bytesOutstanding() const { return bytes_outstanding_; }
  int mallocCalls() const { return malloc_calls_; }
  int freeCalls() const { return free_calls_; }
  int refusals() const { return refusals_; }
  bool Owns(const void* block) const { return blocks_.count(const_cast<void*>(block)) != 0; }

  // Errors the engine reported through the host's error callback.
  void NotifyError(int code) { errors_.push_back(code); }
  const std::vector<int>& errors() const { return errors_; }
  void ClearErrors() { errors_.clear(); }

  // The host's wall clock in milliseconds.
  uint32_t GetTime() const { return now_ms_; }
  void SetTime(uint32_t ms) { now_ms_ = ms; }
  void Advance(uint32_t ms) { now_ms_ += ms; }

 private:
  std::set<void*> blocks_;
  std::vector<std::pair<void*, size_t>> sizes_;
  size_t bytes_outstanding_ = 0;
  bool refuse_all_ = false;
  int refuse_next_ = 0;
  int allow_left_ = -1;
  int malloc_calls_ = 0;
  int free_calls_ = 0;
  int refusals_ = 0;
  std::vector<int> errors_;
  uint32_t now_ms_ = 0;
};

#endif
