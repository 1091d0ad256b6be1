// The player's registry of local shared objects: creating, finding and destroying the
// records, the load stages, the writes and the host's answers. The list reaches the player
// (its host's store, the script runtime, the script calls) only through SharedObjectPlayer.
#ifndef VIREO_NET_SHAREDOBJECTLIST_H
#define VIREO_NET_SHAREDOBJECTLIST_H

#include "net/shared/SharedObject.h"

#include <cstdint>

class Allocator;
class ScriptObject;
class ScriptOperations;
class ScriptRuntime;
class SecurityContext;

class SharedObjectPlayer {
 public:
  virtual Allocator* SharedObjectAllocator() = 0;
  // Null while the player has no script state.
  virtual ScriptOperations* SharedObjectOperations() = 0;
  // The host's store (its DataAccess group): 1 when a request was queued.
  virtual int16_t SetPersistentData(const char* dirName, const char* siName, const void* data, uint32_t length,
                                    uint32_t requestId) = 0;
  virtual int16_t GetPersistentDataSize(const char* dirName, const char* siName, uint32_t requestId) = 0;
  virtual int16_t GetPersistentData(const char* dirName, const char* siName, void* buffer, uint32_t length,
                                    uint32_t requestId) = 0;
  virtual int16_t GetMaxPersistentStorage(const char* dirName, uint32_t* limit) = 0;
  virtual void CancelSharedObjectRequest(uint32_t requestId) = 0;
  // Queues a status to be applied on the next tick.
  virtual void QueueSharedObjectStatus(uint32_t requestId, int32_t value, int32_t code) = 0;
  // The script calls: the listener with the object, and the object's onStatus.
  virtual void DeliverInit(SharedObject* object) = 0;
  virtual void DeliverStatus(SharedObject* object, const char* code, const char* level) = 0;
  // A new plain object (prototype "Object") for the data member, into out; false without
  // memory or script state.
  virtual bool NewDataObject(class ScriptAtom* out) = 0;

 protected:
  ~SharedObjectPlayer() = default;
};

class SharedObjectList {
 public:
  // Results of UpdateClient.
  static constexpr int kWriteDone = 1;
  static constexpr int kWriteFailed = 0;
  static constexpr int kWritePending = -1;

  explicit SharedObjectList(SharedObjectPlayer* player) : player_(player) {}
  virtual ~SharedObjectList();

  SharedObjectPlayer* Player() const { return player_; }
  SharedObject* First() const { return head_; }

  // Makes the record for scriptObject and binds it (user data, destroy function, kind),
  // gives it a new data member and starts loading. Null (nothing bound) when it cannot.
  SharedObject* Create(ScriptObject* scriptObject, const char* name, const char* rootText, SecurityContext* context,
                       bool secure);
  // The open local object of that full name (ASCII case ignored) and secure flag; its
  // onInit is owed again.
  SharedObject* Find(const char* name, const char* rootText, bool secure);
  // The open object of exactly that name.
  SharedObject* FindByName(const char* name);
  static SharedObject* Of(ScriptObject* scriptObject);

  // Writes the object when its data changed: kWriteDone, kWriteFailed or kWritePending.
  int UpdateClient(SharedObject* object, uint32_t minimumSize);
  // The byte length of the record a write would store now (0 for data without members).
  uint32_t RecordSize(SharedObject* object);
  // Replaces the data by a new empty object and writes.
  void Clear(SharedObject* object);
  // The host's limit for the object's directory (none: the limit of no directory); false
  // when the host call fails.
  bool MaxSize(SharedObject* object, uint32_t* limit);

  bool AddListener(const char* name, ScriptObject* target, const char* method);
  void RemoveListener(const char* name);

  // The per-tick pass; with flush set every changed stored object is written.
  void Update(int mode, bool force);
  void StatusCallback(int32_t requestId, int32_t value, int32_t code);
  bool IsPending() const;
  void CancelPendingRequests();
  // A shared object that is going away is written first if its data changed.
  void FlushMarkedProc(SharedObject* object);
  void RemoveScriptObjectReferences(ScriptObject* object);
  // The player ends: every object is written once, requests are cancelled and the records
  // are destroyed (their script objects no longer point at them).
  void PlayerEnding();
  void DeleteAllSharedObjects();
  void DeleteAll() { DeleteAllSharedObjects(); }

  // Bound as the script object's destroy function.
  static void DestroyScriptObject(ScriptObject* scriptObject);

 private:
  struct PendingListener {
    char* name;
    ScriptObject* target;  // held by a hard reference
    char* method;
    PendingListener* next;
  };

  void StartLoad(SharedObject* object);
  void ApplyStatus(SharedObject* object, int32_t value, int32_t code);
  void ReadRecord(SharedObject* object, uint32_t size);
  void OweInit(SharedObject* object);
  // Serialises the record into a writer's buffer; false without memory or script state.
  bool Serialize(SharedObject* object, uint8_t** bytes, uint32_t* length, bool* hasMembers);
  void Destroy(SharedObject* object);
  void Unlink(SharedObject* object);
  void DetachListener(SharedObject* object);
  void FreePending(PendingListener* pending);
  char* Copy(const char* text);

  SharedObjectPlayer* player_;
  SharedObject* head_ = nullptr;
  uint32_t nextRequestId_ = 1;
  PendingListener* pending_ = nullptr;
  bool ending_ = false;
};

#endif
