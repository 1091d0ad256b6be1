// FieldImages: the inline images of a field. Markup adds tags; the tags are placed as clips
// of the field's parent, each masked by a clipper, downloads go through the request queue,
// the text flows around them through per-line margins, and they go with the text they sit in.
#ifndef VIREO_CORE_TEXT_FIELDIMAGES_H
#define VIREO_CORE_TEXT_FIELDIMAGES_H

#include "core/text/ImageTag.h"
#include "foundation/Geometry.h"

#include <cstdint>

class Allocator;
class RichEdit;
struct SCharacter;
struct SObject;
class TextFieldHost;

class FieldImages {
 public:
  explicit FieldImages(RichEdit& field) : field_(field) {}
  FieldImages(const FieldImages&) = delete;
  FieldImages& operator=(const FieldImages&) = delete;

  bool HasImages() const { return !images_.empty(); }
  ImageTag* GetImageTagList() const { return images_.head(); }
  const ImageTagList& ImageTags() const { return images_; }
  // The new tag, appended to the list; null without a source or memory.
  ImageTag* AddImageTag(const ImageTagSpec& spec);
  // Places every tag that has no clip yet, then lays the text out around them.
  void PlaceImageTags();
  // Removes the images whose placeholder lies in from..to-1 (clips and clippers) and moves
  // the later ones back by the removed count.
  void DeleteImages(int32_t from, int32_t to);
  // Images are deleted with the text they sit in unless this is off (host conversions).
  void SetDeleteImages(bool on) { deleteImages_ = on; }
  // A downloaded image arrived in its clip: sized, masked and the text laid out around it.
  // False when no tag of this field waits for the clip.
  bool CreateClipperAndScaleDownloadedObject(SObject* clip, int32_t naturalWidth, int32_t naturalHeight);
  // The tag whose clip or clipper is the object, which the display list is removing.
  ImageTag* FindImageTagForClip(const SObject* object) const { return images_.FindByClip(object); }
  // The inline image under a point in field units, or null.
  const ImageTag* GetImageUnderMouse(SPOINT point);
  // Sets the line's image margins from the images beside it (lines before it are final).
  void ApplyImageMargins(int32_t line);
  // Moves the image clips to their lines at the current scroll.
  void PositionImages();

 private:
  SObject* object() const;
  TextFieldHost* host() const;
  Allocator* allocator() const;
  bool CreateAndPlaceImageTag(ImageTag* tag);
  SObject* PlaceImageChild(SCharacter* character, int32_t depth, const char* name);
  bool CreateImageClipper(ImageTag* tag);
  bool RequestImage(ImageTag* tag);
  void ScaleImageClip(ImageTag* tag, SObject* clip);
  bool ImageClipLive(ImageTag* tag);
  void RemoveImageClips(ImageTag* tag);
  void RelayoutAroundImages();

  RichEdit& field_;
  ImageTagList images_;
  bool deleteImages_ = true;
};

#endif
