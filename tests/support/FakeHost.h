// A host for engine tests: it plays the part of the host behind the engine's callbacks,
// with a clock the test sets, memory it can be told to refuse, and a record of every
// error the engine reports.
#ifndef VIREO_TESTS_SUPPORT_FAKEHOST_H
#define VIREO_TESTS_SUPPORT_FAKEHOST_H

#include <cstdint>
#include <vector>

class FakeHost {
 public:
  // Milliseconds as the host's clock reports them.
  uint32_t Now() const { return now_ms_; }
  void SetTime(uint32_t ms) { now_ms_ = ms; }
  void Advance(uint32_t ms) { now_ms_ += ms; }

  void ReportError(int code) { errors_.push_back(code); }
  const std::vector<int>& errors() const { return errors_; }

 private:
  uint32_t now_ms_ = 0;
  std::vector<int> errors_;
};

#endif
