// Why a movie failed, in words a developer can act on: which reader or function gave up, in
// which tag, at which byte of the movie and with which error code. The player keeps the note of
// its last failure and writes it to the platform log when it gives up on the movie.
#ifndef VIREO_CORE_SWF_FAILURENOTE_H
#define VIREO_CORE_SWF_FAILURENOTE_H

#include <cstddef>
#include <cstdint>

struct FailureNote {
  static constexpr int32_t kNoTag = -1;
  static constexpr int64_t kNoOffset = -1;
  static constexpr size_t kDetailSize = 96;

  const char* reader = nullptr;  // static text; null while there is no note
  int32_t tagCode = kNoTag;
  int64_t offset = kNoOffset;  // byte of the (inflated) movie where reading stopped
  int32_t errorCode = 0;
  char detail[kDetailSize] = {};

  bool Empty() const { return reader == nullptr; }
  void SetDetail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "tag 2 (DefineShape) at byte 1234: fill style index 9 of 4 (shape records, error 3)";
  // the parts the note lacks are left out. The length written, without the terminator.
  size_t Format(char* out, size_t size) const;
};

// The failure that stopped a player (a halted player stays halted, so it is also its last).
// The innermost reader notes a failure first, with the most detail; later, vaguer notes of
// the same failure are dropped.
struct FailureRecord {
  FailureNote note;
  bool reported = false;

  // Keeps the note when none is kept yet.
  void Keep(const FailureNote& next);
  // The player gives up with this error code: a note is made from the function when no
  // reader left one, and it is written once to the platform log as a "RED ALERT:" error line.
  void Report(int32_t errorCode, const char* function);
  void Clear() { *this = FailureRecord(); }
};

// The name of a SWF tag code, "unknown tag" for codes no reader knows.
const char* SwfTagName(int32_t code);

#endif
