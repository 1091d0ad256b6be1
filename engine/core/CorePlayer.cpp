// Constructing, resetting and tearing down the player, and its small queries.
#include "core/CorePlayer.h"

#include "core/CoreGlobals.h"
#include "foundation/CStringHelpers.h"
#include "media/PlatformSoundMix.h"
#include "net/ASyncManager.h"
#include "net/KopekObjectPool.h"
#include "net/SharedObjectList.h"
#include "net/TeleSocket.h"
#include "platform/PlatformGlobals.h"
#include "platform/PX_SI.h"
#include "platform/PlatformPlayer.h"

CorePlayer::CorePlayer(PlatformGlobals* platformGlobals)
    : rootMovie(0, this), displayList(platformGlobals, this), globals(platformGlobals) {
  InitPlayer();

  blinkInterval = 400;
  halted = 0;
  jpegBeingDecoded = 0;
  deferredError = 0;
  networkDataLoading = 0;
  recursionLimit = 256;
  scriptTimeout = 30000;

  // A pool that cannot be set up refuses every item later; its users handle that.
  textLinePool.Init(&globals->chunkMediator, kTextLinePoolItemSize, 512, false);
  stringUIDPool.Init(&globals->chunkMediator, kStringUIDPoolItemSize, 2048, false);
  xmlNodePool.Init(&globals->chunkMediator, kXMLNodePoolItemSize, 2048, false);
  sharedObjectList = AllocatorNew<SharedObjectList>(MainAllocator());
  kopekObjectPool = AllocatorNew<KopekObjectPool>(MainAllocator());
  maxVideoFramesToProcess = 300;

  displayList.AddThread(&rootMovie);
  painter = &displayListPainter;

  latencySampleCount = kLatencySampleCount;
  startTime = GetTime();
  screenNeedsUpdate = 1;
  outboundScriptAccess = 3;
  navigation.Initialise(this);

  swfBufferPending = 1;
  rootStreamState = 0;
  movieSet = 0;
  eventPending = 0;
  tickStatus = 0;
  zoomFactor = 0x10000;
}

CorePlayer::~CorePlayer() {
  // Normally DestroyPlayer freed the levels; the host is not told about their streams here,
  // as the platform side is already gone.
  while (ScriptPlayer* movie = layers) {
    layers = movie->nextLayer;
    movie->RemoveRootObject();
    AllocatorDelete(movie);
  }
  DestroyScriptState();
  // The context table is a later member and goes before the display list does.
  displayList.ReleaseSecurityContexts();
}

Allocator* CorePlayer::MainAllocator() const { return globals->MainAllocator(); }

uint32_t CorePlayer::GetTime() const { return static_cast<PlatformGlobals*>(globals)->GetTime(); }

void CorePlayer::InitPlayer() {
  tickStatus = 0;
  lastBlinkTime = 0;
  urlRequestHead = nullptr;
  urlRequestTail = nullptr;
  for (int32_t& counter : urlRequestCounters) counter = 0;
  forceFrameRate = 0;
  stateFlags = 0;
  totalFramesAdvanced = 0;
  actionNesting = 0;
  loaderPending = 0;
  loaderNextThread = nullptr;
  waitedForClock = 0;
  waitedForClockCompanion = 0;
}

void CorePlayer::StopPlayer() {
  PlatformPlayer* platform = GetPlatformPlayer();
  platform->StopVibrate();
  if (globals->soundMix) globals->soundMix->PlayerStop();
  for (ScriptThread* thread = displayList.threads; thread; thread = thread->next) {
    ScriptPlayer* movie = thread->movie;
    if (movie == thread && movie->streamProcessor) PX_SI_CancelURLStream(platform, movie->streamHostId);
  }
}

void CorePlayer::ResetPlayer() {
  PlatformPlayer* platform = GetPlatformPlayer();
  StopPlayer();
  platform->ResetSoftKeys();
  DoSoundCompletionCallBack();
  platform->FreeCachedSounds();
  ClearScript();
  FreeCache();
  displayList.EmptyActionContextStack();
  while (delayedEventHead) PopAndDestroyDelayedEventQueueHead();
  FreeLastKeyEvent();
  TeleSocket::DeleteAll(this);
  DoURLRequests(1);
  securityContextTable.DestroyClassTablesAndCallbacks();
  policyFileManager.Clear();
  InitPlayer();
}

void CorePlayer::DestroyPlayer() {
  ResetPlayer();
  DeleteFontMovies();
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
  DestroyScriptState();
  displayList.ReleaseSecurityContexts();
  securityContextTable.DestroyAll();
  xmlNodePool.FreeAll();
  stringUIDPool.FreeAll();
  textLinePool.FreeAll();
}

int CorePlayer::GetPlayerStatus() const {
  if (halted) return 1;
  if (ActionContextActive()) return 2;
  return 0;
}

void CorePlayer::AbortPlayer(int code) {
  if (!halted) lastFailure.Report(code, "AbortPlayer");
  NotifyError(code);
  halted = 1;
}

void CorePlayer::InitUrlBase() {}

bool CorePlayer::SetOutboundScriptAccess(const char* text) {
  static const char* const kModes[] = {"always", "never", "sameDomain", ""};
  if (!text) return false;
  for (int32_t mode = 0; mode < 4; ++mode) {
    if (!StrEqual(text, kModes[mode])) continue;
    outboundScriptAccess = mode;
    return true;
  }
  return false;
}

void CorePlayer::FreeCache() {
  // Without host memory there is nothing to give back: the arena keeps what it has.
  if (!globals->hostMemoryAllowed) return;
  globals->bitmapCacheList.FreeBitmapCache(0);
  globals->chunkMediator.FreeEmpties();
}
