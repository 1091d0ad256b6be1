// The stand-in stream-player module's raw players: which stream types they take, their buffer pool,
// the fill events of their queues (raised on a thread of their own, never inside a call), their
// states and end, and hostile elementary streams.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kx/core/KXKernelHost.h"
#include "kx/ddk/streamplayer/IStreamPlayer.h"

namespace {

namespace sp = kx::ddk::streamplayer;
using kx::core::KXError_OK;

// Upper bound on each wait, so that a missing event ends as a failed check and not as a hung run.
const std::chrono::seconds kWaitLimit(30);

// Records each notification together with the thread that delivered it. Notify runs on a player's
// thread while the test reads, so both lists are touched only under m_lock and readers receive
// copies. A player keeps the registered pointer and lives until TearDown, so RemoveNotifier has to
// come before such an object goes out of scope.
class Events : public sp::Notifier {
 public:
  explicit Events(uint32_t mask) : sp::Notifier(mask) {}
  void Notify(const sp::Notification& notification) override {
    std::lock_guard<std::mutex> guard(m_lock);
    seen.push_back(notification);
    threads.push_back(std::this_thread::get_id());
    m_changed.notify_all();
  }
  // The notifications so far of one event.
  std::vector<sp::Notification> Of(uint32_t event) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<sp::Notification> chosen;
    for (const sp::Notification& notification : seen) {
      if (notification.event == event) chosen.push_back(notification);
    }
    return chosen;
  }
  // Counts everything recorded so far, so an event that arrived before the call satisfies the wait
  // at once. Answers false when the limit passes with fewer than count.
  bool WaitFor(uint32_t event, size_t count = 1) {
    // The deadline is fixed once, so wakeups caused by other events don't lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_until(guard, deadline, [&] {
      size_t found = 0;
      for (const sp::Notification& notification : seen) found += notification.event == event ? 1 : 0;
      return found >= count;
    });
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> guard(m_lock);
    return threads;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<sp::Notification> seen;
  std::vector<std::thread::id> threads;
};

class StreamPlayerModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = static_cast<sp::IStreamPlayer*>(kx::core::KXKernel_GetKernel()->AcquireModule("IStreamPlayer"));
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override {
    // Players are destroyed through the module, so they must go before it is released.
    for (sp::StreamPlayer* player : players) module->DestroyStreamPlayer(player);
    kx::core::KXKernel_GetKernel()->ReleaseModule(module);
  }
  // Returns null when the module refuses the pair. Only real players are kept for TearDown, which
  // destroys them, so a test must not destroy one itself.
  sp::StreamPlayer* Make(sp::VideoType video, sp::AudioType audio) {
    sp::VideoDescriptor videoDescriptor = {uint32_t(video), nullptr, 0, 0, 0};
    sp::AudioDescriptor audioDescriptor = {uint32_t(audio), 0};
    sp::StreamPlayer* player = module->CreateStreamPlayer(&videoDescriptor, &audioDescriptor);
    if (player != nullptr) players.push_back(player);
    return player;
  }

  sp::IStreamPlayer* module = nullptr;
  std::vector<sp::StreamPlayer*> players;
};

// Either type may be none, but not both. The unknown numbers 9 and 7 are each paired with a known
// type, so the refusal can only come from the unknown one.
TEST_F(StreamPlayerModuleTest, PlayersAreMadeOnlyForStreamTypesTheModuleKnows) {
  struct Case {
    uint32_t video;
    uint32_t audio;
    bool made;
  } cases[] = {{sp::kVideoTypeH264, sp::kAudioTypeAAC, true},
               {sp::kVideoTypeVP6, sp::kAudioTypeMP3, true},
               {sp::kVideoTypeSorenson, sp::kAudioTypeADPCM, true},
               {sp::kVideoTypeNone, sp::kAudioTypeMP3, true},
               {sp::kVideoTypeNone, sp::kAudioTypeNone, false},
               {9, sp::kAudioTypeAAC, false},
               {sp::kVideoTypeH264, 7, false}};
  for (const Case& c : cases) {
    sp::StreamPlayer* player = Make(sp::VideoType(c.video), sp::AudioType(c.audio));
    EXPECT_EQ(player != nullptr, c.made) << c.video << "/" << c.audio;
    if (player == nullptr) continue;
    sp::AudioType audio;
    sp::VideoType video;
    player->GetAudioVideoType(audio, video);
    EXPECT_EQ(uint32_t(audio), c.audio);
    EXPECT_EQ(uint32_t(video), c.video);
  }
  // Missing descriptors give no player either, rather than a default one.
  EXPECT_EQ(module->CreateStreamPlayer(nullptr, nullptr), nullptr);
}

