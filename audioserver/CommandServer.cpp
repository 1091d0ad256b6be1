// Command handling of the server: each code is checked against the state (nothing selected,
// selected, opened) before the selected codec's operation runs on the block.
#include "CommandServer.h"

#include <cstdio>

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

CommandReply CommandServer::open(CommandBlock& block) {
  if (ops_ == nullptr || !attachInputOnce(block)) {
    block.setCode(kRefused);
    return CommandReply::kDone;
  }
  int32_t budget = ops_->open(*context_, block, segments_);
  if (budget == kOpenRefused) return CommandReply::kDone;
  if (budget == 0) {
    opened_ = false;
    return CommandReply::kDone;
  }
  int outputId = -1;
  if (!attachOutput(&outputId)) return CommandReply::kFatal;
  block.write(&OpenReply::outputSegmentId, outputId);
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

bool CommandServer::attachInputOnce(CommandBlock& block) {
  if (segments_.input != nullptr) return true;
  uint32_t bytes = 0;
  uint8_t* input = attachInputSegment(block.read(&OpenRequest::inputSegmentId), &bytes);
  if (input == nullptr) {
    std::puts("share memory attach fail");
    return false;
  }
  segments_.input = input;
  segments_.inputBytes = bytes;
  return true;
}

bool CommandServer::attachOutput(int* outputId) {
  *outputId = getOrCreateSegment(kOutputShmKey, kOutputSegmentBytes);
  if (segments_.output == nullptr) segments_.output = attachSegment(*outputId);
  if (segments_.output != nullptr) return true;
  std::puts("share memory attach fail");
  std::puts("Audio server: data share memory allocate fail");
  return false;
}

void CommandServer::forgetCodec() {
  selectedTag_ = 0;
  ops_ = nullptr;
  context_.reset();
  opened_ = false;
}

}  // namespace audiosrv
