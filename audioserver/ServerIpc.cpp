// System V helpers of the server (see ServerIpc.h).
#include "ServerIpc.h"

#include <cerrno>
#include <cstdint>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace audiosrv {

bool semaphoreStep(int semId, unsigned short index, short delta) {
  sembuf op{};
  op.sem_num = index;
  op.sem_op = delta;
  op.sem_flg = 0;
  for (;;) {
    if (semop(semId, &op, 1) == 0) return true;
    if (errno != EINTR) return false;
  }
}

int getOrCreateSegment(int key, uint32_t bytes) {
  int id = shmget(key, bytes, 0666);
  if (id != -1) return id;
  return shmget(key, bytes, IPC_CREAT | 0666);
}

uint8_t* attachSegment(int shmId) {
  void* address = shmat(shmId, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) return nullptr;
  return static_cast<uint8_t*>(address);
}

uint8_t* attachInputSegment(int shmId, uint32_t* bytes) {
  uint8_t* address = attachSegment(shmId);
  if (address == nullptr) return nullptr;
  shmid_ds info{};
  if (shmctl(shmId, IPC_STAT, &info) != 0) {
    shmdt(address);
    return nullptr;
  }
  // Counts the client passes are 32-bit words, so a larger segment is as good as a 4 GB one.
  *bytes = info.shm_segsz > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(info.shm_segsz);
  return address;
}

}  // namespace audiosrv
