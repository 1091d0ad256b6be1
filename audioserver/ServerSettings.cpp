// Reading the server's settings from its environment (see ServerSettings.h).
#include "ServerSettings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace audiosrv {
namespace {

// The whole of `text` as a number in `base` (0: decimal, 0x hex or 0 octal).
bool parseWhole(const char* text, int base, long long* value) {
  if (*text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoll(text, &end, base);
  return errno == 0 && *end == '\0';
}

bool readKey(ServerSettings* settings, std::string* why) {
  const char* text = std::getenv(kKeyVariable);
  if (text == nullptr) return true;
  long long key = 0;
  if (!parseWhole(text, 0, &key) || key <= 0 || key > INT_MAX - 2) {
    *why = std::string(kKeyVariable) + " must be a key from 1 to 0x7ffffffd, not \"" + text + "\"";
    return false;
  }
  settings->commandKey = static_cast<int>(key);
  settings->semKey = static_cast<int>(key + 1);
  settings->outputKey = static_cast<int>(key + 2);
  return true;
}

bool readMode(ServerSettings* settings, std::string* why) {
  const char* text = std::getenv(kModeVariable);
  if (text == nullptr) return true;
  long long mode = 0;
  if (!parseWhole(text, 8, &mode) || (mode & ~0666LL) != 0 || (mode & 0600) != 0600) {
    *why = std::string(kModeVariable) + " must be octal read and write bits that include 0600, not \"" + text + "\"";
    return false;
  }
  settings->mode = static_cast<int>(mode);
  return true;
}

bool readClientUser(ServerSettings* settings, std::string* why) {
  settings->clientUser = geteuid();
  const char* text = std::getenv(kClientUserVariable);
  if (text == nullptr) return true;
  long long number = 0;
  if (parseWhole(text, 10, &number) && number >= 0 && number < static_cast<long long>(static_cast<uid_t>(-1))) {
    settings->clientUser = static_cast<uid_t>(number);
    return true;
  }
  const passwd* user = *text != '\0' ? getpwnam(text) : nullptr;
  if (user == nullptr) {
    *why = std::string(kClientUserVariable) + " must be a user name or number, not \"" + text + "\"";
    return false;
  }
  settings->clientUser = user->pw_uid;
  return true;
}

// Any user who may send commands may name the client's segments, so with every user admitted
// the client's user is a choice to make, and root's segments are never on offer.
bool clientUserFitsMode(const ServerSettings& settings, std::string* why) {
  if ((settings.mode & 0002) == 0) return true;
  if (std::getenv(kClientUserVariable) != nullptr && settings.clientUser != 0) return true;
  *why = std::string(kModeVariable) + " admits every user, so " + kClientUserVariable +
         " must name the client's user, and not root";
  return false;
}

}  // namespace

bool readServerSettings(ServerSettings* settings, std::string* why) {
  *settings = ServerSettings{};
  return readKey(settings, why) && readMode(settings, why) && readClientUser(settings, why) &&
         clientUserFitsMode(*settings, why);
}

}  // namespace audiosrv
