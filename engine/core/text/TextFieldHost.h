// What the text fields need of the player that shows them: its memory and state, the host's
// text services, fonts of the movies, the script variables fields are bound to, the requests
// links and images make, the display list images are placed on, and the player's side of host
// text input. Fields hold timelines and movies only as opaque pointers and do everything with
// them here; the player implements it (PlayerTextFieldHost).
#ifndef VIREO_CORE_TEXT_TEXTFIELDHOST_H
#define VIREO_CORE_TEXT_TEXTFIELDHOST_H

#include "foundation/Geometry.h"
#include "public/SI_Fncs.h"
#include "public/ZI_Fncs.h"
#include "script/PlayerTextServices.h"

#include <cstdint>

class Allocator;
class CoreNavigation;
class DisplayList;
class EditTextTable;
class GlintString;
class GlyphEdgeCache;
class GlyphMaskCache;
class InputTextField;
class PlatformBitBuffer;
class ScriptPlayer;
class ScriptRuntime;
class ScriptThread;
class TextDeviceHost;
struct SCharacter;
struct SObject;

class TextFieldHost {
 public:
  // The player's clock counts milliseconds modulo 2^31.
  static constexpr uint32_t kClockMask = 0x7FFFFFFF;

  // The player's memory and state.
  virtual Allocator* MainAllocator() = 0;
  // The root movie's version; fields without a movie of their own take it.
  virtual int PlayerVersion() = 0;
  // Halts the player with a ZI_Error code, and whether it is halted.
  virtual void AbortPlayer(int code) = 0;
  virtual bool Halted() = 0;
  // Milliseconds of the player's clock (modulo 2^31) and whether the blinking caret shows.
  virtual uint32_t ClockTime() = 0;
  virtual bool CursorVisible() = 0;
  // The script state; null before it is made and after it is gone.
  virtual ScriptRuntime* Runtime() = 0;
  // The player's shared insert mode of typing (nonzero: insert); null when there is none.
  virtual uint32_t* InsertModeFlag() = 0;

  // The host: its text rendering and devices, its text services and its input method.
  virtual TextDeviceHost* DeviceHost() = 0;
  virtual PlayerTextServices TextServices() = 0;
  virtual bool HostTextInputRefused() = 0;
  virtual void EnableInputMethod(ZI_TextField* field) = 0;
  virtual void DisableInputMethod() = 0;

  // Fonts: a movie's asset or font by name, a font of the root movie or a level other than
  // except, a font of the host's font movies, a glyph's outline from the font file a font
  // movie opened (false when none did), and the caches of glyph edges and masks.
  virtual SCharacter* FindAsset(ScriptPlayer* movie, const char* name) = 0;
  virtual SCharacter* FindFont(ScriptPlayer* movie, const char* name, int style) = 0;
  virtual SCharacter* FindLoadedFont(ScriptPlayer* except, const char* name, int style) = 0;
  virtual SCharacter* FindDeviceFont(const char* name, int style) = 0;
  virtual bool FontFileGlyph(const SCharacter* font, uint16_t glyph, const uint8_t** outline, int32_t* length) = 0;
  virtual GlyphEdgeCache* GlyphEdges() = 0;
  virtual GlyphMaskCache* GlyphMasks() = 0;

  // Movies and timelines.
  virtual SCharacter* FindCharacter(ScriptPlayer* movie, uint16_t id) = 0;
  // The character an import placeholder stands for (the character itself otherwise).
  virtual SCharacter* FollowImports(SCharacter* character) = 0;
  virtual SCharacter* EmptyClipCharacter(ScriptPlayer* movie) = 0;
  virtual int MovieVersion(ScriptPlayer* movie) = 0;
  virtual ScriptThread* MovieTimeline(ScriptPlayer* movie) = 0;
  virtual ScriptPlayer* MovieOf(ScriptThread* timeline) = 0;
  // The timeline's path with the separator given; false when it has none.
  virtual bool TargetPath(GlintString& path, ScriptThread* timeline, char separator) = 0;

  // Variables fields are bound to: the player's table of bound fields (made on first need
  // when make), and a variable's canonical name, text and new text as the timeline names it.
  // The texts returned are blocks of the script state's chunk memory; null when none.
  virtual EditTextTable* EditTexts(bool make) = 0;
  virtual char* CanonicalVariableName(ScriptThread* timeline, const char* name) = 0;
  virtual char* VariableText(ScriptThread* timeline, const char* name) = 0;
  virtual void SetVariableText(ScriptThread* timeline, const char* name, const char* text) = 0;

  // Script events and requests.
  // Queues the field's script method for the next run when the field has a timeline of its
  // own whose object the field is.
  virtual void QueueFieldEvent(SObject* field, int method) = 0;
  // Requests a URL into a target as the timeline asks, in its sandbox and for its object:
  // a link (asfunction: allowed) or the download of an inline image (into a text target).
  // False when the request could not be made.
  virtual bool RequestLink(ScriptThread* timeline, const char* url, const char* target) = 0;
  virtual bool RequestImage(ScriptThread* timeline, const char* url, const char* target) = 0;

  // The display: the player's display list, the buffer the rasteriser paints into (null when
  // none), a point in pixels as the display's device units, and the shift between the two.
  virtual DisplayList* DisplayObjects() = 0;
  virtual PlatformBitBuffer* RasterBits() = 0;
  virtual SPOINT PixelsToDevice(SPOINT pixels) = 0;
  virtual int DeviceShift() = 0;

  // Host text input.
  // The field whose host input runs (null: none), and the player's restricted mode while one
  // is edited.
  virtual InputTextField* ActiveInputField() = 0;
  virtual void SetActiveInputField(InputTextField* field) = 0;
  virtual bool InRestrictedMode() = 0;
  virtual void BeginRestrictedMode() = 0;
  virtual void EndRestrictedMode() = 0;
  // Queues one or two text-field notices (DelayedTextFieldEvent's selectors) at the front of
  // the player's queue, the first given first to run; all of them or none (false). Each keeps
  // the navigation's selected field as it is now, and runs DelayedTextFieldEvent::Run in
  // its turn.
  virtual bool QueueTextFieldNotices(CoreNavigation* navigation, const int32_t* selectors, int count, SPOINT point) = 0;
  // Runs a host key (ZI_KeyDown, ZI_KeyUp or ZI_KeyPress) or pointer event (ZI_MouseDown,
  // ZI_MouseUp or ZI_MouseMove) through the navigation at once; false for another code or
  // when the event could not be made.
  virtual bool RunNavigationKey(uint32_t code, const ZI_KeyId* key) = 0;
  virtual bool RunNavigationPointer(uint32_t code, SPOINT point) = 0;

 protected:
  ~TextFieldHost() = default;
};

#endif
