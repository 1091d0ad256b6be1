// Inline images of a text field: tags added by markup, their clips and clippers placed in
// the field's parent, the margins that make text flow around them, downloads through the
// request queue, and their removal with the text they sit in.
#include "core/text/FieldImages.h"

#include "core/display/DisplayList.h"
#include "core/display/DrawInfo.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldHost.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "foundation/Allocator.h"
#include "foundation/GlintString.h"

#include <cstdio>
#include <cstring>

namespace {

// Image clips go at the first free depth from 0 up; none is placed from here on.
constexpr int32_t kHighestImageDepth = 0x7EFFFFFD;
constexpr int32_t kClipperDepthOffset = 10000;
// The clipper leaves the field's bottom this far uncovered (twips).
constexpr int32_t kClipperBottomInset = 60;
constexpr int32_t kOpaque = 100;
constexpr const char* kClipperPrefix = "clipper-o-Depth";

// The first depth from 0 that no child of the parent holds; -1 when that is out of range.
int32_t FirstFreeDepth(const SObject* parent, int32_t from) {
  int32_t depth = from;
  for (const SObject* child = parent->bottomChild; child; child = child->above) {
    if (child->depth < depth) continue;
    if (child->depth > depth) break;
    ++depth;
  }
  return depth >= kHighestImageDepth ? -1 : depth;
}

int32_t PixelsOf(int64_t twips) { return int32_t(twips / kTwipsPerPixel); }

// The clip's bounds in its own space.
SRECT NaturalBounds(SObject* clip) {
  MATRIX identity;
  MatrixIdentity(&identity);
  SRECT natural;
  const MATRIX placed = clip->mat;
  clip->mat = identity;
  GetBoundingBox(clip, &identity, &natural);
  clip->mat = placed;
  return natural;
}

}  // namespace

SObject* FieldImages::object() const { return field_.DisplayObject(); }

TextFieldHost* FieldImages::host() const { return field_.FieldHost(); }

Allocator* FieldImages::allocator() const { return field_.allocator(); }

ImageTag* FieldImages::AddImageTag(const ImageTagSpec& spec) {
  ImageTag* tag = ImageTag::Create(allocator(), spec);
  if (!tag) return nullptr;
  tag->beforeAnyText = tag->charIndex == 0;
  images_.Append(tag);
  return tag;
}

SObject* FieldImages::PlaceImageChild(SCharacter* character, int32_t depth, const char* name) {
  SObject* field = object();
  SObject* parent = field ? field->parent : nullptr;
  DisplayList* display = host() ? host()->DisplayObjects() : nullptr;
  if (!parent || !display || !character) return nullptr;
  PlaceInfo place;
  place.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix | PlaceInfo::kColorTransform | (name ? PlaceInfo::kName : 0);
  place.character = character;
  place.mat = field->mat;
  place.cxform.Clear();
  place.ratio = 0xFFFF;
  place.depth = depth;
  place.name = name;
  place.version = field_.version();
  return display->PlaceObject(parent, &place);
}

// A rectangle over the field's text area, which masks the image.
bool FieldImages::CreateImageClipper(ImageTag* tag) {
  SObject* field = object();
  if (!ImageClipLive(tag) || !field || !field->character || !field->character->player) return false;
  char name[48];
  std::snprintf(name, sizeof name, "%s%d", kClipperPrefix, int(tag->depth));
  SCharacter* empty = host()->EmptyClipCharacter(field->character->player);
  SObject* clipper = PlaceImageChild(empty, tag->depth + kClipperDepthOffset, name);
  if (!clipper) return false;
  clipper->drawInfo = AllocatorNew<DrawInfo>(allocator(), clipper, allocator());
  if (clipper->drawInfo) {
    const SRECT& b = field_.layout().FieldBounds();
    const int32_t bottom = b.ymax - kClipperBottomInset > b.ymin ? b.ymax - kClipperBottomInset : b.ymin;
    DrawInfo* draw = clipper->drawInfo;
    draw->BeginFill(0, kOpaque, false);
    draw->MoveTo(b.xmin, b.ymin);
    draw->LineTo(b.xmax, b.ymin, false);
    draw->LineTo(b.xmax, bottom, false);
    draw->LineTo(b.xmin, bottom, false);
    draw->LineTo(b.xmin, b.ymin, false);
    draw->EndFill();
  }
  tag->clipper = clipper;
  tag->clip->SetMask(clipper);
  return true;
}

// The download goes through the request queue as the field's own timeline asks for it.
bool FieldImages::RequestImage(ImageTag* tag) {
  if (!host() || !tag->clip || !tag->clip->thread) return false;
  GlintString path(allocator(), 32, 32);
  if (!host()->TargetPath(path, tag->clip->thread, '/') || !path.CStr()) return false;
  return host()->RequestImage(field_.Timeline(), tag->source, path.CStr());
}

