// The numbered properties of a timeline (0 x to 22 forceframerate) read and written as
// text, as the container entries and "_name" style variable names reach them.
#include "core/CorePlayer.h"

#include "core/vm/ActionContext.h"
#include "core/CoreGlobals.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "net/security/SecurityContext.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/HashTable.h"
#include "foundation/GlintString.h"
#include "script/NumberConversion.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cmath>
#include <cstring>

namespace {

// Names without the leading underscore, in index order.
const char* const kPropertyNames[] = {
    "x",           "y",         "xscale",       "yscale",  "currentframe", "totalframes", "alpha",         "visible",
    "width",       "height",    "rotation",     "target",  "framesloaded", "name",        "droptarget",    "url",
    "highquality", "focusrect", "soundbuftime", "quality", "xmouse",       "ymouse",      "forceframerate"};
// Taken from the table itself, 23 here, so the scan in PropertyIndex and the filling of the name
// table both follow when a name is added.
constexpr int kPropertyCount = int(sizeof(kPropertyNames) / sizeof(kPropertyNames[0]));

// Each value is its name's position in kPropertyNames, so the two must keep the same order. The
// order also carries meaning: the methods below test ranges such as index >= kXScale and index >=
// kQuality.
enum Property {
  kX = 0,
  kY = 1,
  kXScale = 2,
  kYScale = 3,
  kCurrentFrame = 4,
  kTotalFrames = 5,
  kAlpha = 6,
  kVisible = 7,
  kWidth = 8,
  kHeight = 9,
  kRotation = 10,
  kTarget = 11,
  kFramesLoaded = 12,
  kName = 13,
  kDropTarget = 14,
  kUrl = 15,
  kHighQuality = 16,
  kFocusRect = 17,
  kSoundBufTime = 18,
  kQuality = 19,
  kXMouse = 20,
  kYMouse = 21,
  kForceFrameRate = 22
};

// Only the first text is folded, and only its ASCII capitals, so the second must already be lower
// case, as kPropertyNames is. The final comparison holds only when both texts end together: "x"
// does not match "xscale".
bool SameCaseless(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
    if (x != *b) return false;
  }
  return *a == *b;
}

// The division is done in double, so a position between two pixels keeps its fraction.
double Pixels(int32_t twips) { return double(twips) / kTwipsPerPixel; }

}  // namespace

// Scans the names in order and gives -1 for null, for a name without the underscore and for "_"
// alone. "_XScale" fails against "x" and "y" and matches "xscale", which gives 2.
int ScriptNames::PropertyIndex(const char* name) {
  if (!name || name[0] != '_' || !name[1]) return -1;
  for (int i = 0; i < kPropertyCount; ++i) {
    if (SameCaseless(name + 1, kPropertyNames[i])) return i;
  }
  return -1;
}

// Uses the hash table once it is built and the plain scan until then, so a caller need not care
// whether BuildPropertyNameTable has run or succeeded. Both ways refuse the same malformed names
// with -1.
int ScriptNames::GetPropertyFromName(const char* name) const {
  if (!propertyNames_) return PropertyIndex(name);
  HashWord index = 0;
  if (!name || name[0] != '_' || !name[1] || !propertyNames_->LookupItem(HashWord(name + 1), &index)) return -1;
  return int(index);
}

// Calling it again is harmless. The keys are the static texts of kPropertyNames themselves, which
// outlive the table, and each stored value is the property's index.
bool ScriptNames::BuildPropertyNameTable() {
  if (propertyNames_) return true;
  constexpr uint32_t kBuckets = 23;
  propertyNames_ = AllocatorNew<CorePlayerPropertyHashTable>(player_->MainAllocator(), player_->Globals(), kBuckets);
  if (!propertyNames_) return false;
  for (int i = 0; i < kPropertyCount; ++i) {
    if (!propertyNames_->InsertItem(HashWord(kPropertyNames[i]), HashWord(i))) {
      // A table with some names missing would make GetPropertyFromName answer -1 for real
      // properties. It is dropped whole instead, and the null pointer sends lookups back to the
      // scan.
      AllocatorDelete(propertyNames_);
      propertyNames_ = nullptr;
      return false;
    }
  }
  return true;
}

void ScriptNames::DropPropertyNameTable() {
  AllocatorDelete(propertyNames_);
  // The null pointer returns lookups to the scan and lets BuildPropertyNameTable make a new table.
  propertyNames_ = nullptr;
}

