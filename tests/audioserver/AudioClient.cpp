// The test client of the audio server (see AudioClient.h).
#include "AudioClient.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <thread>

namespace audiosrv_test {
namespace {

using audiosrv::kSemCommand;
using audiosrv::kSemDone;

// Without SEM_UNDO in the flags, the raised count stays even when this process dies right
// afterwards.
bool raise(int semId, unsigned short index) {
  sembuf op{index, 1, 0};
  return semop(semId, &op, 1) == 0;
}

uint8_t* attach(int id) {
  void* address = shmat(id, nullptr, 0);
  return address == reinterpret_cast<void*>(-1) ? nullptr : static_cast<uint8_t*>(address);
}

}  // namespace

// Only a segment this client created is removed; one taken through useInputSegment is just
// detached.
AudioClient::~AudioClient() {
  if (command_ != nullptr) shmdt(command_);
  if (output_ != nullptr) shmdt(output_);
  if (input_ != nullptr) shmdt(input_);
  if (ownsInput_) shmctl(inputId_, IPC_RMID, nullptr);
}

bool AudioClient::connect() {
  int semId = semget(keys_.sem, 2, 0);
  int id = shmget(keys_.command, audiosrv::kCommandBlockBytes, 0);
  command_ = semId == -1 || id == -1 ? nullptr : attach(id);
  // The semaphore id is kept only when the block was attached too, so a half-made connection
  // counts as none.
  semId_ = command_ == nullptr ? -1 : semId;
  return connected();
}

bool AudioClient::select(int32_t tag, int32_t* selected, int polls) {
  setWord(4, tag);
  if (!send(audiosrv::kCmdSelect)) return false;
  for (int i = 0; i < polls; ++i) {
    // The acknowledgement is polled for in word 0, not awaited on SEM_DONE. It cannot be a
    // leftover, because send has just overwritten that word with the code.
    if (word(0) == audiosrv::kAckSelect) {
      *selected = word(4);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool AudioClient::command(int32_t code, std::initializer_list<Field> fields, int milliseconds) {
  // The fields go in before send raises the semaphore, since the server may read them from that
  // moment on.
  for (const Field& field : fields) setWord(field.offset, field.value);
  return send(code) && waitDone(milliseconds);
}

bool AudioClient::send(int32_t code) {
  if (!connected()) return false;
  setWord(0, code);
  return raise(semId_, kSemCommand);
}

bool AudioClient::waitDone(int milliseconds) {
  if (!connected()) return false;
  sembuf op{kSemDone, -1, 0};
  // Splits the time into seconds and nanoseconds: 2500 ms becomes 2 s and 500000000 ns.
  timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  for (;;) {
    if (semtimedop(semId_, &op, 1, &timeout) == 0) return true;
    // A signal only interrupts the wait, which then starts again with the full timeout.
    if (errno != EINTR) return false;
  }
}

int AudioClient::semaphoreValue(unsigned short index) const { return semctl(semId_, index, GETVAL); }

int AudioClient::createInputSegment(uint32_t bytes) {
  // A later call returns the segment already held, whatever size it asks for.
  if (inputId_ != -1) return inputId_;
  inputId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  input_ = inputId_ == -1 ? nullptr : attach(inputId_);
  ownsInput_ = inputId_ != -1;
  return inputId_;
}

bool AudioClient::useInputSegment(int id) {
  inputId_ = id;
  input_ = attach(id);
  return input_ != nullptr;
}

const uint8_t* AudioClient::attachOutput() {
  // Word 4 is read only until an attach succeeds; after that the same address is returned.
  if (output_ == nullptr && connected()) output_ = attach(word(4));
  return output_;
}

}  // namespace audiosrv_test
