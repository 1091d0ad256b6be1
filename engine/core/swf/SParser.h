// The one reader of SWF bytes: little-endian integers, bit fields, strings, tag headers and
// the standard records (RECT, MATRIX, CXFORM, SOUNDINFO), every read bounded by the data
// actually present.
#ifndef VIREO_CORE_SWF_SPARSER_H
#define VIREO_CORE_SWF_SPARSER_H

#include "foundation/Allocator.h"
#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"
#include "media/SoundEnvelope.h"
#include "public/ZI_Fncs.h"

#include <cstddef>
#include <cstdint>

class ColorTransform;

// What the parser needs of the movie its bytes belong to. The movie (ScriptPlayer)
// implements it; a parser without one never aborts and only returns its error values.
class SParserMovie {
 public:
  // Bad movie data: halt the owning player with the code (3).
  virtual void AbortPlayer(int code) = 0;
  // True while a URL stream still feeds the movie and its data is not complete, so an
  // incomplete tag is a wait rather than a tag running past the end of the movie.
  virtual bool IsAwaitingStreamData() const = 0;
  // Where a reader gave up, told just before it aborts: the reader, the tag it was in (-1
  // when none is known), where it stopped (position bytes after data, the start of what it
  // reads) and what it found there.
  virtual void NoteFailure(const char* reader, int32_t tagCode, const uint8_t* data, int64_t position,
                           const char* detail) {
    (void)reader, (void)tagCode, (void)data, (void)position, (void)detail;
  }

 protected:
  ~SParserMovie() = default;
};

// The fields of a sound channel that a SOUNDINFO record sets.
struct SoundChannelInfo {
  static constexpr int kMaxEnvelopePoints = SoundEnvelope::kMaxPoints;

  uint8_t syncFlags = 0;  // bit 0 no-multiple, bit 1 stop
  uint32_t inPoint = 0;
  uint32_t outPoint = 0;
  uint16_t loopCount = 0;
  int32_t envelopeCount = 0;
  SoundEnvelopePoint envelope[kMaxEnvelopePoints] = {};
};

class SParser {
 public:
  static constexpr int32_t kUnchecked = 0x7FFFFFFF;
  static constexpr int32_t kAttachTagEnd = 0x20000000;

  // Results of GetTag besides a tag code.
  static constexpr int kTagIncomplete = -1;
  static constexpr int kTagBadData = -2;

  // Fields in their documented order.
  const uint8_t* script = nullptr;
  SParserMovie* player = nullptr;
  int32_t pos = 0;
  uint32_t bitBuf = 0;
  int32_t bitPos = 0;
  int32_t tagPos = 0;
  int32_t tagEnd = 0;
  int32_t tagCode = -1;
  int32_t swfVersion = -1;
  int32_t endBound = kUnchecked;
  int32_t startBound = kUnchecked;

  // A negative bound keeps the previous one. Reads are bounded by the end bound and the
  // tag end; Attach puts the tag end far out, so a parser over bytes that GetTag did not
  // find must be given the end of its data. Without a start bound nothing before script
  // may be read.
  void Attach(SParserMovie* movie, const uint8_t* data, int32_t position, int32_t version, int32_t end = -1,
              int32_t start = -1);
  void InitParser(SParserMovie* movie, const uint8_t* data, int32_t length);

  // Readers. A read that does not lie wholly inside the data present gives zeros, reads
  // nothing and aborts the owning movie (bad data).
  uint8_t GetByte();
  uint16_t GetWord();
  uint32_t GetDWord();
  void SkipBytes(int32_t n) { pos = int32_t(uint32_t(pos) + uint32_t(n)); }
  // The string at pos inside the buffer. Without a terminator before the end of the data
  // the result is an empty string and pos moves to the end.
  const char* GetStringPtr();
  void SkipString();
  // A copy from the allocator; a string cut by the end of the data is copied up to there.
  // Null only when the allocator refuses.
  char* GetString(Allocator* pool);
  SRGB GetColor(bool hasAlpha);
  void GetColor(RGBI* color, bool hasAlpha);

  // The checked family: the same bounds, with null for an unterminated string.
  uint8_t GetByteSafe();
  uint16_t GetWordSafe();
  const char* GetStringPtrSafe();
  void SkipStringSafe();
  char* GetStringSafe(Allocator* pool);
  // Copies up to n bytes of what remains before the tag end and the movie end; 0 when
  // nothing may be copied. Never aborts.
  int32_t GetData(void* dest, int32_t n);

  // Tag headers. limit: offset up to which bytes are present. Result: the tag code (0 is
  // End) with pos at the body, -1 when the tag is not all present yet (pos stays at the
  // header; the movie is aborted when no stream will bring the rest), -2 on bad data: a
  // position outside the bounds, a negative length, or a tag ending past the end bound or
  // past any offset a parser can hold.
  int GetTag(int32_t limit);
  // The same answers without aborting.
  int ParseTagWithNoSWFValidityCheck(int32_t limit);
  int GetTagAndLen(int32_t& code, int32_t& length);

  // Bits, most significant first.
  uint32_t GetBits(int n);
  int32_t GetSBits(int n);
  uint32_t Get1Bit();
  void InitBits();
  // Gives back whole bytes fetched but not consumed; the next read starts at the byte
  // after the last bit read.
  void ByteAlign();

  void GetRect(SRECT* rect);
  void GetMatrix(MATRIX* matrix);
  void GetColorTransform(ColorTransform* cx, bool hasAlpha);
  // A null channel skips the record.
  void GetSoundInfo(SoundChannelInfo* channel);

  // Lowest and one-past-highest offsets whose bytes may be read.
  int64_t LowLimit() const;
  int64_t HighLimit() const;
  // True when count bytes at offset may be read.
  bool Present(int64_t offset, int64_t count) const;

 private:
  // Notes the failure with the detail (printf form), then aborts the owning movie.
  void BadData(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void BadRead(int64_t wanted);
  const char* FindString(bool* terminated, int32_t* length);
  int ReadTagHeader(int32_t limit, bool abortOnBadData);
  void FetchBits();
};

#endif
