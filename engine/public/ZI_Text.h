/* Text records that cross the boundary between the engine and its host: ZI_Text, the
   host-filled result string ZI_ReturnString, and the host's character-encoding callbacks. */
#ifndef VIREO_PUBLIC_ZI_TEXT_H
#define VIREO_PUBLIC_ZI_TEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The player handle, given first to every host callback. Hosts never look inside it except
   through PX_GetHostObject (SI_Fncs.h). */
typedef struct PX_Object PX_Object;

/* Kinds of ZI_Text. */
enum {
  ZI_CStringEncodingForm = 1, /* native 8-bit text in the device code page */
  ZI_UTF16EncodingForm = 2,   /* UTF-16 in host byte order */
  ZI_UTF8EncodingForm = 3
};

typedef struct ZI_Text {
  void* text;
  uint16_t encoding;
  uint32_t length; /* characters, without the terminator */
} ZI_Text;

/* The host answers a ZI_ReturnString by calling one of its two setters with the record;
   each answers 1 when the text was stored. The record is valid only during the host call
   that receives it. */
typedef struct ZI_ReturnString ZI_ReturnString;
typedef int (*ZI_SetCStringFunc)(ZI_ReturnString* record, const char* text);
typedef int (*ZI_SetUTF16StringFunc)(ZI_ReturnString* record, const uint16_t* text);
struct ZI_ReturnString {
  ZI_SetCStringFunc SetCString;
  ZI_SetUTF16StringFunc SetUTF16String;
  void* engine; /* engine-private */
};

/* The host fills a ZI_ReturnUShortArray by announcing a count and appending that many values;
   each setter answers 1 when it took the call. */
typedef struct ZI_ReturnUShortArray ZI_ReturnUShortArray;
typedef int (*ZI_InitUShortArrayFunc)(ZI_ReturnUShortArray* record, uint32_t count);
typedef int (*ZI_AppendUShortArrayFunc)(ZI_ReturnUShortArray* record, uint16_t value);
struct ZI_ReturnUShortArray {
  ZI_InitUShortArrayFunc InitUShortArray;
  ZI_AppendUShortArrayFunc AppendUShortArray;
  void* engine; /* engine-private */
};

/* TextRendering records (SI_Fncs.h group 6). Heights and positions are device pixels. */
typedef struct ZI_FontInfo {
  ZI_Text name;
  uint16_t height;
  uint8_t bold;
  uint8_t italic;
} ZI_FontInfo;

/* Rotation in degrees, clockwise on the screen. */
typedef struct ZI_TextInfo {
  int16_t x;
  int16_t y;
  int16_t clipLeft;
  int16_t clipRight;
  int16_t clipTop;
  int16_t clipBottom;
  uint8_t alpha;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  int32_t rotation;
  uint16_t useDefaultColor;
} ZI_TextInfo;

/* Kinds of character bitmap. */
enum {
  ZI_CharacterBitmap1Bit = 1,  /* one bit a pixel, most significant first, rows of rowBytes */
  ZI_CharacterBitmap32Bit = 32 /* 0xAARRGGBB pixels; pixels equal to keyColor are background */
};

/* originX: from the pen to the left column; originY: from the baseline up to the top row. */
typedef struct ZI_CharacterInfo {
  uint16_t kind;
  uint16_t width;
  uint16_t height;
  uint16_t rowBytes;
  int16_t originX;
  int16_t originY;
  int16_t advance;
  uint32_t keyColor;
} ZI_CharacterInfo;

typedef struct ZI_BitmapInfo {
  void* buffer;
  uint32_t size;
} ZI_BitmapInfo;

/* A complex line break: the host writes the lines in visual order into resultText and each
   line's length into resultLengths, and their number into resultCount. */
typedef struct ZI_DeviceTextInfo {
  int32_t indent;
  int32_t width;
  uint16_t wordWrap;
  ZI_ReturnString* resultText;
  ZI_ReturnUShortArray* resultLengths;
  uint32_t resultCount;
} ZI_DeviceTextInfo;

/* CharacterEncoding callbacks (slot 0 and slot 1): the player handle first; 1 on success. */
typedef int16_t (*ZI_ConvertCStringToUTF16StringFunc)(PX_Object* player, const char* text, ZI_ReturnString* result);
typedef int16_t (*ZI_ConvertUTF16StringToCStringFunc)(PX_Object* player, const uint16_t* text, ZI_ReturnString* result);

#ifdef __cplusplus
}
#endif

#endif
