// The allocators of one player instance as the layers below the core see them: the main
// allocator, the item pools, the small-block allocator and the chunk mediator. The core's globals
// provide them, so the foundation and the renderer need not know the globals.
#ifndef VIREO_FOUNDATION_ENGINEMEMORY_H
#define VIREO_FOUNDATION_ENGINEMEMORY_H

class Allocator;
class ChunkAllocationMediator;
class ChunkAllocator;
class ChunkMalloc;

class EngineMemory {
 public:
  virtual Allocator* MainAllocator() = 0;
  virtual ChunkAllocator* BucketPool() = 0;              // items big enough for a hash bucket
  virtual ChunkMalloc* SmallBlocks() = 0;                // null until the globals have made it
  virtual ChunkAllocationMediator* ChunkMediator() = 0;  // behind every item pool
  virtual ChunkAllocator* RecordPool() = 0;              // 24-byte engine records
  virtual ChunkAllocator* AuxiliaryPool() = 0;           // auxiliary-data records

 protected:
  ~EngineMemory() = default;
};

#endif
