// The System V calls of the server: the command block, the semaphore pair and the two data
// segments, with the retries and the checks the command loop relies on.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace audiosrv {

// One semop of +1 or -1 on one semaphore, without undo, repeated while a signal interrupts it.
bool semaphoreStep(int semId, unsigned short index, short delta);

// What lies under one of the server's keys: nothing, an object this user made with the size the
// server gives it, or anything else (another user's object, or one of another size or kind).
enum class KeyState { kFree, kOwn, kTaken };

// The state of the segment under `key`; `id` receives the id of an own segment.
KeyState segmentUnderKey(int key, uint32_t bytes, int* id);
// The state of the semaphore set under `key`; an own set has two semaphores.
KeyState semaphoreSetUnderKey(int key, int* id);

// Gets this user's segment of `key` or creates it, with the permissions `mode` either way; -1
// when the key holds an object the server did not make.
int getOwnSegment(int key, uint32_t bytes, int mode);
// The same for the semaphore set; the values of an existing set stay as they were.
int getOwnSemaphoreSet(int key, int mode);

// Attaches a segment read-write where the system chooses; nullptr when that fails.
uint8_t* attachSegment(int shmId);

// Attaches the client's input segment read-only and learns its size, when the segment was made by
// `client` and still belongs to it; nullptr otherwise, with the reason printed.
const uint8_t* attachInputSegment(int shmId, uid_t client, uint32_t* bytes);

}  // namespace audiosrv
