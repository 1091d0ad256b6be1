// The tag codes of a SWF movie: the one list shared by every reader in the engine and by the
// SWF writer of the tools, so a code is named and numbered in exactly one place.
#ifndef VIREO_CORE_SWFTAGS_H
#define VIREO_CORE_SWFTAGS_H

#include <cstdint>

enum SwfTagCode : uint16_t {
  kTagEnd = 0,
  kTagShowFrame = 1,
  kTagDefineShape = 2,
  kTagFreeCharacter = 3,
  kTagPlaceObject = 4,
  kTagRemoveObject = 5,
  kTagDefineBits = 6,
  kTagDefineButton = 7,
  kTagJPEGTables = 8,
  kTagSetBackgroundColor = 9,
  kTagDefineFont = 10,
  kTagDefineText = 11,
  kTagDoAction = 12,
  kTagDefineFontInfo = 13,
  kTagDefineSound = 14,
  kTagStartSound = 15,
  kTagDefineButtonSound = 17,
  kTagSoundStreamHead = 18,
  kTagSoundStreamBlock = 19,
  kTagDefineBitsLossless = 20,
  kTagDefineBitsJPEG2 = 21,
  kTagDefineShape2 = 22,
  kTagDefineButtonCxform = 23,
  kTagPlaceObject2 = 26,
  kTagRemoveObject2 = 28,
  kTagDefineShape3 = 32,
  kTagDefineText2 = 33,
  kTagDefineButton2 = 34,
  kTagDefineBitsJPEG3 = 35,
  kTagDefineBitsLossless2 = 36,
  kTagDefineEditText = 37,
  kTagDefineSprite = 39,
  kTagFrameLabel = 43,
  kTagSoundStreamHead2 = 45,
  kTagDefineMorphShape = 46,
  kTagDefineFont2 = 48,
  kTagExportAssets = 56,
  kTagImportAssets = 57,
  kTagDoInitAction = 59,
  kTagDefineVideoStream = 60,
  kTagVideoFrame = 61,
  kTagDefineFontInfo2 = 62,
  kTagScriptLimits = 65,
  // Tags 72, 76, 82 and 85 to 87 carry content for the newer script engine, which this one refuses.
  // Shapes and morphs whose line styles come in the two later formats (67/68 the first, 80/81
  // and 83/84 the second).
  kTagDefineShape67 = 67,
  kTagDefineMorphShape68 = 68,
  kTagFileAttributes = 69,
  kTagPlaceObject3 = 70,
  kTagImportAssets2 = 71,
  kTagNewerScript72 = 72,
  kTagDefineFont3 = 75,
  kTagNewerScript76 = 76,
  kTagMetadata = 77,
  kTagDefineShape80 = 80,
  kTagDefineMorphShape81 = 81,
  kTagNewerScript82 = 82,
  kTagDefineShape4 = 83,
  kTagDefineMorphShape2 = 84,
  kTagNewerScript85 = 85,
  kTagNewerScript86 = 86,
  kTagNewerScript87 = 87,
  // The engine's own tag: raw pixels used in place, written into the movies it builds itself.
  kTagRawBitmap = 199,
};

#endif
