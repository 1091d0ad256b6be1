// Callback groups for services this device does not offer: input methods, device text, the
// multimedia and SVG interfaces, the external scripting interface, OpenGL ES and the Video group.
// Every slot the engine may call is filled with a function that does nothing or answers 0.
#include "MarqueeSIManager.h"

namespace glint {

namespace {

void SI_GetInputText(PX_Object*, ZI_Text*, ZI_Text*, uint16_t, uint16_t) {}

void SI_BeginTextDraw(PX_Object*) {}
uint16_t SI_CreateFont(PX_Object*, ZI_FontInfo*, void**) { return 0; }
int32_t SI_DeviceTextOut(PX_Object*, uint16_t, ZI_Text*, ZI_TextInfo*, void*, int32_t, int32_t) { return 0; }
int32_t SI_ComplexLineBreak(PX_Object*, uint16_t, ZI_Text*, ZI_DeviceTextInfo*) { return 0; }
uint16_t SI_DestroyFont(PX_Object*, void*) { return 0; }
void SI_EndTextDraw(PX_Object*) {}
int32_t SI_GetBitmapInfo(PX_Object*, uint16_t, ZI_Text*, ZI_BitmapInfo*) { return 0; }
int32_t SI_GetCharacterInfo(PX_Object*, uint16_t, ZI_Text*, ZI_CharacterInfo*) { return 0; }
void SI_GetFontMetrics(PX_Object*, uint16_t, int16_t*, int16_t*, uint16_t*) {}
int32_t SI_GetTextWidth(PX_Object*, uint16_t, ZI_Text*, uint32_t*) { return 0; }
uint16_t SI_SelectFont(PX_Object*, void*) { return 0; }

void SI_EnableIME(PX_Object*, ZI_TextField*) {}
void SI_DisableIME(PX_Object*) {}
void SI_DrawFullScreenInputModeIndicator(PX_Object*, ZI_Rect*, ZI_Rect*) {}

// The engine copies none of the groups below, so it never calls these; their arguments are the
// host's own and go unread.
intptr_t SI_AnswerZero(PX_Object*) { return 0; }
void SI_DoNothing(PX_Object*) {}
intptr_t SI_AnswerFirstArgument(PX_Object*, intptr_t first) { return first; }

SI_GenericFunc AnswerZero() { return reinterpret_cast<SI_GenericFunc>(SI_AnswerZero); }

SI_GenericFunc DoNothing() { return reinterpret_cast<SI_GenericFunc>(SI_DoNothing); }

// OpenGL ES slots left empty; of the rest, slots 0 and 1 answer 0 and the others do nothing.
bool IsEmptyOpenGlesSlot(uint32_t slot) {
  return slot == 11 || slot == 13 || slot == 16 || slot == 23 || slot == 33 || slot == 44 || slot == 45;
}

}  // namespace

void SetFunctionPointersForKeyInput(MarqueeSIManager* manager) {
  manager->GetImplTable()->keyInput.GetInputText = SI_GetInputText;
  manager->RegisterUnimplementedGroup(kBuilderGroupKeyInput);
}

void SetFunctionPointersForTextRendering(MarqueeSIManager* manager) {
  SI_TextRenderingFncs& group = manager->GetImplTable()->textRendering;
  group.BeginTextDraw = SI_BeginTextDraw;
  group.CreateFont = SI_CreateFont;
  group.DeviceTextOut = SI_DeviceTextOut;
  group.ComplexLineBreak = SI_ComplexLineBreak;
  group.DestroyFont = SI_DestroyFont;
  group.EndTextDraw = SI_EndTextDraw;
  group.GetBitmapInfo = SI_GetBitmapInfo;
  group.GetCharacterInfo = SI_GetCharacterInfo;
  group.GetFontMetrics = SI_GetFontMetrics;
  group.GetTextWidth = SI_GetTextWidth;
  group.SelectFont = SI_SelectFont;
  // GetLockedTextBuffer and UnlockTextBuffer stay empty: the engine then draws into its own buffer.
  manager->RegisterUnimplementedGroup(kBuilderGroupTextRendering);
}

void SetFunctionPointersForInLineTextEntry(MarqueeSIManager* manager) {
  SI_InLineTextEntryFncs& group = manager->GetImplTable()->inLineTextEntry;
  group.EnableIME = SI_EnableIME;
  group.DisableIME = SI_DisableIME;
  group.DrawFullScreenInputModeIndicator = SI_DrawFullScreenInputModeIndicator;
  manager->RegisterUnimplementedGroup(kBuilderGroupInLineTextEntry);
}

void SetFunctionPointersForMmi(MarqueeSIManager* manager) {
  for (SI_GenericFunc& slot : manager->GetImplTable()->mmi.slots) slot = AnswerZero();
  manager->RegisterUnimplementedGroup(kBuilderGroupMmi);
}

void SetFunctionPointersForSvg(MarqueeSIManager* manager) {
  manager->GetImplTable()->svg.slots[0] = DoNothing();
  manager->RegisterUnimplementedGroup(kBuilderGroupSvg);
}

void SetFunctionPointersForExternalApi(MarqueeSIManager* manager) {
  for (SI_GenericFunc& slot : manager->GetImplTable()->externalApi.slots) slot = AnswerZero();
  manager->RegisterUnimplementedGroup(kBuilderGroupExternalApi);
}

void SetFunctionPointersForOpenGles(MarqueeSIManager* manager) {
  SI_OpenGlesFncs& group = manager->GetImplTable()->openGles;
  const uint32_t slotCount = sizeof group.slots / sizeof group.slots[0];
  for (uint32_t slot = 0; slot < slotCount; ++slot) {
    if (IsEmptyOpenGlesSlot(slot)) continue;
    group.slots[slot] = slot < 2 ? AnswerZero() : DoNothing();
  }
  manager->RegisterUnimplementedGroup(kBuilderGroupOpenGles);
}

// Slots 2, 8, 9 and 10 hand their first argument back; the others answer 0.
void SetFunctionPointersForVideo(MarqueeSIManager* manager) {
  SI_VideoFncs& group = manager->GetImplTable()->video;
  const uint32_t slotCount = sizeof group.slots / sizeof group.slots[0];
  for (uint32_t slot = 0; slot < slotCount; ++slot) {
    bool echoes = slot == 2 || (slot >= 8 && slot <= 10);
    group.slots[slot] = echoes ? reinterpret_cast<SI_GenericFunc>(SI_AnswerFirstArgument) : AnswerZero();
  }
  manager->RegisterUnimplementedGroup(kBuilderGroupVideo);
}

}  // namespace glint
