// Inline image tags of a text field: making them from markup and keeping the list.
#include "core/text/ImageTag.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"

#include <cstring>

namespace {

// Builds image tags that own copies of their markup strings, and chains them through their next
// pointers into a list that owns the tags. A tag is created whole or not at all. Once appended it
// belongs to the list, which destroys it on clearing unless it was unlinked first.
char* CopyOrNull(Allocator* allocator, const char* text) {
  return text && *text ? CreateStr(allocator, text) : nullptr;
}

}  // namespace

// A mark counts anywhere in the string, not just at its end, so "a.png?x=1" is a URL; the
// comparison is case-sensitive.
bool ImageTag::IsUrlSource(const char* source) {
  if (!source) return false;
  static const char* const kUrlMarks[] = {".jpg", ".swf", ".png", ".gif"};
  for (const char* mark : kUrlMarks) {
    if (std::strstr(source, mark)) return true;
  }
  return false;
}

ImageTag* ImageTag::Create(Allocator* allocator, const ImageTagSpec& spec) {
  if (!spec.source || !*spec.source) return nullptr;
  ImageTag* tag = AllocatorNew<ImageTag>(allocator);
  if (!tag) return nullptr;
  tag->allocator_ = allocator;
  tag->charIndex = spec.charIndex < 0 ? 0 : spec.charIndex;
  tag->source = CreateStr(allocator, spec.source);
  tag->byUrl = IsUrlSource(spec.source);
  // Negative sizes collapse to 0, which stands for natural size.
  tag->width = spec.width > 0 ? spec.width : 0;
  tag->height = spec.height > 0 ? spec.height : 0;
  tag->alt = CopyOrNull(allocator, spec.alt);
  tag->id = CopyOrNull(allocator, spec.id);
  tag->linkUrl = CopyOrNull(allocator, spec.linkUrl);
  tag->linkTarget = CopyOrNull(allocator, spec.linkTarget);
  tag->alignRight = spec.alignRight;
  tag->hspace = spec.hspace < 0 ? 0 : spec.hspace;
  tag->vspace = spec.vspace < 0 ? 0 : spec.vspace;
  // CopyOrNull gives null both for absent text and for a failed copy, so a null copy counts as
  // lost only where the spec had text.
  const bool lost = !tag->source || (spec.alt && *spec.alt && !tag->alt) || (spec.id && *spec.id && !tag->id) ||
                    (spec.linkUrl && *spec.linkUrl && !tag->linkUrl) ||
                    (spec.linkTarget && *spec.linkTarget && !tag->linkTarget);
  if (lost) {
    Destroy(tag);
    return nullptr;
  }
  return tag;
}

void ImageTag::Destroy(ImageTag* tag) {
  if (!tag) return;
  AllocatorFree(tag->source);
  AllocatorFree(tag->alt);
  AllocatorFree(tag->id);
  AllocatorFree(tag->linkUrl);
  AllocatorFree(tag->linkTarget);
  AllocatorDelete(tag);
}

int32_t ImageTagList::count() const {
  int32_t n = 0;
  for (const ImageTag* tag = head_; tag; tag = tag->next) ++n;
  return n;
}

void ImageTagList::Append(ImageTag* tag) {
  if (!tag) return;
  tag->next = nullptr;
  // Walking the links rather than the tags lets an empty list take the same path: the link filled
  // is then head_ itself.
  ImageTag** link = &head_;
  while (*link) link = &(*link)->next;
  *link = tag;
}

bool ImageTagList::Unlink(ImageTag* tag) {
  for (ImageTag** link = &head_; *link; link = &(*link)->next) {
    if (*link != tag) continue;
    *link = tag->next;
    tag->next = nullptr;
    return true;
  }
  return false;
}

void ImageTagList::Clear() {
  while (head_) {
    ImageTag* tag = head_;
    // The head moves on first, because next is gone once the tag is destroyed.
    head_ = tag->next;
    ImageTag::Destroy(tag);
  }
}

ImageTag* ImageTagList::FindByClip(const SObject* object) const {
  if (!object) return nullptr;
  for (ImageTag* tag = head_; tag; tag = tag->next) {
    if (tag->clip == object || tag->clipper == object) return tag;
  }
  return nullptr;
}