bool FieldImages::CreateAndPlaceImageTag(ImageTag* tag) {
  SObject* field = object();
  SObject* parent = field ? field->parent : nullptr;
  ScriptPlayer* movie = field && field->character ? field->character->player : nullptr;
  if (!parent || !movie || !host() || tag->clip) return false;
  const int32_t depth = FirstFreeDepth(parent, 0);
  if (depth < 0) return false;
  SCharacter* character =
      tag->byUrl ? host()->EmptyClipCharacter(movie) : host()->FollowImports(host()->FindAsset(movie, tag->source));
  if (!character) return false;
  SObject* clip = PlaceImageChild(character, depth, tag->id);
  if (!clip) return false;
  tag->clip = clip;
  tag->depth = depth;
  if (tag->byUrl) {
    RequestImage(tag);
    return true;
  }
  if (tag->width <= 0 || tag->height <= 0) {
    const SRECT natural = NaturalBounds(clip);
    if (!RectIsEmpty(&natural)) {
      tag->width = PixelsOf(int64_t(natural.xmax) - natural.xmin);
      tag->height = PixelsOf(int64_t(natural.ymax) - natural.ymin);
    }
  } else {
    ScaleImageClip(tag, clip);
  }
  tag->loaded = true;
  CreateImageClipper(tag);
  return true;
}

// Sizes the clip to the tag's width and height from its own bounds.
void FieldImages::ScaleImageClip(ImageTag* tag, SObject* clip) {
  const SRECT natural = NaturalBounds(clip);
  const int64_t w = int64_t(natural.xmax) - natural.xmin, h = int64_t(natural.ymax) - natural.ymin;
  if (RectIsEmpty(&natural) || w <= 0 || h <= 0) return;
  clip->mat.a = int32_t((int64_t(tag->width) * kTwipsPerPixel << 16) / w);
  clip->mat.d = int32_t((int64_t(tag->height) * kTwipsPerPixel << 16) / h);
  clip->mat.b = clip->mat.c = 0;
  clip->Modify();
}

void FieldImages::PlaceImageTags() {
  bool placed = false;
  for (ImageTag* tag = images_.head(); tag; tag = tag->next) {
    if (!tag->clip && CreateAndPlaceImageTag(tag)) placed = true;
  }
  if (placed) RelayoutAroundImages();
}

void FieldImages::RelayoutAroundImages() {
  FieldLayout& layout = field_.layout();
  layout.Invalidate();
  SRECT rect = layout.FieldBounds();
  if (!RectIsEmpty(&rect)) RectInset(RichEdit::kTextInset, &rect);
  if (layout.HasTransform()) layout.SetBounds(rect, true);
  field_.Modify();
}

// The margins of line i from the images whose placeholder lies on it or above it and whose
// bottom lies below its top. Lines before i are final when the breaker asks.
void FieldImages::ApplyImageMargins(int32_t line) {
  const FieldText& text = field_.text();
  FieldLayout& layout = field_.layout();
  ELine* l = text.Line(line);
  if (!l) return;
  l->imageLeftMargin = l->imageRightMargin = 0;
  if (images_.empty()) return;
  const int32_t top = layout.CalcLineY(line);
  const int32_t lineStart = text.CharIndexForStartOfLine(line);
  for (ImageTag* tag = images_.head(); tag; tag = tag->next) {
    if (!tag->clip || tag->width <= 0 || tag->height <= 0 || tag->charIndex > lineStart + l->count) continue;
    int32_t row = 0, col = 0;
    text.IndexToRowCol(tag->charIndex, row, col);
    if (row > line) continue;
    const int32_t imageTop = layout.CalcLineY(row);
    const int64_t bottom =
        int64_t(imageTop) +
        layout.TransformScalar(tag->height * kTwipsPerPixel + tag->vspace * 2 * kTwipsPerPixel, true);
    if (top >= bottom) continue;
    const int32_t margin =
        layout.TransformScalar(tag->width * kTwipsPerPixel + tag->hspace * 2 * kTwipsPerPixel, false);
    int32_t& side = tag->alignRight ? l->imageRightMargin : l->imageLeftMargin;
    if (margin > side) side = margin;
    tag->pushesMargins = true;
  }
}

void FieldImages::PositionImages() {
  if (images_.empty() || !object()) return;
  FieldLayout& layout = field_.layout();
  const int32_t scrolled = field_.view().GetVScrollOffset();
  const SRECT& bounds = layout.FieldBounds();
  const int32_t fieldWidth = PixelsOf(int64_t(bounds.xmax) - bounds.xmin);
  for (ImageTag* tag = images_.head(); tag; tag = tag->next) {
    if (!ImageClipLive(tag)) continue;
    int32_t row = 0, col = 0;
    field_.text().IndexToRowCol(tag->charIndex, row, col);
    tag->lineY = layout.CalcLineY(row);
    const int32_t x = tag->alignRight ? fieldWidth - tag->hspace - tag->width + 4 : tag->hspace;
    const int32_t y = tag->vspace + PixelsOf(layout.FieldUnitsToTwips(tag->lineY - scrolled, true));
    SPOINT at{bounds.xmin + x * kTwipsPerPixel, bounds.ymin + y * kTwipsPerPixel};
    MatrixTransformPoint(&object()->mat, &at, &at);
    if (tag->clip->mat.tx == at.x && tag->clip->mat.ty == at.y) continue;
    tag->clip->mat.tx = at.x;
    tag->clip->mat.ty = at.y;
    tag->clip->Modify();
  }
}

