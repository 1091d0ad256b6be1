// The server's command handling inside the test's own process, for a state a server that started
// cannot be in: its output segment is not there.
#include <cstdint>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "CommandBlock.h"
#include "CommandServer.h"

namespace audiosrv_test {
namespace {

using namespace audiosrv;

// An open without the output segment is refused like any other, before the codec sees it, and
// the server answers it (a server that ended would leave its client waiting).
TEST(CommandServerTest, AnOpenWithoutTheOutputSegmentIsRefused) {
  const int input = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  ASSERT_NE(input, -1);
  ServerObjects objects;
  objects.clientUser = getuid();
  CommandServer server(objects);
  std::vector<uint8_t> bytes(kCommandBlockBytes);
  CommandBlock block(bytes.data());
  block.setCode(kCmdSelect);
  block.write(&SelectCommand::tag, kTagAc3);
  server.handle(block);
  EXPECT_EQ(block.code(), kAckSelect);
  block.setCode(kCmdOpen);
  block.write(&OpenRequest::inputSegmentId, int32_t(input));
  EXPECT_EQ(server.handle(block), CommandReply::kDone);
  EXPECT_EQ(block.code(), kRefused);
  shmctl(input, IPC_RMID, nullptr);
}

}  // namespace
}  // namespace audiosrv_test
