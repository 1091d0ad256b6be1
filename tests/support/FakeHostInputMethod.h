// A scripted input method of the fake host: it serves the in-line text entry callbacks,
// keeps the field record the engine hands over when editing starts, and composes, commits
// and queries text through that record the way a device's input method does.
#ifndef VIREO_TESTS_SUPPORT_FAKEHOSTINPUTMETHOD_H
#define VIREO_TESTS_SUPPORT_FAKEHOSTINPUTMETHOD_H

#include "public/SI_Fncs.h"
#include "support/FakeHost.h"

#include <cstdint>
#include <string>
#include <vector>

class FakeHostInputMethod {
 public:
  // Serves the host's in-line text entry group; install before the player is created.
  explicit FakeHostInputMethod(FakeHost& host);
  FakeHostInputMethod(const FakeHostInputMethod&) = delete;
  FakeHostInputMethod& operator=(const FakeHostInputMethod&) = delete;

  // The composition so far, not committed: the caret goes caretOffset characters into it.
  int32_t Compose(const std::u16string& text, int32_t caretOffset, const ZI_TextField_Style* style = nullptr);
  // The text the user settled on replaces the composition.
  int32_t Commit(const std::u16string& text);
  // Asks through the record; the answers of a stale record are what the engine says.
  std::string Text();
  int32_t Length();
  int32_t MaxChars();
  int32_t Flags();
  // "start,end" or "refused".
  std::string Selection();
  int32_t Select(int32_t start, int32_t end);
  void ShowCursor(bool show);
  bool Rect(ZI_Rect* rect);

  // What the engine did: the record of the last EnableIME (kept after DisableIME, as a host
  // that holds on to it would), the calls, and the indicator rectangles it was asked to draw.
  ZI_TextField* field = nullptr;
  int enables = 0;
  int disables = 0;
  std::vector<ZI_Rect> indicatorRects;

 private:
  static FakeHostInputMethod* Of(PX_Object* player);
  static void EnableIME(PX_Object* player, ZI_TextField* field);
  static void DisableIME(PX_Object* player);
  static void DrawIndicator(PX_Object* player, ZI_Rect* first, ZI_Rect* second);
  int32_t Send(const std::u16string& text, int32_t caretOffset, const ZI_TextField_Style* style, bool committed);
};

#endif
