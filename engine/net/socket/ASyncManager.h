// The registry of a player's asynchronous network objects: ids the host refers to them by,
// lookup by id, and the trash where given-up objects wait until nothing uses them.
#ifndef VIREO_NET_ASYNCMANAGER_H
#define VIREO_NET_ASYNCMANAGER_H

#include <cstdint>

class ASyncManager;
class NetworkPlayer;
class GlintNetSocket;
class URLStream;

class NetworkASync {
 public:
  // With a null player, or when every id is in use (id stays 0), the object stays unregistered.
  NetworkASync(NetworkPlayer* player, ASyncManager* manager);
  virtual ~NetworkASync() {}
  virtual URLStream* ToURLStream() { return nullptr; }
  virtual GlintNetSocket* ToNetSocket() { return nullptr; }
  virtual void ForceCompletion() {}

  uint32_t id = 0;
  uint8_t complete = 1;
  uint8_t deleted = 0;
  NetworkASync* next = nullptr;
  NetworkPlayer* player = nullptr;
  uint16_t busy = 0;
  uint8_t movieDetached = 0;

 private:
  NetworkASync(const NetworkASync&) = delete;
  NetworkASync& operator=(const NetworkASync&) = delete;
};

class ASyncManager {
 public:
  ASyncManager() = default;
  ~ASyncManager() { EmptyTrash(); }

  // An object that gets no id (every id is in use) is left unregistered with id 0.
  void Register(NetworkASync* object);
  // The next id not in use after the last one handed out (1 to 65535, wrapping); 0 when all
  // are in use.
  uint32_t GetNextId();
  NetworkASync* FindObjectById(uint32_t id) const;
  NetworkASync* FindDeletedObjectById(uint32_t id) const;
  int GetStreamCount() const;
  // Deletes the objects that are complete, given up and not busy.
  void EmptyTrash();
  // Gives up every object of the player and empties the trash.
  void DeleteAsyncObjects(NetworkPlayer* player);

  NetworkASync* head = nullptr;
  uint32_t lastId = 0;

 private:
  ASyncManager(const ASyncManager&) = delete;
  ASyncManager& operator=(const ASyncManager&) = delete;
};

#endif
