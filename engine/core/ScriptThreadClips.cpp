// What script does to a clip through its timeline: the geometry properties (_xscale,
// _yscale, _rotation, _width, _height) and clips duplicated or removed by script.
#include "core/CorePlayer.h"
#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/text/RichEdit.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "foundation/Fixed.h"

#include <cmath>
#include <cstdint>

namespace {

// Matrix entries are 16.16 fixed point, so this factor converts between them and the percent and
// degree values held as doubles.
constexpr double kFixedScale = 65536.0;
constexpr uint16_t kScriptMadeRatio = 0xFFFF;

// A double in 16.16, saturated to the int32 range (NaN gives 0).
int32_t ToFixed(double value) {
  double scaled = value * kFixedScale;
  // NaN is the one value unequal to itself. It has to be caught first, because it fails both range
  // tests below and would reach an undefined cast.
  if (!(scaled == scaled)) return 0;
  if (scaled >= double(INT32_MAX)) return INT32_MAX;
  if (scaled <= double(INT32_MIN)) return INT32_MIN;
  return int32_t(scaled);
}

// Turns a 16.16 axis length into percent: 65536 gives 100.0 and 32768 gives 50.0.
double ScaleOf(int32_t length) { return double(length) * 100.0 / kFixedScale; }

// Negates in unsigned arithmetic because negating INT32_MIN as a signed value is undefined; that
// single input comes back unchanged.
int32_t Magnitude(int32_t v) { return v < 0 ? int32_t(uint32_t(0) - uint32_t(v)) : v; }

// Width and height in pixels of the character's bounds under the object's matrix.
bool MeasureBounds(const SObject* object, double* width, double* height) {
  // The sizes are zeroed here because SetGeometryProperty ignores the result and goes on to read
  // both of them.
  if (!object->character || !object->character->HasBounds()) {
    *width = *height = 0;
    return false;
  }
  // The size is that of the upright box around the transformed bounds, so it depends on rotation
  // and skew as well as scale. Subtracting as doubles avoids integer overflow.
  SRECT box;
  MatrixTransformRectFast(&object->mat, &object->character->bounds, &box);
  *width = (double(box.xmax) - double(box.xmin)) / kTwipsPerPixel;
  *height = (double(box.ymax) - double(box.ymin)) / kTwipsPerPixel;
  return true;
}

bool IsIdentity(const ColorTransform& cxform) {
  ColorTransform identity;
  identity.Clear();
  return Equal(cxform, identity);
}

}  // namespace

// Only marks the cached values as outdated; the matrix is taken apart at the next
// SetGeometryProperty. An object other than this timeline's own clip is ignored.
void ScriptThread::InitGeometry(SObject* object) {
  if (object && object == rootObject) flags |= kGeometryStale;
}

// Reads the matrix as two axes, (a, b) and (c, d): the length of each gives a scale and its
// direction an angle. With a = 0 and b = 65536, xScale becomes 100 and xAngle 90 degrees.
void ScriptThread::DoInitGeometry() {
  if (!rootObject) return;
  const MATRIX& m = rootObject->mat;
  if (m.b != 0) {
    xScale = ScaleOf(PointLength(m.a, m.b));
    xAngle = _FPATan2(m.b, m.a);
  } else {
    xScale = ScaleOf(Magnitude(m.a));
    // Without a b term, a mirrored axis is read as a half turn: a = -65536 gives xScale 100 and
    // rotation 180, not xScale -100.
    xAngle = m.a > 0 ? 0 : kFixed180Degrees;
  }
  rotation = double(xAngle) / kFixedScale;
  if (m.c != 0) {
    yScale = ScaleOf(PointLength(m.c, m.d));
    // The sign of c is flipped to match RebuildMatrix, which stores c as a negative sine. A plain
    // rotation therefore yields equal x and y angles, meaning no skew.
    yAngle = _FPATan2(int32_t(uint32_t(0) - uint32_t(m.c)), m.d);
  } else {
    yScale = ScaleOf(Magnitude(m.d));
    yAngle = m.d > 0 ? 0 : kFixed180Degrees;
  }
  flags &= ~kGeometryStale;
}

// The matrix from the cached scales, rotation and skew; the translation stays.
void ScriptThread::RebuildMatrix(SObject* object) {
  int32_t sx = ToFixed(xScale / 100.0);
  int32_t sy = ToFixed(yScale / 100.0);
  int32_t r = ToFixed(rotation);
  // Keeps the angle between the axes while the rotation changes: with xAngle 0, yAngle 10 and a
  // new rotation of 30 degrees, the y axis turns to 40. Only the difference of the stored angles
  // counts, so they need no update here.
  int32_t skewed = int32_t(uint32_t(yAngle) + uint32_t(r) - uint32_t(xAngle));
  object->mat.a = FixedMul(sx, _FPCos(r, 16, 16));
  object->mat.b = FixedMul(sx, _FPSin(r, 16, 16));
  object->mat.c = int32_t(uint32_t(0) - uint32_t(FixedMul(sy, _FPSin(skewed, 16, 16))));
  object->mat.d = FixedMul(sy, _FPCos(skewed, 16, 16));
}

