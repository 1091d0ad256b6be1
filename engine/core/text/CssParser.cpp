// CSS text into the selector objects of a style sheet: a flat scan over the text (rules do
// not nest), every read bounded by the text's end.
#include "core/text/StyleSheet.h"

#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

constexpr int kCssCommentsEverywhereVersion = 8;
constexpr int kCssMaxSelectors = 16;
constexpr size_t kCssMaxNameBytes = 255;

bool IsCssWhite(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

class CssScanner {
 public:
  CssScanner(ScriptRuntime* runtime, int version, const char* css, ScriptObject* result)
      : runtime_(runtime), version_(version), at_(css), result_(result) {}
  bool Run();

 private:
  void SkipWhite(bool comments);
  bool Rule();
  bool Declarations();
  bool NewSelector(const char* begin, const char* end);
  void Store(const char* name, const char* begin, const char* end);

  ScriptRuntime* runtime_;
  int version_;
  const char* at_;
  ScriptObject* result_;
  ScriptObject* group_[kCssMaxSelectors] = {};
  int groupCount_ = 0;
};

void CssScanner::SkipWhite(bool comments) {
  for (;;) {
    while (IsCssWhite(*at_)) ++at_;
    if (!comments || at_[0] != '/' || at_[1] != '*') return;
    const char* end = std::strstr(at_ + 2, "*/");
    at_ = end ? end + 2 : at_ + std::strlen(at_);
  }
}

bool CssScanner::Run() {
  for (;;) {
    SkipWhite(true);
    if (!*at_) return true;
    if (!Rule()) return false;
  }
}

bool CssScanner::Rule() {
  groupCount_ = 0;
  for (;;) {
    const char* begin = at_;
    while (*at_ && !IsCssWhite(*at_) && *at_ != ',' && *at_ != '{') ++at_;
    if (groupCount_ == kCssMaxSelectors) return false;
    if (!NewSelector(begin, at_)) return false;
    SkipWhite(true);
    if (*at_ == ',') {
      ++at_;
      SkipWhite(true);
      continue;
    }
    if (*at_ != '{') return false;
    ++at_;
    return Declarations();
  }
}

bool CssScanner::Declarations() {
  const bool comments = version_ >= kCssCommentsEverywhereVersion;
  for (;;) {
    SkipWhite(comments);
    if (!*at_) return false;
    if (*at_ == '}') {
      ++at_;
      return true;
    }
    // The name with each "-" dropped and the letter after it upper-cased.
    char name[kCssMaxNameBytes + 1];
    size_t length = 0;
    bool upper = false;
    for (; *at_ && !IsCssWhite(*at_) && *at_ != ':'; ++at_) {
      if (*at_ == '-') {
        upper = true;
        continue;
      }
      const char c = upper && *at_ >= 'a' && *at_ <= 'z' ? char(*at_ - 'a' + 'A') : *at_;
      upper = false;
      if (length < kCssMaxNameBytes) name[length++] = c;
    }
    name[length] = '\0';
    SkipWhite(true);
    if (*at_ != ':') return false;
    ++at_;
    while (IsCssWhite(*at_)) ++at_;
    const char* begin = at_;
    while (*at_ && *at_ != '\n' && *at_ != '\r' && *at_ != ';' && *at_ != '}') ++at_;
    Store(name, begin, at_);
    if (*at_ == ';') ++at_;
  }
}

bool CssScanner::NewSelector(const char* begin, const char* end) {
  const size_t length = size_t(end - begin) < kCssMaxNameBytes ? size_t(end - begin) : kCssMaxNameBytes;
  char name[kCssMaxNameBytes + 1];
  std::memcpy(name, begin, length);
  name[length] = '\0';
  OwnedAtom object(runtime_->chunkMalloc);
  if (!object->NewObject(runtime_, false)) return false;
  group_[groupCount_++] = object->GetScriptObject();
  return result_->SetSlot(name, *object, false, 0) != nullptr;
}

void CssScanner::Store(const char* name, const char* begin, const char* end) {
  const size_t length = size_t(end - begin);
  char* value = static_cast<char*>(AllocatorAlloc(runtime_->chunkMalloc, length + 1));
  if (!value) return;
  std::memcpy(value, begin, length);
  value[length] = '\0';
  for (int i = 0; i < groupCount_; ++i) {
    OwnedAtom text(runtime_->chunkMalloc);
    if (!text->SetString(runtime_->chunkMalloc, value, version_, runtime_->codePage)) continue;
    group_[i]->SetSlot(name, *text, false, 0);
  }
  runtime_->chunkMalloc->Free(value);
}

}  // namespace

bool ParseStyleSheet(ScriptRuntime* runtime, int version, const char* css, ScriptObject* result) {
  if (!runtime || !css || !result) return false;
  CssScanner scanner(runtime, version, css, result);
  return scanner.Run();
}
