// The container entries through which an embedding page scripts the movie: its base URL,
// variables, and the properties, frame and label of a target, each under the page's
// security context and refused to a page whose sandbox may not reach the movie. The page
// speaks UTF-8: texts from it become native code-page text for content before version 6,
// and results go back as UTF-8 in the page's own memory.
#include "core/ScriptThread.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/OwnedText.h"
#include "script/HostConvertedText.h"
#include "foundation/UTFConversion.h"
#include "net/security/EnterSecurityContext.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"
#include "script/ScriptRuntime.h"

#include <cstdint>
#include <cstring>

namespace {

// A text from the page, in the form the content's version reads; null for null.
char* FromPage(PlatformPlayer* player, const char* text) {
  if (!text) return nullptr;
  PlayerTextServices services = player->TextServices();
  return CreateStringFromUTF8(player->MainAllocator(), &services, text, player->Version(), 0);
}

// A page that may script the movie, with the context its requests run under. A call without
// a page URL comes from the host itself and is not judged; a page whose context cannot be
// made is refused rather than let in unjudged.
class PageScope {
 public:
  PageScope(PlatformPlayer* player, const ZI_BrowserURLInfo* page)
      : context_(player->PageSecurityContext(page)),
        allowed_(context_ || !(page && page->url && page->url->text) ? player->PageMayScriptMovie(context_) : false),
        scope_(player->Scripts().ScriptState(), context_) {}
  ~PageScope() {
    if (context_) context_->Release();
  }
  bool allowed() const { return allowed_; }

 private:
  SecurityContext* context_;
  bool allowed_;
  EnterSecurityContext scope_;
};

// Copies an engine text (freed here with the allocator it came from) into the page's
// memory as UTF-8; null when there is no text, no allocation function or no memory.
char* ToPage(PlatformPlayer* player, Allocator* owner, char* text, ZI_HostAllocation* allocation) {
  OwnedText held(owner, text);
  if (!text || !allocation || !allocation->allocate || !player->MainAllocator()) return nullptr;
  PlayerTextServices services = player->TextServices();
  Allocator* allocator = player->MainAllocator();
  OwnedText utf8(allocator, player->Version() < 6
                                ? CreateUTF8FromMBCS(allocator, &services, text, kCharEncodingNative, 0)
                                : CreateStr(allocator, text));
  if (!utf8.Get()) return nullptr;
  size_t length = std::strlen(utf8.Get());
  if (length >= UINT32_MAX) return nullptr;
  auto* copy = static_cast<char*>(allocation->allocate(nullptr, uint32_t(length + 1), allocation));
  if (!copy) return nullptr;
  std::memcpy(copy, utf8.Get(), length + 1);
  return copy;
}

// The timeline a page's target path names, found under the page's context.
ScriptThread* PageTarget(PlatformPlayer* player, const char* target) {
  OwnedText path(player->MainAllocator(), FromPage(player, target));
  if (!path.Get()) return nullptr;
  if (player->Version() < 6) return player->Names().FindTarget(nullptr, path.Get());
  return player->Names().FindTargetThread(&player->RootMovie(), path.Get(), ScriptNames::kAccessOrdinary);
}

Allocator* ChunkAllocatorOf(PlatformPlayer* player) {
  return player->Scripts().Runtime() ? player->Scripts().Runtime()->chunkMalloc : nullptr;
}

}  // namespace

void ZI_SetBaseURL(PX_Object* handle, const char* url) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || !url) return;
  RecursiveZI_FuncGuard guard(player);
  OwnedText text(player->MainAllocator(), FromPage(player, url));
  if (text.Get()) player->BaseUrl().Set(text.Get(), nullptr, false);
}

char* ZI_GetVariable2(PX_Object* handle, const char* name, const ZI_BrowserURLInfo* page,
                      ZI_HostAllocation* allocation) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player || !name) return nullptr;
  RecursiveZI_FuncGuard guard(player);
  PageScope scope(player, page);
  if (!scope.allowed()) return nullptr;
  char* value = player->Names().GetVariable(&player->RootMovie(), name);
  return ToPage(player, ChunkAllocatorOf(player), value, allocation);
}

int32_t ZI_SetVariable2(PX_Object* handle, const char* name, const char* value, const ZI_BrowserURLInfo* page) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || !player->Tick().PlayerStarted() || !name || !value) return 0;
  PageScope scope(player, page);
  if (!scope.allowed()) return 0;
  OwnedText nativeName(player->MainAllocator(), FromPage(player, name));
  OwnedText nativeValue(player->MainAllocator(), FromPage(player, value));
  if (!nativeName.Get() || !nativeValue.Get()) return 0;
  return player->Names().SetVariable(&player->RootMovie(), nativeName.Get(), nativeValue.Get(), false) ? 1 : 0;
}

char* ZI_TGetProperty(PX_Object* handle, const ZI_PropertyRequest* request, const ZI_BrowserURLInfo* page,
                      ZI_HostAllocation* allocation) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player || !request) return nullptr;
  RecursiveZI_FuncGuard guard(player);
  PageScope scope(player, page);
  if (!scope.allowed()) return nullptr;
  ScriptThread* thread = PageTarget(player, request->target);
  if (!thread) return nullptr;
  return ToPage(player, ChunkAllocatorOf(player), player->Names().GetPropertyStr(thread, request->index), allocation);
}

int32_t ZI_TSetProperty(PX_Object* handle, const ZI_PropertyRequest* request, const ZI_BrowserURLInfo* page,
                        const char* value) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player || !request || !value) return 0;
  RecursiveZI_FuncGuard guard(player);
  PageScope scope(player, page);
  if (!scope.allowed()) return 0;
  ScriptThread* thread = PageTarget(player, request->target);
  if (!thread) return 0;
  OwnedText text(player->MainAllocator(), FromPage(player, value));
  if (!text.Get()) return 0;
  player->Names().SetPropertyStr(thread, request->index, text.Get());
  return 1;
}

int32_t ZI_TCurrentFrame(PX_Object* handle, const char* target, const ZI_BrowserURLInfo* page) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player) return -1;
  RecursiveZI_FuncGuard guard(player);
  PageScope scope(player, page);
  if (!scope.allowed()) return -1;
  ScriptThread* thread = PageTarget(player, target);
  return thread ? thread->curFrame : -1;
}

char* ZI_TCurrentLabel(PX_Object* handle, const char* target, const ZI_BrowserURLInfo* page,
                       ZI_HostAllocation* allocation) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player) return nullptr;
  RecursiveZI_FuncGuard guard(player);
  PageScope scope(player, page);
  if (!scope.allowed()) return nullptr;
  ScriptThread* thread = PageTarget(player, target);
  if (!thread || !thread->curLabel) return nullptr;
  return ToPage(player, player->MainAllocator(), CreateStr(player->MainAllocator(), thread->curLabel), allocation);
}
