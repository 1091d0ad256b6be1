// The server's state between commands (selected codec and its context, opened mark, attached
// segments) and the handling of every command code except quit, which the command loop owns.
#pragma once

#include <cstdint>
#include <memory>
#include <sys/types.h>

#include "CodecOps.h"
#include "CommandBlock.h"

namespace audiosrv {

enum class CommandReply {
  kNone,  // nothing to raise: a select, or a code the server does not know
  kDone,  // the command is answered: raise SEM_DONE
};

// What the command handling needs from start-up: the client's user, whose input segments alone
// are read, and the output segment, made and attached at start.
struct ServerObjects {
  uid_t clientUser = 0;
  int outputId = -1;
  uint8_t* output = nullptr;
};

class CommandServer {
 public:
  explicit CommandServer(const ServerObjects& objects) : objects_(objects) { segments_.output = objects.output; }
  CommandReply handle(CommandBlock& block);

 private:
  void select(CommandBlock& block);
  CommandReply open(CommandBlock& block);
  CommandReply runOpened(CommandBlock& block, CodecOperation operation);
  CommandReply close(CommandBlock& block);
  bool attachInput(CommandBlock& block);
  bool switchInput(int inputId);
  void forgetCodec();

  ServerObjects objects_;
  int32_t selectedTag_ = 0;
  const CodecOps* ops_ = nullptr;
  // The selected codec's, from the select until the codec is forgotten.
  std::unique_ptr<CodecContext> context_;
  bool opened_ = false;
  SharedSegments segments_;
  int inputId_ = -1;
  // Receives the status of a codec closed by a re-selection, which the client never sees.
  uint8_t scratch_[kCommandBlockBytes] = {};
};

}  // namespace audiosrv
