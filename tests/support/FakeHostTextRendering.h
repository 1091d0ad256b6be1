// The fake host's TextRendering group served by the host text service: fonts by family,
// unhinted widths and metrics, glyph bitmaps, drawing runs into a canvas and complex line
// breaks, with a count of what the engine asked and switches to make answers go wrong.
#ifndef VIREO_TESTS_SUPPORT_FAKEHOSTTEXTRENDERING_H
#define VIREO_TESTS_SUPPORT_FAKEHOSTTEXTRENDERING_H

#include "hosttext/TextFont.h"
#include "public/SI_Fncs.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FakeHost;

class FakeHostTextRendering {
 public:
  // Installs the group into the host's table.
  explicit FakeHostTextRendering(FakeHost& host);
  ~FakeHostTextRendering();
  FakeHostTextRendering(const FakeHostTextRendering&) = delete;
  FakeHostTextRendering& operator=(const FakeHostTextRendering&) = delete;

  // The main frame buffer DeviceTextOut draws into when the engine passes no buffer.
  hosttext::Canvas screen;

  std::vector<std::string> fontRequests;  // family names CreateFont was asked for, in order
  int fontsAlive() const { return int(fonts_.size()); }
  int beginDraws = 0;
  int endDraws = 0;
  int textOuts = 0;

  // Lets a test spoil an answer after the service made it (oversized bitmaps, bad breaks).
  std::function<void(ZI_CharacterInfo&)> alterCharacterInfo;
  std::function<void(std::vector<uint16_t>&)> alterLineLengths;
  bool failTextWidth = false;

  // Runs DeviceTextOut was given: the decoded text and the position, clip and colour.
  struct DrawnRun {
    std::u32string text;
    ZI_TextInfo info;
  };
  std::vector<DrawnRun> drawnRuns;
  // A host whose ComplexLineBreak always refuses, as the host adapter's does.
  bool refuseComplexBreaks = false;

  // The service's own view of the font the engine selected; null before SelectFont.
  const hosttext::TextFont* selected() const { return selected_; }

  static FakeHostTextRendering* From(PX_Object* player);
  static std::u32string Decode(const ZI_Text* text);

 private:
  static uint16_t CreateFont(PX_Object* player, ZI_FontInfo* info, void** font);
  static uint16_t DestroyFont(PX_Object* player, void* font);
  static uint16_t SelectFont(PX_Object* player, void* font);
  static void BeginTextDraw(PX_Object* player);
  static void EndTextDraw(PX_Object* player);
  static int32_t GetTextWidth(PX_Object* player, uint16_t height, ZI_Text* text, uint32_t* width);
  static void GetFontMetrics(PX_Object* player, uint16_t height, int16_t* ascent, int16_t* descent, uint16_t* leading);
  static int32_t GetCharacterInfo(PX_Object* player, uint16_t height, ZI_Text* text, ZI_CharacterInfo* info);
  static int32_t GetBitmapInfo(PX_Object* player, uint16_t height, ZI_Text* text, ZI_BitmapInfo* info);
  static int32_t DeviceTextOut(PX_Object* player, uint16_t height, ZI_Text* text, ZI_TextInfo* info, void* buffer,
                               int32_t width, int32_t heightPixels);
  static int32_t ComplexLineBreak(PX_Object* player, uint16_t height, ZI_Text* text, ZI_DeviceTextInfo* info);

  std::set<hosttext::TextFont*> fonts_;
  hosttext::TextFont* selected_ = nullptr;
  hosttext::GlyphBitmap glyph_;
};

#endif
