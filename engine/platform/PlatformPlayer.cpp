// The platform's player: its error report to the host, the frame timer and the text
// services the engine's helpers use.
#include "platform/PlatformPlayer.h"

#include "core/natives/BuiltInNatives.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/UTFConversion.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "net/rtmp/TeleSocket.h"
#include "platform/PX_SI.h"
#include "platform/PlatformGlobals.h"
#include "script/ScriptObject.h"

#include <cstring>

// Connects the core player to the function groups a host supplies. Construction notes whether the
// digest group is complete, gives the URL records their allocator before a base URL is set, then
// registers for sockets and installs the native classes. Errors pass through NotifyError, where
// the flags kept by Tick() decide whether the host hears at once, later or not at all. A page's
// URL becomes a security context that is then stored or checked against the root movie. Navigation
// and capability queries fill records or buffers for the host's callbacks.
PlatformPlayer::PlatformPlayer(PlatformGlobals* globals) : CorePlayer(globals) {
  const auto* digest = static_cast<const SI_RTMPDigestFncs*>(globals->Group(SI_Group_RTMPDigest));
  // One empty slot of the six makes DigestGroup answer null, so a caller that gets the group need
  // not test single slots.
  streamingDigestAvailable = digest && digest->DeriveKey && digest->slot1 && digest->SignC1 && digest->SignC2 &&
                             digest->VerifyS1 && digest->VerifyS2;
  localUrl.SetAllocator(MainAllocator());
  MovieUrl().SetAllocator(MainAllocator());
  BaseUrl().SetAllocator(MainAllocator());
  InitUrlBase();
  Sockets().SetHost(this);
  InstallNatives(BuiltInNatives(), &globals->nativeClassTable);
}

const SI_RTMPDigestFncs* PlatformPlayer::DigestGroup() {
  if (!streamingDigestAvailable) return nullptr;
  return static_cast<const SI_RTMPDigestFncs*>(static_cast<PlatformGlobals*>(Globals())->Group(SI_Group_RTMPDigest));
}

PX_Object* PlatformPlayer::DigestHandle() { return &static_cast<PlatformGlobals*>(Globals())->handle; }

PlatformPlayer::~PlatformPlayer() {
  // Connections use the host's threads: they go while it is still whole.
  TeleSocket::DeleteAll(Tele());
  AllocatorDelete(display.bits);
  // The display member is destroyed after this body, so it must not keep the freed pointer.
  display.bits = nullptr;
}

SecurityContext* PlatformPlayer::PageSecurityContext(const ZI_BrowserURLInfo* page) {
  if (!page || !page->url || !page->url->text) return nullptr;
  Allocator* allocator = MainAllocator();
  // The page speaks UTF-8; a host of UTF-16 text hands its URL over as such.
  char* url = page->url->encoding == ZI_UTF16EncodingForm
                  ? CopyUTF16to8(allocator, static_cast<const uint16_t*>(page->url->text), false)
                  : CreateStr(allocator, static_cast<const char*>(page->url->text));
  // Both branches make a new string, so the single free below serves either encoding.
  if (!url) return nullptr;
  int32_t trust = page->kind == 1 ? kSandboxLocalTrusted : kSandboxLocalWithFile;
  SecurityContext* context = Names().GetSecurityContextForPage(url, trust);
  AllocatorFree(url);
  return context;
}

bool PlatformPlayer::SetContainerPage(const ZI_BrowserURLInfo* page) {
  SecurityContext* context = PageSecurityContext(page);
  if (!context) return false;
  Security().SetPage(context);
  // Gives back the reference PageSecurityContext returned, after SetPage so that the context is
  // alive throughout that call.
  context->Release();
  containerPageValue = page->value;
  containerTrust = page->kind == 1 ? 3 : 1;
  return true;
}

bool PlatformPlayer::PageMayScriptMovie(SecurityContext* page) {
  // Without the null test, a null page would match a root movie that has no context and be let in
  // here.
  if (page && page == RootMovie().securityContext) return true;
  ScriptObject* root = RootMovie().GetScriptObject();
  if (!root) return false;
  // The scope object lives until the return value is computed, so the access check runs with the
  // page's context entered.
  EnterSecurityContext scope(Scripts().ScriptState(), page);
  return Names().CanAccessPrivate(root, ScriptNames::kAccessPrivate);
}

PlatformGlobals* PlatformPlayer::Platform() const { return static_cast<PlatformGlobals*>(Globals()); }

PX_Object* PlatformPlayer::Handle() const { return &Platform()->handle; }

uint32_t PlatformPlayer::CreationFlags() const { return Platform()->CreationFlags(); }

uint16_t PlatformPlayer::HostEncoding() const {
  return (CreationFlags() & ZI_CreateUTF16Text) ? ZI_UTF16EncodingForm : ZI_CStringEncodingForm;
}

PlayerTextServices PlatformPlayer::TextServices() const {
  PlayerTextServices services;
  services.host = Handle();
  auto* encoding = static_cast<const SI_CharacterEncodingFncs*>(Platform()->Group(SI_Group_CharacterEncoding));
  // Without the group, both converters keep the defaults PlayerTextServices gives them.
  if (encoding) {
    services.convertCStringToUTF16String = encoding->ConvertCStringToUTF16String;
    services.convertUTF16StringToCString = encoding->ConvertUTF16StringToCString;
  }
  services.codePage = nativeCodePage;
  services.swfVersion = Version();
  services.hostUsesUTF16 = (CreationFlags() & ZI_CreateUTF16Text) != 0;
  services.mainAllocator = MainAllocator();
  return services;
}

