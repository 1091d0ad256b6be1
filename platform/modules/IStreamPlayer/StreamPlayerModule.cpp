// IStreamPlayer: makes raw stream players and holds the settings they and their feeders share.
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <algorithm>
#include <chrono>
#include <new>
#include <vector>
#include <string>

#include "ModuleKernel.h"
#include "RawStreamPlayer.h"
#include "kx/ddk/streamplayer/IStreamPlayer.h"

namespace vireo_platform {
namespace {

class StreamPlayerModule final : public sp::IStreamPlayer {
 public:
  // The environment is read once, at load; SetRecordDirectory can replace the value later.
  StreamPlayerModule() {
    const char* directory = getenv("VIREO_STREAM_RECORD_DIR");
    if (directory != nullptr) m_recordDirectory = directory;
  }

  sp::StreamPlayer* CreateStreamPlayer(const sp::VideoDescriptor* video, const sp::AudioDescriptor* audio) override {
    RawPlayerSettings settings;
    // A missing descriptor counts as type none, so a player may have video only or audio only.
    settings.video = video != nullptr ? sp::VideoType(video->videoType) : sp::kVideoTypeNone;
    settings.audio = audio != nullptr ? sp::AudioType(audio->audioType) : sp::kAudioTypeNone;
    // The descriptors carry plain integers, so values between the enumerators can arrive: video
    // type 3 is refused here.
    if (!IsKnownVideo(settings.video) || !IsKnownAudio(settings.audio)) return nullptr;
    if (settings.video == sp::kVideoTypeNone && settings.audio == sp::kAudioTypeNone) return nullptr;
    settings.width = video != nullptr ? video->width : 0;
    settings.height = video != nullptr ? video->height : 0;
    {
      // Held just for the copy of the string, which SetRecordDirectory may change from another
      // thread.
      std::lock_guard<std::mutex> guard(m_lock);
      settings.recordDirectory = m_recordDirectory;
    }
    // fetch_add gives the value before the addition, so the first player is number 0. A number is
    // used up even if the player then fails to start, so no two players share one until the
    // counter wraps.
    settings.number = m_created.fetch_add(1);
    // The address of the atomic, not the observer in it: an observer set later reaches players
    // that exist already. The module must therefore outlive its players.
    settings.observer = &m_observer;
    RawStreamPlayer* player = new (std::nothrow) RawStreamPlayer(settings);
    if (player != nullptr && !player->Start()) {
      delete player;
      return nullptr;
    }
    if (player != nullptr) {
      std::lock_guard<std::mutex> guard(m_lock);
      // Listed only once started, so WaitForPlayers meets no player that failed to start.
      m_players.push_back(player);
    }
    return player;
  }

  void DestroyStreamPlayer(sp::StreamPlayer* player) override {
    if (player == nullptr) return;
    {
      // Taking the lock waits for a running WaitForPlayers to end; once off the list, the player
      // can't be reached by the next one. The delete follows outside the lock, so a slow teardown
      // doesn't hold up other calls.
      std::lock_guard<std::mutex> guard(m_lock);
      m_players.erase(std::remove(m_players.begin(), m_players.end(), player), m_players.end());
    }
    delete player;
  }

  kx::core::KXError GetStreamPlayerError() override { return sp::kStreamPlayerError; }
  kx::core::KXError GetAudioNotPlayedError() override { return sp::kAudioNotPlayed; }

  void SetShowCaches(bool show) override { m_showCaches = show; }
  bool GetShowCaches() override { return m_showCaches; }

  void SetRecordDirectory(const char* directory) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_recordDirectory = directory != nullptr ? directory : "";
  }

  void SetPresentObserver(sp::PresentObserver* observer) override { m_observer = observer; }

  void SetPlayerClock(sp::StreamPlayer* player, sp::PlayerClock* clock) override {
    // The cast is unchecked, so the player must be one that CreateStreamPlayer made.
    if (player != nullptr) static_cast<RawStreamPlayer*>(player)->SetClock(clock);
  }

  // Under the module's lock, so no player goes while it is waited for.
  void WaitForPlayers(sp::PlayerClock* clock, uint32_t limitMilliseconds) override {
    if (clock == nullptr) return;
    // One deadline for all players, set before the lock is taken: with a limit of 100 ms, 30 spent
    // on the lock and 50 on the first player leave 20 for the rest. Creating and destroying
    // players waits meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMilliseconds);
    std::lock_guard<std::mutex> guard(m_lock);
    for (RawStreamPlayer* player : m_players) player->WaitCaughtUp(clock, deadline);
  }

 private:
  // A new video type must be added here as well as to the enum, or CreateStreamPlayer refuses it.
  static bool IsKnownVideo(sp::VideoType type) {
    return type == sp::kVideoTypeNone || type == sp::kVideoTypeH264 || type == sp::kVideoTypeSorenson ||
           type == sp::kVideoTypeVP6;
  }
  static bool IsKnownAudio(sp::AudioType type) {
    return type == sp::kAudioTypeNone || type == sp::kAudioTypeMP3 || type == sp::kAudioTypeAAC ||
           type == sp::kAudioTypeADPCM;
  }

  // Guards m_recordDirectory and m_players; the members after them are atomic and need no lock.
  std::mutex m_lock;
  std::string m_recordDirectory;
  // Not owned: a player still listed when the module goes is not deleted with it.
  std::vector<RawStreamPlayer*> m_players;
  std::atomic<bool> m_showCaches{false};
  std::atomic<uint32_t> m_created{0};
  std::atomic<sp::PresentObserver*> m_observer{nullptr};
};

}  // namespace
}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IStreamPlayer_ModuleLoad() {
  // Null when memory runs out, as no exception may be thrown by this form of new.
  return new (std::nothrow) vireo_platform::StreamPlayerModule();
}

KX_MODULE_EXPORT void IKXModule_IStreamPlayer_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
