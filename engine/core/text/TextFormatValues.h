// The values of a TextFormat object as a text field takes them: each property with the flag
// that says it is set, and their application to a character and a paragraph format. A
// property whose flag is clear leaves a format alone. The TextFormat class's native data
// (NativeTextFormat) is made of these values.
#ifndef VIREO_CORE_TEXT_TEXTFORMATVALUES_H
#define VIREO_CORE_TEXT_TEXTFORMATVALUES_H

#include "core/text/EParaFormat.h"
#include "foundation/GlintString.h"

#include <cstdint>

class Allocator;
class ECharFormat;
class ScriptObject;

// The object kind of a TextFormat object.
constexpr uint8_t kNativeKindTextFormat = 18;

class TextFormatValues {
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
  static constexpr uint32_t kCharFlags =
      kFont | kSize | kColor | kBold | kItalic | kUnderline | kUrl | kTarget | kUseDefaultColor;
  static constexpr uint32_t kParaFlags =
      kAlign | kLeftMargin | kRightMargin | kIndent | kLeading | kBlockIndent | kTabStops | kBullet;
  enum Display : uint8_t { kDisplayBlock = 0, kDisplayInline = 1, kDisplayNone = 2 };

  explicit TextFormatValues(Allocator* allocator);
  TextFormatValues(const TextFormatValues&) = delete;
  TextFormatValues& operator=(const TextFormatValues&) = delete;

  // The values of a TextFormat object, null for any other object.
  static const TextFormatValues* Of(const ScriptObject* object);

  bool IsSet(uint32_t flag) const { return (setFlags & flag) != 0; }
  void Set(uint32_t flag) { setFlags |= flag; }
  void Unset(uint32_t flag) { setFlags &= ~flag; }

  // The set properties into the formats (sizes in negative twips, margins in twips).
  void ApplyTo(ECharFormat& format, int version) const;
  bool ApplyTo(EParaFormat& format) const;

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

 protected:
  ~TextFormatValues() = default;
};

#endif
