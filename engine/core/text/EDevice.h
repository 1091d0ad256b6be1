// EDevice: the text drawing device of a text field. Locked in glyph mode it measures with
// embedded SWF fonts (or the host's vector fonts); in device mode the platform subclass
// forwards measuring and drawing to the host's text rendering.
#ifndef VIREO_CORE_TEXT_EDEVICE_H
#define VIREO_CORE_TEXT_EDEVICE_H

#include "core/text/ECharFormat.h"
#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"

#include <cstdint>

class Allocator;
class ETextOwner;
class GlyphEdgeCache;
class PlatformBitBuffer;
class SStroker;
class RColor;
class TextFieldHost;
struct SCharacter;
struct SShapeObject;

// The display tool of one draw pass: the bit buffer text goes to, and whether it is the
// player's main frame buffer.
struct ETextTool {
  PlatformBitBuffer* bits = nullptr;
  bool mainFrameBuffer = true;
};

// A complex line break request and its answer (DeviceModeLineBreak).
struct ELineBreakRequest {
  int32_t indent = 0;
  int32_t width = 0;
  bool wordWrap = false;
  EChar* chars = nullptr;  // the text in visual order, freed by the requester
  int32_t charCount = 0;
  uint16_t* lineLengths = nullptr;  // freed by the requester
  int32_t lineCount = 0;
};

class EDevice {
 public:
  // Whether the movies hold a font of that name and style with glyphs.
  bool HasContentFont(const char* name, int style);

  enum LockMode : uint8_t { kUnlocked = 0, kDeviceMode = 1, kGlyphMode = 2 };
  static constexpr uint16_t kNoGlyph = 0xFFFF;
  static constexpr int kDefaultVersion = 4;
  static constexpr int kAbortCode = 3;

  explicit EDevice(Allocator* allocator);
  virtual ~EDevice();
  EDevice(const EDevice&) = delete;
  EDevice& operator=(const EDevice&) = delete;