// Fills the atom from the runtime's chunk allocator, and the caller has to Reset it, as
// GetPropertyStr does. False means there is no value: no runtime or display object, an index out
// of range, or a setter that failed. Index 22 is refused here, so forceframerate can be written
// but not read.
bool ScriptNames::GetPropertyAtom(ScriptThread* thread, int index, ScriptAtom* out) {
  ScriptRuntime* runtime = ScriptStateFor(thread);
  if (!runtime || !thread || !thread->movie || !thread->rootObject || index < 0 || index >= kForceFrameRate) {
    return false;
  }
  ChunkMalloc* malloc = runtime->chunkMalloc;
  SObject* object = thread->rootObject;
  // The scales and the rotation are kept on the timeline and worked out on demand, so stale ones
  // are renewed before they are read. x and y come straight from the matrix and need no such step.
  if ((thread->flags & ScriptThread::kGeometryStale) && index >= kXScale) thread->DoInitGeometry();
  SRECT bounds;
  switch (index) {
    case kX:
      return out->SetNumber(malloc, Pixels(object->mat.tx));
    case kY:
      return out->SetNumber(malloc, Pixels(object->mat.ty));
    case kXScale:
      return out->SetNumber(malloc, thread->xScale);
    case kYScale:
      return out->SetNumber(malloc, thread->yScale);
    // Frames are counted from 0 inside and from 1 in script: curFrame 0 reads as 1.
    case kCurrentFrame:
      return out->SetInt(malloc, thread->curFrame + 1);
    case kTotalFrames:
      return out->SetInt(malloc, thread->frameCount);
    // A multiplier of 256 is full opacity: 128 reads as 50.
    case kAlpha:
      return out->SetNumber(malloc, double(object->cxform.alphaMul) * 100.0 / 256.0);
    case kVisible:
      out->SetBoolean(malloc, object->HasFlag(SObject::kVisible));
      return true;
    case kWidth:
    case kHeight:
      // An empty rectangle has no meaningful edges to subtract, so both sizes read as 0 for a clip
      // that shows nothing.
      GetBoundingBox(object, &bounds, false);
      if (RectIsEmpty(&bounds)) return out->SetInt(malloc, 0);
      return out->SetNumber(malloc, Pixels(index == kWidth ? bounds.xmax - bounds.xmin : bounds.ymax - bounds.ymin));
    // Brought into the range above -180 up to and including 180: 270 reads as -90, -270 as 90, and
    // -180 as 180.
    case kRotation: {
      double degrees = std::fmod(thread->rotation, 360.0);
      if (degrees > 180.0) degrees -= 360.0;
      if (degrees <= -180.0) degrees += 360.0;
      return out->SetNumber(malloc, degrees);
    }
    case kTarget:
    case kUrl: {
      GlintString text(player_->MainAllocator(), 32, 32);
      if (index == kTarget) {
        GetTargetPath(text, thread, '/');
      } else {
        // A movie loaded into a level or a clip has the URL it came from (after redirects);
        // the root the host handed over has the player's.
        const char* own = thread->movie ? thread->movie->MovieURL() : nullptr;
        text.AppendString(own && *own ? own : player_->MovieUrl().url.CStr());
      }
      return out->SetString(malloc, text.CStr(), runtime->swfVersion, runtime->codePage);
    }
    // Only a movie's main timeline can still be short of frames here, and it reports the smaller
    // of the two counts. Any other clip reports its full frame count.
    case kFramesLoaded: {
      int32_t loaded = thread->frameCount;
      if (thread == thread->movie && thread->movie->numFramesLoaded < loaded) loaded = thread->movie->numFramesLoaded;
      return out->SetInt(malloc, loaded);
    }
    case kName:
      return out->SetString(malloc, object->name ? object->name : "", runtime->swfVersion, runtime->codePage);
    case kDropTarget:
      if (!player_->Screen().IsMouseOrStylusSupported()) return true;  // undefined
      return out->SetString(malloc, CoreNavigation::DropTarget(object) ? CoreNavigation::DropTarget(object) : "",
                            runtime->swfVersion, runtime->codePage);
    // Reads 2 for best quality, 1 when the quality level is 2 or more without it, and 0 below
    // that.
    case kHighQuality:
      return out->SetInt(malloc, player_->Screen().BestQuality() ? 2 : player_->Screen().Quality() >= 2 ? 1 : 0);
    // Content before version 6 gets the number 1 or 0, later content a boolean.
    case kFocusRect:
      // Clips keep no setting of their own: each reads the player's.
      if (thread->movie->version < 6) return out->SetInt(malloc, player_->Navigation().showFocusRect ? 1 : 0);
      out->SetBoolean(malloc, player_->Navigation().showFocusRect != 0);
      return true;
    case kSoundBufTime:
      return out->SetInt(malloc, player_->Sound().BufferSeconds());
    case kQuality: {
      const char* text = player_->Screen().GetQualityStr();
      return out->SetString(malloc, text ? text : "", runtime->swfVersion, runtime->codePage);
    }
    case kXMouse:
    case kYMouse: {
      if (!player_->Screen().IsMouseOrStylusSupported() ||
          player_->Input().LastMousePoint().x == PlayerInput::kCoordNowhere) {
        return out->SetInt(malloc, 0);
      }
      // The pointer is in stage pixels: as the hit tests do, it becomes device units and goes
      // back through the camera and the clip's matrices, to twips of the clip's own space.
      SPOINT point = player_->Screen().DirtyRegions().PixelsToDevice(player_->Input().LastMousePoint());
      player_->Screen().GlobalToLocalPt(object, &point, true);
      return out->SetNumber(malloc, Pixels(index == kXMouse ? point.x : point.y));
    }
    default:
      return false;
  }
}

