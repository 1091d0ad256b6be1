// What one MovieClipLoader load remembers: the clip or level it loads into, the loader object
// whose listeners hear of it, and which of its notifications went out.
#ifndef VIREO_CORE_MOVIECLIPLOADERRECORD_H
#define VIREO_CORE_MOVIECLIPLOADERRECORD_H

#include <cstdint>

class Allocator;
class CorePlayer;
class ScriptObject;
class ScriptThread;

class MovieClipLoaderRecord {
 public:
  // Loader notification codes.
  static constexpr int kComplete = 1;
  static constexpr int kError = 3;

  // A record for the path (copied) with a hard reference on the loader; null without memory.
  static MovieClipLoaderRecord* Create(Allocator* allocator, const char* targetPath, int32_t level,
                                       ScriptObject* loader);
  // Lets go of the loader and frees the record (null is fine).
  static void Destroy(Allocator* allocator, MovieClipLoaderRecord* record);

  // The loader's broadcasts, each with the target clip first (undefined when it is gone).
  void SendStart(CorePlayer* player);
  void SendProgress(CorePlayer* player, double loaded, double total);
  void SendComplete(CorePlayer* player, int32_t httpStatus);
  // errorText: "URLNotFound", "LoadNeverCompleted", "IllegalRequest".
  void SendError(CorePlayer* player, const char* errorText, int32_t httpStatus);
  void SendInit(CorePlayer* player);

  char* targetPath = nullptr;
  int32_t level = -1;  // the level of a number target, else -1
  ScriptObject* loader = nullptr;
  uint8_t startSent = 0;
  uint8_t endSent = 0;  // complete or error went out: nothing more follows

 private:
  ScriptThread* Target(CorePlayer* player) const;
  void Broadcast(CorePlayer* player, int method, double* numbers, int numberCount, const char* text);
};

#endif
