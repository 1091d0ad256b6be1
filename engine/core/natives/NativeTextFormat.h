// NativeTextFormat: the native data of a TextFormat object, and the bridge between the
// script-visible properties and a text field's character and paragraph formats. A property
// whose flag is clear reads as null and leaves a format alone when applied.
#ifndef VIREO_CORE_NATIVES_NATIVETEXTFORMAT_H
#define VIREO_CORE_NATIVES_NATIVETEXTFORMAT_H

#include "core/text/TextFormatValues.h"

#include <cstdint>

class Allocator;
class ECharFormat;
class RichEdit;
class ScriptObject;

// The native data of a TextFormat object is its values (TextFormatValues) and nothing more, so
// that the text fields read the same object's values without this class.
class NativeTextFormat : public TextFormatValues {
 public:
  explicit NativeTextFormat(Allocator* allocator) : TextFormatValues(allocator) {}

  // The data of a TextFormat object, null for any other object.
  static const NativeTextFormat* Of(const ScriptObject* object);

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

  void ApplyToDefaultFormat(RichEdit* field) const;
  // Every character from..to (clamped) takes the format; then the lines are laid out again.
  bool ApplyToRange(RichEdit* field, int32_t from, int32_t to) const;

  // "left", "right" or "center"; false (unchanged) for anything else.
  bool SetAlign(const char* name);
  bool SetTabs(const int32_t* stops, int32_t count);
  // The property copied from other, with its flag.
  void CopyProperty(const NativeTextFormat& other, uint32_t flag);

 private:
  bool SameProperty(const NativeTextFormat& other, uint32_t flag) const;
};
static_assert(sizeof(NativeTextFormat) == sizeof(TextFormatValues), "text fields read the data as its values");

#endif
