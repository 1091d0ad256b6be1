// A loading stream between a request and the movie that consumes it; for now the fields
// the player core reads and writes when it queues the stream's events.
#ifndef VIREO_NET_URLSTREAM_H
#define VIREO_NET_URLSTREAM_H

#include "net/ASyncManager.h"

#include <cstdint>

class ScriptPlayer;

class URLStream : public NetworkASync {
 public:
  // Load flags.
  static constexpr uint32_t kLoadVariables = 0x80;
  static constexpr uint32_t kQueueFinalUrlCheck = 0x20;

  URLStream(CorePlayer* player, ASyncManager* manager) : NetworkASync(player, manager) {}
  URLStream* ToURLStream() override { return this; }

  // Whether the stream feeds the level-0 movie.
  bool IsRootMovieStream() const;

  // The host pushes the bytes itself (stream feed): the steps run at once, not queued.
  // StreamOpen makes the consumer (the movie of the target level); false when there is none
  // or the stream is deleted. StreamWrite hands the block to the movie in the buffers it
  // offers; false when the movie stops taking bytes. StreamClose completes the movie's load.
  bool StreamOpen(bool now);
  bool StreamWrite(const uint8_t* data, int32_t length);
  void StreamClose(bool now);
  void RegisterHttpStreamManager(void* manager, void* context) {
    httpStreamManager = manager;
    httpStreamContext = context;
  }

  uint16_t hostStreamId = 0;
  uint16_t pendingEventCount = 0;  // close and destroy events queued and not yet destroyed
  ScriptPlayer* consumingMovie = nullptr;
  uint32_t loadFlags = 0;
  uint8_t streamKind = 0;
  int32_t targetLevel = -1;  // the level the stream loads, -1 when its target is not a level
  uint8_t opened = 0;
  void* httpStreamManager = nullptr;
  void* httpStreamContext = nullptr;
};

#endif
