// The fake host's input method: in-line text entry callbacks and the record it drives.
#include "support/FakeHostInputMethod.h"

namespace {

// Stands in for a device's input method in tests. The engine calls the static callbacks, and Of
// finds the object again through the host's inputMethod pointer. EnableIME stores the field
// record, and composing, committing and querying then go through that record's function pointers.
// Until the first EnableIME the field is null, so the calls that return a number answer -100
// without reaching the engine.
int SetUTF16(ZI_ReturnString* record, const uint16_t* text) {
  // The engine pointer carries the std::u16string that Text put in the record, so this setter only
  // fits records built there.
  auto* out = static_cast<std::u16string*>(record->engine);
  out->clear();
  for (const uint16_t* at = text; *at; ++at) out->push_back(char16_t(*at));
  return 1;
}

// Answering 0 turns down text offered as a C string, which leaves SetUTF16 as the one way to
// deliver it.
int RefuseCString(ZI_ReturnString*, const char*) { return 0; }

// Units of the basic plane as UTF-8 (the tests type nothing beyond it).
std::string ToUTF8(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    const uint32_t c = unit;
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

FakeHostInputMethod::FakeHostInputMethod(FakeHost& host) {
  host.ServeInLineTextEntry({&EnableIME, &DisableIME, &DrawIndicator}, this);
}

FakeHostInputMethod* FakeHostInputMethod::Of(PX_Object* player) {
  return static_cast<FakeHostInputMethod*>(FakeHost::From(player)->inputMethod);
}

void FakeHostInputMethod::EnableIME(PX_Object* player, ZI_TextField* field) {
  FakeHostInputMethod* method = Of(player);
  ++method->enables;
  method->field = field;
}

void FakeHostInputMethod::DisableIME(PX_Object* player) { ++Of(player)->disables; }

void FakeHostInputMethod::DrawIndicator(PX_Object* player, ZI_Rect* first, ZI_Rect* second) {
  (void)second;
  // Only the first rectangle is recorded, and a null one adds nothing.
  if (first) Of(player)->indicatorRects.push_back(*first);
}

int32_t FakeHostInputMethod::Send(const std::u16string& text, int32_t caretOffset, const ZI_TextField_Style* style,
                                  bool committed) {
  if (!field) return -100;
  // The copy gives the record a non-const pointer and lives until the engine's call returns. The
  // length counts UTF-16 units, not bytes.
  std::u16string copy = text;
  ZI_Text record = {copy.data(), ZI_UTF16EncodingForm, uint32_t(copy.size())};
  return field->ZI_SetConversionString(field, &record, style, style ? 1 : 0, caretOffset, committed ? 1 : 0);
}

int32_t FakeHostInputMethod::Compose(const std::u16string& text, int32_t caretOffset, const ZI_TextField_Style* style) {
  return Send(text, caretOffset, style, false);
}

int32_t FakeHostInputMethod::Commit(const std::u16string& text) {
  // The caret goes behind the last unit: committing "abc" passes 3.
  return Send(text, int32_t(text.size()), nullptr, true);
}

std::string FakeHostInputMethod::Text() {
  if (!field) return "<no field>";
  std::u16string text;
  ZI_ReturnString result = {&RefuseCString, &SetUTF16, &text};
  const int32_t length = field->ZI_GetTextLength(field);
  // An empty field is answered here, so "<refused>" can only come from a field that reports text.
  if (length == 0) return "";
  if (field->ZI_GetText(field, 0, length, &result) != 1) return "<refused>";
  return ToUTF8(text);
}

int32_t FakeHostInputMethod::Length() { return field ? field->ZI_GetTextLength(field) : -100; }
int32_t FakeHostInputMethod::MaxChars() { return field ? field->ZI_GetMaxChars(field) : -100; }
int32_t FakeHostInputMethod::Flags() { return field ? field->ZI_GetFlags(field) : -100; }

std::string FakeHostInputMethod::Selection() {
  // If the engine answers 1 without writing the ends, the result reads "-7,-7", which tells that
  // case from a real selection at 0.
  int32_t start = -7, end = -7;
  if (!field || field->ZI_GetSel(field, &start, &end) != 1) return "refused";
  return std::to_string(start) + "," + std::to_string(end);
}

int32_t FakeHostInputMethod::Select(int32_t start, int32_t end) {
  return field ? field->ZI_SetSel(field, start, end) : -100;
}

void FakeHostInputMethod::ShowCursor(bool show) {
  if (field) field->ZI_ShowCursor(field, show ? 1 : 0);
}

bool FakeHostInputMethod::Rect(ZI_Rect* rect) { return field && field->ZI_GetRect(field, rect) == 1; }
