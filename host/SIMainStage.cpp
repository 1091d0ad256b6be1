// The MainStage, MainStageDebug, MainStageFrameBuffer, MainStageError and Misc callbacks, and
// the exported millisecond clock.
#include "KXMemory.h"
#include "MainstageServices.h"
#include "MarqueeSIManager.h"

namespace glint {

namespace {

// Serves the engine's requests for memory, frame timing, trace text, the frame buffer, error codes
// and plug-in data by finding the MainstageServices behind the player handle and passing the
// request on. The two SetFunctionPointers functions write the callbacks into the manager's table,
// which is how the engine reaches them. A callback that needs the stage answers null or does
// nothing when the handle yields none. The clock at the end stands apart: it needs only the
// kernel.
const char kTracePrefix[] = "trace(\"";
// sizeof counts the closing zero byte, so one is taken off, leaving the 7 characters that are
// compared and skipped.
const size_t kTracePrefixLength = sizeof kTracePrefix - 1;
const uint32_t kTraceLinesFlag = 1;
const int64_t kNanosecondsPerMillisecond = 1000000;

void* SI_Malloc(PX_Object* player, uint16_t units32K) {
  MainstageServices* stage = MainstageFromPlayer(player);
  if (stage == nullptr) return nullptr;
  // The engine asks in blocks of 32 KB, and shifting by 15 multiplies by 32768: 3 units become
  // 98304 bytes.
  return stage->WatchdogAlloc(size_t(units32K) << 15);
}

void SI_Free(PX_Object* player, void* block) {
  MainstageServices* stage = MainstageFromPlayer(player);
  if (stage != nullptr) stage->WatchdogFree(block);
}

void SI_UpdateFrameInterval(PX_Object* player, uint32_t intervalMs) {
  MainstageServices* stage = MainstageFromPlayer(player);
  if (stage == nullptr) return;
  // Both intervals reach the stage in nanoseconds, so 40 ms becomes 40000000.
  int64_t tickInterval = int64_t(intervalMs) * kNanosecondsPerMillisecond;
  int64_t frameInterval = int64_t(stage->GetRootLevelFrameInterval(player)) * kNanosecondsPerMillisecond;
  stage->SetGlintTimingIntervals(tickInterval, frameInterval);
}

// Script trace output arrives as the text of the trace call itself: trace("...").
void SI_Debug(PX_Object* player, const char* text, int32_t value) {
  MainstageServices* stage = MainstageFromPlayer(player);
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  if (stage == nullptr || text == nullptr || value != 0) return;
  if (kernel->StrNCmp(text, kTracePrefix, kTracePrefixLength) != 0) return;
  if ((stage->GetTraceAndStatisticsFlags() & kTraceLinesFlag) == 0) return;
  const char* body = text + kTracePrefixLength;
  size_t length = kernel->StrLen(body);
  // The engine's text is const, so the closing quote is cut off in a copy, with one byte more for
  // the zero.
  char* copy = static_cast<char*>(KX_MALLOC(length + 1));
  if (copy == nullptr) return;
  kernel->MemCpy(copy, body, length + 1);
  bool truncated = false;
  if (length >= 2) {
    // For trace("hi") the body is hi") with length 4; the quote at index 2 becomes the zero byte
    // and hi remains. A body with another ending counts as cut short.
    if (copy[length - 2] == '"' && copy[length - 1] == ')')
      copy[length - 2] = '\0';
    else
      truncated = true;
  }
  kernel->Trace("GLINT_TRACE: %s\n", copy);
  if (truncated) kernel->Trace("GLINT_TRACE: (truncated by Vireo)\n");
  KXMemFree(copy);
}

// Every lock within one tick shares the one plane lock; the player thread unlocks after the tick.
void* SI_GetLockedFrameBuffer(PX_Object* player) {
  MainstageServices* stage = MainstageFromPlayer(player);
  if (stage == nullptr) return nullptr;
  void* pixels = stage->GetTickPixelAddress();
  return pixels != nullptr ? pixels : stage->LockRenderPlaneForTick();
}

// Does nothing on purpose: releasing the plane here would take it from other locks of the same
// tick.
void SI_UnlockFrameBuffer(PX_Object*, void*) {}

void SI_NotifyError(PX_Object* player, int16_t code) {
  MainstageServices* stage = MainstageFromPlayer(player);
  if (stage != nullptr) stage->OnVireoErrorCode(code);
}

PluginInfo* SI_GetPluginInfo(PX_Object* player, ExtensionInterface*) {
  MainstageServices* stage = MainstageFromPlayer(player);
  return stage == nullptr ? nullptr : stage->GetPluginInfo();
}

}  // namespace

void SetFunctionPointersForMainStage(MarqueeSIManager* manager) {
  MarqueeSIManager::SIFunctionTable* table = manager->GetImplTable();
  table->mainStage.Free = SI_Free;
  table->mainStage.Malloc = SI_Malloc;
  table->mainStage.UpdateFrameInterval = SI_UpdateFrameInterval;
  table->mainStageDebug.Debug = SI_Debug;
  table->mainStageFrameBuffer.GetLockedFrameBuffer = SI_GetLockedFrameBuffer;
  table->mainStageFrameBuffer.UnlockFrameBuffer = SI_UnlockFrameBuffer;
  table->mainStageError.NotifyError = SI_NotifyError;
}

void SetFunctionPointersForMisc(MarqueeSIManager* manager) {
  manager->GetImplTable()->misc.GetPluginInfo = SI_GetPluginInfo;
}

}  // namespace glint

int64_t SI_GetTime() {
  static kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  if (kernel == nullptr) return 0;
  // The division drops the remainder, so 1999999 ns gives 1.
  return kernel->Now() / glint::kNanosecondsPerMillisecond;
}
