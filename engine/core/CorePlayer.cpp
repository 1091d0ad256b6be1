// Constructing, resetting and tearing down the player, and its small queries.
#include "core/CorePlayer.h"
#include "core/CoreHost.h"
#include "core/CoreTelePlayer.h"
#include "core/NativeLibrary.h"

#include "core/CoreGlobals.h"
#include "core/IntervalMgr.h"
#include "foundation/CStringHelpers.h"
#include "media/PlatformSoundMix.h"
#include "net/socket/ASyncManager.h"
#include "net/rtmp/KopekObjectPool.h"
#include "net/shared/SharedObjectList.h"
#include "net/rtmp/TeleSocket.h"

CorePlayer::CorePlayer(CoreGlobals* coreGlobals)
    : rootMovie(0, this), displayList(coreGlobals, this, this), globals(coreGlobals) {
  scripts_.BindPlayerState();
  InitPlayer();

  // A pool that cannot be set up refuses every item later; its users handle that.
  textLinePool.Init(&globals->chunkMediator, kTextLinePoolItemSize, 512, false);
  stringUIDPool.Init(&globals->chunkMediator, kStringUIDPoolItemSize, 2048, false);
  xmlNodePool.Init(&globals->chunkMediator, kXMLNodePoolItemSize, 2048, false);
  kopekObjectPool = AllocatorNew<KopekObjectPool>(MainAllocator(), MainAllocator());
  telePlayer = MakeCoreTelePlayer(this);

  displayList.AddThread(&rootMovie);
  screen_.UseDisplayListPainter();

  clock_.Start(GetTime());
  // The tick state and the settings start as their classes make them: not halted, no movie set,
  // the screen to draw and the first tick's set-up pending.
  navigation.Initialise(this, this);
}

CorePlayer::~CorePlayer() {
  // The navigation goes before the objects it tracks: their removal finds nothing to tell it.
  navigation.Shutdown();
  // Normally DestroyPlayer freed the levels; the host is not told about their streams here,
  // as the platform side is already gone.
  levels_.FreeWithoutHost();
  requests_.DestroyPendingDecisions();
  // The policy files hold domains of the context table and sockets of the connector, which
  // are later members and go first.
  policyFileManager.Clear();
  scripts_.DestroyScriptState();
  scripts_.DestroyExtensions();
  // The context table is a later member and goes before the display list does.
  displayList.ReleaseSecurityContexts();
  // The platform's part deleted the connections: the host is gone by now.
  DeleteCoreTelePlayer(telePlayer);
  telePlayer = nullptr;
}

void CorePlayer::InstallNatives(NativeLibrary* library, const NativeClassTable* classTable) {
  natives_.Bind(this, library, classTable);
  sharedObjectList = library->MakeSharedObjects(natives_);
}

ScriptPlayer* CorePlayer::OpenObjectAssetMovie(ScriptObject* owner) {
  NativeLibrary* library = natives_.Library();
  return library ? library->OpenObjectAssetMovie(natives_, owner) : nullptr;
}

Allocator* CorePlayer::MainAllocator() const { return globals->MainAllocator(); }

uint32_t CorePlayer::GetTime() const { return globals->GetTime(); }

uint32_t CorePlayer::FreeRunElapsed() const {
  const int32_t rate = rootMovie.frameRate;  // 16.16 frames a second
  if (rate > 0) return uint32_t(uint64_t(freeRunFrames_) * 1000 * 65536 / uint32_t(rate));
  const int32_t interval = FrameInterval();
  return freeRunFrames_ * uint32_t(interval > 0 ? interval : 83);
}

uint32_t CorePlayer::MediaTime() const { return freeRunClock_ ? freeRunBase_ + FreeRunElapsed() : GetTime(); }

uint32_t CorePlayer::MovieClock() const { return freeRunClock_ ? freeRunMovieBase_ + FreeRunElapsed() : GetTime(); }

bool CorePlayer::MovieDate(int64_t* now) {
  if (!freeRunClock_ || !freeRunDateKnown_) return Host()->UTCTimeStamp(now) == 1;
  *now = freeRunDateBase_ + int64_t(FreeRunElapsed());
  return true;
}

void CorePlayer::StartFreeRun() {
  const uint32_t now = GetTime();
  freeRunClock_ = 1;
  freeRunBase_ = now;
  freeRunFrames_ = 0;
  // A run free from its first frame counts from the player's start, as getTimer does, so that
  // the movie reads just the time of the frames played; one freed later goes on from now.
  freeRunMovieBase_ = clock_.TotalFramesAdvanced() == 0 ? clock_.StartTime() : now;
  int64_t date = 0;
  freeRunDateKnown_ = Host()->UTCTimeStamp(&date) == 1 ? 1 : 0;
  freeRunDateBase_ = date - int64_t(FrameClock::ClockDiff(now, freeRunMovieBase_));
}

