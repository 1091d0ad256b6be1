// What the playing fuzz target does with one input: the bytes are loaded as the root movie
// of a player made through the engine's public interface in a small memory block (its size,
// and whether the host decodes JPEG pictures, chosen by the last byte), with a small frame
// buffer; the player is ticked for a few frames with the clock advanced, the stage is
// hit-tested at a few points each frame and offered pointer events every other frame (which
// the player answers in a tick of their own), seeks back to the first frame once, turns and
// zooms its camera, and is destroyed. Shared by the libFuzzer target and the replay test
// of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_PLAYFUZZ_H
#define VIREO_TESTS_FUZZ_PLAYFUZZ_H

#include "core/display/DisplayList.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "support/FakeHost.h"
#include "support/LentPlayerBlock.h"
#include "support/FakeHostJpeg.h"
#include "support/FakeHostMemory.h"
#include "support/FakeNativeVideo.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace swffuzz {

struct PlayLimits {
  // Larger inputs are not played: what a hostile movie can do is reached well below this.
  static constexpr size_t kMaxInput = size_t(256) << 10;
  // The player's memory block, chosen by the input's last byte (the End tag's, 0, in a whole
  // movie gives the first): small enough that big bitmaps and deep displays run the player
  // out of memory, and down to the smallest block, where ordinary movies run out too.
  static constexpr uint32_t kBlockSizes[] = {768u << 10, ZI_MIN_PLAYER_BLOCK_SIZE, 176u << 10, 256u << 10};
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;
  static constexpr int kFrames = 8;
  static constexpr int kSeekAtFrame = 4;
  static constexpr int kTurnAtFrame = 5;
  // A frame rate the movie asks for outside this is played at one frame a tick anyway.
  static constexpr uint32_t kLongestIntervalMs = 2000;
  // The host clock stands still within a tick, so a script that runs until the time-out would
  // run for ever: while scripts run, each reading of the clock moves it this far, and the clock
  // is looked at this often. The longest time-out a movie may set (30 s) is then passed after
  // some 200,000 actions, within the fuzzer's bound for an input.
  static constexpr uint32_t kScriptClockStepMs = 600;
  static constexpr uint16_t kActionsPerTimeCheck = 4096;
};

// The host's clock, moved on at each reading while a script runs.
inline uint32_t ScriptSteppingHostTime(PX_Object* handle) {
  FakeHost* host = FakeHost::From(handle);
  PlatformPlayer* player = handle ? handle->player : nullptr;
  if (player && player->Scripts().RunCounters().actionNesting > 0) host->Advance(PlayLimits::kScriptClockStepMs);
  return host->GetTime();
}

// The pixel count of a JPEG's first frame header, or 0 when there is none in the data: the
// fake host's decoder makes the whole picture before it hands it over, so the rig refuses
// pictures larger than a movie for this frame buffer could want.
inline size_t JpegPixelCount(const uint8_t* data, size_t length) {
  for (size_t at = 0; at + 9 <= length; ++at) {
    if (data[at] != 0xFF) continue;
    uint8_t marker = data[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      size_t height = size_t(data[at + 5]) << 8 | data[at + 6];
      size_t width = size_t(data[at + 7]) << 8 | data[at + 8];
      return width * height;
    }
  }
  return 0;
}

inline int16_t CappedHostJpegDecode(PX_Object* player, uint32_t requestId, const ZI_ImageData* image) {
  if (image && image->data && JpegPixelCount(image->data, image->length) > (size_t(1) << 20)) {
    ZI_NotifyImageDecodeStatus(player, requestId, 1);
    return 0;
  }
  return FakeHostDecodeJpeg(player, requestId, image);
}

// Frame-buffer pixels the stage is probed at: corners, centre, edges, and one outside.
constexpr int32_t kPlayProbes[][2] = {{0, 0}, {32, 24}, {63, 47}, {5, 40}, {60, 3}, {-4, 70}};

inline void HitTestStage(PX_Object* handle) {
  PlatformPlayer* player = handle->player;
  for (const auto& probe : kPlayProbes) {
    SPOINT point = {probe[0], probe[1]};
    if (player) {
      player->DisplayObjects().HitTest(point);
      player->DisplayObjects().HitButton(point);
      player->DisplayObjects().HitButton(point, 1);
    }
    ZI_DoHitTest(handle, probe[0], probe[1]);
  }
}

