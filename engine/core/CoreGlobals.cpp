// Setting up and tearing down the engine-wide context of one player instance.
#include "core/CoreGlobals.h"

#include "core/CorePlayer.h"
#include "core/text/GlyphEdgeCache.h"
#include "media/PlatformSoundMix.h"
#include "net/socket/ASyncManager.h"
#include "net/security/GlintSecurity.h"
#include "render/GlyphMasks.h"
#include "script/ScriptObject.h"

#include <cstring>
#include <new>

// Brings up and takes down the memory and services of one player instance in two layers. InitMem
// builds the small-block allocator, the chunk mediator and the pool of auxiliary records; Init
// then adds the other pools and the services, which draw on that memory. Teardown runs the other
// way, Destroy before DestroyMem, because the pools and services must go while their allocators
// still stand. The two glyph caches belong to neither layer's setup: they are made on first use
// and deleted in Destroy.
static_assert(sizeof(HashTable::Bucket) <= kItemPool12Size, "a bucket must fit an item of pool 12");
static_assert(sizeof(ScriptVariable) <= kItemPool24Size, "slots are items of the 24-byte pool");
static_assert(sizeof(AuxiliaryData) <= kItemPool52Size, "auxiliary records are items of the 52-byte pool");

const char* const kXMLEntityTable[] = {"&amp", "&quot", "&apos", "&lt", "&gt", nullptr};

CoreGlobals::CoreGlobals(DlArena* arena, bool hostMemoryAllowed)
    : mainAllocator(arena),
      largeBlockAllocator(&mainAllocator),
      hostMemoryAllowed(hostMemoryAllowed ? 1u : 0u),
      glyphEdgeBound_(GlyphEdgeCache::kDefaultBound),
      glyphMaskBound_(GlyphMaskCache::kDefaultBound) {}

namespace {

void ReportOutOfMemory(void* player) { static_cast<CorePlayer*>(player)->NotifyError(ZI_ErrorOutOfMemory); }

}  // namespace

void CoreGlobals::ConnectPlayer(CorePlayer* player) {
  // Hook and argument are cleared together, so no report can reach a player that has been
  // disconnected.
  chunkMediator.SetOutOfMemoryHook(player ? &ReportOutOfMemory : nullptr, player);
}

bool CoreGlobals::InitMem() {
  void* block = AllocatorAlloc(MainAllocator(), sizeof(ChunkMalloc));
  if (!block) return false;
  // Built in place in a raw block, which is why DestroyMem calls the destructor itself before
  // freeing the block.
  smallBlockAllocator = new (block) ChunkMalloc();
  Allocator* dynamicHeap = hostMemoryAllowed ? &largeBlockAllocator : nullptr;
  if (!chunkMediator.Init(MainAllocator(), dynamicHeap, kChunkSize)) return false;
  chunkMediator.GuardFreedItems();
  if (!smallBlockAllocator->Init(MainAllocator(), &chunkMediator)) return false;
  // Pool 52 is readied here rather than with the others in Init, so CreateAuxiliaryData can take a
  // record from it.
  return itemPool52.Init(&chunkMediator, kItemPool52Size, 2048, false);
}

bool CoreGlobals::Init() {
  // If pool 12 fails, pool 24 is not tried, yet the steps below still run; the failure is reported
  // only by the return value.
  bool pools = itemPool12.Init(&chunkMediator, kItemPool12Size, 1024, false) &&
               itemPool24.Init(&chunkMediator, kItemPool24Size, 2048, false);
  CreateAuxiliaryData();
  asyncManager = AllocatorNew<ASyncManager>(MainAllocator());
  soundMix = AllocatorNew<PlatformSoundMix>(MainAllocator());
  if (soundMix) soundMix->Construct(this);
  security = AllocatorNew<GlintSecurity>(MainAllocator());
  textInsertMode = 1;
  xmlEntityTable = kXMLEntityTable;
  renderTablesBuilt = 0;
  std::memset(renderTableWords, 0, sizeof(renderTableWords));
  emptyString = static_cast<char*>(AllocatorAlloc(MainAllocator(), 1));
  if (emptyString) emptyString[0] = '\0';
  avHardwareDisabled = 1;
  InitPlatform();
  // Only the pools and the empty string decide the result; a missing sound mixer, security object
  // or auxiliary record does not make Init fail.
  return pools && emptyString;
}

