// The XML tokenizer: finding each token's extent, reading it into an XMLTag, and the entity
// and whitespace rewriting of its text. Every scan is bounded by the token's extent, which
// never passes the text's terminator.
#include "foundation/XMLParser.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ELocal.h"
#include "foundation/UTFConversion.h"

#include <cstring>

namespace {

bool IsXMLWhite(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The length test comes first, so a prefix longer than the remaining text is refused without
// comparing. Case is ignored, so "<!doctype" opens a DOCTYPE too.
bool StartsWithNoCase(const char* text, const char* end, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return size_t(end - text) >= length && GlintStrNICmp(text, prefix, int(length)) == 0;
}

// The first occurrence of needle in [from, end), or null.
const char* FindIn(const char* from, const char* end, const char* needle) {
  const size_t length = std::strlen(needle);
  for (const char* at = from; at + length <= end; ++at) {
    if (std::memcmp(at, needle, length) == 0) return at;
  }
  return nullptr;
}

// Past the ">" that balances the "<" at text, or null when the text ends first.
const char* BalancedEnd(const char* text, const char* end) {
  // The "<" at text itself raises the depth to 1. In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the depth
  // goes 1, 2, 1, 0, so the inner ">" does not end the token. Quotes have no effect on the count.
  int depth = 0;
  for (const char* at = text; at < end; ++at) {
    if (*at == '<') ++depth;
    if (*at == '>' && --depth == 0) return at + 1;
  }
  return nullptr;
}

// Past the ">" that ends a tag, quotes respected, or null.
const char* TagEnd(const char* text, const char* end) {
  // Holds the quote character that is open, or 0. In <a b="x>y"> the first ">" is passed over
  // because the quote is open, and an apostrophe inside double quotes closes nothing.
  char quote = 0;
  for (const char* at = text + 1; at < end; ++at) {
    if (quote) {
      if (*at == quote) quote = 0;
    } else if (*at == '"' || *at == '\'') {
      quote = *at;
    } else if (*at == '>') {
      return at + 1;
    }
  }
  return nullptr;
}

// The openers whose construct runs to a closer instead of to the next ">".
struct Opener {
  // One row of the opener table. NextTokenSpan uses it to find where the token ends, and
  // ReadEnclosed uses it to check the closer again and to strip the delimiters. The unclosed field
  // is the status GetNext returns when the closer is not there.
  const char* open;
  const char* close;  // null: balanced angle brackets
  uint8_t type;
  int unclosed;
};
const Opener kOpeners[] = {
    {"<?xml", "?>", kXMLTokenDeclaration, kXMLStatusDeclarationOpen},
    {"<!DOCTYPE", nullptr, kXMLTokenDocType, kXMLStatusDocTypeOpen},
    {"<![CDATA[", "]]>", kXMLTokenCData, kXMLStatusCDataOpen},
    {"<!--", "-->", kXMLTokenComment, kXMLStatusCommentOpen},
};

// The first matching row wins. Only the opener's own characters are compared, so
// "<?xml-stylesheet" counts as a declaration as well. Null means an ordinary element.
const Opener* FindOpener(const char* text, const char* end) {
  for (const Opener& opener : kOpeners) {
    if (StartsWithNoCase(text, end, opener.open)) return &opener;
  }
  return nullptr;
}

// The value of a numeric reference ("#65", "#x41"); false for anything else or for a value
// that does not fit or would write a NUL (which would end the text).
bool ParseCharacterReference(const char* name, const char* end, uint32_t* value) {
  if (name >= end || *name != '#') return false;
  ++name;
  // Only a small "x" marks hexadecimal; in "#X41" the "X" is taken for a decimal digit and the
  // reference is refused.
  const bool hex = name < end && *name == 'x';
  if (hex) ++name;
  // "#" and "#x" without digits are no references.
  if (name >= end) return false;
  uint32_t result = 0;
  for (; name < end; ++name) {
    const int digit = hex ? ParseHexChar(*name) : (*name >= '0' && *name <= '9' ? *name - '0' : -1);
    if (digit < 0) return false;
    const uint32_t radix = hex ? 16 : 10;
    // Tests for overflow before multiplying. With 429496729 read so far, a next digit of 5 gives
    // 4294967295 and passes, while a 6 is refused.
    if (result > (0xFFFFFFFFu - uint32_t(digit)) / radix) return false;
    result = result * radix + uint32_t(digit);
  }
  if (result == 0) return false;
  *value = result;
  return true;
}

// The code-page bytes of a reference: two when it is 256 or more.
int ReferenceBytes(uint32_t value, uint8_t* bytes) {
  // A value below 256 is one byte, and it is not zero because ParseCharacterReference refuses
  // zero.
  if (value < 256) {
    bytes[0] = uint8_t(value);
    return 1;
  }
  bytes[0] = uint8_t(value >> 8);
  bytes[1] = uint8_t(value);
  // Gives 0 when either half is zero, since a NUL byte would end the text: 0x8140 yields 81 40,
  // but 256 would yield 01 00 and has no replacement. Bits above the low sixteen are ignored.
  return bytes[0] && bytes[1] ? 2 : 0;
}

// Native code-page bytes as UTF-8: a double-byte character is one unit, every other byte one.
int NativeBytesToUTF8(const uint8_t* bytes, int count, int codePage, uint8_t* out, const uint8_t* outEnd) {
  uint16_t units[2];
  int unitCount = 0;
  // Two bytes become one unit only when the code page is multi-byte and the first is a lead byte;
  // 81 40 then gives the unit 0x8140. Otherwise each byte becomes a unit of its own.
  if (count == 2 && ELocal::IsMultiByte(codePage) && ELocal::IsLeadByte(bytes[0], codePage)) {
    units[unitCount++] = uint16_t((bytes[0] << 8) | bytes[1]);
  } else {
    for (int i = 0; i < count; ++i) units[unitCount++] = bytes[i];
  }
  int written = 0;
  for (int i = 0; i < unitCount; ++i) {
    const int n = U16CharToUTF8(units[i], out + written, outEnd);
    // One unit without room voids the whole replacement. Bytes already in out do not matter then,
    // because the caller copies nothing when the count is 0.
    if (n <= 0) return 0;
    written += n;
  }
  return written;
}

// The replacement of a reference into out (room for size bytes); 0 when it has none.
int ReplaceReference(uint32_t value, const XMLEntityRules& rules, uint8_t* out, int size) {
  uint8_t bytes[2];
  // Three cases: below version 6 the raw code-page bytes go in; with native entities those bytes
  // are converted to UTF-8; otherwise the value is taken as one UTF-16 unit.
  if (rules.version < 6) {
    const int count = ReferenceBytes(value, bytes);
    if (count > size) return 0;
    std::memcpy(out, bytes, size_t(count));
    return count;
  }
  if (rules.nativeEntities) {
    const int count = ReferenceBytes(value, bytes);
    return count ? NativeBytesToUTF8(bytes, count, rules.codePage, out, out + size) : 0;
  }
  // Only the low sixteen bits count, so 65601 (0x10041) becomes "A". A value such as 65536 leaves
  // zero and is not replaced.
  const uint16_t unit = uint16_t(value & 0xFFFF);
  return unit ? U16CharToUTF8(unit, out, out + size) : 0;
}

struct NamedEntity {
  const char* name;
  char character;
};
// Each name stands for a single byte and is matched with its case, so "&lt;" is replaced and
// "&LT;" stays as written.
const NamedEntity kNamedEntities[] = {
    {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", char(0xA0)},
};

// The replacement of the entity named [name, end) into out; 0 when it is none.
int ReplaceEntity(const char* name, const char* end, const XMLEntityRules& rules, uint8_t* out, int size) {
  uint32_t value = 0;
  if (ParseCharacterReference(name, end, &value)) return ReplaceReference(value, rules, out, size);
  const size_t length = size_t(end - name);
  for (const NamedEntity& entity : kNamedEntities) {
    if (std::strlen(entity.name) == length && std::memcmp(entity.name, name, length) == 0) {
      // No size check is needed: a named entity with its "&" and ";" takes more than one byte.
      out[0] = uint8_t(entity.character);
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Frees the two strings but not the next attribute; XMLTag::Clear walks the list and deletes each
// record.
XMLAttr::~XMLAttr() {
  if (name) allocator_->Free(name);
  if (value) allocator_->Free(value);
}

// The earlier name is released before the new one is copied, so text must not point into it. The
// length field records the raw source length without the added "/", and it keeps that value when
// unescaping later shortens the name. On failure name is null, though offset and length are
// already set.
bool XMLTag::InitType(const char* text, int32_t textLength, int32_t textOffset, bool closing) {
  // Only a heap copy may be freed; a short name lives inside the tag itself.
  if (name && name != inlineName) allocator_->Free(name);
  name = nullptr;
  offset = textOffset;
  length = textLength;
  const int32_t prefix = closing ? 1 : 0;
  const size_t size = size_t(textLength) + size_t(prefix) + 1;
  char* target = size <= sizeof(inlineName) ? inlineName : static_cast<char*>(allocator_->Alloc(size));
  if (!target) return false;
  if (closing) target[0] = '/';
  std::memcpy(target + prefix, text, size_t(textLength));
  target[size - 1] = 0;
  name = target;
  return true;
}

// AddAttr puts new records at the front, so for a repeated attribute the last one in the source
// wins: a="1" a="2" gives "2". The string still belongs to the tag and goes away with Clear.
const char* XMLTag::GetAttr(const char* attrName) const {
  for (const XMLAttr* attr = attributes; attr; attr = attr->next) {
    if (GlintStrICmp(attr->name, attrName) == 0) return attr->value;
  }
  return nullptr;
}

bool XMLTag::GetIntAttr(const char* attrName, int32_t* out) const {
  const char* value = GetAttr(attrName);
  if (!value) return false;
  *out = ToInt(value);
  return true;
}

// Ownership of both strings passes on every path: when no record can be had they are freed here,
// so the caller must not free them again.
bool XMLTag::AddAttr(char* attrName, char* attrValue) {
  auto* attr = AllocatorNew<XMLAttr>(allocator_, allocator_, attrName, attrValue);
  if (!attr) {
    allocator_->Free(attrName);
    allocator_->Free(attrValue);
    return false;
  }
  attr->next = attributes;
  attributes = attr;
  return true;
}

// Makes the tag ready for reuse. GetNext calls it before each token, so pointers to the previous
// name or attribute values are invalid after the next call.
void XMLTag::Clear() {
  if (name && name != inlineName) allocator_->Free(name);
  name = nullptr;
  inlineName[0] = 0;
  while (attributes) {
    // The link has to be saved first, because deleting the record destroys it.
    XMLAttr* next = attributes->next;
    AllocatorDelete(attributes);
    attributes = next;
  }
  type = 0;
  emptyElement = false;
  offset = 0;
  length = 0;
}

// Reads and writes in the same buffer. A replacement never takes more bytes than the entity it
// replaces, so the write position cannot overtake the read position.
bool XMLUnescape(char* text, const XMLEntityRules& rules) {
  if (!text) return false;
  bool changed = false;
  char* write = text;
  const char* read = text;
  // The next ";" is looked up once per ";" passed, not once per "&": a text of many "&"
  // and no ";" stays linear.
  const char* nextSemicolon = std::strchr(text, ';');
  while (*read) {
    if (nextSemicolon && nextSemicolon <= read) nextSemicolon = std::strchr(read + 1, ';');
    const char* semicolon = *read == '&' ? nextSemicolon : nullptr;
    if (semicolon) {
      // The entity and its delimiters are the room the replacement may take.
      uint8_t replacement[8];
      // Counts the "&" and the ";" too: "&#65;" gives a room of 5 bytes.
      const int room = int(semicolon + 1 - read);
      const int size = room < int(sizeof(replacement)) ? room : int(sizeof(replacement));
      const int count = ReplaceEntity(read + 1, semicolon, rules, replacement, size);
      if (count > 0) {
        std::memcpy(write, replacement, size_t(count));
        write += count;
        // Reading resumes after the ";", so a replacement is never read again as an entity:
        // "&amp;lt;" ends as "&lt;". When nothing was replaced, only the "&" is copied and the
        // scan goes on behind it, so "&a&lt;" still becomes "&a<".
        read = semicolon + 1;
        changed = true;
        continue;
      }
    }
    *write++ = *read++;
  }
  *write = 0;
  return changed;
}

// Leading and trailing runs are kept as one space each, not removed: " a \n b " becomes " a b ".
void XMLCondenseWhitespace(char* text) {
  if (!text) return;
  char* write = text;
  for (const char* read = text; *read;) {
    if (!IsXMLWhite(*read)) {
      *write++ = *read++;
      continue;
    }
    *write++ = ' ';
    while (IsXMLWhite(*read)) ++read;
  }
  *write = 0;
}

const char* LookupXMLEntity(char character, const char* table) {
  if (!table) return nullptr;
  for (const char* entry = table; *entry; entry += std::strlen(entry) + 1) {
    // The result points into the table, so it must not be freed and lasts as long as the table
    // does.
    if (entry[0] == character) return entry + 1;
  }
  return nullptr;
}

// Without a copy the text belongs to the caller and only the pointers are dropped. The null
// position makes GetNext report the end until the next StartParse.
void XMLParser::FreeCopy() {
  if (ownsCopy_ && start_) allocator_->Free(const_cast<char*>(start_));
  ownsCopy_ = false;
  start_ = nullptr;
  position_ = nullptr;
}

// Without copy, the caller's text must stay alive and unchanged while tokens are read. A copy that
// cannot be allocated leaves the position null; the return value is still 0, and the first GetNext
// reports the end.
int XMLParser::StartParse(const char* text, int version, bool nativeEntities, bool copy, bool ignoreWhite,
                          int codePage) {
  // The copy of an earlier parse is freed here, so the new text must not point into it.
  FreeCopy();
  if (text && copy) {
    text = CreateStr(allocator_, text);
    ownsCopy_ = text != nullptr;
  }
  start_ = text;
  position_ = text;
  end_ = text ? text + std::strlen(text) : nullptr;
  ignoreWhite_ = ignoreWhite ? 1 : 0;
  version_ = version;
  encoding_ = version < 6 ? 6 : 0;
  rules_.version = version;
  rules_.nativeEntities = version >= 6 && nativeEntities;
  rules_.codePage = codePage ? codePage : 1;
  return 0;
}

void XMLParser::SkipIgnorableWhite() {
  const char* at = position_;
  while (IsXMLWhite(*at)) ++at;
  // Whitespace before text stays part of that text; below version 6 it does before the end too.
  if (*at == '<' || (*at == 0 && version_ >= 6)) position_ = at;
}

// Finds the extent only and leaves the position alone. GetNext has already ruled out the
// terminator, so the span holds at least one character and each call makes progress.
XMLParser::Span XMLParser::NextTokenSpan() {
  const char* begin = position_;
  const char* textEnd = end_;
  if (*begin != '<') {
    const char* next = static_cast<const char*>(std::memchr(begin, '<', size_t(textEnd - begin)));
    return {begin, next ? next : textEnd};
  }
  const char* end = nullptr;
  // Openers are tried before the plain tag rule because their content may hold ">" or a single
  // quote. In "<!-- it's -->" TagEnd would take the apostrophe for an open quote.
  if (const Opener* opener = FindOpener(begin, textEnd)) {
    if (!opener->close) {
      end = BalancedEnd(begin, textEnd);
    } else if (const char* close = FindIn(begin + std::strlen(opener->open), textEnd, opener->close)) {
      end = close + std::strlen(opener->close);
    }
  } else {
    end = TagEnd(begin, textEnd);
  }
  // An unclosed construct runs to the end; the next read then finds the end.
  return {begin, end ? end : textEnd};
}

int XMLParser::GetNext(XMLTag* tag) {
  tag->Clear();
  if (!position_) return kXMLStatusEnd;
  if (ignoreWhite_) SkipIgnorableWhite();
  if (*position_ == 0) return kXMLStatusEnd;
  const Span span = NextTokenSpan();
  // The position moves on before the token is read, so after a malformed token the next call
  // continues behind it instead of returning the same error again.
  position_ = span.end;
  if (*span.begin != '<') return ReadText(span, tag);
  if (FindOpener(span.begin, span.end)) return ReadEnclosed(span, tag);
  return ReadElement(span, tag);
}

// The caller must set tag->type first, because only text tokens have their whitespace condensed.
// The offset counts from the start of the text being parsed, which is the copy when one was made.
int XMLParser::StoreText(const char* text, int32_t length, XMLTag* tag, bool unescape) {
  if (!tag->InitType(text, length, int32_t(text - start_), false)) return kXMLStatusOutOfMemory;
  // Condensing comes before unescaping, so white space written as an entity survives: in
  // "a&#32;&#32;b" both spaces are kept.
  if (condenseWhitespace_ && tag->type == kXMLTokenText) XMLCondenseWhitespace(tag->name);
  if (unescape) XMLUnescape(tag->name, rules_);
  return kXMLStatusOk;
}

int XMLParser::ReadText(Span span, XMLTag* tag) {
  tag->type = kXMLTokenText;
  return StoreText(span.begin, int32_t(span.end - span.begin), tag, true);
}

// DOCTYPE and declaration tokens keep their delimiters, while CDATA and comments keep only what
// lies between them. Entities are not replaced in any of the four.
int XMLParser::ReadEnclosed(Span span, XMLTag* tag) {
  const Opener* opener = FindOpener(span.begin, span.end);
  tag->type = opener->type;
  const int32_t whole = int32_t(span.end - span.begin);
  if (!opener->close) {
    // An unclosed DOCTYPE was given a span up to the end of the text; the balance is then null and
    // differs from the span's end.
    if (BalancedEnd(span.begin, span.end) != span.end) return opener->unclosed;
    return StoreText(span.begin, whole, tag, false);
  }
  const size_t openLength = std::strlen(opener->open);
  const size_t closeLength = std::strlen(opener->close);
  // The length test keeps opener and closer from sharing characters: "<!-->" ends in "-->" but has
  // 5 characters where a comment needs at least 7, so it counts as unclosed.
  const bool closed =
      size_t(whole) >= openLength + closeLength && std::memcmp(span.end - closeLength, opener->close, closeLength) == 0;
  if (!closed) return opener->unclosed;
  if (opener->type == kXMLTokenDeclaration) return StoreText(span.begin, whole, tag, false);
  const char* inner = span.begin + openLength;
  return StoreText(inner, int32_t(span.end - closeLength - inner), tag, false);
}

// The caller owns the copy and must free it or pass it on; null means the allocation failed.
char* XMLParser::CopyUnescaped(const char* text, int32_t length) const {
  char* copy = CreateStr(allocator_, text, length);
  if (copy) XMLUnescape(copy, rules_);
  return copy;
}

// A "/" ends the name only when ">" follows. So "<br/>" gives "br" with emptyElement set, while
// "</b>" gives the name "/b".
int XMLParser::ReadElement(Span span, XMLTag* tag) {
  tag->type = kXMLTokenElement;
  const char* end = span.end;
  const char* at = span.begin + 1;
  const char* nameBegin = at;
  while (at < end && !IsXMLWhite(*at) && *at != '>' && !(*at == '/' && at + 1 < end && at[1] == '>')) ++at;
  // An empty name, as in "<>" or "< a>", is malformed, and so is a name that runs to the end of
  // the span without a ">".
  if (at == nameBegin || at == end) return kXMLStatusMalformedElement;
  if (StoreText(nameBegin, int32_t(at - nameBegin), tag, true) != kXMLStatusOk) return kXMLStatusOutOfMemory;
  for (;;) {
    while (at < end && IsXMLWhite(*at)) ++at;
    if (at >= end) return kXMLStatusMalformedElement;
    if (*at == '/' && at + 1 < end && at[1] == '>') {
      tag->emptyElement = true;
      return kXMLStatusOk;
    }
    if (*at == '>') return kXMLStatusOk;
    const int status = ReadAttribute(&at, end, tag);
    // Attributes read before the failure stay on the tag until it is cleared.
    if (status != kXMLStatusOk) return status;
  }
}

// Reads one name="value" pair. White space may surround the "=", but a value is required and must
// be quoted. The cursor moves behind the closing quote once the syntax is accepted; on a syntax
// error it stays where it was.
int XMLParser::ReadAttribute(const char** cursor, const char* end, XMLTag* tag) {
  const char* at = *cursor;
  const char* nameBegin = at;
  while (at < end && !IsXMLWhite(*at) && *at != '=' && *at != '>') ++at;
  if (at == nameBegin || at == end) return kXMLStatusMalformedElement;
  const char* nameEnd = at;
  while (at < end && IsXMLWhite(*at)) ++at;
  if (at >= end || *at != '=') return kXMLStatusMalformedElement;
  ++at;
  while (at < end && IsXMLWhite(*at)) ++at;
  if (at >= end || (*at != '"' && *at != '\'')) return kXMLStatusMalformedElement;
  const char quote = *at++;
  const char* valueBegin = at;
  for (; at < end && *at != quote; ++at) {
    // A raw "<" is refused inside a value; "&lt;" passes because entities are replaced only after
    // this scan.
    if (*at == '<') return kXMLStatusMalformedElement;
    // Below version 7 a line break inside a value is reported as an unclosed attribute; later
    // versions accept it.
    if (version_ < 7 && (*at == '\r' || *at == '\n')) return kXMLStatusAttributeOpen;
  }
  if (at >= end) return kXMLStatusAttributeOpen;
  *cursor = at + 1;
  char* name = CopyUnescaped(nameBegin, int32_t(nameEnd - nameBegin));
  char* value = name ? CopyUnescaped(valueBegin, int32_t(at - valueBegin)) : nullptr;
  // A null value also covers a failed name, whose value was never copied. A name that was copied
  // has no owner yet and must be freed here.
  if (!value) {
    if (name) allocator_->Free(name);
    return kXMLStatusOutOfMemory;
  }
  // AddAttr frees both strings when it fails, so nothing is left to release.
  return tag->AddAttr(name, value) ? kXMLStatusOk : kXMLStatusOutOfMemory;
}
