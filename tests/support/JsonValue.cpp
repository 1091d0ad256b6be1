// The JSON reader of the tests.
#include "support/JsonValue.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A recursive descent parser: ParseValue picks the kind of value from the next character, and
// arrays and objects call it again for their children. All methods advance one shared cursor, at_,
// which stands just past the value after a success. A failure ends the whole parse, and the
// caller's JsonValue may then be partly filled.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  bool ParseDocument(JsonValue* out) {
    if (!ParseValue(out)) return false;
    SkipSpace();
    // Anything but white space after the value makes the text invalid.
    return at_ == text_.size();
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  bool Literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    // A mismatch leaves at_ where it was, so ParseValue can try the next word and then a number.
    if (text_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  bool ParseString(std::string* out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c == '\\' && at_ < text_.size()) {
        char e = text_[at_++];
        if (e == 'n')
          c = '\n';
        else if (e == 't')
          c = '\t';
        else if (e == 'u' && at_ + 4 <= text_.size()) {
          c = char(std::strtol(text_.substr(at_, 4).c_str(), nullptr, 16));
          at_ += 4;
        } else
          c = e;
      }
      out->push_back(c);
    }
    // The text ended before the closing quote.
    if (at_ >= text_.size()) return false;
    ++at_;
    return true;
  }
  bool ParseValue(JsonValue* out) {
    SkipSpace();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '{') return ParseObject(out);
    if (c == '[') return ParseArray(out);
    if (c == '"') {
      out->type = JsonValue::kString;
      return ParseString(&out->text);
    }
    if (Literal("true")) {
      out->type = JsonValue::kBool;
      out->boolean = true;
      return true;
    }
    if (Literal("false")) {
      out->type = JsonValue::kBool;
      return true;
    }
    // Nothing is stored, because a fresh JsonValue already has type kNull.
    if (Literal("null")) return true;
    char* end = nullptr;
    out->number = std::strtod(text_.c_str() + at_, &end);
    // strtod consumed nothing, so this is not a number either.
    if (end == text_.c_str() + at_) return false;
    out->type = JsonValue::kNumber;
    at_ = size_t(end - text_.c_str());
    return true;
  }
  bool ParseArray(JsonValue* out) {
    out->type = JsonValue::kArray;
    ++at_;
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      // The element is added first and parsed in place; nested arrays grow their own vectors, so
      // the pointer to it stays valid.
      out->elements.emplace_back();
      if (!ParseValue(&out->elements.back())) return false;
      SkipSpace();
      if (at_ >= text_.size()) return false;
      // The character is consumed here, which is why the comma test below looks at at_ - 1.
      if (text_[at_++] == ']') return true;
      if (text_[at_ - 1] != ',') return false;
    }
  }
  bool ParseObject(JsonValue* out) {
    out->type = JsonValue::kObject;
    ++at_;
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      SkipSpace();
      std::string name;
      if (!ParseString(&name)) return false;
      SkipSpace();
      if (at_ >= text_.size() || text_[at_++] != ':') return false;
      if (!ParseValue(&out->members[name])) return false;
      SkipSpace();
      if (at_ >= text_.size()) return false;
      if (text_[at_++] == '}') return true;
      if (text_[at_ - 1] != ',') return false;
    }
  }

  // A reference, not a copy: the text must outlive the parser.
  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& name) const {
  // One shared null value with no members, so a chain of lookups through a missing name ends in
  // null instead of failing.
  static const JsonValue kMissing;
  auto found = members.find(name);
  return found == members.end() ? kMissing : found->second;
}

double JsonValue::AsNumber() const {
  // Text that does not start with a number gives 0.
  if (type == kString) return std::strtod(text.c_str(), nullptr);
  return number;
}

bool ParseJson(const std::string& text, JsonValue* out) {
  JsonParser parser(text);
  return parser.ParseDocument(out);
}

bool ReadJsonFile(const std::string& path, JsonValue* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return ParseJson(buffer.str(), out);
}