bool CoreGlobals::CreateAuxiliaryData() {
  // A fresh record is all zero but for its serialisation id and super-object value, which
  // the script runtime sets when it takes the record over.
  defaultAuxiliaryData = itemPool52.Alloc();
  if (!defaultAuxiliaryData) return false;
  std::memset(defaultAuxiliaryData, 0, kItemPool52Size);
  return true;
}

void CoreGlobals::DestroyAuxiliaryData() {
  if (!defaultAuxiliaryData) return;
  itemPool52.Free(defaultAuxiliaryData);
  defaultAuxiliaryData = nullptr;
}

void CoreGlobals::Destroy() {
  // The platform part was set up last, so it goes first, while the services it may use still
  // exist.
  DestroyPlatform();
  DeleteGlyphEdges();
  AllocatorDelete(asyncManager);
  asyncManager = nullptr;
  if (soundMix) {
    // Destruct undoes Construct and must come before the object's memory is returned.
    soundMix->Destruct();
    AllocatorDelete(soundMix);
    soundMix = nullptr;
  }
  AllocatorDelete(security);
  security = nullptr;
  itemPool12.FreeAll();
  itemPool24.FreeAll();
  DestroyAuxiliaryData();
  AllocatorFree(emptyString);
  emptyString = nullptr;
}

void CoreGlobals::DestroyMem() {
  if (smallBlockAllocator) {
    // The small-block pools and pool 52 give back their chunks before the mediator that supplied
    // them is destroyed.
    smallBlockAllocator->FreePools();
    smallBlockAllocator->Destroy();
  }
  itemPool52.FreeAll();
  chunkMediator.Destroy();
  if (smallBlockAllocator) {
    smallBlockAllocator->~ChunkMalloc();
    AllocatorFree(smallBlockAllocator);
    smallBlockAllocator = nullptr;
  }
}

GlyphEdgeCache* CoreGlobals::GlyphEdges() {
  // A failed allocation leaves the pointer null, so the next call tries again.
  if (!glyphEdges_ && glyphEdgeBound_ > 0) {
    glyphEdges_ = AllocatorNew<GlyphEdgeCache>(MainAllocator(), MainAllocator(), glyphEdgeBound_);
  }
  return glyphEdges_;
}

void CoreGlobals::SetGlyphEdgeBound(size_t bytes) {
  // The bound is stored even when no cache exists yet, and applies when GlyphEdges makes one.
  glyphEdgeBound_ = bytes;
  if (glyphEdges_) glyphEdges_->SetBound(bytes);
}

void CoreGlobals::FreeGlyphEdges() {
  if (glyphEdges_) glyphEdges_->Clear();
  if (glyphMasks_) glyphMasks_->Clear();
}

GlyphMaskCache* CoreGlobals::GlyphMasks() {
  if (!glyphMasks_ && glyphMaskBound_ > 0) {
    glyphMasks_ = AllocatorNew<GlyphMaskCache>(MainAllocator(), this, glyphMaskBound_);
  }
  return glyphMasks_;
}

void CoreGlobals::SetGlyphMaskBound(size_t bytes) {
  glyphMaskBound_ = bytes;
  if (glyphMasks_) glyphMasks_->SetBound(bytes);
}

void CoreGlobals::DeleteGlyphEdges() {
  AllocatorDelete(glyphEdges_);
  // Nulling the pointer keeps a second Destroy from deleting the cache again.
  glyphEdges_ = nullptr;
  AllocatorDelete(glyphMasks_);
  glyphMasks_ = nullptr;
}