uint32_t CorePlayer::StageFrameTime() const { return freeRunClock_ ? MediaTime() : clock_.NextFrameDue(); }

uint32_t CorePlayer::MediaShowTime() const {
  if (freeRunClock_) return MediaTime();
  const uint32_t now = GetTime();
  const uint32_t masked = now & FrameClock::kClockMask;
  const uint32_t last = clock_.LastFrameTime();
  const uint32_t due = clock_.NextFrameDue();
  if (FrameClock::ClockDiff(masked, last) < FrameClock::ClockDiff(due, last)) return now;
  uint32_t late = FrameClock::ClockDiff(masked, due);
  const int32_t interval = FrameInterval();
  if (interval > 0 && late > uint32_t(interval)) late = uint32_t(interval);
  return now - late;
}

void CorePlayer::InitPlayer() {
  tick_.Reset();
  clock_.Reset();
  requests_.StartFrame();
  scripts_.ClearRunNesting();
}

void CorePlayer::StopPlayer() {
  CoreHost* platform = Host();
  platform->StopVibrate();
  if (globals->soundMix) globals->soundMix->PlayerStop();
  for (ScriptThread* thread = displayList.threads; thread; thread = thread->next) {
    ScriptPlayer* movie = thread->movie;
    if (movie == thread && movie->streamProcessor) platform->CancelURLStream(movie->streamHostId);
  }
}

void CorePlayer::ResetPlayer() {
  CoreHost* platform = Host();
  StopPlayer();
  platform->ResetSoftKeys();
  DoSoundCompletionCallBack();
  platform->FreeCachedSounds();
  ClearScript();
  FreeCache();
  displayList.EmptyActionContextStack();
  while (events_.Head()) events_.PopAndDestroyDelayedEventQueueHead();
  input_.FreeLastKeyEvent();
  input_.SetEventInfo(0, nullptr, false);
  TeleSocket::DeleteAll(telePlayer);
  requests_.DropAll();
  requests_.DestroyPendingDecisions();
  securityContextTable.DestroyClassTablesAndCallbacks();
  policyFileManager.Clear();
  InitPlayer();
}

void CorePlayer::ClearScript() {
  {
    // Loads that end and sandbox answers that come meanwhile reach no script.
    LevelList::ClearingScope clearing(&levels_);
    loads_.GiveUpLoaderStreams();
    scripts_.ResetIntervals();
    Suspend();
    levels_.FreeAll();
  }
  navigation.Reset();
  AllocatorFree(services.rootMovieUID);
  services.rootMovieUID = nullptr;
}

void CorePlayer::DestroyPlayer() {
  ResetPlayer();
  fonts_.DeleteAll();
  if (sharedObjectList) {
    sharedObjectList->DeleteAll();
    AllocatorDelete(sharedObjectList);
    sharedObjectList = nullptr;
  }
  if (globals->asyncManager) globals->asyncManager->DeleteAsyncObjects(this);
  if (kopekObjectPool) {
    kopekObjectPool->Clear();
    AllocatorDelete(kopekObjectPool);
    kopekObjectPool = nullptr;
  }
  scripts_.DestroyScriptState();
  scripts_.DestroyExtensions();
  displayList.ReleaseSecurityContexts();
  securityContextTable.DestroyAll();
  xmlNodePool.FreeAll();
  stringUIDPool.FreeAll();
  textLinePool.FreeAll();
  // The built-in classes fill many pool blocks; a player that goes gives the empty ones back.
  globals->chunkMediator.FreeEmpties();
}

int CorePlayer::GetPlayerStatus() const {
  if (tick_.Halted()) return 1;
  if (ActionContextActive()) return 2;
  return 0;
}

void CorePlayer::AbortPlayer(int code) {
  if (!tick_.Halted()) tick_.ReportFailure(code, "AbortPlayer");
  NotifyError(code);
  tick_.Halt();
}

void CorePlayer::InitUrlBase() { baseUrl.Init(); }

void CorePlayer::UpdateScreen() { screen_.Update(); }

void CorePlayer::CheckUpdate() { screen_.CheckUpdate(); }

void CorePlayer::FreeCache() {
  // Without host memory there is nothing to give back: the arena keeps what it has.
  if (!globals->hostMemoryAllowed) return;
  globals->bitmapCacheList.FreeBitmapCache(0);
  globals->FreeGlyphEdges();
  // The text pass the rasteriser keeps for a redraw is drawn again from its edges.
  if (displayList.ownRaster) displayList.ownRaster->FreeReplay();
  globals->chunkMediator.FreeEmpties();
}
