// System V helpers of the server (see ServerIpc.h).
#include "ServerIpc.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

namespace audiosrv {
namespace {

bool madeByThisUser(const ipc_perm& perm) { return perm.cuid == geteuid() && perm.uid == geteuid(); }

bool setSegmentMode(int id, int mode) {
  shmid_ds info{};
  if (shmctl(id, IPC_STAT, &info) != 0) return false;
  info.shm_perm.mode = static_cast<unsigned short>(mode);
  return shmctl(id, IPC_SET, &info) == 0;
}

bool setSemaphoreMode(int id, int mode) {
  semid_ds info{};
  if (semctl(id, 0, IPC_STAT, &info) != 0) return false;
  info.sem_perm.mode = static_cast<unsigned short>(mode);
  return semctl(id, 0, IPC_SET, &info) == 0;
}

}  // namespace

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

KeyState segmentUnderKey(int key, uint32_t bytes, int* id) {
  *id = shmget(key, 0, 0);
  if (*id == -1) return errno == ENOENT ? KeyState::kFree : KeyState::kTaken;
  shmid_ds info{};
  if (shmctl(*id, IPC_STAT, &info) != 0) return KeyState::kTaken;
  return madeByThisUser(info.shm_perm) && info.shm_segsz == bytes ? KeyState::kOwn : KeyState::kTaken;
}

KeyState semaphoreSetUnderKey(int key, int* id) {
  *id = semget(key, 0, 0);
  if (*id == -1) return errno == ENOENT ? KeyState::kFree : KeyState::kTaken;
  semid_ds info{};
  if (semctl(*id, 0, IPC_STAT, &info) != 0) return KeyState::kTaken;
  return madeByThisUser(info.sem_perm) && info.sem_nsems == 2 ? KeyState::kOwn : KeyState::kTaken;
}

int getOwnSegment(int key, uint32_t bytes, int mode) {
  int id = -1;
  KeyState state = segmentUnderKey(key, bytes, &id);
  if (state == KeyState::kTaken) return -1;
  if (state == KeyState::kOwn) return setSegmentMode(id, mode) ? id : -1;
  // A key taken between the look and the creation is refused like any taken key.
  return shmget(key, bytes, IPC_CREAT | IPC_EXCL | mode);
}

int getOwnSemaphoreSet(int key, int mode) {
  int id = -1;
  KeyState state = semaphoreSetUnderKey(key, &id);
  if (state == KeyState::kTaken) return -1;
  if (state == KeyState::kOwn) return setSemaphoreMode(id, mode) ? id : -1;
  return semget(key, 2, IPC_CREAT | IPC_EXCL | mode);
}

uint8_t* attachSegment(int shmId) {
  void* address = shmat(shmId, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) return nullptr;
  return static_cast<uint8_t*>(address);
}

const uint8_t* attachInputSegment(int shmId, uid_t client, uint32_t* bytes) {
  shmid_ds info{};
  if (shmctl(shmId, IPC_STAT, &info) != 0) return nullptr;
  if (info.shm_perm.uid != client || info.shm_perm.cuid != client) {
    std::printf("Audio server: input segment %d of user %lu (made by user %lu) is not the client's (user %lu)\n", shmId,
                static_cast<unsigned long>(info.shm_perm.uid), static_cast<unsigned long>(info.shm_perm.cuid),
                static_cast<unsigned long>(client));
    return nullptr;
  }
  // Read-only: no codec writes into the client's data, and a stray write faults here rather
  // than changing what the client sees.
  void* address = shmat(shmId, nullptr, SHM_RDONLY);
  if (address == reinterpret_cast<void*>(-1)) return nullptr;
  // Counts the client passes are 32-bit words, so a larger segment is as good as a 4 GB one.
  *bytes = info.shm_segsz > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(info.shm_segsz);
  return static_cast<const uint8_t*>(address);
}

}  // namespace audiosrv