// An image's box takes its spaces on both sides, at the left or right edge of the text by its
// alignment, from the top of its line less the scrolled height.
const ImageTag* FieldImages::GetImageUnderMouse(SPOINT point) {
  const FieldLayout& layout = field_.layout();
  const int32_t scrolled = field_.view().GetVScrollOffset();
  const SRECT& textRect = layout.TextRect();
  for (const ImageTag* tag = images_.head(); tag; tag = tag->next) {
    if (!tag->clip || tag->width <= 0 || tag->height <= 0) continue;
    const int64_t width =
        layout.TransformScalar(int32_t((int64_t(tag->width) + 2 * tag->hspace) * kTwipsPerPixel), false);
    const int64_t height =
        layout.TransformScalar(int32_t((int64_t(tag->height) + 2 * tag->vspace) * kTwipsPerPixel), true);
    const int64_t left = tag->alignRight ? int64_t(textRect.xmax) - width : int64_t(textRect.xmin);
    const int64_t top = int64_t(layout.OriginY()) + tag->lineY - scrolled;
    if (point.x >= left && point.x < left + width && point.y >= top && point.y < top + height) return tag;
  }
  return nullptr;
}

// A tag's clips may have gone without the field hearing of it (a rewind of the parent): a
// clip counts only while it still sits at its depth.
bool FieldImages::ImageClipLive(ImageTag* tag) {
  SObject* parent = object() ? object()->parent : nullptr;
  const DisplayList* display = host() ? host()->DisplayObjects() : nullptr;
  if (!parent || !display) {
    tag->clip = tag->clipper = nullptr;
    return false;
  }
  if (tag->clip && display->FindObject(parent, tag->depth) != tag->clip) tag->clip = nullptr;
  if (tag->clipper && display->FindObject(parent, tag->depth + kClipperDepthOffset) != tag->clipper) {
    tag->clipper = nullptr;
  }
  return tag->clip != nullptr;
}

void FieldImages::RemoveImageClips(ImageTag* tag) {
  DisplayList* display = host() ? host()->DisplayObjects() : nullptr;
  if (!display) return;
  ImageClipLive(tag);
  // The display list clears the tag's references as it removes each clip.
  if (tag->clipper && tag->clipper->parent) display->RemoveObject(tag->clipper->parent, tag->clipper->depth);
  if (tag->clip && tag->clip->parent) display->RemoveObject(tag->clip->parent, tag->clip->depth);
  tag->clip = tag->clipper = nullptr;
}

void FieldImages::DeleteImages(int32_t from, int32_t to) {
  if (to <= from || !deleteImages_) return;
  const int32_t removed = to - from;
  bool gone = false;
  ImageTag* tag = images_.head();
  while (tag) {
    ImageTag* next = tag->next;
    if (tag->charIndex >= from && tag->charIndex < to) {
      RemoveImageClips(tag);
      images_.Unlink(tag);
      ImageTag::Destroy(tag);
      gone = true;
    } else if (tag->charIndex >= to) {
      tag->charIndex -= removed;
    }
    tag = next;
  }
  // The text that held them is being replaced or relaid by the caller.
  if (gone) field_.Modify();
}

bool FieldImages::CreateClipperAndScaleDownloadedObject(SObject* clip, int32_t naturalWidth, int32_t naturalHeight) {
  if (!clip) return false;
  SObject* parent = object() ? object()->parent : nullptr;
  ImageTag* tag = nullptr;
  for (ImageTag* t = images_.head(); t && !tag; t = t->next) {
    if (!t->byUrl || t->loaded) continue;
    // A load into the placed clip may have put a new clip in its place: the tag is the one
    // whose id names the clip at its depth.
    const bool named =
        t->id && clip->name && std::strcmp(t->id, clip->name) == 0 && clip->parent == parent && clip->depth == t->depth;
    if (t->clip == clip || named) tag = t;
  }
  if (!tag) return false;
  tag->clip = clip;
  if (!ImageClipLive(tag)) return false;
  tag->loaded = true;
  if (tag->width > 0 && tag->height > 0) {
    if (naturalWidth > 0 && naturalHeight > 0) {
      clip->mat.a = int32_t((int64_t(tag->width) << 16) / naturalWidth);
      clip->mat.d = int32_t((int64_t(tag->height) << 16) / naturalHeight);
      clip->mat.b = clip->mat.c = 0;
      clip->Modify();
    }
    CreateImageClipper(tag);
    return true;
  }
  tag->width = naturalWidth > 0 ? naturalWidth : 0;
  tag->height = naturalHeight > 0 ? naturalHeight : 0;
  CreateImageClipper(tag);
  RelayoutAroundImages();
  return true;
}
