// Which response content types a policy file loaded over HTTP may have.
#include "net/security/PolicyFileManager.h"

#include <cstring>
#include <strings.h>

bool PolicyFileManager::IsAllowedContentType(const char* contentType) {
  if (!contentType) return false;
  while (*contentType == ' ' || *contentType == '\t') ++contentType;
  if (strncasecmp(contentType, "text/", 5) == 0) return true;
  // The media type ends at its parameters or at trailing blanks.
  size_t length = std::strcspn(contentType, "; \t");
  static const char* const kAllowed[] = {"application/xml", "application/xhtml+xml"};
  for (const char* allowed : kAllowed) {
    if (length == std::strlen(allowed) && strncasecmp(contentType, allowed, length) == 0) return true;
  }
  return false;
}
