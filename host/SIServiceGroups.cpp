// Setters of the groups served by the module's own services that have not joined it yet: shared
// objects, URL streams and files, sockets and the video decoder.
// Until a service fills its group its slots stay empty and the engine answers them with its
// defaults. (Images, sound and 2D blitting have their own files.)
#include <strings.h>

#include "KXMemory.h"
#include "MainstageServices.h"
#include "MarqueeSIManager.h"
#include "ZI_Fncs.h"

namespace glint {

namespace {

const uint32_t kTraceCallsFlag = 16;
const char kCommandScheme[] = "FSCommand:";
const size_t kCommandSchemeLength = sizeof kCommandScheme - 1;

// A text of the engine as the owner reads it: at most length bytes, cut at a zero byte, with
// line breaks shown as spaces so that one request stays one line.
char* CopyForTrace(const char* text, size_t length) {
  char* copy = static_cast<char*>(KX_MALLOC(length + 1));
  if (copy == nullptr) return nullptr;
  size_t i = 0;
  for (; text != nullptr && i < length && text[i] != '\0'; ++i)
    copy[i] = text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  copy[i] = '\0';
  return copy;
}

// A browser navigation: this host has no browser window to offer, so it declines (0). When the
// owner asked for them, the request shows as a trace line: an fscommand, which reaches the host
// as a navigation to "FSCommand:<command>" with the arguments as its target, as
// "GLINT_FSCOMMAND: <command> <arguments>", any other as "GLINT_URL: <url> <target>".
uint16_t SI_GetURL(PX_Object* player, ZI_GetURLCallInfo* info) {
  MainstageServices* stage = MainstageFromPlayer(player);
  if (stage == nullptr || info == nullptr || (stage->GetTraceAndStatisticsFlags() & kTraceCallsFlag) == 0) return 0;
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  char* url = CopyForTrace(info->url, info->urlLength);
  char* target = CopyForTrace(info->target, info->targetLength);
  if (url != nullptr && target != nullptr) {
    if (strncasecmp(url, kCommandScheme, kCommandSchemeLength) == 0)
      kernel->Trace("GLINT_FSCOMMAND: %s %s\n", url + kCommandSchemeLength, target);
    else
      kernel->Trace("GLINT_URL: %s %s\n", url, target);
  }
  KXMemFree(url);
  KXMemFree(target);
  return 0;
}

}  // namespace

void SetFunctionPointersForDataAccess(MarqueeSIManager*) {}
void SetFunctionPointersForFileAccess(MarqueeSIManager*) {}
void SetFunctionPointersForNativeVideo(MarqueeSIManager*) {}
void SetFunctionPointersForUrlAccess(MarqueeSIManager* manager) { manager->GetImplTable()->urlAccess.GetURL = SI_GetURL; }

}  // namespace glint
