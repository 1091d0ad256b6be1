// The host's side of a painted stage: frame buffer, movie hand-over, ticks and dirty rectangle.
#include "support/PaintedStage.h"

#include "public/ZI_Fncs.h"

#include <utility>

// Open has to succeed before the other calls, which all go through player; after that a test
// installs the buffer, loads a movie and ticks.
bool PaintedStage::Open() {
  if (!block.InitGlobals()) return false;
  player = block.CreatePlayer();
  return player != nullptr;
}

bool PaintedStage::InstallBuffer() {
  return ZI_SetFrameBuffer(player->Handle(), reinterpret_cast<uint8_t*>(pixels.data()), kWidth, kHeight, kWidth * 4) ==
         1;
}

bool PaintedStage::Load(std::vector<uint8_t> movie, const char* url) {
  // Kept in a member so the buffer handed over stays alive after Load returns.
  bytes = std::move(movie);
  return ZI_SetSWFDataBuffer(player->Handle(), url, bytes.data(), uint32_t(bytes.size()), 0, 0, 0) == 1u;
}

void PaintedStage::TickAt(uint32_t at) {
  time = at;
  // The clock moves first, so the play call sees the new time.
  host.SetTime(time);
  ZI_DoPlay(player->Handle(), 0);
}

std::string PaintedStage::HostDirtyRect() {
  ZI_Rect r{};
  if (ZI_GetDirtyRect(player->Handle(), &r) != 1) return "none";
  return std::to_string(r.left) + "," + std::to_string(r.right) + "," + std::to_string(r.top) + "," +
         std::to_string(r.bottom);
}
