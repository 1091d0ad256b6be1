// The engine-wide context of one player instance, laid at the start of the host's memory
// block: every allocator and pool of the instance, the shared default records, the sound
// mixer, the security rules, the render tables and the native class registry.
#ifndef VIREO_CORE_COREGLOBALS_H
#define VIREO_CORE_COREGLOBALS_H

#include "foundation/Allocator.h"
#include "foundation/ChunkAllocationMediator.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/DlArena.h"
#include "foundation/DynHeapAllocator.h"
#include "foundation/EngineMemory.h"
#include "foundation/HashTable.h"
#include "foundation/MemoryAllocator.h"
#include "render/BitmapStore.h"

#include <cstddef>
#include <cstdint>

class ASyncManager;
class CorePlayer;
class GlintSecurity;
class GlyphEdgeCache;
class GlyphMaskCache;
class PlatformSoundMix;

// Items of the globals' own pools; PoolItemSizeForWords (ChunkMalloc.h) explains the sizes.
constexpr size_t kItemPool12Size = PoolItemSizeForWords(12);  // hash-table buckets
constexpr size_t kItemPool24Size = PoolItemSizeForWords(24);  // 24-byte engine records
constexpr size_t kItemPool52Size = PoolItemSizeForWords(52);  // auxiliary-data records

// The named XML entities used when XML text is escaped for output; the first is "&amp".
extern const char* const kXMLEntityTable[];

// Every CoreGlobals is the core part of a PlatformGlobals (the constructor is protected),
// which supplies the platform steps and the clock below and installs the heap's host hooks.
class CoreGlobals : public EngineMemory {
 public:
  static constexpr size_t kChunkSize = 2048;
  static constexpr size_t kRenderTableSize = 258;

  // Creates the small-block allocator and readies the mediator and item pool 52. False
  // when the player cannot go on: no small-block allocator, no block table or no pools.
  bool InitMem();
  // Creates everything else. Services that cannot be allocated stay null (their users
  // test them); false only when a pool or the empty string is missing.
  bool Init();
  // Both accept what Init and InitMem left null, and may run after a failed Init.
  void Destroy();
  void DestroyMem();

  // The platform's part of the globals: the last step of Init, the first of Destroy, and the
  // clock the player runs on.
  virtual void InitPlatform() {}
  virtual void DestroyPlatform() {}
  virtual uint32_t GetTime() { return 0; }

  bool CreateAuxiliaryData();
  void DestroyAuxiliaryData();

  // Connects the allocators' out-of-memory reports to the player; null disconnects them.
  void ConnectPlayer(CorePlayer* player);

  // Frees bitmap-cache entries to make room for the given bytes; SIZE_MAX frees them all. The
  // kept glyph edges and masks go too: they are made again from their outlines.
  void FreeBitmapCache(size_t bytes) {
    FreeGlyphEdges();
    bitmapCacheList.FreeBitmapCache(bytes == SIZE_MAX ? 0 : bytes);
  }

  // The edges of glyphs drawn before, kept so that text drawn again copies them instead of
  // building them from the outlines: made on first use from the main allocator, within
  // glyphEdgeBound bytes. Null without memory or with a bound of 0.
  GlyphEdgeCache* GlyphEdges();
  const GlyphEdgeCache* KeptGlyphEdges() const { return glyphEdges_; }
  void SetGlyphEdgeBound(size_t bytes);
  // Frees the kept edges and glyph masks; the caches themselves stay, as a draw under way may
  // hold them.
  void FreeGlyphEdges();
  // The coverage masks of glyphs drawn before (render/GlyphMasks.h): made on first use, within
  // glyphMaskBound bytes of the main allocator. Null without memory or with a bound of 0.
  GlyphMaskCache* GlyphMasks();
  const GlyphMaskCache* KeptGlyphMasks() const { return glyphMasks_; }
  void SetGlyphMaskBound(size_t bytes);

  Allocator* MainAllocator() final { return mainAllocatorInUse_; }
  ChunkAllocator* BucketPool() override { return &itemPool12; }
  ChunkMalloc* SmallBlocks() override { return smallBlockAllocator; }
  ChunkAllocationMediator* ChunkMediator() override { return &chunkMediator; }
  ChunkAllocator* RecordPool() override { return &itemPool24; }
  ChunkAllocator* AuxiliaryPool() override { return &itemPool52; }
  // The allocator for large buffers: the dynamic heap when host memory is allowed.
  Allocator* LargeBufferAllocator() {
    return hostMemoryAllowed ? static_cast<Allocator*>(&largeBlockAllocator) : mainAllocatorInUse_;
  }
  // Tests that must see every allocation fail in turn route the main allocator's work to an
  // allocator of their own before InitMem; the arena's allocator is used otherwise.
  void RouteMainAllocatorForTesting(Allocator* allocator) { mainAllocatorInUse_ = allocator; }

  // Members in their documented order (the raster procedure table belongs to the renderer,
  // which adds it).
  ChunkAllocationMediator chunkMediator;
  MemoryAllocator mainAllocator;
  ChunkMalloc* smallBlockAllocator = nullptr;
  ASyncManager* asyncManager = nullptr;
  PlatformSoundMix* soundMix = nullptr;
  GlintSecurity* security = nullptr;
  uint32_t textInsertMode = 0;
  int16_t renderTables[kRenderTableSize] = {};
  uint32_t renderTablesBuilt = 0;
  uint32_t renderTableWords[3] = {};
  const char* const* xmlEntityTable = nullptr;
  ChunkAllocator itemPool12;
  ChunkAllocator itemPool24;
  ChunkAllocator itemPool52;
  SBitmapList bitmapCacheList;
  char* emptyString = nullptr;
  uint32_t avHardwareDisabled = 0;
  DynHeapAllocator largeBlockAllocator;
  uint32_t hostMemoryAllowed;
  void* defaultAuxiliaryData = nullptr;

 protected:
  // Binds the main allocator to the arena laid in the host block; allocates nothing.
  CoreGlobals(DlArena* arena, bool hostMemoryAllowed);
  ~CoreGlobals() = default;

 private:
  Allocator* mainAllocatorInUse_ = &mainAllocator;
  void DeleteGlyphEdges();

  GlyphEdgeCache* glyphEdges_ = nullptr;
  size_t glyphEdgeBound_;
  GlyphMaskCache* glyphMasks_ = nullptr;
  size_t glyphMaskBound_;
  CoreGlobals(const CoreGlobals&) = delete;
  CoreGlobals& operator=(const CoreGlobals&) = delete;
};

#endif
