// The System V calls of the server: the command block, the semaphore pair and the two data
// segments, with the retries and the checks the command loop relies on.
#pragma once

#include <cstdint>

namespace audiosrv {

// One semop of +1 or -1 on one semaphore, without undo, repeated while a signal interrupts it.
bool semaphoreStep(int semId, unsigned short index, short delta);

// Gets the segment of `key` as an existing one, else creates it; both with permissions 0666.
int getOrCreateSegment(int key, uint32_t bytes);

// Attaches a segment read-write where the system chooses; nullptr when that fails.
uint8_t* attachSegment(int shmId);

// Attaches the client's input segment and learns its size; nullptr when either fails.
uint8_t* attachInputSegment(int shmId, uint32_t* bytes);

}  // namespace audiosrv
