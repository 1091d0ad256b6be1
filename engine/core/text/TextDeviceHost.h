// What a text field's device and formats ask of the host: its creation flags, its text
// rendering (fonts, measures, drawing, line breaks of complex script) and the platform's text
// device and character format. The core's host (CoreHost) offers it; the text room sees only
// this.
#ifndef VIREO_CORE_TEXT_TEXTDEVICEHOST_H
#define VIREO_CORE_TEXT_TEXTDEVICEHOST_H

#include "public/ZI_Text.h"

#include <cstdint>

class Allocator;
class ECharFormat;
class EDevice;
struct ELineBreakRequest;

class TextDeviceHost {
 public:
  // The player's creation flags (the engine draws device text, vector-font mode, ...).
  virtual uint32_t CreationFlags() const = 0;

  // Device text: the host's text rendering as the text device of fields uses it. Fonts are
  // the host's handles, heights are in device pixels, and each call gives the host's answer
  // (its default when the host has no such callback).
  // The player's native code page, 0 when the host named none.
  virtual uint16_t NativeCodePage() const = 0;
  // The host's device font for a generic name (0 "_sans", 1 "_serif", 2 "_typewriter"),
  // null when it named none.
  virtual const char* DeviceFontName(int generic) const = 0;
  virtual void BeginDeviceText() = 0;
  virtual void EndDeviceText() = 0;
  virtual uint16_t CreateDeviceFont(ZI_FontInfo* info, void** font) = 0;
  virtual uint16_t DestroyDeviceFont(void* font) = 0;
  virtual uint16_t SelectDeviceFont(void* font) = 0;
  virtual int32_t DeviceTextWidth(uint16_t height, ZI_Text* text, uint32_t* width) = 0;
  virtual void DeviceFontMetrics(uint16_t height, int16_t* ascent, int16_t* descent, uint16_t* leading) = 0;
  virtual int32_t DeviceCharacterInfo(uint16_t height, ZI_Text* text, ZI_CharacterInfo* info) = 0;
  virtual int32_t DeviceGlyphBitmap(uint16_t height, ZI_Text* text, ZI_BitmapInfo* info) = 0;
  // Draws into the buffer (null: the frame buffer) of the width and height in pixels.
  virtual int32_t DeviceTextOut(uint16_t height, ZI_Text* text, ZI_TextInfo* info, void* buffer, int32_t width,
                                int32_t bufferHeight) = 0;
  // The host breaks a line of complex script (request gives the indent, width and word wrap)
  // and puts it in visual order; request receives the text and the lengths of its visual lines
  // in new blocks of allocator. False when the host cannot, or when its lines do not cover its
  // text exactly once.
  virtual bool DeviceComplexLineBreak(uint16_t height, ZI_Text* text, ELineBreakRequest& request,
                                      Allocator* allocator) = 0;

  // The platform's text device and character format for a text field; null when the host
  // has none or memory runs out. Both are deleted through AllocatorDelete.
  virtual EDevice* NewTextDevice(Allocator* allocator) {
    (void)allocator;
    return nullptr;
  }
  virtual ECharFormat* NewCharFormat(Allocator* allocator) {
    (void)allocator;
    return nullptr;
  }

 protected:
  ~TextDeviceHost() = default;
};

#endif
