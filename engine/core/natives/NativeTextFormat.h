// NativeTextFormat: the native data of a TextFormat object, and the bridge between the
// script-visible properties and a text field's character and paragraph formats. A property
// whose flag is clear reads as null and leaves a format alone when applied.
#ifndef VIREO_CORE_NATIVES_NATIVETEXTFORMAT_H
#define VIREO_CORE_NATIVES_NATIVETEXTFORMAT_H

#include "core/text/EParaFormat.h"
#include "foundation/GlintString.h"

#include <cstdint>

class Allocator;
class ECharFormat;
class RichEdit;
class ScriptObject;

// The object kind of a TextFormat object.
constexpr uint8_t kNativeKindTextFormat = 18;

class NativeTextFormat {
 public:
  enum Flag : uint32_t {
    kFont = 0x1,
    kSize = 0x2,
    kColor = 0x4,
    kBold = 0x8,
    kItalic = 0x10,
    kUnderline = 0x20,
    kUrl = 0x40,
    kTarget = 0x80,
    kAlign = 0x100,
    kLeftMargin = 0x200,
    kRightMargin = 0x400,
    kIndent = 0x800,
    kLeading = 0x1000,
    kBlockIndent = 0x2000,
    kTabStops = 0x4000,
    kBullet = 0x8000,
    kUseDefaultColor = 0x20000,
  };
  static constexpr uint32_t kCharFlags = kFont | kSize | kColor | kBold | kItalic | kUnderline | kUrl | kTarget |
                                         kUseDefaultColor;
  static constexpr uint32_t kParaFlags = kAlign | kLeftMargin | kRightMargin | kIndent | kLeading | kBlockIndent |
                                         kTabStops | kBullet;
  enum Display : uint8_t { kDisplayBlock = 0, kDisplayInline = 1, kDisplayNone = 2 };

  explicit NativeTextFormat(Allocator* allocator);
  NativeTextFormat(const NativeTextFormat&) = delete;
  NativeTextFormat& operator=(const NativeTextFormat&) = delete;

  // The data of a TextFormat object, null for any other object.
  static const NativeTextFormat* Of(const ScriptObject* object);

  bool IsSet(uint32_t flag) const { return (setFlags & flag) != 0; }
  void Set(uint32_t flag) { setFlags |= flag; }
  void Unset(uint32_t flag) { setFlags &= ~flag; }

  // Every property of the format, set (points; sizes from negative twips or tenths).
  void Copy(const ECharFormat& format, int version);
  void Copy(const EParaFormat& format);
  // The field's current character format and its default paragraph format.
  void CopyDefaultFormat(RichEdit* field);
  // Takes each property the other sets while this one has not; a property both set
  // differently becomes unset for good (mixed).
  void MergeFrom(const NativeTextFormat& other);
  // The merge of the formats of the characters from..to (clamped); an empty range gives the
  // default format.
  bool CopyFromRange(RichEdit* field, int32_t from, int32_t to);

  void ApplyTo(ECharFormat& format, int version) const;
  bool ApplyTo(EParaFormat& format) const;
  void ApplyToDefaultFormat(RichEdit* field) const;
  // Every character from..to (clamped) takes the format; then the lines are laid out again.
  bool ApplyToRange(RichEdit* field, int32_t from, int32_t to) const;

  // "left", "right" or "center"; false (unchanged) for anything else.
  bool SetAlign(const char* name);
  bool SetTabs(const int32_t* stops, int32_t count);
  // The property copied from other, with its flag.
  void CopyProperty(const NativeTextFormat& other, uint32_t flag);

  ETabStops tabStops;
  GlintString font;
  GlintString url;
  GlintString target;
  int32_t size = 0;
  uint32_t color = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  uint8_t align = EParaFormat::kLeft;
  int32_t leftMargin = 0;
  int32_t rightMargin = 0;
  int32_t indent = 0;
  int32_t blockIndent = 0;
  int32_t leading = 0;
  bool bullet = false;
  bool useDefaultColor = false;
  Allocator* allocator;
  uint8_t display = kDisplayBlock;
  uint32_t setFlags = 0;
  // Properties a merge found different: they stay unset.
  uint32_t mixedFlags = 0;

 private:
  bool SameProperty(const NativeTextFormat& other, uint32_t flag) const;
};

#endif
