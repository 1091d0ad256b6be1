// The module's store of local shared objects and the engine's DataAccess callbacks.
//
// One file per shared object lies at "<base>/shared-objects/<store key>/<object key>", both keys
// 32 hexadecimal digits made by the engine. "database.conf" holds the two size limits and
// "database-info.db" the running total of the stored objects. Every file is written to a
// temporary file beside it and renamed over the old one, so a write cut at any point leaves the
// old file or the new one. A global lock (a kernel mutex for the threads of this process, the
// named lock "VireoSharedObject" for the other processes of the device) keeps the store to one
// writer at a time. The engine's callbacks only queue requests on their instance; the player
// thread serves the queue in its service pass and once more after the player is destroyed.
#ifndef VIREO_HOST_VIREOSHAREDOBJECT_H
#define VIREO_HOST_VIREOSHAREDOBJECT_H

#include <stdint.h>

#include "KXArray.h"
#include "KXString.h"
#include "SI_Fncs.h"
#include "kx/core/IFileSystem.h"
#include "kx/core/IKXKernel.h"

namespace kx {
namespace core {
class IKXSharedMemory;
}
}  // namespace kx

namespace glint {
namespace VireoSharedObject {

// The store's directory under the base directory.
extern const char* const kStoreDirectoryName;
extern const char* const kConfigurationFileName;
extern const char* const kTotalFileName;
// Suffix of the temporary file a write goes to before it is renamed.
extern const char* const kTemporarySuffix;
// The named lock of the store and the named shared memory of LocalConnection.
extern const char* const kStoreLockName;
extern const char* const kSharedMemoryName;

// The limits' bounds; a missing or unreadable value takes the lowest.
const uint32_t kPerMovieLimitLowest = 1024;
const uint32_t kPerMovieLimitHighest = 16384;
const uint32_t kTotalLimitLowest = 65536;
const uint32_t kTotalLimitHighest = 1048576;
// A key is exactly this many hexadecimal digits.
const uint32_t kKeyLength = 32;

// Answers to the engine (ZI_NotifySharedObjectStatus codes).
enum AnswerCode : int32_t {
  kAnswerNoSize = 0,
  kAnswerSize = 1,
  kAnswerRead = 2,
  kAnswerReadFailed = 3,
  kAnswerWritten = 4,
  kAnswerWriteFailed = 5,
};

enum RequestType : uint32_t { kRequestSet = 0, kRequestGet = 1, kRequestGetSize = 2 };

// True for exactly 32 hexadecimal digits: a key names one directory or file inside the store.
bool IsValidKey(const char* key);

// Creates the global lock and the store under the base directory (its limits, its total recounted,
// leftover temporary files removed). False when the store could not be made; the callbacks then
// answer every request as failed.
bool InitializeSharedObjects(kx::core::IFileSystem* fileSystem, const KXString& baseDirectory);
void UninitializeSharedObjects();
bool IsStoreOpen();
// "" without a store.
const char* GetStoreDirectory();
// The per-movie limit, or the lowest without a store; the store key is not consulted.
uint32_t GetMaxPersistentStorage(const char* dirName);
// The limits and total as the store has them now (under the global lock); false without a store.
bool GetStoreFigures(uint32_t* perMovieLimit, uint32_t* totalLimit, uint64_t* total);

// Where answers go: ZI_NotifySharedObjectStatus, or a test's recorder.
typedef void (*AnswerProc)(PX_Object* player, uint32_t requestId, int32_t value, int32_t code);

struct Request {
  RequestType type;
  // Copies of the engine's keys; keysValid is false when either was missing or malformed, and
  // such a request fails without touching the store.
  char dirName[kKeyLength + 1];
  char siName[kKeyLength + 1];
  bool keysValid;
  void* readBuffer;    // engine memory, for a get
  uint8_t* writeData;  // a copy, for a set with data; null for an empty set
  uint32_t length;
  uint32_t requestId;
};

// One instance's queue of requests and its LocalConnection segments.
class RequestArray {
 public:
  explicit RequestArray(AnswerProc answer = nullptr);
  ~RequestArray();
  RequestArray(const RequestArray&) = delete;
  RequestArray& operator=(const RequestArray&) = delete;

  // Queue a request; false when it could not be allocated.
  bool QueueSet(const char* dirName, const char* siName, const void* data, uint32_t length, uint32_t requestId);
  bool QueueGet(const char* dirName, const char* siName, void* buffer, uint32_t length, uint32_t requestId);
  bool QueueGetSize(const char* dirName, const char* siName, uint32_t requestId);
  // Removes the newest request with that id.
  void Cancel(uint32_t requestId);
  uint32_t GetLength() const { return m_requests.GetLength(); }

  // Serves the queue in order under the global lock. With flush (the player is gone) gets and
  // size queries are dropped and sets are written without an answer.
  void IterateState(PX_Object* player, bool flush);

  // LocalConnection segments over the process host module (null: none can be made). Handles
  // are small numbers, 0 for none.
  uint32_t CreateSharedMemory(kx::core::IKXModule* procHost, uint32_t size);
  void DestroySharedMemory(uint32_t handle);
  void* LockSharedMemory(uint32_t handle);
  void UnlockSharedMemory(uint32_t handle);

 private:
  bool Queue(RequestType type, const char* dirName, const char* siName, uint32_t length, uint32_t requestId,
             Request** made);
  void Serve(PX_Object* player, Request* request, bool flush);
  kx::core::IKXSharedMemory* SegmentAt(uint32_t handle);

  AnswerProc m_answer;
  KXArray<Request*> m_requests;
  struct Segment {
    kx::core::IKXModule* procHost;
    kx::core::IKXSharedMemory* memory;
  };
  KXArray<Segment> m_segments;
};

// The DataAccess group's slots; the first argument is the player whose host object is the instance.
int16_t SI_SetPersistentData(PX_Object* player, const char* dirName, const char* siName, const void* data,
                             uint32_t length, uint32_t requestId);
int16_t SI_GetPersistentDataSize(PX_Object* player, const char* dirName, const char* siName, uint32_t requestId);
int16_t SI_GetPersistentData(PX_Object* player, const char* dirName, const char* siName, void* buffer, uint32_t length,
                             uint32_t requestId);
int16_t SI_GetMaxPersistentStorage(PX_Object* player, const char* dirName, uint32_t* limit);
void SI_CancelSharedObjectRequest(PX_Object* player, uint32_t requestId);
uint32_t SI_CreateSharedMemory(PX_Object* player, uint32_t size);
void SI_DestroySharedMemory(PX_Object* player, uint32_t handle);
void* SI_LockSharedMemory(PX_Object* player, uint32_t handle);
void SI_UnlockSharedMemory(PX_Object* player, uint32_t handle);

}  // namespace VireoSharedObject
}  // namespace glint

#endif
