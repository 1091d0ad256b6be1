// The four operations through which the command loop reaches a codec, the context each codec
// keeps between commands, the table of codecs by tag, and the segments the operations read
// compressed data from and write PCM to.
#pragma once

#include <cstdint>
#include <memory>

#include "CommandBlock.h"

namespace audiosrv {

// The client's input segment (its size learnt when it was attached) and the server's output
// segment. An operation runs only when the input segment is attached; the output segment is
// there from the first successful open on. The input segment is attached read-only: it stays the
// client's data, and no codec writes into it.
struct SharedSegments {
  const uint8_t* input = nullptr;
  uint32_t inputBytes = 0;
  uint8_t* output = nullptr;

  // Whether `count` bytes from `offset` lie inside the input segment; negative values never do.
  bool inputHolds(int64_t offset, int64_t count) const {
    return offset >= 0 && count >= 0 && offset + count <= static_cast<int64_t>(inputBytes);
  }
};

// What a codec keeps from one command to the next: each codec derives its own. The server makes
// one when it selects the codec and drops it when it forgets the codec, and hands the
// operations only a context that the same codec's createContext made.
struct CodecContext {
  virtual ~CodecContext() = default;
};

using CodecOperation = int32_t (*)(CodecContext& context, CommandBlock& block, const SharedSegments& segments);

// Open returns the most PCM bytes one decode may write, 0 when it failed (its status is then in
// word 0), or kOpenRefused when its arguments did not fit the client's segment, which leaves the
// codec as it was. The other three results are not used by the server.
struct CodecOps {
  std::unique_ptr<CodecContext> (*createContext)();
  CodecOperation open;
  CodecOperation close;
  CodecOperation flush;
  CodecOperation decode;
  // Whether an open in `block` starts the codec afresh on the input segment named at byte 8;
  // an open that does not goes on in the segment attached before, whatever byte 8 holds.
  bool (*takesInputSegment)(const CommandBlock& block);
};

inline bool opensOnNamedSegment(const CommandBlock&) { return true; }

struct CodecEntry {
  int32_t tag;
  const CodecOps* ops;
};

extern const CodecOps kWmaProOps;
extern const CodecOps kCookOps;
extern const CodecOps kAc3Ops;

// Rows in search order, ended by a row with tag 0 and no operations.
extern const CodecEntry codec_table[];

// The row of `tag`, or nullptr when the table does not list it.
const CodecEntry* findCodec(int32_t tag);

constexpr int32_t kOpenRefused = -1;

// The status of a WMA Pro or Cook open that failed.
constexpr int32_t kOpenFailed = -1;

// Word 0 of a block whose command did not fit the client's input segment.
inline int32_t refuseCommand(CommandBlock& block) {
  block.setCode(kRefused);
  return kOpenRefused;
}

// The end of every successful open, after the codec's own reply words: returns the budget the
// server hands on.
inline int32_t openSucceeded(CommandBlock& block, int32_t tag, int32_t pcmBudget) {
  block.write(&OpenReply::cleared, 0);
  block.setCode(tag);
  return pcmBudget;
}

inline int32_t openFailed(CommandBlock& block, int32_t status) {
  block.setCode(status);
  return 0;
}

}  // namespace audiosrv
