// ZI_Text records: conversion for the host, private copies and release.
#include "platform/ZI_TextHelpers.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/UTFConversion.h"
#include "foundation/WideString.h"
#include "script/CharacterEncoding.h"
#include "script/PlayerTextServices.h"
#include "script/ReturnString.h"

namespace {

// Engine text as UTF-16: code-page text goes through the host, UTF-8 is decoded here.
ZI_Text* NewUTF16Text(const PlayerTextServices* player, const char* text) {
  Allocator* allocator = player->mainAllocator;
  ZI_Text view = {nullptr, ZI_UTF16EncodingForm, 0};
  if (player->swfVersion < 6) {
    uint16_t noUnits[1] = {0};
    if (!*text) {
      view.text = noUnits;  // nothing for the host to convert
      // A length of 0 still copies one unit, so the result is an empty string with its terminator,
      // not a null.
      return ZI_Text_Copy(allocator, &view);
    }
    ReturnString result(allocator, ZI_UTF16EncodingForm);
    if (PX_SI_ConvertCStringToUTF16String(player, text, result.Wrapper()) != 1) return nullptr;
    // The view only points into result's text, so the copy has to be made before result goes out
    // of scope.
    view.text = const_cast<uint16_t*>(result.UTF16String());
    view.length = uint32_t(wstrlen(result.UTF16String()));
    return ZI_Text_Copy(allocator, &view);
  }
  uint16_t* units = CopyUTF8to16(allocator, text, false);
  if (!units) return nullptr;
  view.text = units;
  view.length = uint32_t(wstrlen(units));
  ZI_Text* copy = ZI_Text_Copy(allocator, &view);
  allocator->Free(units);
  return copy;
}

// Engine text as native code-page text: UTF-8 goes through the host.
ZI_Text* NewCStringText(const PlayerTextServices* player, const char* text) {
  Allocator* allocator = player->mainAllocator;
  ZI_Text view = {const_cast<char*>(text), ZI_CStringEncodingForm, uint32_t(GlintStrLen(text))};
  // Before version 6 the text is already in the code page and is copied without asking the host.
  if (player->swfVersion < 6) return ZI_Text_Copy(allocator, &view);
  uint16_t* units = CopyUTF8to16(allocator, text, false);
  if (!units) return nullptr;
  ReturnString result(allocator, ZI_CStringEncodingForm);
  int answer = PX_SI_ConvertUTF16StringToCString(player, units, result.Wrapper());
  // Freed before the answer is tested, so a failed conversion does not leak the units.
  allocator->Free(units);
  if (answer != 1) return nullptr;
  view.text = const_cast<char*>(result.CString());
  view.length = uint32_t(GlintStrLen(result.CString()));
  return ZI_Text_Copy(allocator, &view);
}

}  // namespace

ZI_Text* ZI_Text_New(const PlayerTextServices* player, const char* text) {
  if (!text || !player) return nullptr;
  // The host converts in two of the four cases: old text for a UTF-16 host, and UTF-8 text for a
  // code-page host, which is first decoded to UTF-16 here.
  return player->hostUsesUTF16 ? NewUTF16Text(player, text) : NewCStringText(player, text);
}

// The length leaves out the terminator, but length + 1 units are read, so the source has to be
// terminated. Three UTF-16 units copy as (3 + 1) * 2 = 8 bytes. An unknown encoding gives null.
ZI_Text* ZI_Text_Copy(Allocator* allocator, const ZI_Text* text) {
  if (!text || !text->text) return nullptr;
  size_t unitSize;
  if (text->encoding == ZI_CStringEncodingForm) {
    unitSize = 1;
  } else if (text->encoding == ZI_UTF16EncodingForm) {
    unitSize = 2;
  } else {
    return nullptr;
  }
  // Keeps the size computed below from wrapping where size_t has 32 bits: for UTF-16, lengths from
  // 2147483646 up are refused.
  if (text->length >= (SIZE_MAX / unitSize) - 1) return nullptr;
  size_t bytes = (size_t(text->length) + 1) * unitSize;
  ZI_Text* copy = static_cast<ZI_Text*>(AllocatorAlloc(allocator, sizeof(ZI_Text)));
  if (!copy) return nullptr;
  copy->text = AllocatorAlloc(allocator, bytes);
  if (!copy->text) {
    AllocatorFree(copy);
    return nullptr;
  }
  GlintMemCpy(copy->text, text->text, bytes);
  copy->encoding = text->encoding;
  copy->length = text->length;
  return copy;
}

// Releases the text but not the record, for records the caller holds itself. A record with an
// unknown encoding is left untouched, because its text is not known to be the allocator's.
void ZI_Text_DeleteMemberVariables(ZI_Text* text) {
  if (!text) return;
  if (text->encoding == ZI_CStringEncodingForm || text->encoding == ZI_UTF16EncodingForm) {
    AllocatorFree(text->text);
    text->text = nullptr;
    text->length = 0;
  }
}

// For records made by ZI_Text_New or ZI_Text_Copy, where record and text are separate allocations;
// the text goes first because its pointer is in the record.
void ZI_Text_Delete(ZI_Text* text) {
  if (!text) return;
  ZI_Text_DeleteMemberVariables(text);
  AllocatorFree(text);
}