TEST_F(StreamPlayerModuleTest, DataOfAStreamThePlayerDoesNotPlayIsRefusedOrDropped) {
  sp::StreamPlayer* audioOnly = Make(sp::kVideoTypeNone, sp::kAudioTypeMP3);
  sp::StreamPlayer* adpcm = Make(sp::kVideoTypeSorenson, sp::kAudioTypeADPCM);
  ASSERT_NE(audioOnly, nullptr);
  ASSERT_NE(adpcm, nullptr);
  uint8_t bytes[8] = {};
  sp::Time time = 0;
  EXPECT_EQ(audioOnly->SendVideoES(&time, bytes, 8, sp::kFrameKey), sp::StreamPlayer::UnknownDataType);
  // A player with ADPCM audio can be made, yet its audio is answered with the same code that the
  // module reports as its "not played" error.
  EXPECT_EQ(adpcm->SendAudioES(&time, bytes, 8), sp::kAudioNotPlayed);
  EXPECT_EQ(module->GetAudioNotPlayedError(), sp::kAudioNotPlayed);
  // Null data with a size and valid data without one are both errors, even for a stream this
  // player does play.
  EXPECT_EQ(audioOnly->SendAudioES(&time, nullptr, 8), sp::kStreamPlayerError);
  EXPECT_EQ(audioOnly->SendAudioES(&time, bytes, 0), sp::kStreamPlayerError);
}

// While stopped the audio queue only grows: full at 24 pieces, refused (at once) at 112; playing
// drains it, reporting "no longer full" and "empty". Lent buffers come back after "consumed".
TEST_F(StreamPlayerModuleTest, QueueFillRaisesItsEventsOnThePlayersOwnThreadAndNeverBlocks) {
  sp::StreamPlayer* player = Make(sp::kVideoTypeNone, sp::kAudioTypeAAC);
  ASSERT_NE(player, nullptr);
  Events events(sp::kEventBufferFull | sp::kEventBufferNotFull | sp::kEventBufferEmpty | sp::kEventBufferConsumed |
                sp::kEventStateChanged);
  // Registered before the first send, because the full event is raised while the queue is being
  // filled.
  ASSERT_EQ(player->AddNotifier(&events), KXError_OK);
  // Neither an empty request nor one of 5 MiB is lent a buffer.
  EXPECT_EQ(player->GetBuffer(0, nullptr), nullptr);
  EXPECT_EQ(player->GetBuffer(5 * 1024 * 1024, nullptr), nullptr);

  std::vector<uint8_t> junk(100, 0x11);
  sp::Time time = 0;
  // Counts the accepted pieces: the loop stops at the first refusal, which is the 113th send. The
  // cap of 1000 ends it with a wrong count if the queue never refuses.
  uint32_t accepted = 0;
  while (player->SendAudioES(&time, junk.data(), uint32_t(junk.size())) == KXError_OK && accepted < 1000) ++accepted;
  EXPECT_EQ(accepted, 112u);
  EXPECT_EQ(player->SendAudioES(&time, junk.data(), uint32_t(junk.size())), sp::kBufferFull);
  uint32_t levels[6];
  EXPECT_EQ(player->GetBufferLevels(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5]), 1);
  // The third level holds the queued audio bytes: 112 pieces of 100 bytes are 11200.
  EXPECT_EQ(levels[2], 112u * 100u);
  EXPECT_EQ(levels[5], 0u);
  ASSERT_TRUE(events.WaitFor(sp::kEventBufferFull));
  EXPECT_EQ(events.Of(sp::kEventBufferFull)[0].streamType, sp::kStreamerAudio);

  // Two ways back to the pool without being played: the first buffer is released by hand, the
  // second is taken back by the refused send and so must not be released again here.
  void* lent = player->GetBuffer(64, &time);
  ASSERT_NE(lent, nullptr);
  player->ReleaseBuffer(lent);
  lent = player->GetBuffer(64, &time);
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(player->SendAudioES(&time, lent, 64), sp::kBufferFull) << "a refused lent buffer returns to the pool";

  ASSERT_EQ(player->Play(), KXError_OK);
  ASSERT_TRUE(events.WaitFor(sp::kEventBufferEmpty));
  // "No longer full" comes once for the whole drain, and before "empty", which is why it can be
  // counted as soon as the latter has been seen.
  EXPECT_EQ(events.Of(sp::kEventBufferNotFull).size(), 1u);
  lent = player->GetBuffer(64, &time);
  ASSERT_NE(lent, nullptr);
  ASSERT_EQ(player->SendAudioES(&time, lent, 64), KXError_OK);
  ASSERT_TRUE(events.WaitFor(sp::kEventBufferConsumed));
  // The first consumed event names the lent buffer although 112 pieces of the test's own memory
  // were played before it: only lent buffers raise it. From here the buffer is the test's again,
  // and it has to release it.
  EXPECT_EQ(events.Of(sp::kEventBufferConsumed)[0].buffer, lent);
  player->ReleaseBuffer(lent);
  for (std::thread::id thread : events.Threads()) EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(player->RemoveNotifier(&events), KXError_OK);
  // A second removal of the same notifier is reported, not ignored.
  EXPECT_EQ(player->RemoveNotifier(&events), sp::StreamPlayer::NotifierNotFound);
}

