// The Image callback group: the engine hands JPEG and PNG data to the stage's image decoder
// manager, synchronously for bitmaps it needs at once, and may cancel a request.
#include "MarqueeSIManager.h"
#include "VireoImageDecoderManager.h"
#include "ZI_Image.h"

namespace glint {

namespace {

namespace imagedecoder = kx::ddk::imagedecoder;

const uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const uint32_t kShortestImage = 3;

VireoImageDecoderManager* ManagerOf(PX_Object* player) {
  MainstageServices* stage = MainstageFromPlayer(player);
  return stage != nullptr ? stage->GetImageDecoderManager() : nullptr;
}

bool IsJpeg(const ZI_ImageData& image) { return image.data[0] == 0xFF && image.data[1] == 0xD8; }

bool IsPng(const ZI_ImageData& image) {
  if (image.length <= sizeof kPngSignature) return false;
  for (uint32_t i = 0; i < sizeof kPngSignature; ++i) {
    if (image.data[i] != kPngSignature[i]) return false;
  }
  return true;
}

int16_t SI_GetImageInfo(PX_Object* player, uint32_t requestId, const ZI_ImageData* image) {
  VireoImageDecoderManager* manager = ManagerOf(player);
  if (manager == nullptr || image == nullptr || image->data == nullptr || image->length < kShortestImage) return 0;
  imagedecoder::ImageType type = imagedecoder::kImageType_JPEG;
  if (!IsJpeg(*image)) {
    if (!IsPng(*image)) return 0;
    type = imagedecoder::kImageType_PNG;
  }
  return manager->AddDecodeRequest(player, requestId, type, image->data, image->length, false);
}

// A bitmap tag's image, decoded at once. Some writers put PNG data in JPEG tags: the decoder
// gets the type the data's signature shows.
int16_t SI_DecodeJpegImage(PX_Object* player, uint32_t requestId, const ZI_ImageData* image) {
  VireoImageDecoderManager* manager = ManagerOf(player);
  if (manager == nullptr || image == nullptr || image->data == nullptr || image->length == 0) return 0;
  imagedecoder::ImageType type = IsPng(*image) ? imagedecoder::kImageType_PNG : imagedecoder::kImageType_JPEG;
  return manager->AddDecodeRequest(player, requestId, type, image->data, image->length, true);
}

int16_t SI_CancelImageRequest(PX_Object* player, uint32_t requestId) {
  VireoImageDecoderManager* manager = ManagerOf(player);
  return manager != nullptr ? manager->CancelDecodeRequest(requestId) : 0;
}

}  // namespace

void SetFunctionPointersForImage(MarqueeSIManager* manager) {
  SI_ImageFncs& group = manager->GetImplTable()->image;
  group.GetImageInfo = SI_GetImageInfo;
  group.DecodeJpegImage = SI_DecodeJpegImage;
  group.CancelImageRequest = SI_CancelImageRequest;
}

}  // namespace glint
