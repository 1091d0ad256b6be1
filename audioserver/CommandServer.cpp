// Command handling of the server: each code is checked against the state (nothing selected,
// selected, opened) before the selected codec's operation runs on the block.
#include "CommandServer.h"

#include <cstdio>
#include <sys/shm.h>
#include <sys/types.h>

#include "ServerIpc.h"

namespace audiosrv {

CommandReply CommandServer::handle(CommandBlock& block) {
  switch (block.code()) {
    case kCmdSelect:
      select(block);
      return CommandReply::kNone;
    case kCmdOpen:
      return open(block);
    case kCmdDecode:
      return runOpened(block, ops_ ? ops_->decode : nullptr);
    case kCmdFlush:
      return runOpened(block, ops_ ? ops_->flush : nullptr);
    case kCmdClose:
      return close(block);
    default:
      return CommandReply::kNone;
  }
}

void CommandServer::select(CommandBlock& block) {
  int32_t tag = block.read(&SelectCommand::tag);
  if (ops_ != nullptr) {
    CommandBlock scratch(scratch_);
    ops_->close(*context_, scratch, segments_);
  }
  const CodecEntry* row = findCodec(tag);
  // Every selection starts from a context of its own, whatever the one before left; a codec
  // whose context cannot be had is not selected.
  context_ = row ? row->ops->createContext() : nullptr;
  if (!context_) row = nullptr;
  selectedTag_ = row ? row->tag : 0;
  ops_ = row ? row->ops : nullptr;
  opened_ = false;
  block.write(&SelectCommand::tag, selectedTag_);
  block.setCode(kAckSelect);
}

// The output segment was made at start; an open without it is refused like any other and the
// server goes on (one that ended here would leave its client waiting for an answer).
CommandReply CommandServer::open(CommandBlock& block) {
  if (ops_ == nullptr || segments_.output == nullptr || !attachInput(block)) {
    block.setCode(kRefused);
    return CommandReply::kDone;
  }
  int32_t budget = ops_->open(*context_, block, segments_);
  if (budget == kOpenRefused) return CommandReply::kDone;
  if (budget == 0) {
    opened_ = false;
    return CommandReply::kDone;
  }
  block.write(&OpenReply::outputSegmentId, objects_.outputId);
  block.write(&OpenReply::pcmBudget, budget);
  opened_ = true;
  return CommandReply::kDone;
}

CommandReply CommandServer::runOpened(CommandBlock& block, CodecOperation operation) {
  if (!opened_ || operation == nullptr) {
    block.setCode(kRefused);
    return CommandReply::kDone;
  }
  operation(*context_, block, segments_);
  return CommandReply::kDone;
}

CommandReply CommandServer::close(CommandBlock& block) {
  if (ops_ == nullptr) {
    block.setCode(kRefused);
    return CommandReply::kDone;
  }
  ops_->close(*context_, block, segments_);
  forgetCodec();
  return CommandReply::kDone;
}

// The first open attaches the segment it names; a later one attaches the segment it names when
// that is another segment and the codec starts afresh on it, so that a client can replace a
// segment that turned out too small.
bool CommandServer::attachInput(CommandBlock& block) {
  int inputId = block.read(&OpenRequest::inputSegmentId);
  if (segments_.input != nullptr && (inputId == inputId_ || !ops_->takesInputSegment(block))) return true;
  if (switchInput(inputId)) return true;
  std::puts("share memory attach fail");
  return false;
}

// Attaches `inputId` when it belongs to the client's user; the segment attached before is let go
// only then, after the codec has closed whatever it had open on it.
bool CommandServer::switchInput(int inputId) {
  uint32_t bytes = 0;
  const uint8_t* input = attachInputSegment(inputId, objects_.clientUser, &bytes);
  if (input == nullptr) return false;
  if (segments_.input != nullptr) {
    CommandBlock scratch(scratch_);
    ops_->close(*context_, scratch, segments_);
    opened_ = false;
    shmdt(segments_.input);
  }
  segments_.input = input;
  segments_.inputBytes = bytes;
  inputId_ = inputId;
  return true;
}

void CommandServer::forgetCodec() {
  selectedTag_ = 0;
  ops_ = nullptr;
  context_.reset();
  opened_ = false;
}

}  // namespace audiosrv
