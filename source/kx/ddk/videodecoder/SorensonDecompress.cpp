// The Sorenson adapter: opens the kit at a size and keeps the planes of the last frame it decoded.
#include "SorensonDecompress.h"

#include "H263Decompress.h"

namespace {

// Ties a Sorenson kit, a colour table and a plane array together in one record. DecompressOpen
// builds them in turn and undoes its work through DecompressClose on failure; DecompressFrame then
// stores the kit's plane pointers and strides for the converters. The kit travels in the untyped
// codecState field and is cast back here, so these functions must only be given records made by
// DecompressOpen.
H263Kit* KitOf(const DecodedFrameRecord* state) { return static_cast<H263Kit*>(state->codecState); }

void ClearPlanes(DecodedFrameRecord* state) {
  for (int i = 0; i < kPlaneCount; ++i) state->planes[i] = nullptr;
}

}  // namespace

DecodedFrameRecord* DecompressOpen(int32_t width, int32_t height, IAllocator* allocator) {
  DecodedFrameRecord* state =
      static_cast<DecodedFrameRecord*>(IAllocator_Malloc(allocator, sizeof(DecodedFrameRecord)));
  if (state == nullptr) return nullptr;
  // Until each member is filled in it stays null, which lets DecompressClose tell what was never
  // made.
  kx::ddk::videodecoder::GlintMemSet(state, 0, sizeof *state);
  state->planes = static_cast<void**>(IAllocator_Malloc(allocator, kPlaneCount * sizeof(void*)));
  if (state->planes == nullptr) {
    DecompressClose(state);
    return nullptr;
  }
  // The array comes from plain New, which does not clear it.
  ClearPlanes(state);
  state->width = width;
  state->height = height;
  state->byteSamples = 1;
  H263Kit* kit = nullptr;
  if (H263DecompressOpen(&kit, width, height) != kH263Ok) {
    DecompressClose(state);
    return nullptr;
  }
  // Stored only once the kit has opened, so the failure path above closes a record whose
  // codecState is still null.
  state->codecState = kit;
  state->colorTable = OpenColorConverter(allocator);
  if (state->colorTable == nullptr) {
    DecompressClose(state);
    return nullptr;
  }
  return state;
}

// Needs no allocator, since both blocks remember theirs. Only the array of plane pointers is freed
// here, not the samples they point at, and it goes before the record that holds its address.
void DecompressClose(DecodedFrameRecord* state) {
  if (state == nullptr) return;
  CloseColorConverter(state->colorTable);
  H263DecompressClose(KitOf(state));
  IAllocator_Free(state->planes);
  IAllocator_Free(state);
}

// The record is not used: the answer comes from the data alone.
int32_t DecompressGetFrameAttributes(DecodedFrameRecord*, const uint8_t* data, uint32_t length, int32_t* frameType,
                                     int32_t* width, int32_t* height) {
  return H263GetFrameAttributes(data, length, frameType, width, height);
}

int32_t DecompressFrame(DecodedFrameRecord* state, const uint8_t* data, uint32_t length, SMImage_t* image) {
  uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int32_t yStride = 0;
  int32_t uvStride = 0;
  int32_t result = H263DecompressFrame(KitOf(state), data, length, planes, &yStride, &uvStride);
  // On failure the record is left untouched and still names the planes and strides of the last
  // good frame.
  if (result != kH263Ok) return result;
  state->planes[kPlaneY] = planes[0];
  state->planes[kPlaneU] = planes[1];
  state->planes[kPlaneV] = planes[2];
  state->yStride = yStride;
  state->uvStride = uvStride;
  if (image != nullptr) CreateBGRAFromYUV(state, image);
  // This is the kit's code; the outcome of the conversion does not change it.
  return result;
}

// For other kinds the value is left as it was.
int32_t DecompressGetSettings(DecodedFrameRecord* state, DecompressSettings* settings) {
  if (settings->kind != kSettingsDeblocking) return kSettingsUnsupported;
  settings->value = H263GetDeblocking(KitOf(state));
  return 0;
}

int32_t DecompressSetSettings(DecodedFrameRecord* state, const DecompressSettings* settings) {
  if (settings->kind != kSettingsDeblocking) return kSettingsUnsupported;
  H263SetDeblocking(KitOf(state), settings->value);
  return 0;
}

// Borrows the source's alpha plane without copying samples, so that memory must stay valid while
// this record is converted. DecompressFrame writes only Y, U and V, so the alpha plane stays set
// until the next call here.
void DecompressSetAlpha(DecodedFrameRecord* state, const DecodedFrameRecord* source) {
  state->planes[kPlaneAlpha] = source->planes[kPlaneAlpha];
  state->alphaStride = source->alphaStride;
}
