// Inline images of a text field: what markup asks for (ImageTagSpec), one image with the
// clip and clipper placed for it (ImageTag), and the field's list of them (ImageTagList).
#ifndef VIREO_CORE_TEXT_IMAGETAG_H
#define VIREO_CORE_TEXT_IMAGETAG_H

#include <cstdint>

class Allocator;
struct SObject;

// One image as markup describes it; the strings are copied by ImageTag::Create.
struct ImageTagSpec {
  int32_t charIndex = 0;         // the placeholder character the image sits at
  const char* source = nullptr;  // a URL (.jpg, .swf, .png, .gif) or a library symbol
  int32_t width = 0;             // pixels; 0 = natural size
  int32_t height = 0;
  const char* alt = nullptr;
  const char* id = nullptr;       // the instance name of the placed clip
  const char* linkUrl = nullptr;  // of the enclosing link
  const char* linkTarget = nullptr;
  bool alignRight = false;
  int32_t hspace = 8;  // pixels
  int32_t vspace = 8;
};

class ImageTag {
 public:
  static constexpr int32_t kDefaultSpace = 8;

  // A new tag with copies of the markup's strings; null without a source or without memory.
  static ImageTag* Create(Allocator* allocator, const ImageTagSpec& spec);
  static void Destroy(ImageTag* tag);

  // Whether a source names a file to download rather than a library symbol.
  static bool IsUrlSource(const char* source);
  // The display list removed the object: the tag stops pointing at it.
  void ForgetClip(const SObject* object) {
    if (clip == object) clip = nullptr;
    if (clipper == object) clipper = nullptr;
  }

  int32_t charIndex = 0;
  char* source = nullptr;
  bool byUrl = false;
  int32_t width = 0;  // pixels; 0 = natural (read back from the clip once placed)
  int32_t height = 0;
  char* alt = nullptr;
  char* id = nullptr;
  char* linkUrl = nullptr;
  char* linkTarget = nullptr;
  bool alignRight = false;
  int32_t hspace = kDefaultSpace;
  int32_t vspace = kDefaultSpace;
  int32_t lineY = 0;           // top of the line the image starts on (field units)
  bool pushesMargins = false;  // its margins are in the paragraph's per-line arrays
  bool beforeAnyText = false;  // sits at index 0 before any text
  bool loaded = false;         // a downloaded image has arrived and been sized
  SObject* clip = nullptr;     // the placed image clip (a child of the field's parent)
  SObject* clipper = nullptr;  // the mask clip placed above it
  int32_t depth = 0;           // depth of the image clip in the field's parent
  ImageTag* next = nullptr;

 private:
  Allocator* allocator_ = nullptr;
};

// The images of one field in text order of creation.
class ImageTagList {
 public:
  ImageTagList() = default;
  ~ImageTagList() { Clear(); }
  ImageTagList(const ImageTagList&) = delete;
  ImageTagList& operator=(const ImageTagList&) = delete;

  ImageTag* head() const { return head_; }
  bool empty() const { return head_ == nullptr; }
  int32_t count() const;
  void Append(ImageTag* tag);
  // Unlinks the tag (not destroyed); false when it is not in the list.
  bool Unlink(ImageTag* tag);
  // Destroys every tag (their clips are the display list's business).
  void Clear();
  // The tag whose image clip or clipper is the object; null when none.
  ImageTag* FindByClip(const SObject* object) const;

 private:
  ImageTag* head_ = nullptr;
};

#endif
