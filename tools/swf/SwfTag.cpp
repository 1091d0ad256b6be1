// Tag headers and the writing of tag lists, including nested sprite tags and raw escapes.
#include "swf/SwfTag.h"

#include <stdexcept>
#include <utility>

namespace swf {

Tag BytesTag(uint16_t code, Bytes body) {
  Tag tag;
  tag.code = code;
  // The closure owns the bytes and ignores the context, so the tag can be written repeatedly and
  // comes out the same for every version.
  tag.body = [bytes = std::move(body)](ByteWriter& w, const WriteContext&) { w.Raw(bytes); };
  return tag;
}

Tag RawTag(uint16_t code, Bytes body) { return BytesTag(code, std::move(body)); }

Tag RawBytes(Bytes bytes) {
  Tag tag = BytesTag(0, std::move(bytes));
  tag.rawBytes = true;
  return tag;
}

Tag ShowFrame() { return BytesTag(kTagShowFrame, {}); }

Tag End() { return BytesTag(kTagEnd, {}); }

void WriteTagHeader(ByteWriter& w, uint16_t code, uint32_t length, bool forceLong) {
  if (code > 0x3FF) throw std::out_of_range("tag code above 1023");
  // The low 6 bits hold the length, and 0x3F marks the long form, so 62 is the largest short
  // length. Code 9 with length 3 gives 0x0243; with length 100 it gives 0x027F followed by 100 in
  // 32 bits.
  if (length < 0x3F && !forceLong) {
    w.U16((uint32_t(code) << 6) | length);
    return;
  }
  w.U16((uint32_t(code) << 6) | 0x3F);
  w.U32(length);
}

Bytes TagBody(const Tag& tag, const WriteContext& context) {
  ByteWriter w;
  if (tag.body) tag.body(w, context);
  // Pads any open bit field so that the first child header starts on a byte boundary.
  w.FlushBits();
  WriteTags(w, tag.children, context, nullptr);
  return w.Take();
}

Bytes EncodeTag(const Tag& tag, const WriteContext& context) {
  ByteWriter w;
  WriteTags(w, {tag}, context, nullptr);
  return w.Take();
}

void WriteTags(ByteWriter& w, const std::vector<Tag>& tags, const WriteContext& context, std::vector<TagInfo>* written,
               int depth) {
  for (const Tag& tag : tags) {
    // The body, children included, is built first because the header needs its size.
    const Bytes body = TagBody(tag, context);
    if (tag.rawBytes) {
      w.Raw(body);
      continue;
    }
    const uint32_t length = tag.declaredLength ? *tag.declaredLength : uint32_t(body.size());
    WriteTagHeader(w, tag.code, length, tag.longHeader);
    w.Raw(body);
    if (!written) continue;
    written->push_back(TagInfo{depth, tag.code, length});
    // Children are listed from their own tags, so the listing mirrors what a reader sees.
    if (!tag.children.empty()) {
      // The children's bytes are already in the body; this second encoding only fills the listing,
      // and scratch is dropped.
      ByteWriter scratch;
      WriteTags(scratch, tag.children, context, written, depth + 1);
    }
  }
}

}  // namespace swf
