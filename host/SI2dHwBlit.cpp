// The 2dHwBlit callback group: offscreen planes of the graphics driver, and fills and blits
// through a plane's blitter, as the "useblitter" and "showblit" shell commands allow and tint.
// The engine copies no slot of this group, so only the host's own callers reach it.
#include <stdlib.h>

#include "BlitShellCommands.h"
#include "HwBlitRecords.h"
#include "MainstageServices.h"
#include "MarqueeSIManager.h"

namespace glint {

namespace {

namespace marquee = kx::marquee;

// The caller's formatIndex picks an entry directly, so the order is part of the interface: 4 means
// RGB565 and 7 means RGB555. Index 6 passes the range check in SI_HwCreatePlane and reaches the
// stage as the unknown format.
const marquee::ColorFormat kHwBlitPlaneFormats[kHwBlitFormatCount] = {
    marquee::kColorFormat_CLUT1,   marquee::kColorFormat_CLUT2,  marquee::kColorFormat_CLUT4,
    marquee::kColorFormat_CLUT8,   marquee::kColorFormat_RGB565, marquee::kColorFormat_ARGB8888,
    marquee::kColorFormat_Unknown, marquee::kColorFormat_RGB555,
};

const int32_t kCapabilities = 5;
// Scales this close to one are taken as one: the caller's fixed-point rounding, not a wish to scale.
const int32_t kUnitScale = 0x10000;
// The slack is in the same fixed-point units as kUnitScale, so scales from 65492 to 65580, both
// ends included, count as one. Over 1000 pixels the largest deviation amounts to about 0.67 of a
// pixel.
const int32_t kUnitScaleSlack = 44;

// Without the shell commands the blitter counts as on, so the callbacks do not depend on a shell
// being there.
bool BlitterIsOn() {
  const BlitShellCommands* commands = GetBlitShellCommands();
  return commands == nullptr || commands->useBlitter->IsEnabled();
}

// The overlay colour while "showblit" is on.
const marquee::BlitColor* Overlay(marquee::BlitColor* storage) {
  const BlitShellCommands* commands = GetBlitShellCommands();
  // Null means no tint, and both WithOverlay and Blit are handed that null as it is.
  if (commands == nullptr || !commands->showBlit->IsEnabled()) return nullptr;
  *storage = commands->showBlit->GetOverlay();
  // The result points into the caller's storage, which has to stay in scope until the blit or fill
  // is done.
  return storage;
}

// The sum is taken in 32 bits so that it can pass 255 before it is cut: 200 plus 100 gives 300 and
// then 255, where an 8-bit sum would wrap to 44.
uint8_t AddSaturating(uint8_t value, uint8_t overlay) {
  uint32_t sum = uint32_t(value) + overlay;
  return uint8_t(sum > 255 ? 255 : sum);
}

// The overlay is added to all four channels, alpha included, so it can also make a colour more
// opaque.
marquee::BlitColor WithOverlay(marquee::BlitColor color, const marquee::BlitColor* overlay) {
  if (overlay == nullptr) return color;
  return marquee::BlitColor{AddSaturating(color.r, overlay->r), AddSaturating(color.g, overlay->g),
                            AddSaturating(color.b, overlay->b), AddSaturating(color.a, overlay->a)};
}

// A plane pointer wins over the id. An id is looked up only against the render plane, so any other
// id gives null, and the callers turn that into a failure or do nothing.
marquee::Plane* Resolve(MainstageServices* stage, const HwBlitPlaneRef& reference) {
  if (reference.plane != nullptr) return reference.plane;
  return stage != nullptr && reference.id == stage->GetRenderPlaneId() ? stage->GetRenderPlane() : nullptr;
}

int32_t NearUnit(int32_t scale) {
  return scale >= kUnitScale - kUnitScaleSlack && scale <= kUnitScale + kUnitScaleSlack ? kUnitScale : scale;
}

// Sets the caller's palette, with the overlay added when "showblit" is on, on a palette source.
bool SetSourcePalette(marquee::Plane* source, const marquee::BlitColor* palette, const marquee::BlitColor* overlay) {
  // The count comes from the plane's format and not from the caller, so the palette passed in must
  // hold at least that many entries.
  uint32_t count = marquee::PaletteSize(source->GetColorFormat());
  marquee::BlitColor* copy = static_cast<marquee::BlitColor*>(malloc(sizeof(marquee::BlitColor) * count));
  if (copy == nullptr) return false;
  // The tint goes into a copy, which leaves the caller's palette as it was for the next blit.
  for (uint32_t i = 0; i < count; ++i) copy[i] = WithOverlay(palette[i], overlay);
  bool set = source->SetPalette(copy, count) == kx::core::KXError_OK;
  free(copy);
  return set;
}

int32_t SI_HwBlit(PX_Object* player, const HwBlitRecord* record) {
  // The record is tested before its options are read. A blit that is switched off, by its flag or
  // by the shell, returns the same -1 as one that failed, so the caller cannot tell them apart.
  if (record == nullptr || record->options == nullptr || (record->options->flags & marquee::kBlitEnabled) == 0 ||
      !BlitterIsOn())
    return -1;
  MainstageServices* stage = MainstageFromPlayer(player);
  marquee::Plane* source = Resolve(stage, record->source);
  marquee::Plane* destination = Resolve(stage, record->destination);
  // A plane is never blitted onto itself, including when one side names the render plane by id and
  // the other by pointer.
  if (source == nullptr || destination == nullptr || source == destination) return -1;
  // The destination's blitter does the work; the source needs none of its own.
  marquee::Blitter* blitter = destination->GetBlitter();
  if (blitter == nullptr || record->scaleX <= 0 || record->scaleY <= 0) return -1;
  marquee::BlitColor overlayStorage;
  const marquee::BlitColor* tint = Overlay(&overlayStorage);
  if (record->palette != nullptr && marquee::PaletteSize(source->GetColorFormat()) != 0) {
    if (!SetSourcePalette(source, record->palette, tint)) return -1;
    // The overlay is already in the palette, so the blit must not add it again: with an overlay
    // red of 40, an entry of 100 has become 140, and a second pass would make it 180.
    tint = nullptr;
  }
  marquee::BlitDestination where = {record->destinationX, record->destinationY, record->destinationWidth,
                                    record->destinationHeight};
  marquee::BlitOptions options = {record->options->alphaMultiplier, record->options->flags};
  kx::core::KXError result = blitter->Blit(source, record->sourceX, record->sourceY, NearUnit(record->scaleX),
                                           NearUnit(record->scaleY), where, options, tint);
  return result == kx::core::KXError_OK ? 0 : -1;
}

int32_t SI_HwFillRect(PX_Object* player, const HwBlitFillRecord* record) {
  if (record == nullptr || !BlitterIsOn()) return -1;
  marquee::Plane* destination = Resolve(MainstageFromPlayer(player), record->destination);
  marquee::Blitter* blitter = destination != nullptr ? destination->GetBlitter() : nullptr;
  if (blitter == nullptr) return -1;
  marquee::BlitColor overlayStorage;
  // A fill has no separate tint argument, so the overlay is mixed into the colour beforehand.
  marquee::BlitColor color = WithOverlay(marquee::BlitColor{record->red, record->green, record->blue, record->alpha},
                                         Overlay(&overlayStorage));
  // The record holds two corners while Fill takes a position and a size: x0 = 10 and x1 = 110 give
  // a width of 100, so the column at x1 itself is not covered.
  kx::core::KXError result = blitter->Fill(record->x0, record->y0, int32_t(record->x1) - record->x0,
                                           int32_t(record->y1) - record->y0, color, record->blend != 0);
  return result == kx::core::KXError_OK ? 0 : -1;
}

void SI_HwFlush(PX_Object* player) {
  MainstageServices* stage = MainstageFromPlayer(player);
  // Only the render plane's blitter is finished; offscreen planes are not visited.
  marquee::Plane* plane = stage != nullptr ? stage->GetRenderPlane() : nullptr;
  marquee::Blitter* blitter = plane != nullptr ? plane->GetBlitter() : nullptr;
  if (blitter != nullptr) blitter->Finish();
}

marquee::Plane* SI_HwCreatePlane(PX_Object* player, uint32_t formatIndex, uint32_t width, uint32_t height,
                                 uint32_t* rowBytes) {
  MainstageServices* stage = MainstageFromPlayer(player);
  if (stage == nullptr || width == 0 || height == 0 || formatIndex >= kHwBlitFormatCount) return nullptr;
  marquee::Plane* plane = stage->CreateOffscreenPlane(width, height, kHwBlitPlaneFormats[formatIndex]);
  // On failure rowBytes is left unwritten, so the caller must test the returned plane before
  // reading it.
  if (plane != nullptr && rowBytes != nullptr) *rowBytes = plane->GetStride();
  return plane;
}

// Planes from SI_HwCreatePlane go back through the stage that made them, so this has to be called
// while that stage still exists.
void SI_HwDestroyPlane(PX_Object* player, marquee::Plane* plane) {
  MainstageServices* stage = MainstageFromPlayer(player);
  if (stage != nullptr && plane != nullptr) stage->DestroyOffscreenPlane(plane);
}

void* SI_HwLockPlane(PX_Object*, marquee::Plane* plane) { return plane != nullptr ? plane->Lock() : nullptr; }

void SI_HwUnlockPlane(PX_Object*, marquee::Plane* plane) {
  if (plane != nullptr) plane->Unlock(0);
}

int32_t SI_HwCapabilities(PX_Object*) { return kCapabilities; }

// Naming the slot's type at each call makes the compiler check the handler's signature against it.
// A bare reinterpret_cast would accept any function and hide a mismatch until the call.
template <typename Proc>
SI_GenericFunc Slot(Proc proc) {
  return reinterpret_cast<SI_GenericFunc>(proc);
}

void ReleaseCommands(void*) { ReleaseBlitShellCommands(); }

}  // namespace

void SetFunctionPointersFor2dHwBlit(MarqueeSIManager* manager) {
  SI_GenericFunc* slots = manager->GetImplTable()->hwBlit2d.slots;
  slots[kHwBlitSlotBlit] = Slot<HwBlitProc>(SI_HwBlit);
  slots[kHwBlitSlotFillRect] = Slot<HwFillRectProc>(SI_HwFillRect);
  slots[kHwBlitSlotFlush] = Slot<HwFlushProc>(SI_HwFlush);
  slots[kHwBlitSlotCreatePlane] = Slot<HwCreatePlaneProc>(SI_HwCreatePlane);
  slots[kHwBlitSlotDestroyPlane] = Slot<HwDestroyPlaneProc>(SI_HwDestroyPlane);
  slots[kHwBlitSlotLockPlane] = Slot<HwLockPlaneProc>(SI_HwLockPlane);
  slots[kHwBlitSlotUnlockPlane] = Slot<HwUnlockPlaneProc>(SI_HwUnlockPlane);
  slots[kHwBlitSlotCapabilities] = Slot<HwCapabilitiesProc>(SI_HwCapabilities);
  // The slots are filled first, so the group is in place even when the shell commands cannot be
  // had.
  if (AcquireBlitShellCommands(manager->GetKernel()) == nullptr) return;
  // When the manager takes no cleanup procedure, nothing would release the commands later, so they
  // are given back at once.
  if (!manager->RegisterCleanupProc(ReleaseCommands, nullptr)) ReleaseBlitShellCommands();
}

}  // namespace glint
