// The server's settings, read from its environment at start: the System V keys of its three
// objects, the permissions they get, and the user whose segments it reads. Without settings it
// uses the fixed keys of the protocol, admits the owner and the owner's group, and reads only
// segments of its own user.
#pragma once

#include <string>
#include <sys/types.h>

#include "CommandBlock.h"

namespace audiosrv {

// The command block's key; the semaphore set and the output segment take the next two keys.
constexpr const char* kKeyVariable = "VIREO_AUDIOSRV_KEY";
// The permission bits of the command block, the semaphore set and the output segment, in octal.
constexpr const char* kModeVariable = "VIREO_AUDIOSRV_MODE";
// The client's user, by name or number: the server reads only input segments this user made and
// owns.
constexpr const char* kClientUserVariable = "VIREO_AUDIOSRV_CLIENT_USER";

constexpr int kDefaultIpcMode = 0660;

struct ServerSettings {
  int commandKey = kCommandShmKey;
  int semKey = kSemKey;
  int outputKey = kOutputShmKey;
  int mode = kDefaultIpcMode;
  uid_t clientUser = 0;  // the server's effective user unless the setting names another
};

// False, with the reason in `why`, when a variable holds a value the server cannot use: a key
// must be a positive number (decimal or 0x hex) that leaves room for the two after it, and the
// mode read and write bits only, with both for the owner; the client's user must exist. A mode
// that lets every user send commands needs the client's user named, and not root: any user could
// otherwise have the server read a segment of root's.
bool readServerSettings(ServerSettings* settings, std::string* why);

}  // namespace audiosrv
