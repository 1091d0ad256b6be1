// The container entries through which an embedding page sets the movie's script access, and
// the notification entries through which a host registers the device's media types and
// reports work the engine asked for.
#include "core/navigation/DelayedEvent.h"
#include "foundation/Allocator.h"
#include "media/PlatformSoundMix.h"
#include "net/security/EnterSecurityContext.h"
#include "net/url/URLStream.h"
#include "platform/MediaTypeList.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"
#include "script/ScriptObject.h"

namespace {

constexpr int32_t kScriptAccessUnset = 3;
const char* const kScriptAccessModes[] = {"always", "never", "sameDomain"};

void RegisterTypes(PlatformPlayer* player, uint16_t count, const char* const* types, MediaTypeList::Category kind) {
  if (!types) return;
  for (uint16_t i = 0; i < count; ++i) player->mediaTypes.AddMIMEType(player->MainAllocator(), types[i], kind);
}

}  // namespace

int32_t ZI_GetScriptAccess(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return kScriptAccessUnset;
  RecursiveZI_FuncGuard guard(player);
  int32_t access = player->Settings().OutboundScriptAccess();
  return access >= 0 && access <= 2 ? access : kScriptAccessUnset;
}

void ZI_SetScriptAccess(PX_Object* handle, int32_t access) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || access < 0 || access > 2) return;
  RecursiveZI_FuncGuard guard(player);
  player->Settings().SetOutboundScriptAccess(kScriptAccessModes[access]);
}

void ZI_SetContainerSecurityContext(PX_Object* handle, const ZI_BrowserURLInfo* page) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  // The page's context is kept for the container entries; the movie's timelines keep their
  // own, or every page would pass as the movie itself.
  player->SetContainerPage(page);
}

int32_t ZI_CanContainerAccessMovie(PX_Object* handle, const ZI_BrowserURLInfo* page, int32_t allowLocal) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  RecursiveZI_FuncGuard guard(player);
  player->SetContainerPage(page);
  SecurityContext* container = player->Security().PageContext();
  // No page was ever named: there is no one to let in.
  if (!container) return 0;
  if (container == player->RootMovie().securityContext) return 1;
  ScriptObject* root = player->RootMovie().GetScriptObject();
  if (!root) return 0;
  EnterSecurityContext scope(player->Scripts().ScriptState(), container);
  if (allowLocal) scope.AllowLocalUntrustedBrowserAccess();
  return player->Names().CanAccessPrivate(root, ScriptNames::kAccessPrivate) ? 1 : 0;
}

void ZI_LoadLayer(PX_Object* handle, const char* url, int32_t level, const ZI_PropertyRequest* page) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  // An empty URL is a request too: it unloads the level.
  if (!player || !url || level < 0) return;
  RecursiveZI_FuncGuard guard(player);
  // The load is the page's request: its stream carries the page's sandbox.
  const char* pageUrl = page ? page->target : nullptr;
  SecurityContext* pageContext =
      pageUrl ? player->Names().GetSecurityContextForPage(pageUrl, kSandboxLocalWithFile) : nullptr;
  auto* security =
      AllocatorNew<UrlStreamSecurity>(player->MainAllocator(), pageContext, UrlStreamSecurity::kPurposeTrusted);
  if (pageContext) pageContext->Release();
  // Without memory for it the load would go unchecked: it is not made.
  if (!security) return;
  player->Levels().Load(url, level, nullptr, security);
}

void ZI_SetupDeviceSound(PX_Object* handle, uint16_t count, const char* const* types, uint16_t flag) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  RegisterTypes(player, count, types, MediaTypeList::kSound);
  if (!types || count == 0) return;
  auto* ids = static_cast<uint32_t*>(AllocatorAlloc(player->MainAllocator(), size_t(count) * sizeof(uint32_t)));
  if (!ids) return;
  for (uint16_t i = 0; i < count; ++i) ids[i] = MediaTypeList::SoundMIME2Id(types[i], flag != 0);
  if (PlatformSoundMix* mixer = player->Globals()->soundMix) mixer->SetupDeviceSound(player, ids, count);
  AllocatorFree(ids);
}

void ZI_SetupDeviceImage(PX_Object* handle, uint16_t count, const char* const* types) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  RegisterTypes(player, count, types, MediaTypeList::kImage);
}

void ZI_SetupDeviceVideo(PX_Object* handle, uint16_t count, const char* const* types) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  RegisterTypes(player, count, types, MediaTypeList::kVideo);
}

void ZI_NotifyDeviceSoundStatus(PX_Object* handle, int32_t status) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  if (PlatformSoundMix* mixer = player->Globals()->soundMix) mixer->NotifyDeviceSoundStatus(player, status);
}

void ZI_NotifySharedObjectStatus(PX_Object* handle, uint32_t requestId, int32_t value, int32_t code) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  // The status reaches the shared object on the next tick, outside any script.
  auto* event = AllocatorNew<DelayedSharedObjectStatusEvent>(player->MainAllocator(), int32_t(requestId), value, code);
  player->Events().AddDelayedEvent(event, false);
}
