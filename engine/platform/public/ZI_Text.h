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

/* CharacterEncoding callbacks (slot 0 and slot 1): the player handle first; 1 on success. */
typedef int16_t (*ZI_ConvertCStringToUTF16StringFunc)(PX_Object* player, const char* text, ZI_ReturnString* result);
typedef int16_t (*ZI_ConvertUTF16StringToCStringFunc)(PX_Object* player, const uint16_t* text,
                                                      ZI_ReturnString* result);

#ifdef __cplusplus
}
#endif

#endif
