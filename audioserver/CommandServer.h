// The server's state between commands (selected codec and its context, opened mark, attached
// segments) and the handling of every command code except quit, which the command loop owns.
#pragma once

#include <cstdint>
#include <memory>

#include "CodecOps.h"
#include "CommandBlock.h"

namespace audiosrv {

enum class CommandReply {
  kNone,   // nothing to raise: a select, or a code the server does not know
  kDone,   // the command is answered: raise SEM_DONE
  kFatal,  // the server cannot go on (the output segment could not be attached)
};

class CommandServer {
 public:
  CommandReply handle(CommandBlock& block);

 private:
  void select(CommandBlock& block);
  CommandReply open(CommandBlock& block);
  CommandReply runOpened(CommandBlock& block, CodecOperation operation);
  CommandReply close(CommandBlock& block);
  bool attachInputOnce(CommandBlock& block);
  bool attachOutput(int* outputId);
  void forgetCodec();

  int32_t selectedTag_ = 0;
  const CodecOps* ops_ = nullptr;
  // The selected codec's, from the select until the codec is forgotten.
  std::unique_ptr<CodecContext> context_;
  bool opened_ = false;
  SharedSegments segments_;
  // Receives the status of a codec closed by a re-selection, which the client never sees.
  uint8_t scratch_[kCommandBlockBytes] = {};
};

}  // namespace audiosrv
