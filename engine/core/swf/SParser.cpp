// SWF reading: every byte is taken through Present, so hostile lengths, positions and
// counts turn into zeros and a bad-data abort instead of reads outside the buffer.
#include "core/swf/SParser.h"
#include "core/swf/FailureNote.h"

#include "foundation/CStringHelpers.h"
#include "render/ColorTransform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char kEmptyString[] = "";

}  // namespace

void SParser::Attach(SParserMovie* movie, const uint8_t* data, int32_t position, int32_t version, int32_t end,
                     int32_t start) {
  script = data;
  player = movie;
  pos = position;
  swfVersion = version;
  if (end >= 0) endBound = end;
  if (start >= 0) startBound = start;
  tagEnd = kAttachTagEnd;
  bitBuf = 0;
  bitPos = 0;
}

void SParser::InitParser(SParserMovie* movie, const uint8_t* data, int32_t length) {
  script = data;
  player = movie;
  pos = 0;
  tagEnd = length;
  bitBuf = 0;
  bitPos = 0;
}

// Without a start bound nothing before script is known to be there.
int64_t SParser::LowLimit() const { return startBound == kUnchecked ? 0 : -int64_t(startBound); }

// Both the movie's end and the end of the current tag bound the reads: bytes past a tag
// that is still arriving are not there yet.
int64_t SParser::HighLimit() const {
  int64_t high = tagEnd;
  if (endBound != kUnchecked && endBound < high) high = endBound;
  return high;
}

bool SParser::Present(int64_t offset, int64_t count) const {
  if (!script || count < 0) return false;
  return offset >= LowLimit() && offset + count <= HighLimit();
}

void SParser::BadData(const char* format, ...) {
  if (!player) return;
  char detail[FailureNote::kDetailSize];
  va_list args;
  va_start(args, format);
  vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  player->NoteFailure("tag reader", tagCode, script, pos, detail);
  player->AbortPlayer(ZI_ErrorCorruptData);
}

void SParser::BadRead(int64_t wanted) {
  int64_t left = HighLimit() - pos;
  BadData("%lld bytes wanted, %lld left in the %s", static_cast<long long>(wanted),
          static_cast<long long>(left > 0 ? left : 0), HighLimit() == tagEnd ? "tag" : "movie");
}

uint8_t SParser::GetByte() {
  if (!Present(pos, 1)) {
    BadRead(1);
    return 0;
  }
  return script[pos++];
}

uint16_t SParser::GetWord() {
  if (!Present(pos, 2)) {
    BadRead(2);
    return 0;
  }
  const uint8_t* p = script + pos;
  pos += 2;
  return uint16_t(p[0] | (p[1] << 8));
}

