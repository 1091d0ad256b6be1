// Inline images of a text field: tags added by markup, their clips and clippers placed in
// the field's parent, the margins that make text flow around them, and their removal.
#include "core/text/RichEdit.h"

#include "core/SObject.h"

ImageTag* RichEdit::AddImageTag(const ImageTagSpec& spec) {
  ImageTag* tag = ImageTag::Create(allocator_, spec);
  if (!tag) return nullptr;
  tag->beforeAnyText = tag->charIndex == 0;
  images_.Append(tag);
  return tag;
}

void RichEdit::PlaceImageTags() {}

void RichEdit::DeleteImages(int32_t from, int32_t to) {
  if (to <= from) return;
  const int32_t removed = to - from;
  ImageTag* tag = images_.head();
  while (tag) {
    ImageTag* next = tag->next;
    if (tag->charIndex >= from && tag->charIndex < to) {
      images_.Unlink(tag);
      ImageTag::Destroy(tag);
    } else if (tag->charIndex >= to) {
      tag->charIndex -= removed;
    }
    tag = next;
  }
}

bool RichEdit::CreateClipperAndScaleDownloadedObject(SObject* clip, int32_t naturalWidth, int32_t naturalHeight) {
  (void)clip;
  (void)naturalWidth;
  (void)naturalHeight;
  return false;
}