  // The platform's slots, in order.
  virtual EDevice* GetPlatformDevice() = 0;
  virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour, bool border);
  virtual void PlatformLock(ETextTool* tool);
  virtual void PlatformUnlock();
  virtual int32_t DeviceModeTextWidth(const EChar* chars, int count, int version) = 0;
  virtual void DeviceModeTextOut(int32_t x, int32_t y, const SRECT* clip, const EChar* chars, int count, SRGB colour,
                                 int32_t rotation, int version, int useDefaultColour) = 0;
  virtual void DeviceModeFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour) = 0;
  virtual void DeviceModeFontMetrics(int32_t& ascent, int32_t& descent, int32_t& leading) = 0;
  virtual bool DeviceModeLineBreak(const EChar* chars, int count, ELineBreakRequest& request, int version) = 0;
  virtual void CalculateMetrics(int version) = 0;
  virtual SCharacter* GetPlatformFontChar(int32_t& codeTableOffset) = 0;
  virtual uint16_t* FindPlatformGlyphs(const EChar* chars, int count) = 0;
  virtual int32_t GetCharFmtSize() = 0;

  // Limits device-mode drawing to the rectangle; in glyph mode it also clips the owner's text.
  virtual void ClipRect(const SRECT& rect) { GlyphModeClipRect(rect); }

  void SetOwner(ETextOwner* owner);
  // The player's side of the field; vector-font mode follows its creation flag 0x800000.
  void SetFieldHost(TextFieldHost* host);

  void Lock(ETextTool* tool);
  // One lock level less (never below zero); true at the outermost level.
  bool UnlockRequest();
  void Unlock();

  bool IsSmallTextEnabled(const SCharacter* font) const;
  SCharacter* GetFontChar(ECharFormat* format, int32_t& codeTableOffset);
  uint16_t FindGlyph(const SCharacter* font, int32_t codeTableOffset, uint16_t code);
  uint16_t FindGlyph(ECharFormat* format, uint16_t code);
  // A new array of count glyph indexes (freed by the caller through the device's allocator),
  // or null.
  uint16_t* FindGlyphs(ECharFormat* format, const EChar* chars, int count);

  void GetFontMetrics(int32_t& ascent, int32_t& descent, int32_t& third);
  void GetTextWidth(const EChar* chars, int count, int32_t& width);
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour);
  void DrawBorderAndBackground(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB borderColour, SRGB backgroundColour,
                               bool hasBorder, bool hasBackground);
  void TextOut(int32_t x, int32_t y, const SRECT* clip, const EChar* chars, int count, SRGB colour, int32_t rotation,
               int useDefaultColour);

  // The solid fill of the colour (through the owner's colour transform) in the list, made
  // and put at its head when there is none; null without a fill pool.
  RColor* FindRColor(SRGB colour, RColor*& list);

  SStroker* GetStroker();
  SStroker* GetBorderStroker();
  void UnlockStroker();

  // Glyph mode: a segment, its end points mapped by the owner's transform, stroked one unit
  // wide with the border stroker into the border's fills or with the line stroker into the
  // glyphs' fills.
  void GlyphModeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour, bool border);
  // Glyph mode: a clip-colour rectangle, mapped by the owner's transform, into the owner's
  // clip object, so that the rasteriser clips the text to it.
  void GlyphModeClipRect(const SRECT& rect);

  Allocator* allocator() const { return allocator_; }
  ETextOwner* owner() const { return owner_; }
  TextFieldHost* fieldHost() const { return fieldHost_; }
  int version() const { return version_; }
  LockMode lockMode() const { return lockMode_; }
  // What glyph-mode drawing reads of the current format's font, mixed into one word (0 for no
  // font): two draws with the same key and codes build the same glyphs.
  uint64_t GlyphModeFontKey();
  int lockDepth() const { return lockDepth_; }
  bool vectorFontMode() const { return vectorFontMode_; }

 protected:
  // What glyph mode reads of a font, found and checked once: its code and advance tables,
  // its ascent and descent in font units, and its outlines. A font read from a host font
  // file keeps its tables apart and reads each outline from the file.
  struct FontView {
    SCharacter* font = nullptr;
    const uint8_t* data = nullptr;  // a movie's font: the definition after its header
    int32_t length = 0;
    const uint8_t* codes = nullptr;
    const uint8_t* advances = nullptr;
    uint16_t ascent = 0;
    uint16_t descent = 0;
    bool fileBacked = false;
  };
  // The current format's font as a view; false without a font, with a layout too short
  // for its tables (the player is stopped with code 3) or without data.
  bool ViewCurrentFont(FontView& view);
  // A glyph's outline; false when it lies outside the font (code 3) or cannot be read.
  bool GlyphOutline(const FontView& view, uint16_t glyph, const uint8_t*& outline, int32_t& length);

  // The name a vector font is looked up under: the platform maps generic names to the
  // host's families.
  virtual const char* VectorFontName(const char* name);

  // Stops the player for data that runs outside its font (code 3).
  void AbortForCorruptFont();
  // The font's data as bytes and their count; false for a font without data.
  static bool FontBytes(const SCharacter* font, const uint8_t*& data, int32_t& length);

  bool formatSelected_ = false;

 private:
  SCharacter* FindContentFont(const char* name, int style);
  SCharacter* FindVectorFont(const char* name, int style);
  uint16_t FindGlyphInTable(const SCharacter* font, const uint8_t* table, uint16_t code) const;
  void GlyphModeMetrics(int32_t& ascent, int32_t& descent, int32_t& third);
  int32_t GlyphModeTextWidth(const EChar* chars, int count);
  void GlyphModeTextOut(int32_t x, int32_t y, const EChar* chars, int count, SRGB colour, int32_t rotation);
  // The glyph origins' grid and the range they may fall in, fixed once per run.
  struct GlyphPlacement;
  void PlaceGlyphRun(const MATRIX& local, bool small, GlyphPlacement& placement) const;
  // The player's kept glyph edges when this run may use them.
  GlyphEdgeCache* KeptGlyphEdges(const GlyphPlacement& placement);
  void GlyphModeFillRect(const SRECT& rect, SRGB colour);
  void GlyphModeBorderAndBackground(const SRECT& rect, SRGB borderColour, SRGB backgroundColour, bool hasBorder,
                                    bool hasBackground);
  // The rectangle's sides, mapped by the owner's transform, into the object's edges.
  bool AddRect(SShapeObject* object, const SRECT& rect, RColor* fill);
  // Strokes the mapped points as one path (closed: back to the first) with the stroker.
  void StrokePath(SStroker* stroker, SShapeObject* object, const SPOINT* points, int count, bool closed, RColor* fill);
  SShapeObject* BorderTarget() const;
  void DrawGlyphs(const FontView& view, const uint16_t* glyphs, int count, int32_t x, int32_t y, int32_t rotation,
                  RColor* fill);
  // The advance of a glyph in twips, from the view's table.
  int64_t GlyphAdvance(const FontView& view, uint16_t glyph, bool small);
  SStroker* NewStroker();

  Allocator* allocator_;
  ETextOwner* owner_ = nullptr;
  TextFieldHost* fieldHost_ = nullptr;
  int version_ = kDefaultVersion;
  SStroker* lineStroker_ = nullptr;
  SStroker* borderStroker_ = nullptr;
  LockMode lockMode_ = kUnlocked;
  int lockDepth_ = 0;
  bool vectorFontMode_ = false;
  // The glyphs of one-byte codes in the font (and code table) FindGlyphs read last, each
  // searched for once; forgotten at the start of every outermost lock, as fonts come and go
  // only between passes.
  const SCharacter* byteGlyphFont_ = nullptr;
  int32_t byteGlyphTable_ = -1;
  uint64_t byteGlyphKnown_[4] = {0, 0, 0, 0};
  uint16_t byteGlyphs_[256] = {};
};

// Pairs a device's Lock with its PlatformUnlock for the length of a measuring or drawing pass.
class EDeviceLock {
 public:
  EDeviceLock(EDevice* device, ETextTool* tool) : device_(device) {
    if (device_) device_->Lock(tool);
  }
  ~EDeviceLock() {
    if (device_) device_->PlatformUnlock();
  }
  EDeviceLock(const EDeviceLock&) = delete;
  EDeviceLock& operator=(const EDeviceLock&) = delete;
  static void* operator new(size_t) = delete;

 private:
  EDevice* device_;
};

#endif