int ScriptThread::ResizeTextField(SObject* object, bool width, double value) {
  RichEdit* field = object->text;
  // Written as a negated comparison so that NaN is refused together with negative sizes.
  if (!field || !(value >= 0)) return 0;
  SRECT bounds = field->FieldBounds();
  const double twips = value * kTwipsPerPixel;
  // Refers into the local copy of the bounds, so the field itself is untouched until
  // SetFieldBounds.
  int32_t& edge = width ? bounds.xmax : bounds.ymax;
  const int32_t start = width ? bounds.xmin : bounds.ymin;
  // The far edge stays within the coordinate range.
  const double far = double(start) + twips;
  // With xmin 40 and a width of 100 pixels at 20 twips each, xmax becomes 2040.
  const int32_t moved = far >= double(INT32_MAX) ? INT32_MAX : int32_t(far);
  if (moved == edge) return 0;
  edge = moved;
  field->SetFieldBounds(bounds);
  object->Modify();
  return 1;
}

int ScriptThread::SetGeometryProperty(int property, double value) {
  SObject* object = rootObject;
  if (!object) return 0;
  object->translatedOnly = 0;
  // Must come before the switch, whose cases compare with and build on the cached values.
  if (flags & kGeometryStale) DoInitGeometry();
  switch (property) {
    case kPropXScale:
      if (value == xScale) return 0;
      xScale = value;
      break;
    case kPropYScale:
      if (value == yScale) return 0;
      yScale = value;
      break;
    case kPropRotation:
      if (value == rotation) return 0;
      rotation = value;
      break;
    case kPropWidth:
    case kPropHeight: {
      // A text field is resized, not scaled: its right or bottom edge moves, so its text keeps
      // its size and is laid out again in the new box.
      if (object->character && object->character->kind == kCharacterEditText) {
        return ResizeTextField(object, property == kPropWidth, value);
      }
      // A size is set by finding the scale that produces it. The clip is measured as it stands,
      // then at 100 percent with the same rotation and skew. An unrotated clip 50 pixels wide at
      // 100 percent, asked for a width of 100, gets xScale 200.
      double oldWidth, oldHeight;
      MeasureBounds(object, &oldWidth, &oldHeight);
      double keptX = xScale, keptY = yScale;
      xScale = yScale = 100.0;
      // MeasureBounds reads the object's matrix, so the unscaled one is written there for a
      // moment; the rebuild after the switch replaces it.
      RebuildMatrix(object);
      double unitWidth, unitHeight;
      MeasureBounds(object, &unitWidth, &unitHeight);
      xScale = keptX;
      yScale = keptY;
      if (property == kPropWidth) {
        xScale = unitWidth != 0 ? value / unitWidth * 100.0 : 0;
        // The other scale is derived again from the size measured before the change. A unit size
        // of zero gives scale 0 instead of a division by zero.
        yScale = unitHeight != 0 ? oldHeight / unitHeight * 100.0 : 0;
      } else {
        yScale = unitHeight != 0 ? value / unitHeight * 100.0 : 0;
        xScale = unitWidth != 0 ? oldWidth / unitWidth * 100.0 : 0;
      }
      break;
    }
    default:
      return 0;
  }
  RebuildMatrix(object);
  return 1;
}

// Places a copy under the source's parent, not under this timeline's clip. Returns null when the
// source has no character or no parent, or when there is no display list.
SObject* ScriptThread::CloneSprite(SObject* source, const char* name, int32_t depth, ScriptObject* init) {
  if (!source || !source->character || !source->parent || !displayList) return nullptr;
  PlaceInfo info;
  info.character = source->character;
  info.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix;
  info.mat = source->mat;
  if (!IsIdentity(source->cxform)) {
    info.cxform = source->cxform;
    info.flags |= PlaceInfo::kColorTransform;
  }
  if (name) {
    info.name = name;
    info.flags |= PlaceInfo::kName;
  }
  if (source->clipDepth) {
    info.clipDepth = source->clipDepth;
    info.flags |= PlaceInfo::kClipDepth;
  }
  info.CopyClipActions(source);
  info.ratio = kScriptMadeRatio;
  info.initObject = init;
  info.depth = depth;
  info.version = movie ? movie->version : 0;
  // Whatever is needed from the source has been read by now, since the depth being cleared may be
  // the source's own.
  SObject* parent = source->parent;
  displayList->RemoveObject(parent, depth);
  return displayList->PlaceObject(parent, &info);
}

void ScriptThread::RemoveSprite(SObject* clip, bool replaceWithEmpty) {
  if (!clip || !clip->parent || !displayList) return;
  SObject* parent = clip->parent;
  int32_t depth = clip->depth;
  // Another object may occupy that depth by now; removing by depth alone would take away the wrong
  // one.
  if (displayList->FindObject(parent, depth) != clip) return;
  if (!replaceWithEmpty || !movie) {
    displayList->RemoveObject(parent, depth);
    return;
  }
  // The movie keeps one empty sprite under the reserved id, created on first need and found again
  // afterwards.
  SCharacter* empty = movie->FindCharacter(kEmptySpriteId);
  if (!empty) {
    empty = movie->CreateCharacter(kEmptySpriteId);
    if (empty) empty->kind = kCharacterSprite;
  }
  // If the sprite cannot be created, or the id belongs to a character of another kind, the clip is
  // simply removed.
  if (!empty || empty->kind != kCharacterSprite) {
    displayList->RemoveObject(parent, depth);
    return;
  }
  if (clip->character) empty->bounds = clip->character->bounds;
  PlaceInfo info;
  // State and name are taken from the clip before RemoveObject, after which it must not be read.
  info.TakePlaceOf(clip, empty, movie->version);
  char* name = info.MoveNameFrom(clip);
  displayList->RemoveObject(parent, depth);
  displayList->PlaceObject(parent, &info);
  // The name moved out of the clip belongs to this function, and is freed only once PlaceObject
  // has finished with the placement record.
  if (name) AllocatorFree(name);
}