uint32_t SParser::GetDWord() {
  if (!Present(pos, 4)) {
    BadRead(4);
    return 0;
  }
  const uint8_t* p = script + pos;
  pos += 4;
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The string at pos and its length; terminated is false when the data ends first.
const char* SParser::FindString(bool* terminated, int32_t* length) {
  *terminated = false;
  *length = 0;
  if (!Present(pos, 0) || pos == HighLimit()) return nullptr;
  const uint8_t* start = script + pos;
  size_t room = size_t(HighLimit() - pos);
  const void* zero = std::memchr(start, 0, room);
  *terminated = zero != nullptr;
  *length = int32_t(zero ? static_cast<const uint8_t*>(zero) - start : ptrdiff_t(room));
  return reinterpret_cast<const char*>(start);
}

const char* SParser::GetStringPtr() {
  bool terminated;
  int32_t length;
  const char* text = FindString(&terminated, &length);
  if (!text) {
    BadRead(1);
    return kEmptyString;
  }
  pos += length;
  if (!terminated) return kEmptyString;
  pos += 1;
  return text;
}

void SParser::SkipString() { GetStringPtr(); }

char* SParser::GetString(Allocator* pool) {
  bool terminated;
  int32_t length;
  const char* text = FindString(&terminated, &length);
  if (!text) {
    BadRead(1);
    return CreateStr(pool, kEmptyString, 0);
  }
  pos += length + (terminated ? 1 : 0);
  return CreateStr(pool, text, length);
}

SRGB SParser::GetColor(bool hasAlpha) {
  SRGB color;
  color.red = GetByte();
  color.green = GetByte();
  color.blue = GetByte();
  color.alpha = hasAlpha ? GetByte() : 0xFF;
  return color;
}

void SParser::GetColor(RGBI* color, bool hasAlpha) {
  SRGB c = GetColor(hasAlpha);
  color->red = c.red;
  color->green = c.green;
  color->blue = c.blue;
  color->alpha = c.alpha;
}

uint8_t SParser::GetByteSafe() { return GetByte(); }

uint16_t SParser::GetWordSafe() { return GetWord(); }

const char* SParser::GetStringPtrSafe() {
  bool terminated;
  int32_t length;
  const char* text = FindString(&terminated, &length);
  if (!text || !terminated) {
    if (text) pos += length;
    BadData("string without its terminating zero");
    return nullptr;
  }
  pos += length + 1;
  return text;
}

void SParser::SkipStringSafe() { GetStringPtrSafe(); }

char* SParser::GetStringSafe(Allocator* pool) {
  int32_t start = pos;
  const char* text = GetStringPtrSafe();
  if (!text) return nullptr;
  return CreateStr(pool, text, pos - start - 1);
}

// Bounded by the data present rather than refused at the movie's end, so the last piece
// of an image that reaches the end of the movie is still delivered.
int32_t SParser::GetData(void* dest, int32_t n) {
  if (!script || n <= 0 || pos < LowLimit()) return 0;
  int64_t count = HighLimit() - pos;
  if (count > n) count = n;
  if (count <= 0) return 0;
  std::memcpy(dest, script + pos, size_t(count));
  pos += int32_t(count);
  return int32_t(count);
}

// Steps 1 to 6 of reading a tag header; abortOnBadData chooses between GetTag and the
// reading that only reports.
int SParser::ReadTagHeader(int32_t limit, bool abortOnBadData) {
  if (!script || pos < LowLimit() || (endBound != kUnchecked && pos > endBound)) {
    if (abortOnBadData) BadData("tag header outside the movie's bytes");
    return kTagBadData;
  }
  // Bytes past the movie's end are never present, whatever the caller says.
  int64_t present = limit;
  if (endBound != kUnchecked && endBound < present) present = endBound;

  tagPos = pos;
  if (present - pos <= 1) return kTagIncomplete;
  uint32_t header = uint32_t(script[pos]) | (uint32_t(script[pos + 1]) << 8);
  tagCode = int32_t(header);
  int64_t length = header & 0x3F;
  int64_t body = int64_t(pos) + 2;
  if (length == 0x3F) {
    if (present - body < 4) return kTagIncomplete;
    const uint8_t* p = script + body;
    length = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
    body += 4;
    if (length < 0) {
      tagCode = int32_t(header >> 6);
      if (abortOnBadData) BadData("negative tag length %lld", static_cast<long long>(length));
      return kTagBadData;
    }
  }
  int64_t end = body + length;
  // A tag that ends past the movie's own length, or past any offset a parser can hold,
  // can never complete: bad data rather than a wait.
  if (end > INT32_MAX || (endBound != kUnchecked && end > endBound)) {
    tagCode = int32_t(header >> 6);
    if (abortOnBadData)
      BadData("tag length %lld runs past the movie's end at byte %lld", static_cast<long long>(length),
              static_cast<long long>(endBound != kUnchecked ? endBound : INT32_MAX));
    return kTagBadData;
  }
  if (end <= present) {
    pos = int32_t(body);
    tagEnd = int32_t(end);
    tagCode = int32_t(header >> 6);
    bitPos = 0;
    return tagCode;
  }
  if (abortOnBadData && player && !player->IsAwaitingStreamData()) {
    tagCode = int32_t(header >> 6);
    BadData("tag of %lld bytes cut short, %lld present", static_cast<long long>(end - tagPos),
            static_cast<long long>(present - tagPos));
  }
  return kTagIncomplete;
}

int SParser::GetTag(int32_t limit) { return ReadTagHeader(limit, true); }

int SParser::ParseTagWithNoSWFValidityCheck(int32_t limit) { return ReadTagHeader(limit, false); }

int SParser::GetTagAndLen(int32_t& code, int32_t& length) {
  if (!script || pos < 0 || int64_t(tagEnd) - pos <= 5) return kTagIncomplete;
  const uint8_t* p = script + pos;
  uint32_t header = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
  code = int32_t(header);
  length = int32_t(header & 0x3F);
  pos += 2;
  if (length == 0x3F) {
    length = int32_t(uint32_t(p[2]) | (uint32_t(p[3]) << 8) | (uint32_t(p[4]) << 16) | (uint32_t(p[5]) << 24));
    pos += 4;
  }
  return int(header >> 6);
}

void SParser::InitBits() {
  bitPos = 0;
  bitBuf = 0;
}

// Loads the next four bytes as one big-endian word; bytes outside the data read as zero.
// Whether they were needed is only known once the bits are consumed.
void SParser::FetchBits() {
  if (pos < LowLimit()) BadData("bits read before the data");
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    int64_t offset = int64_t(pos) + i;
    uint32_t byte = Present(offset, 1) ? script[offset] : 0;
    word = (word << 8) | byte;
  }
  bitBuf = word;
  pos = int32_t(uint32_t(pos) + 4u);
  bitPos = 32;
}

