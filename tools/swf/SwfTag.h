// One tag of a movie (or raw bytes standing where a tag would), how its header is written,
// and the record of what was written that tests compare with an outside reader.
#ifndef VIREO_TOOLS_SWF_SWFTAG_H
#define VIREO_TOOLS_SWF_SWFTAG_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/swf/SwfTags.h"
#include "swf/SwfRecords.h"

namespace swf {

// What the body writer may depend on: fields such as clip-event flags change width with the
// version of the movie that holds the tag.
struct WriteContext {
  int version = 10;
};

struct Tag {
  using BodyWriter = std::function<void(ByteWriter&, const WriteContext&)>;

  uint16_t code = 0;
  BodyWriter body;                         // may be empty: a tag without body
  std::vector<Tag> children;               // nested tags written after the body (DefineSprite)
  bool longHeader = false;                 // forced long form; a length of 63 or more is always long
  std::optional<uint32_t> declaredLength;  // a header length that lies about the body
  bool rawBytes = false;                   // not a tag: the body bytes are written as they are, no header

  // Chainable adjustments for writing malformed or unusual headers.
  Tag& Long() {
    longHeader = true;
    return *this;
  }
  Tag& DeclareLength(uint32_t length) {
    declaredLength = length;
    return *this;
  }
};

// What a written tag looked like, in file order; children follow their sprite with depth + 1.
struct TagInfo {
  int depth = 0;
  uint16_t code = 0;
  uint32_t length = 0;  // the length the header declares
  bool operator==(const TagInfo& o) const { return depth == o.depth && code == o.code && length == o.length; }
};

// A tag whose body is fixed bytes.
Tag BytesTag(uint16_t code, Bytes body);
// The raw escape: any code with any body (the header may then lie with DeclareLength).
Tag RawTag(uint16_t code, Bytes body);
// Bytes written verbatim between tags, with no header at all.
Tag RawBytes(Bytes bytes);

Tag ShowFrame();
Tag End();

// The body alone, and the whole tag with its header, as written in a movie of that version.
Bytes TagBody(const Tag& tag, const WriteContext& context);
Bytes EncodeTag(const Tag& tag, const WriteContext& context);
// Writes the header and body of each tag in turn, appending what was written to `written`.
void WriteTags(ByteWriter& w, const std::vector<Tag>& tags, const WriteContext& context, std::vector<TagInfo>* written,
               int depth = 0);
// A tag header: short form unless the length needs the long one or it is forced.
void WriteTagHeader(ByteWriter& w, uint16_t code, uint32_t length, bool forceLong);

}  // namespace swf

#endif
