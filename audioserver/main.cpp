// The audio decoding server's entry point: start-up in the fixed order (command block, process
// id, semaphore set and its start-up token), then the command loop until quit or a failure.
#include <cstdio>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include "CommandBlock.h"
#include "CommandServer.h"
#include "ServerIpc.h"

namespace {

using namespace audiosrv;

uint8_t* startCommandBlock() {
  int id = getOrCreateSegment(kCommandShmKey, kCommandBlockBytes);
  uint8_t* block = id == -1 ? nullptr : attachSegment(id);
  if (block == nullptr) {
    std::puts("share memory attach fail");
    std::puts("Audio server: command share memory allocate fail");
    return nullptr;
  }
  CommandBlock(block).write(&ServerStamp::processId, static_cast<int32_t>(getpid()));
  return block;
}

int startSemaphores() {
  int semId = semget(kSemKey, 2, IPC_CREAT | 0666);
  if (!semaphoreStep(semId, kSemDone, 1)) std::puts("semaphore_v failed");
  if (semctl(semId, kSemCommand, SETVAL, 0) == -1) {
    std::puts("semaphore reset fail");
    return -1;
  }
  return semId;
}

int quit(int semId) {
  std::puts("Audio server quit");
  if (semctl(semId, 0, IPC_RMID) == -1) std::puts("Failed to delete semaphore");
  return 0;
}

int serve(uint8_t* commandBytes, int semId) {
  CommandServer server;
  for (;;) {
    if (!semaphoreStep(semId, kSemCommand, -1)) {
      std::puts("semaphore_p failed");
      return 1;
    }
    CommandBlock block(commandBytes);
    if (block.code() == kCmdQuit) return quit(semId);
    CommandReply reply = server.handle(block);
    if (reply == CommandReply::kFatal) return 1;
    if (reply == CommandReply::kDone && !semaphoreStep(semId, kSemDone, 1)) {
      std::puts("semaphore_v failed");
      return 1;
    }
  }
}

}  // namespace

int main() {
  // A client or a log reader sees each line as soon as it is written.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  uint8_t* commandBytes = startCommandBlock();
  if (commandBytes == nullptr) return 1;
  int semId = startSemaphores();
  if (semId == -1) return 1;
  std::puts("Audio server2 running....");
  return serve(commandBytes, semId);
}
