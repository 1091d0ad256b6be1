// The tests' decoder of script data messages.
#include "support/AmfReader.h"

namespace {

// A cursor over bytes it does not own, so the buffer must outlive it. Each read checks what is
// left before it moves, which keeps at_ at or below length_ and stops length_ - at_ from wrapping
// round.
class AmfDecoder {
 public:
  AmfDecoder(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}

  bool AtEnd() const { return at_ == length_; }
  size_t Position() const { return at_; }
  bool Byte(uint8_t* out) {
    if (at_ >= length_) return false;
    *out = bytes_[at_++];
    return true;
  }
  // Reads n bytes, most significant first, with n at most 8: the bytes 01 02 give 258. When too
  // few are left, the position does not move.
  bool Unsigned(int n, uint64_t* out) {
    if (length_ - at_ < size_t(n)) return false;
    *out = 0;
    for (int i = 0; i < n; ++i) *out = *out << 8 | bytes_[at_++];
    return true;
  }
  bool ShortString(std::string* out) {
    uint64_t n;
    if (!Unsigned(2, &n) || length_ - at_ < n) return false;
    out->assign(reinterpret_cast<const char*>(bytes_ + at_), size_t(n));
    at_ += size_t(n);
    return true;
  }
  // The first three bytes carry seven bits each, with the high bit meaning that another follows; a
  // fourth gives all its eight, 29 bits together. The bytes 81 00 give 1 << 7 | 0 = 128.
  bool Uint29(uint32_t* out) {
    *out = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!Byte(&b)) return false;
      if (i == 3) {
        *out = *out << 8 | b;
        return true;
      }
      *out = *out << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return true;
  }
  // Reads one marker and its value, recursing for nested ones. The depth limit bounds the
  // recursion on deeply nested input. After a false return, out may be partly filled.
  bool Value(AmfValue* out, int depth = 0) {
    uint8_t marker;
    if (depth > 64 || !Byte(&marker)) return false;
    uint64_t n;
    switch (marker) {
      case 0: {
        if (!Unsigned(8, &n)) return false;
        out->type = AmfValue::kNumber;
        double d;
        static_assert(sizeof d == sizeof n, "IEEE doubles");
        // Unsigned has already put the bytes into the machine's own order, so the bit pattern can
        // be copied straight into the double.
        __builtin_memcpy(&d, &n, sizeof d);
        out->number = d;
        return true;
      }
      case 1:
        out->type = AmfValue::kBoolean;
        if (!Unsigned(1, &n)) return false;
        out->boolean = n != 0;
        return true;
      case 2:
        out->type = AmfValue::kString;
        return ShortString(&out->text);
      case 3:
        out->type = AmfValue::kObject;
        return Members(out, depth);
      case 5:
        out->type = AmfValue::kNull;
        return true;
      case 6:
        out->type = AmfValue::kUndefined;
        return true;
      case 8:
        out->type = AmfValue::kEcmaArray;
        if (!Unsigned(4, &n)) return false;
        // The count is only kept for the tests to look at; the members are read up to the end
        // marker whatever it says.
        out->declaredCount = uint32_t(n);
        return Members(out, depth);
      case 10:
        out->type = AmfValue::kStrictArray;
        // Each element takes at least its marker byte, so a count above the message length cannot
        // be met and is turned down before the resize.
        if (!Unsigned(4, &n) || n > length_) return false;
        out->elements.resize(size_t(n));
        for (AmfValue& element : out->elements)
          if (!Value(&element, depth + 1)) return false;
        return true;
      case 17:
        return Amf3Value(out);
      default:
        return false;
    }
  }

 private:
  bool Members(AmfValue* out, int depth) {
    for (;;) {
      std::string name;
      if (!ShortString(&name)) return false;
      // Only an empty name followed by the byte 9 ends the list; an empty name before another
      // marker is an ordinary member.
      if (name.empty() && at_ < length_ && bytes_[at_] == 9) {
        ++at_;
        return true;
      }
      out->members.emplace_back(name, AmfValue());
      if (!Value(&out->members.back().second, depth + 1)) return false;
    }
  }
  // Only the AMF3 byte array is written by the engine.
  bool Amf3Value(AmfValue* out) {
    uint8_t marker;
    uint32_t header;
    // The low bit of the header marks bytes that follow in place and the rest is their count: a
    // header of 11 means 5 bytes. A clear bit, a reference to an earlier value, is not decoded.
    if (!Byte(&marker) || marker != 12 || !Uint29(&header) || !(header & 1)) return false;
    size_t n = header >> 1;
    if (length_ - at_ < n) return false;
    out->type = AmfValue::kByteArray;
    out->text.assign(reinterpret_cast<const char*>(bytes_ + at_), n);
    at_ += n;
    return true;
  }

  const uint8_t* bytes_;
  size_t length_;
  size_t at_ = 0;
};

}  // namespace

const AmfValue& AmfValue::operator[](const std::string& name) const {
  // A shared static null value, so the returned reference stays valid and lookups can be chained
  // through a name that is absent.
  static const AmfValue kMissing;
  for (const auto& member : members)
    if (member.first == name) return member.second;
  return kMissing;
}

std::vector<std::string> AmfValue::Names() const {
  std::vector<std::string> names;
  for (const auto& member : members) names.push_back(member.first);
  return names;
}

bool ReadAmfMessage(const uint8_t* bytes, size_t length, AmfMessage* out) {
  AmfDecoder decoder(bytes, length);
  // The name starts with the string marker 2, so a leading 0 can only be the prefix. The caller
  // passes a fresh AmfMessage, since values are appended and the flag is never cleared.
  if (length > 0 && bytes[0] == 0) {
    out->amf3Prefix = true;
    uint8_t skipped;
    decoder.Byte(&skipped);
  }
  AmfValue name;
  if (!decoder.Value(&name) || name.type != AmfValue::kString) return false;
  out->name = name.text;
  while (!decoder.AtEnd()) {
    out->values.emplace_back();
    if (!decoder.Value(&out->values.back())) return false;
  }
  return true;
}