TEST_F(StreamPlayerModuleTest, StatesAreReportedAndTheEndComesOnceEverythingIsPlayed) {
  sp::StreamPlayer* player = Make(sp::kVideoTypeNone, sp::kAudioTypeMP3);
  ASSERT_NE(player, nullptr);
  Events events(sp::kEventStateChanged | sp::kEventEndOfStream);
  player->AddNotifier(&events);
  player->Play();
  player->Pause();
  sp::Time start = 5000000000;
  player->Play(start, false);
  sp::Time pts = 0;
  ASSERT_EQ(player->GetCurrentPTS(pts), KXError_OK);
  // Playing with a start time moves the position there. The clock is already running when it is
  // read, hence "at least" and not "equal".
  EXPECT_GE(pts, start);
  // Nothing was sent, so no queued data holds back the end.
  player->NotifyEOF();
  ASSERT_TRUE(events.WaitFor(sp::kEventEndOfStream));
  // The list is read right after the end-of-stream event, so kPlayerEnded has to be reported
  // before that event. Comparing the whole sequence also catches a repeated or a missing state.
  std::vector<uint32_t> states;
  for (const sp::Notification& notification : events.Of(sp::kEventStateChanged)) states.push_back(notification.state);
  EXPECT_EQ(states,
            (std::vector<uint32_t>{sp::kPlayerPlaying, sp::kPlayerPaused, sp::kPlayerPlaying, sp::kPlayerEnded}));
  player->RemoveNotifier(&events);
}

// Garbage in every framing the players take: decoded (or skipped) without harm, and the player
// still reaches its end.
TEST_F(StreamPlayerModuleTest, HostileElementaryStreamsAreSurvived) {
  std::vector<uint8_t> noise(3000);
  // A fixed seed gives the same noise on each run. The top byte is used because the low bits of
  // such a generator repeat after short periods.
  uint32_t state = 12345;
  for (uint8_t& byte : noise) {
    state = state * 1103515245u + 12345u;
    byte = uint8_t(state >> 24);
  }
  // Overwrites the first four bytes with a length far beyond the 40 bytes that are there.
  uint32_t hugeLength = 0x7FFFFFFF;
  std::vector<uint8_t> lyingLength(noise.begin(), noise.begin() + 40);
  memcpy(lyingLength.data(), &hugeLength, 4);
  // H.264 start codes of three and four bytes. The parameter sets 0x67 and 0x68 have no body at
  // all, and the slice 0x65 has a single byte.
  std::vector<uint8_t> startCodes = {0, 0, 0, 1, 0x67, 0, 0, 1, 0x68, 0, 0, 0, 1, 0x65, 0xFF};
  struct Case {
    sp::VideoType video;
    sp::AudioType audio;
  } cases[] = {{sp::kVideoTypeH264, sp::kAudioTypeAAC},
               {sp::kVideoTypeVP6, sp::kAudioTypeMP3},
               {sp::kVideoTypeSorenson, sp::kAudioTypeMP3}};
  for (const Case& c : cases) {
    sp::StreamPlayer* player = Make(c.video, c.audio);
    ASSERT_NE(player, nullptr);
    Events events(sp::kEventEndOfStream);
    player->AddNotifier(&events);
    // The start lies past each piece's time, the last of which is 19 * 40000000 = 760000000.
    player->Play(sp::Time(1000) * 1000000000, false);
    for (int i = 0; i < 20; ++i) {
      // The product is computed as an int, which holds it up to i = 53. More pieces than that
      // would need a wider type.
      sp::Time time = i * 40000000;
      const std::vector<uint8_t>& piece = i % 3 == 0 ? noise : i % 3 == 1 ? lyingLength : startCodes;
      // Stays between 1 and the piece's size, so the send never reads past the vector. For i = 4
      // the piece is lyingLength and 1 + 524 % 40 = 5, the false length and one byte more.
      size_t length = 1 + (size_t(i) * 131) % piece.size();
      // The answers are ignored on purpose: a piece may be refused or taken, as long as the end is
      // still reached.
      player->SendVideoES(&time, piece.data(), uint32_t(length), sp::kFrameKey);
      player->SendAudioES(&time, piece.data(), uint32_t(length));
    }
    player->NotifyEOF();
    EXPECT_TRUE(events.WaitFor(sp::kEventEndOfStream)) << c.video;
    player->RemoveNotifier(&events);
  }
}

}  // namespace