// Null when there is no runtime or the property cannot be read. The text is a separate allocation
// from the operations' ToString, the kind SetPropertyAtom gives back through the runtime's
// chunkMalloc.
char* ScriptNames::GetPropertyStr(ScriptThread* thread, int index) {
  ScriptRuntime* runtime = ScriptStateFor(thread);
  if (!runtime) return nullptr;
  ScriptAtom value;
  char* text =
      GetPropertyAtom(thread, index, &value) ? player_->Scripts().ExistingOperations()->ToString(value) : nullptr;
  // Done after the conversion, which still reads the atom, and on failure too.
  value.Reset(runtime->chunkMalloc);
  return text;
}

// Name, quality and forceframerate are handled as text here; the rest become a number and go on to
// SetProperty.
void ScriptNames::SetPropertyStr(ScriptThread* thread, int index, const char* text) {
  if (!thread || !thread->movie || !thread->rootObject || !text) return;
  switch (index) {
    case kTarget:
    case kDropTarget:
    case kUrl:
      return;  // read-only
    case kName: {
      // The copy is made before the old name is freed, so a failed allocation leaves the clip its
      // name, and text may even be the old name itself.
      char* name = CreateStr(player_->MainAllocator(), text);
      if (!name) return;
      AllocatorFree(thread->rootObject->name);
      thread->rootObject->name = name;
      player_->DisplayObjects().IndexName(thread->rootObject);
      // A running context stores this again for the renamed timeline.
      for (ActionContext* context = player_->DisplayObjects().GetActionContext(); context; context = context->next) {
        if (context->thisThread == thread) context->thisThread = nullptr;
      }
      // The recorded names and the updates pending under them go first; the fields then work out
      // their names from the new one, which is already in place and indexed.
      FreeTargetCache(thread->rootObject);
      RenameTextFields(thread->rootObject);
      return;
    }
    case kQuality:
      player_->Screen().SetQualityStr(text);
      return;
    case kForceFrameRate:
      // Only these exact spellings count; other text, "TRUE" included, leaves the setting as it
      // is.
      if (std::strcmp(text, "true") == 0) player_->Clock().SetForceFrameRate(true);
      if (std::strcmp(text, "false") == 0) player_->Clock().SetForceFrameRate(false);
      return;
    default:
      break;
  }
  double value = 0;
  // Text that does not convert to a number leaves the property unchanged.
  if (!ConvertStringToDouble(text, &value, true)) return;
  SetProperty(thread, index, value);
}