// Moves over every probe with a press and release at one of them: buttons and clip events
// see rolls, presses and releases. The player answers input in a tick of its own that
// advances no frame.
inline void OfferPointer(PX_Object* handle, int frame) {
  int n = 0;
  for (const auto& probe : kPlayProbes) {
    ZI_OfferMouseEvent(handle, probe[0], probe[1], ZI_MouseMove);
    if (n++ == frame % 5) {
      ZI_OfferMouseEvent(handle, probe[0], probe[1], ZI_MouseDown);
      ZI_OfferMouseEvent(handle, probe[0], probe[1], ZI_MouseUp);
    }
  }
  ZI_DoPlay(handle, 0);
}

// What one play came to, so the replay test can tell that the seeds really play.
struct PlayOutcome {
  bool played = false;          // a player was made and the movie handed to it
  int drawnTicks = 0;           // frame ticks that drew
  uint32_t framesAdvanced = 0;  // frames the player's timelines moved on
  bool varied = false;          // the last frame is not one colour all over
  std::vector<int> errors;      // what the player reported to the host
};

inline PlayOutcome FuzzPlay(const uint8_t* data, size_t size) {
  PlayOutcome outcome;
  if (size == 0 || size > PlayLimits::kMaxInput) return outcome;
  FakeHost host;
  host.SetTime(10000);
  const uint8_t control = data[size - 1];
  const uint32_t blockSize = PlayLimits::kBlockSizes[control & 3];
  // Bit 2 of the last byte has the host decode JPEG pictures into buffers the engine gives.
  uint32_t flags = 0;
  if (control & 4) {
    flags |= ZI_CreateHostDecodesJpeg;
    host.decodeJpegImage = CappedHostJpegDecode;
  }
  // The host answers the NativeVideo group; bits 3 and 4 of the last byte choose where the
  // frames go: the engine's bitmap, the host's buffers, or one of the two overlays.
  static constexpr uint32_t kVideoModes[] = {0x0, 0x2, 0x4, 0x8};
  FakeNativeVideo nativeVideo;
  nativeVideo.configFlags = kVideoModes[(control >> 3) & 3];
  nativeVideo.Install(host);
  void* block = LentPlayerBlock(blockSize);
  if (!block) return outcome;
  PX_Object* handle = ZI_CreatePlayer(block, blockSize, host.HostObject(), host.Table(), flags);
  if (!handle) {
    return outcome;
  }
  outcome.played = true;
  // The host's clock, not the wall's: the same input plays the same frames every run.
  handle->globals->SetClockForTesting(ScriptSteppingHostTime);
  handle->player->Scripts().SetActionsPerTimeCheck(PlayLimits::kActionsPerTimeCheck);
  std::vector<uint32_t> pixels(size_t(PlayLimits::kWidth) * PlayLimits::kHeight, 0);
  ZI_SetFrameBuffer(handle, reinterpret_cast<uint8_t*>(pixels.data()), PlayLimits::kWidth, PlayLimits::kHeight,
                    uint16_t(PlayLimits::kWidth * 4));
  // The engine takes its own copy; ours goes away at once, so a kept pointer is a report.
  {
    std::vector<uint8_t> copy(data, data + size);
    ZI_SetSWFDataBuffer(handle, "file:///fuzz/play.swf", copy.data(), uint32_t(copy.size()), 0, 0, 0);
  }
  for (int frame = 0; frame < PlayLimits::kFrames; ++frame) {
    uint32_t interval = Marquee_ZI_GetRootLevelFrameInterval(handle);
    if (interval == 0 || interval > PlayLimits::kLongestIntervalMs) interval = 100;
    host.Advance(interval);
    if ((ZI_DoPlay(handle, 0) & 0xFFFF) == ZI_DoPlayDrawn) ++outcome.drawnTicks;
    HitTestStage(handle);
    if (frame % 2) OfferPointer(handle, frame);
    if (frame == PlayLimits::kSeekAtFrame) ZI_GoToFrame(handle, 0, 1);
    // The last frames are painted and hit-tested through a turned and zoomed camera.
    if (frame == PlayLimits::kTurnAtFrame) {
      ZI_Rotate(handle, 30 << 16, 32 << 16, 24 << 16);
      ZI_Scale(handle, 0x28000, 20 << 16, 10 << 16);
    }
  }
  outcome.framesAdvanced = Marquee_ZI_TotalFramesAdvanced(handle);
  for (uint32_t pixel : pixels) outcome.varied = outcome.varied || pixel != pixels[0];
  outcome.errors = host.errors();
  host.onCall = nullptr;
  ZI_DestroyPlayer(handle);
  return outcome;
}

}  // namespace swffuzz

#endif
