// PlatformEDevice: the concrete text device of every field. In device mode the host's text
// rendering (reached through TextDeviceHost) creates fonts, measures and draws; with creation flag
// 0x2 the engine draws the host's glyph bitmaps itself.
#ifndef VIREO_CORE_TEXT_PLATFORMEDEVICE_H
#define VIREO_CORE_TEXT_PLATFORMEDEVICE_H

#include "core/text/EDevice.h"
#include "core/text/PlatformECharFormat.h"
#include "public/ZI_Text.h"

class TextDeviceHost;

class PlatformEDevice : public EDevice {
 public:
  PlatformEDevice(Allocator* allocator, TextDeviceHost* host);
  ~PlatformEDevice() override;

  PlatformEDevice* GetPlatformDevice() override { return this; }
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour, bool border) override;
  void PlatformLock(ETextTool* tool) override;
  void PlatformUnlock() override;
  int32_t DeviceModeTextWidth(const EChar* chars, int count, int version) override;
  void DeviceModeTextOut(int32_t x, int32_t y, const SRECT* clip, const EChar* chars, int count, SRGB colour,
                         int32_t rotation, int version, int useDefaultColour) override;
  void DeviceModeFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour) override;
  void DeviceModeFontMetrics(int32_t& ascent, int32_t& descent, int32_t& leading) override;
  bool DeviceModeLineBreak(const EChar* chars, int count, ELineBreakRequest& request, int version) override;
  void CalculateMetrics(int version) override;
  SCharacter* GetPlatformFontChar(int32_t& codeTableOffset) override;
  uint16_t* FindPlatformGlyphs(const EChar* chars, int count) override;
  int32_t GetCharFmtSize() override { return current_.size; }

  void SetCharFormat(PlatformECharFormat* format, int version);
  void CreatePlatformFont(PlatformECharFormat* format, int version);
  void DeletePlatformFont(PlatformECharFormat* format) {
    if (format) format->ReleaseFont();
  }
  // Stores the rectangle; in glyph mode it also becomes a clip of the owner's edges.
  void ClipRect(const SRECT& rect) override;
  // In vector-font mode the generic names (and their Shift-JIS forms) map to the host's
  // device fonts where the host named one; otherwise the name itself.
  const char* ResolveFontName(const char* name) const;
  const char* VectorFontName(const char* name) override { return ResolveFontName(name); }
  // The engine's own drawing of a run from the host's glyph bitmaps (creation flag 0x2).
  void DrawDeviceText(const ZI_Text& text, const ZI_TextInfo& info);
  int32_t DeviceModeTextWidth_UTF16(const uint16_t* units, int count);
  int32_t DeviceModeTextWidth_MBCS(const uint8_t* bytes, int count);
  // Bytes of the code page's character at bytes: 2 for a lead byte, else 1.
  int AdvanceChar(const uint8_t* bytes) const;

  PlatformECharFormat& currentFormat() { return current_; }
  uint16_t deviceFontHeight() const { return deviceFontHeight_; }
  const SRECT& clip() const { return clip_; }

 private:
  void* RequestFont(const char* name, const PlatformECharFormat& format, int version);
  void ReleaseFonts();
  bool EngineDrawsText() const;
  int32_t WordWidth(const ZI_Text& word);
  int32_t WordWidthFromCharacterInfo(const ZI_Text& word);
  int32_t ThirdMetric(int version);
  SRGB OwnerColour(SRGB colour) const;

  PlatformECharFormat current_;
  ETextTool* tool_ = nullptr;
  uint16_t deviceFontHeight_ = 0;
  SRECT clip_;
  TextDeviceHost* host_;
};

#endif
