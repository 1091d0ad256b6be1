// FieldText: a field's text and the formats it is written in. The characters are lines of
// EChar: plain text is one shared buffer that the lines view, HTML text lets each line own its
// characters. Every character indexes the field's tables of character and paragraph formats.
#ifndef VIREO_CORE_TEXT_FIELDTEXT_H
#define VIREO_CORE_TEXT_FIELDTEXT_H

#include "core/text/ECharFormat.h"
#include "core/text/ELine.h"
#include "core/text/EParaFormat.h"
#include "foundation/ColorTypes.h"
#include "foundation/GrowableArray.h"

#include <cstdint>

class RichEdit;

class FieldText {
 public:
  explicit FieldText(RichEdit& field);
  ~FieldText();
  FieldText(const FieldText&) = delete;
  FieldText& operator=(const FieldText&) = delete;

  // The insertion format, empty; false without memory.
  bool CreateCurrentFormat();
  // Lets go of the lines, the shared buffer and the format tables, in that order.
  void FreeTextAndTables();
  // The insertion format goes last: the text device may still share its host font.
  void FreeCurrentFormat();

  // Lines.
  int32_t TextLength() const { return textLength_; }
  int32_t LineCount() const { return lines_.count(); }
  ELine* Line(int32_t row) const { return row >= 0 && row < lines_.count() ? lines_[row] : nullptr; }
  bool InsertLine(int32_t at);
  void DeleteLines(int32_t first, int32_t last);
  // One empty line without a shared buffer.
  void Clear();
  // The line's characters from at on become a line of their own after it.
  bool SplitLine(int32_t line, int32_t at);
  bool JoinNext(int32_t line);
  bool HasEmptyLastLine() const;
  bool StartsParagraph(int32_t line) const;
  // The paragraph format of the line's first character; the default one for an empty line.
  const EParaFormat* ParaOf(int32_t line) const;

  // Positions: a character index is counted over all lines, breaks included.
  void IndexToRowCol(int32_t index, int32_t& row, int32_t& col) const;
  int32_t RowColToIndex(int32_t row, int32_t col) const;
  int32_t CharIndexForStartOfLine(int32_t row) const;
  // The characters of the row, -1 when there is no such row.
  int32_t LineLength(int32_t row) const;
  bool GetAt(int32_t index, EChar& out) const;
  uint16_t GetAt(int32_t index) const;
  // UTF-16 codes from..to without CR, always terminated; the count written.
  int32_t CopyWideText(uint16_t* buffer, int32_t size, int32_t from, int32_t to) const;
  // The text from..to: LF as newline ("\n" when null), CR left out; local code-page bytes
  // below version 6, UTF-8 from version 6. A new string, null without memory.
  char* GetText(int32_t from, int32_t to, const char* newline) const;

  // Formats.
  int32_t CharFormatCount() const { return charFormats_.count(); }
  int32_t ParaFormatCount() const { return paraFormats_.count(); }
  ECharFormat* GetCharFormat(int32_t index) const;
  EParaFormat* GetParaFormat(int32_t index) const;
  // The index of an equal entry, else of the appended copy; -1 when the table is full
  // (after dropping unused entries) or memory runs out.
  int32_t FindCharFormat(const ECharFormat& format);
  int32_t FindParaFormat(const EParaFormat& format);
  // The format typed and imported text takes; null when the field could not make it.
  ECharFormat* currentFormat() const { return currentFormat_; }
  ECharFormat& CurrentFormat() { return *currentFormat_; }
  EParaFormat& DefaultParaFormat() { return defaultPara_; }
  const EParaFormat& DefaultParaFormat() const { return defaultPara_; }
  // Forgets what fonts measured and what lines cached.
  void FlushCachedMetrics();
  void SetTextColor(SRGB colour);

  // The two stores.
  bool IsPlainTextMode() const { return plainText_; }
  // Stores text in the lines as a view of one shared buffer (plain text) or as characters
  // each line owns (HTML); false without memory, the text unchanged.
  bool SetPlainTextMode(bool plain);
  // Plain text of the content's encoding as the only line, a view over a new shared buffer,
  // in the current formats; false without memory.
  bool SetPlainText(const char* text);
  // Text of the content's encoding as UTF-16 (count units); null without memory.
  uint16_t* WideFromContentText(const char* text, int32_t length, int32_t& count) const;
  // Lines that own their characters (a store built some other way) are gathered into the
  // shared buffer; false without memory.
  bool MakeBufferWhole();
  // The shared buffer with count characters at index at in place of the replaced ones after
  // it; row receives the line the edit starts on, which now views the rest of the text.
  bool InsertIntoBuffer(int32_t at, const EChar* chars, int32_t count, int32_t replaced, int32_t& row);
  // The shared buffer without the characters from..to; row as for InsertIntoBuffer.
  bool RemoveFromBuffer(int32_t from, int32_t to, int32_t& row);

  // Runs of whitespace in imported HTML text become one space (the condenseWhite property).
  bool condenseWhite = false;

 private:
  ECharFormat* NewFormat() const;
  bool DropUnusedCharFormats();
  bool DecodeText(const char* text, EChar** out, int32_t* count);
  // After the buffer changed from the row's start on: the lines before keep their parts (at
  // the buffer's new place), the row views the rest of the text and the lines after it go.
  void RepointLinesFrom(int32_t row, const EChar* oldBuffer, int32_t newLength);

  RichEdit& field_;
  Allocator* allocator_;
  GrowableArray<ELine*> lines_;
  int32_t textLength_ = 0;
  EChar* buffer_ = nullptr;  // the shared buffer of plain-text mode
  int32_t bufferCapacity_ = 0;
  bool plainText_ = true;
  GrowableArray<ECharFormat*> charFormats_;
  GrowableArray<EParaFormat*> paraFormats_;
  ECharFormat* currentFormat_ = nullptr;
  EParaFormat defaultPara_;
};

#endif