uint32_t SParser::GetBits(int n) {
  if (n == 0) return 0;
  if (n < 0 || n > 32) {
    BadData("bit field of %d bits", n);
    return 0;
  }
  uint32_t result = 0;
  if (bitPos < n) {
    if (bitPos > 0) result = (bitBuf >> (32 - bitPos)) << (n - bitPos);
    n -= bitPos;
    FetchBits();
  }
  result |= n == 32 ? bitBuf : bitBuf >> (32 - n);
  bitBuf = n == 32 ? 0 : bitBuf << n;
  bitPos -= n;
  // The byte holding the last bit consumed must be data that is there.
  int64_t consumedEnd = int64_t(pos) - bitPos / 8;
  if (consumedEnd > HighLimit()) {
    BadData("bit field runs past the end of the %s", HighLimit() == tagEnd ? "tag" : "movie");
    return 0;
  }
  return result;
}

int32_t SParser::GetSBits(int n) {
  uint32_t value = GetBits(n);
  if (n <= 0 || n >= 32) return int32_t(value);
  uint32_t sign = 1u << (n - 1);
  return int32_t((value ^ sign) - sign);
}

uint32_t SParser::Get1Bit() { return GetBits(1); }

void SParser::ByteAlign() {
  pos = int32_t(uint32_t(pos) - uint32_t(bitPos / 8));
  bitPos = 0;
  bitBuf = 0;
}

void SParser::GetRect(SRECT* rect) {
  InitBits();
  int n = int(GetBits(5));
  rect->xmin = GetSBits(n);
  rect->xmax = GetSBits(n);
  rect->ymin = GetSBits(n);
  rect->ymax = GetSBits(n);
  ByteAlign();
}

void SParser::GetMatrix(MATRIX* matrix) {
  InitBits();
  matrix->a = matrix->d = 0x10000;
  matrix->b = matrix->c = 0;
  if (Get1Bit()) {
    int n = int(GetBits(5));
    matrix->a = GetSBits(n);
    matrix->d = GetSBits(n);
  }
  if (Get1Bit()) {
    int n = int(GetBits(5));
    matrix->b = GetSBits(n);
    matrix->c = GetSBits(n);
  }
  int n = int(GetBits(5));
  matrix->tx = GetSBits(n);
  matrix->ty = GetSBits(n);
  ByteAlign();
}

void SParser::GetColorTransform(ColorTransform* cx, bool hasAlpha) {
  InitBits();
  uint32_t header = GetBits(6);
  int n = int(header & 0xF);
  cx->flags = header >> 4;
  cx->alphaMul = 256;
  cx->alphaAdd = 0;
  cx->redMul = cx->greenMul = cx->blueMul = 256;
  cx->redAdd = cx->greenAdd = cx->blueAdd = 0;
  if (header & 0x10) {
    cx->redMul = int16_t(GetSBits(n));
    cx->greenMul = int16_t(GetSBits(n));
    cx->blueMul = int16_t(GetSBits(n));
    if (hasAlpha) cx->alphaMul = int16_t(GetSBits(n));
  }
  if (header & 0x20) {
    cx->redAdd = int16_t(GetSBits(n));
    cx->greenAdd = int16_t(GetSBits(n));
    cx->blueAdd = int16_t(GetSBits(n));
    if (hasAlpha) cx->alphaAdd = int16_t(GetSBits(n));
  }
  ByteAlign();
}

void SParser::GetSoundInfo(SoundChannelInfo* channel) {
  InitBits();
  uint8_t flags = GetByte();
  if (channel) channel->syncFlags = uint8_t(flags >> 4);
  if (flags & 1) {
    uint32_t inPoint = GetDWord();
    if (channel) channel->inPoint = inPoint;
  }
  if (flags & 2) {
    uint32_t outPoint = GetDWord();
    if (channel) channel->outPoint = outPoint;
  }
  if (flags & 4) {
    uint16_t loops = GetWord();
    if (channel) channel->loopCount = loops;
  }
  if (!(flags & 8)) return;
  int count = GetByte();
  if (channel)
    channel->envelopeCount =
        count < SoundChannelInfo::kMaxEnvelopePoints ? count : SoundChannelInfo::kMaxEnvelopePoints;
  for (int i = 0; i < count; ++i) {
    if (!Present(pos, 8)) {
      // Reports the overrun once and leaves the rest of the count unread.
      GetDWord();
      if (channel && i < channel->envelopeCount) channel->envelopeCount = i;
      return;
    }
    SoundEnvelopePoint point;
    point.position = GetDWord();  // 44,100-Hz samples until the mixer converts it
    point.left = GetWord();
    point.right = GetWord();
    if (channel && i < SoundChannelInfo::kMaxEnvelopePoints) channel->envelope[i] = point;
  }
}