void PlatformPlayer::InitUrlBase() {
  CorePlayer::InitUrlBase();
  // Set after the core's own set-up, so that "." is the value that stays.
  BaseUrl().Set(".", nullptr, false);
}

void PlatformPlayer::Halt(int code) { Tick().Halt(code, "NotifyError"); }

// Each code ends in one of three ways: deferred with a return, reported with the player running,
// or halted and then reported. The halted test stands only at the top, so the error that halts the
// player still reaches the host.
void PlatformPlayer::NotifyError(int code) {
  if (Tick().Halted()) return;
  // Set before the switch, so errorReported() is true even for an error that is only deferred.
  Tick().MarkErrorNotified();
  switch (code) {
    case ZI_ErrorOutOfMemory:
      if (Tick().JPEGBeingDecoded()) {
        // The image code that raised the flag reports the failure when its decode ends.
        Tick().DeferError(code);
        return;
      }
      // Memory running out during a network load costs only that load: the code changes and the
      // player runs on. While the root stream is still awaited, the same shortage halts the
      // player.
      if (Tick().NetworkDataLoading() && Loads().RootStreamState() != LoadStreams::kRootStreamAwaited) {
        code = ZI_ErrorNetworkOutOfMemory;
        break;
      }
      // The mark lets outOfMemoryHalt() tell this halt from those for the other fatal codes.
      Tick().MarkOutOfMemory();
      Halt(code);
      break;
    case ZI_ErrorImageOutOfMemory:
      if (Tick().JPEGBeingDecoded()) {
        Tick().DeferError(code);
        return;
      }
      break;
    case ZI_ErrorScriptStackLimit:
    case ZI_ErrorCorruptData:
    case ZI_ErrorMovieStream:
      Halt(code);
      break;
    default:
      break;
  }
  PX_SI_NotifyError(this, int16_t(code));
}

void PlatformPlayer::StartTimer(int interval, int) {
  if (interval != FrameInterval()) PX_SI_UpdateFrameInterval(this, uint32_t(interval));
}

void PlatformPlayer::ShutdownPlayer() {
  // The globals still lead to this player while it is being destroyed; they forget it afterwards.
  DestroyPlayer();
  Platform()->SetPlayer(nullptr);
}

bool PlatformPlayer::DoNavigateToURL(const char* url, const char* target, const char* postData, const char*,
                                     int hostFirstFlag, int hostSecondFlag, void* userEvent) {
  auto* urlAccess = static_cast<const SI_UrlAccessFncs*>(Platform()->Group(SI_Group_UrlAccess));
  if (!urlAccess || !urlAccess->GetURL) return false;
  // A copy on the stack: the host's pointer to it is good only until this function returns. The
  // user event wins over the event being handled.
  ZI_PlayerEventInfo event = userEvent ? *static_cast<const ZI_PlayerEventInfo*>(userEvent) : currentEvent;
  ZI_GetURLCallInfo info = {};
  info.url = url;
  info.urlLength = uint16_t(url ? std::strlen(url) : 0);
  info.target = target;
  info.targetLength = uint32_t(target ? std::strlen(target) : 0);
  info.event = &event;
  info.secondFlag = uint16_t(hostSecondFlag);
  info.firstFlag = uint16_t(hostFirstFlag);
  info.postData = postData;
  PX_SI_GetURL(this, &info);
  // True means the request was handed over; the host's own answer is not looked at.
  return true;
}

void PlatformPlayer::ClientRect(SRECT* rect) {
  if (rect) *rect = display.displayRect;
}

void PlatformPlayer::GlobalClientRect(SRECT* rect) { ClientRect(rect); }

const char* PlatformPlayer::LoadPlatformResourceString(int) { return nullptr; }

namespace {

constexpr size_t kCapabilityTextSize = 128;

// Only exact quarter turns have names: 90 gives "rotated90", while 45 or 360 gives null and the
// caller leaves the property out.
const char* OrientationName(uint16_t degrees) {
  switch (degrees) {
    case 0:
      return "normal";
    case 90:
      return "rotated90";
    case 180:
      return "rotated180";
    case 270:
      return "rotated270";
    default:
      return nullptr;
  }
}

}  // namespace

void PlatformPlayer::SetPlatformCapabilities(ScriptObject* capabilities, int) {
  if (!capabilities) return;
  struct HostText {
    const char* name;
    int16_t (*ask)(PlatformPlayer*, uint8_t*);
  };
  const HostText texts[] = {{"os", &PX_SI_GetPlatform}, {"language", &PX_SI_GetLanguage}};
  for (const HostText& text : texts) {
    // Zeroed on each pass, so nothing of the "os" answer remains when "language" is asked.
    uint8_t buffer[kCapabilityTextSize] = {};
    if (text.ask(this, buffer) != 1) continue;
    buffer[kCapabilityTextSize - 1] = 0;  // whatever the host wrote, the text ends in the buffer
    capabilities->SetVariable(text.name, reinterpret_cast<const char*>(buffer), 0);
  }
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t orientation = 0;
  // A refusal here leaves out all three screen properties but keeps the texts already set.
  if (PX_SI_GetScreenInfo(this, &width, &height, &orientation) != 1) return;
  capabilities->SetNumber("screenResolutionX", width, 0);
  capabilities->SetNumber("screenResolutionY", height, 0);
  if (const char* name = OrientationName(orientation)) capabilities->SetVariable("screenOrientation", name, 0);
}
