// The Stage accessors read and change the stage state the player keeps with its display:
// the scale mode and alignment bits of the stage-mode word, the reported stage size and the
// full-screen flag, which changes only when the host agrees.
#include "core/natives/StageNatives.h"

#include "core/CoreHost.h"
#include "core/NativeContext.h"
#include "core/display/StageCamera.h"
#include "core/natives/NativeMethods.h"
#include "foundation/OwnedText.h"
#include "script/NativeInfo.h"
#include "script/ScriptOperations.h"

#include <strings.h>

namespace {

enum class StageMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_STAGE) };

constexpr uint32_t kScaleModeMask = 0xF;
constexpr uint32_t kAlignMask =
    StageCamera::kAlignLeft | StageCamera::kAlignRight | StageCamera::kAlignTop | StageCamera::kAlignBottom;

const char* const kScaleModeNames[] = {"showAll", "noBorder", "exactFit", "noScale"};

// The letters in the order they are read back, with their bits.
const struct {
  char letter;
  uint32_t bit;
} kAlignLetters[] = {{'L', StageCamera::kAlignLeft},
                     {'T', StageCamera::kAlignTop},
                     {'R', StageCamera::kAlignRight},
                     {'B', StageCamera::kAlignBottom}};

void SetText(NativeInfo* info, ScriptOperations* ops, const char* text) {
  info->result.SetString(ops->Malloc(), text, ops->CalcCorePlayerVersion(), ops->CodePage());
}

// Any text that names no other mode (among them "showAll") shows all.
uint32_t ScaleModeOfText(const char* text) {
  for (uint32_t mode = 1; mode < 4; ++mode) {
    if (strcasecmp(text, kScaleModeNames[mode]) == 0) return mode;
  }
  return StageCamera::kShowAll;
}

uint32_t AlignBitsOfText(const char* text) {
  uint32_t bits = 0;
  for (const char* c = text; *c; ++c) {
    for (const auto& entry : kAlignLetters) {
      if ((*c & ~0x20) == entry.letter) bits |= entry.bit;
    }
  }
  return bits;
}

void GetAlign(NativeInfo* info, ScriptOperations* ops, uint32_t mode) {
  char letters[5] = {};
  int count = 0;
  for (const auto& entry : kAlignLetters) {
    if (mode & entry.bit) letters[count++] = entry.letter;
  }
  SetText(info, ops, letters);
}

// The host decides: the flag follows only a request it granted. A host without the
// callback answers -1, which grants nothing.
void SetDisplayState(CoreHost* host, const char* text) {
  PlatformDisplay& display = host->Display();
  if (strcasecmp(text, "fullScreen") == 0 && !display.fullScreen) {
    if (host->SetFullScreen(true) > 0) display.fullScreen = 1;
  } else if (strcasecmp(text, "normal") == 0 && display.fullScreen) {
    if (host->SetFullScreen(false) > 0) display.fullScreen = 0;
  }
}

void SetStageMode(NativeContext* player, NativeInfo* info, ScriptOperations* ops, StageMember member) {
  CoreHost* host = player->Host();
  if (!host || info->argc < 1) return;
  OwnedText text(ops->Malloc(), ops->ToString(info->argv[0]));
  if (!text.Get()) return;
  uint32_t& word = host->Display().stageMode;
  if (member == StageMember::kDisplayStateSet) return SetDisplayState(host, text.Get());
  if (member == StageMember::kScaleModeSet) {
    const uint32_t mode = ScaleModeOfText(text.Get());
    if (mode == (word & kScaleModeMask)) return;
    word = (word & ~kScaleModeMask) | mode;
  } else {
    const uint32_t bits = AlignBitsOfText(text.Get());
    if (bits == (word & kAlignMask)) return;
    player->Navigation().ResetPan();
    word = (word & ~kAlignMask) | bits;
  }
  player->Screen().SetCamera(2);
}

}  // namespace

void StageProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  CoreHost* host = player->Host();
  if (!ops || !host) return;
  const uint32_t mode = host->Display().stageMode;
  switch (static_cast<StageMember>(info->userData > 0xFF ? 0xFF : info->userData)) {
    case StageMember::kScaleModeGet: {
      const uint32_t scale = mode & kScaleModeMask;
      return SetText(info, ops, scale < 4 ? kScaleModeNames[scale] : "");
    }
    case StageMember::kAlignGet:
      return GetAlign(info, ops, mode);
    case StageMember::kWidthGet:
      info->result.SetInt(ops->Malloc(), player->Screen().StageWidth());
      return;
    case StageMember::kHeightGet:
      info->result.SetInt(ops->Malloc(), player->Screen().StageHeight());
      return;
    case StageMember::kDisplayStateGet:
      return SetText(info, ops, host->Display().fullScreen ? "fullScreen" : "normal");
    case StageMember::kScaleModeSet:
      return SetStageMode(player, info, ops, StageMember::kScaleModeSet);
    case StageMember::kAlignSet:
      return SetStageMode(player, info, ops, StageMember::kAlignSet);
    case StageMember::kDisplayStateSet:
      return SetStageMode(player, info, ops, StageMember::kDisplayStateSet);
    default:
      return;  // the size is read-only
  }
}
