// Images decoded by the host for movies that load them.
#ifndef VIREO_CORE_STREAMIMAGEMANAGER_H
#define VIREO_CORE_STREAMIMAGEMANAGER_H

class ScriptPlayer;

class StreamImageManager {
 public:
  void HandleStreamImageData(ScriptPlayer* movie) { (void)movie; }
};

#endif
