// The player as the text fields' host (TextFieldHost): what fields ask of memory, the host's
// text services, movies and fonts, bound variables, requests, the display list and host text
// input, answered with the player's own parts.
#ifndef VIREO_CORE_PLAYERTEXTFIELDHOST_H
#define VIREO_CORE_PLAYERTEXTFIELDHOST_H

#include "core/text/TextFieldHost.h"

// Gives text fields one object to ask, so that they need not know CorePlayer. The object keeps
// only a pointer to the player, and overrides that concern a given movie or timeline act on the
// argument instead. Requests for links and images meet in RequestFor, and key and pointer
// navigation meet in RunNavigationEvent, which does its work before returning. Text-field notices
// and field events are queued instead, so their handlers have not run when those calls return.
class CorePlayer;
class DelayedEvent;

class PlayerTextFieldHost final : public TextFieldHost {
 public:
  explicit PlayerTextFieldHost(CorePlayer* player) : player_(player) {}
  PlayerTextFieldHost(const PlayerTextFieldHost&) = delete;
  PlayerTextFieldHost& operator=(const PlayerTextFieldHost&) = delete;
  ~PlayerTextFieldHost() = default;

  Allocator* MainAllocator() override;
  int PlayerVersion() override;
  void AbortPlayer(int code) override;
  bool Halted() override;
  uint32_t ClockTime() override;
  bool CursorVisible() override;
  ScriptRuntime* Runtime() override;
  // May be null; otherwise it points into the player's globals and is not the caller's to free.
  uint32_t* InsertModeFlag() override;

  TextDeviceHost* DeviceHost() override;
  PlayerTextServices TextServices() override;
  bool HostTextInputRefused() override;
  void EnableInputMethod(ZI_TextField* field) override;
  void DisableInputMethod() override;

  SCharacter* FindAsset(ScriptPlayer* movie, const char* name) override;
  SCharacter* FindFont(ScriptPlayer* movie, const char* name, int style) override;
  // The excepted movie is typically one the caller has already searched; null excepts none.
  SCharacter* FindLoadedFont(ScriptPlayer* except, const char* name, int style) override;
  SCharacter* FindDeviceFont(const char* name, int style) override;
  bool FontFileGlyph(const SCharacter* font, uint16_t glyph, const uint8_t** outline, int32_t* length) override;
  GlyphEdgeCache* GlyphEdges() override;
  GlyphMaskCache* GlyphMasks() override;

  SCharacter* FindCharacter(ScriptPlayer* movie, uint16_t id) override;
  SCharacter* FollowImports(SCharacter* character) override;
  SCharacter* EmptyClipCharacter(ScriptPlayer* movie) override;
  int MovieVersion(ScriptPlayer* movie) override;
  ScriptThread* MovieTimeline(ScriptPlayer* movie) override;
  ScriptPlayer* MovieOf(ScriptThread* timeline) override;
  bool TargetPath(GlintString& path, ScriptThread* timeline, char separator) override;

  // With make false the table is only looked up, so the result can be null.
  EditTextTable* EditTexts(bool make) override;
  char* CanonicalVariableName(ScriptThread* timeline, const char* name) override;
  char* VariableText(ScriptThread* timeline, const char* name) override;
  void SetVariableText(ScriptThread* timeline, const char* name, const char* text) override;

  void QueueFieldEvent(SObject* field, int method) override;
  bool RequestLink(ScriptThread* timeline, const char* url, const char* target) override;
  bool RequestImage(ScriptThread* timeline, const char* url, const char* target) override;

  DisplayList* DisplayObjects() override;
  PlatformBitBuffer* RasterBits() override;
  SPOINT PixelsToDevice(SPOINT pixels) override;
  int DeviceShift() override;

  InputTextField* ActiveInputField() override;
  // Null is a valid argument and clears the active field.
  void SetActiveInputField(InputTextField* field) override;
  bool InRestrictedMode() override;
  void BeginRestrictedMode() override;
  void EndRestrictedMode() override;
  // Takes one or two selectors and a navigation that is not null; otherwise it returns false and
  // queues nothing.
  bool QueueTextFieldNotices(CoreNavigation* navigation, const int32_t* selectors, int count, SPOINT point) override;
  // The navigation may free the caller's own view before this returns, so a caller must not touch
  // its members afterwards without knowing that it survived. The same holds for
  // RunNavigationPointer.
  bool RunNavigationKey(uint32_t code, const ZI_KeyId* key) override;
  bool RunNavigationPointer(uint32_t code, SPOINT point) override;

 private:
  // A request of the timeline's own, in its sandbox and for its object.
  bool RequestFor(ScriptThread* timeline, const char* url, const char* target, bool link);
  // Runs a navigation event to its end at once (it is freed).
  void RunNavigationEvent(DelayedEvent* event);

  // Not owned: the defaulted destructor leaves it alone, and the player must outlive this object.
  CorePlayer* player_;
};

#endif
