// The player's asset movies: libraries that other movies import characters from. Each is
// loaded once per URL under an asset level of its own, off the stage, and an import waits
// until it is complete and the sandbox lets the importer link it.
#ifndef VIREO_CORE_COREASSETLOADER_H
#define VIREO_CORE_COREASSETLOADER_H

#include "core/ScriptPlayer.h"

#include <cstdint>

class CorePlayer;
class SecurityCallbackData;

class CoreAssetLoader final : public AssetLoader {
 public:
  explicit CoreAssetLoader(CorePlayer* player) : player_(player) {}
  ~CoreAssetLoader() { FreeAll(); }

  bool URLRequestPermitted(ScriptPlayer* importer, const char* url) override;
  int32_t FindAssetPlayer(const char* url) override;
  int32_t LoadAssets(ScriptPlayer* importer, const char* url) override;
  ScriptPlayer* FindLayer(int32_t layer) override;
  int TrustAssets(ScriptPlayer* importer, ScriptPlayer* asset) override;

  // The asset movie of a level the loader handed out, made when its data starts to come;
  // null for an unknown level or without memory.
  ScriptPlayer* OpenAssetPlayer(int32_t level);
  // Asset movies and their records go (the player resets or ends).
  void FreeAll();

 private:
  struct Entry {
    int32_t level;
    char* url;            // as the importing movie named it
    ScriptPlayer* movie;  // null until its stream opens
    Entry* next;
  };
  static void AssetsDecided(SecurityCallbackData* record, bool allowed);
  Entry* Find(int32_t level) const;

  CorePlayer* player_;
  Entry* entries_ = nullptr;
  // Asset levels start above 0 so that none is ever taken for the root movie's stream.
  int32_t nextLevel_ = 1;

  CoreAssetLoader(const CoreAssetLoader&) = delete;
  CoreAssetLoader& operator=(const CoreAssetLoader&) = delete;
};

#endif