// Cases that break reach Modify at the end; those that return skip it, either because nothing
// changed or because the setting belongs to the player and not to this object.
void ScriptNames::SetProperty(ScriptThread* thread, int index, double value) {
  if (std::isnan(value) || !thread || !thread->movie || !thread->rootObject || index >= kQuality) return;
  SObject* object = thread->rootObject;
  switch (index) {
    case kX:
    case kY: {
      double twips = value * kTwipsPerPixel;
      // A position too large for 32 bits, infinity included, becomes 0 and is not held at the
      // limit. Others lose their fraction of a twip.
      int32_t position = std::fabs(twips) > 2147483647.0 ? 0 : int32_t(twips);
      int32_t& field = index == kX ? object->mat.tx : object->mat.ty;
      if (field == position) return;
      int32_t x = index == kX ? position : object->mat.tx;
      int32_t y = index == kY ? position : object->mat.ty;
      // The new position is passed in while the matrix still holds the old one; field refers into
      // that matrix and is written only afterwards.
      object->ModifyTransform(x, y);
      field = position;
      break;
    }
    case kXScale:
    case kYScale:
    case kRotation:
      if (std::isinf(value)) return;
      thread->SetGeometryProperty(index, value);
      break;
    case kWidth:
    case kHeight:
      if (value < 0 || std::isinf(value)) return;
      thread->SetGeometryProperty(index, value);
      break;
    case kAlpha: {
      // The inverse of the reading above, cut to a whole multiplier: 50 gives 128, while 33 gives
      // 84 and reads back as 32.8125. Values beyond 16 bits are held at the limits, so 20000 gives
      // 32767.
      double multiplier = value * 2.56;
      ColorTransform c = object->cxform;
      c.alphaMul = int16_t(multiplier > 32767 ? 32767 : multiplier < -32768 ? -32768 : multiplier);
      // Compared after rounding down to the stored form, so a change too small to alter the
      // multiplier costs no redraw.
      if (c.alphaMul == object->cxform.alphaMul) return;
      c.CalcFlags();
      object->SetColorTransform(c);
      break;
    }
    case kVisible:
      if (value != 0) {
        object->flags = uint8_t(object->flags | SObject::kVisible);
      } else {
        // Remembered before the flag is cleared, so that navigation is told once when the object
        // goes from shown to hidden, and not again for one already hidden.
        const bool wasVisible = object->HasFlag(SObject::kVisible);
        object->flags = uint8_t(object->flags & ~SObject::kVisible);
        if (wasVisible) player_->Navigation().NotifyObjectHidden(object);
      }
      break;
    case kHighQuality:
      // 0 selects level 0 and any other number level 2; best quality is added only above 1.5, so 1
      // gives level 2 without it and 2 gives both.
      player_->Screen().SetQuality(value == 0 ? 0 : 2);
      player_->Screen().SetBestQuality(value > 1.5 ? 1 : 0);
      break;
    case kFocusRect:
      player_->Screen().SetFocusRectShown(value != 0);
      return;
    case kSoundBufTime:
      // Truncated; a value beyond the 32-bit range takes its nearest end.
      player_->Sound().SetBufferSeconds(value >= 2147483647.0    ? INT32_MAX
                                        : value <= -2147483648.0 ? INT32_MIN
                                                                 : int32_t(value));
      return;
    default:
      return;  // 4, 5, 11 to 15 are not set as numbers here
  }
  object->Modify();
}

// Script stores: texts where a property takes one, numbers for the rest (NaN changes
// nothing). A timeline of the player's own interface is not changed by content.
void ScriptNames::SetPropertyAtom(ScriptThread* thread, int index, const ScriptAtom& value) {
  ScriptRuntime* runtime = player_->Scripts().Runtime();
  if (!runtime || !thread || !thread->rootObject || !thread->movie) return;
  SecurityContext* owner = thread->movie->securityContext;
  // The interface's own code passes, since the owner is then the context running now.
  if (owner && owner->IsPlayerUI() && owner != player_->Scripts().CurrentSecurityContext()) return;
  // The value's conversion may run script that removes the clip: it is followed across it.
  const ScriptObjectLife life(thread->GetScriptObject());
  switch (index) {
    case kTarget:
    case kDropTarget:
    case kUrl:
      return;
    case kFocusRect:
      // Converted as a boolean, so the rule that NaN changes nothing does not apply to this
      // property.
      player_->Screen().SetFocusRectShown(player_->Scripts().ExistingOperations()->ToBoolean(value));
      return;
    case kName:
    case kQuality:
    case kForceFrameRate: {
      char* text = player_->Scripts().ExistingOperations()->ToString(value);
      if (text && !life.Gone()) SetPropertyStr(thread, index, text);
      // Freed whether or not the store took place, since the clip may have gone during the
      // conversion.
      if (text) runtime->chunkMalloc->Free(text);
      return;
    }
    default: {
      const double number = player_->Scripts().ExistingOperations()->ToNumber(value, true);
      if (!life.Gone()) SetProperty(thread, index, number);
    }
  }
}
