// The audio decoding server's entry point: its settings, a look at its keys, start-up in the
// fixed order (command block, process id, output segment, semaphore set and its start-up
// token), then the command loop until quit or a failure.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include "CommandBlock.h"
#include "CommandServer.h"
#include "ServerIpc.h"
#include "ServerSettings.h"

namespace {

using namespace audiosrv;

bool keyIsUsable(KeyState state, int key, const char* object) {
  if (state != KeyState::kTaken) return true;
  std::printf("Audio server: key 0x%x is taken by a %s this server did not make; remove it or set other keys with %s\n",
              static_cast<unsigned>(key), object, kKeyVariable);
  return false;
}

bool processIsAlive(pid_t pid) { return pid > 0 && pid != getpid() && (kill(pid, 0) == 0 || errno == EPERM); }

// A server that runs waits on SEM_COMMAND between commands, and only a server ever does; one in
// the middle of a command waits again soon.
bool semaphoresAreServed(int commandKey, int semId) {
  constexpr int kLooks = 20;
  for (int look = 0; look < kLooks; ++look) {
    int waiting = semctl(semId, kSemCommand, GETNCNT);
    pid_t last = semctl(semId, kSemCommand, GETPID);
    if (waiting > 0) {
      std::printf("Audio server: the keys from 0x%x are served by process %d; set other keys with %s\n",
                  static_cast<unsigned>(commandKey), static_cast<int>(last), kKeyVariable);
      return true;
    }
    if (waiting < 0 || !processIsAlive(last)) return false;
    usleep(10000);
  }
  return false;
}

// Before anything is written: every key is free or holds what a server of this user made there,
// and no other server serves them.
bool keysAreOurs(const ServerSettings& settings) {
  int commandId = -1, semId = -1, outputId = -1;
  KeyState command = segmentUnderKey(settings.commandKey, kCommandBlockBytes, &commandId);
  if (!keyIsUsable(command, settings.commandKey, "segment")) return false;
  KeyState semaphores = semaphoreSetUnderKey(settings.semKey, &semId);
  if (!keyIsUsable(semaphores, settings.semKey, "semaphore set")) return false;
  KeyState output = segmentUnderKey(settings.outputKey, kOutputSegmentBytes, &outputId);
  if (!keyIsUsable(output, settings.outputKey, "segment")) return false;
  return semaphores != KeyState::kOwn || !semaphoresAreServed(settings.commandKey, semId);
}

uint8_t* startCommandBlock(const ServerSettings& settings) {
  int commandId = getOwnSegment(settings.commandKey, kCommandBlockBytes, settings.mode);
  uint8_t* block = commandId == -1 ? nullptr : attachSegment(commandId);
  if (block == nullptr) {
    std::puts("share memory attach fail");
    std::puts("Audio server: command share memory allocate fail");
    return nullptr;
  }
  CommandBlock(block).write(&ServerStamp::processId, static_cast<int32_t>(getpid()));
  return block;
}

// The output segment is made at start, not at the first open as the device's server did: made
// late, its key would be looked at only at start, and a segment any local user put there after
// it would stop the server at the first open, its client never answered.
uint8_t* startOutputSegment(const ServerSettings& settings, int* outputId) {
  *outputId = getOwnSegment(settings.outputKey, kOutputSegmentBytes, settings.mode);
  uint8_t* output = *outputId == -1 ? nullptr : attachSegment(*outputId);
  if (output == nullptr) {
    std::puts("share memory attach fail");
    std::puts("Audio server: data share memory allocate fail");
  }
  return output;
}

int startSemaphores(const ServerSettings& settings) {
  int semId = getOwnSemaphoreSet(settings.semKey, settings.mode);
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

int serve(uint8_t* commandBytes, int semId, const ServerObjects& objects) {
  CommandServer server(objects);
  for (;;) {
    if (!semaphoreStep(semId, kSemCommand, -1)) {
      std::puts("semaphore_p failed");
      return 1;
    }
    CommandBlock block(commandBytes);
    if (block.code() == kCmdQuit) return quit(semId);
    // A select starts a client's session: answers a client before it died and never took are
    // dropped, so that they cannot answer the new client's commands before the server has run
    // them. The select's own answer is the code in word 0, written after this.
    if (block.code() == kCmdSelect && semctl(semId, kSemDone, SETVAL, 0) == -1) {
      std::puts("semaphore reset fail");
      return 1;
    }
    CommandReply reply = server.handle(block);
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
  ServerSettings settings;
  std::string why;
  if (!readServerSettings(&settings, &why)) {
    std::printf("Audio server: %s\n", why.c_str());
    return 1;
  }
  if (!keysAreOurs(settings)) return 1;
  ServerObjects objects;
  objects.clientUser = settings.clientUser;
  uint8_t* commandBytes = startCommandBlock(settings);
  if (commandBytes == nullptr) return 1;
  // Before the start-up token: a server that cannot have its output segment does not start.
  objects.output = startOutputSegment(settings, &objects.outputId);
  if (objects.output == nullptr) return 1;
  int semId = startSemaphores(settings);
  if (semId == -1) return 1;
  std::puts("Audio server2 running....");
  return serve(commandBytes, semId, objects);
}
