// Script values: canonical numbers, types, reference counts through copy and move, origin
// boxes and strings made for old and new content.
#include "ScriptFixture.h"

#include "foundation/GlintString16.h"
#include "script/ScriptObjectHandle.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

// Values are built from the fixture's `malloc`, which is the runtime's chunk allocator and not the
// C function, then read back through the typed getters. A value is either stored inline or refers
// to something outside itself: a number box, a string body, an object, a handle or an origin box.
// The tests therefore check sharing by reference counts and by the sizes of the runtime's object
// and string tables. Values that own something are let go of with `Release` before the test ends,
// since those counts are only exact once the earlier holders are gone.
class ScriptAtomTest : public ScriptFixture {};

// The inline range runs from 0 to 268435455, which is 2^28 - 1. The next integer, 268435456, and
// -1 are whole numbers too, yet they are boxed and report `kNumber`, so code must not take
// `IsInteger` to mean "has no fraction".
TEST_F(ScriptAtomTest, SetNumberStoresIntegralValuesInRangeInline) {
  struct Case {
    double number;
    bool inlineInteger;
  } cases[] = {
      {0, true},          {1, true},          {268435455, true}, {-0.0, true},
      {268435456, false}, {-1, false},        {0.5, false},      {std::numeric_limits<double>::quiet_NaN(), false},
      {INFINITY, false},  {-INFINITY, false}, {1e300, false},
  };
  for (const Case& c : cases) {
    ScriptAtom value;
    ASSERT_TRUE(value.SetNumber(malloc, c.number));
    EXPECT_EQ(value.IsInteger(), c.inlineInteger) << c.number;
    EXPECT_EQ(value.GetType(), c.inlineInteger ? ScriptAtom::kInteger : ScriptAtom::kNumber) << c.number;
    // NaN compares unequal to itself, so the equality check below would fail even for a correct
    // round trip.
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(value.GetNumber()));
    } else {
      EXPECT_EQ(value.GetNumber(), c.number);
    }
    Release(value);
  }
}

// The table above cannot show this, because -0.0 == 0.0 holds; only the sign bit tells whether the
// sign was dropped.
TEST_F(ScriptAtomTest, NegativeZeroBecomesTheIntegerZero) {
  ScriptAtom value;
  value.SetNumber(malloc, -0.0);
  EXPECT_TRUE(value.IsInteger());
  EXPECT_FALSE(std::signbit(value.GetNumber()));
  EXPECT_TRUE(value.IsZero());
  EXPECT_TRUE(value.IsPlainWord());
}

// One value is reused throughout, so it also goes from boxed (-5) to inline (the maximum) and back
// to boxed (one above the maximum).
TEST_F(ScriptAtomTest, SetIntBoxesNegativeAndLargeIntegers) {
  ScriptAtom value;
  ASSERT_TRUE(value.SetInt(malloc, -5));
  EXPECT_EQ(value.GetType(), ScriptAtom::kNumber);
  EXPECT_EQ(value.GetNumber(), -5);
  EXPECT_EQ(value.GetNumberAsInt(), -5);
  ASSERT_TRUE(value.SetInt(malloc, ScriptAtom::kMaxInlineInteger));
  EXPECT_EQ(value.GetType(), ScriptAtom::kInteger);
  ASSERT_TRUE(value.SetInt(malloc, ScriptAtom::kMaxInlineInteger + 1));
  EXPECT_EQ(value.GetType(), ScriptAtom::kNumber);
  Release(value);
}

// Casting NaN or an out-of-range double to int is undefined in C++, so the conversion has to
// settle on a result itself. That result is INT_MIN whatever the sign: 1e20 does not saturate to
// INT_MAX.
TEST_F(ScriptAtomTest, DoublesOutsideTheIntRangeConvertAsTheTargetDoes) {
  ScriptAtom value;
  for (double d : {std::numeric_limits<double>::quiet_NaN(), 1e20, -1e20, double(INFINITY)}) {
    value.SetNumber(malloc, d);
    EXPECT_EQ(value.GetNumberAsInt(), INT_MIN) << d;
  }
  // Values in range are cut towards zero; rounding down would give -8.
  value.SetNumber(malloc, -7.9);
  EXPECT_EQ(value.GetNumberAsInt(), -7);
  Release(value);
}

TEST_F(ScriptAtomTest, SpecialValuesAndTheirTypes) {
  ScriptAtom value;
  EXPECT_EQ(value.GetType(), ScriptAtom::kUndefined);
  EXPECT_TRUE(value.IsSpecialType());
  value.SetBoolean(malloc, true);
  EXPECT_EQ(value.GetType(), ScriptAtom::kBoolean);
  EXPECT_TRUE(value.GetBoolean());
  // False must still report `kBoolean`: the type is independent of the truth value.
  value.SetBoolean(malloc, false);
  EXPECT_EQ(value.GetType(), ScriptAtom::kBoolean);
  EXPECT_FALSE(value.GetBoolean());
  value.SetNull(malloc);
  EXPECT_EQ(value.GetType(), ScriptAtom::kNull);
  EXPECT_TRUE(value.IsPlainWord());
}

// The value under the origin goes from 0.5 to 2.5, then 3, then -3, so it passes from boxed to
// inline and back. The origin must survive all three stores, which is why its text is read only at
// the end.
TEST_F(ScriptAtomTest, SetNumberDirectReusesTheBoxAndKeepsTheOrigin) {
  ScriptAtom value;
  value.SetNumber(malloc, 0.5);
  ASSERT_TRUE(value.SetOrigin("_level0.x", &rt));
  ASSERT_TRUE(value.SetNumberDirect(malloc, 2.5));
  EXPECT_EQ(value.GetNumber(), 2.5);
  EXPECT_TRUE(value.HasOrigin());
  ASSERT_TRUE(value.SetNumberDirect(malloc, 3));
  // The type test looks through the origin box, so the 3 counts as inline although the value as a
  // whole still carries an origin.
  EXPECT_TRUE(value.IsInteger());
  ASSERT_TRUE(value.SetNumberDirect(malloc, -3));
  EXPECT_EQ(value.GetNumber(), -3);
  EXPECT_STREQ(value.GetOrigin()->Text(), "_level0.x");
  Release(value);
}

// The object's count follows the number of values holding it: 1 for `a`, 2 once `b` copies it,
// still 2 when `c` takes over the reference of `b`, then 1 and 0 as `c` and `a` are released.
TEST_F(ScriptAtomTest, ObjectReferencesFollowCopyMoveAndReset) {
  ScriptAtom a;
  ScriptObject* object = NewObject(a);
  EXPECT_EQ(object->RefCount(), 1u);
  EXPECT_EQ(rt.objectTable->Count(), 1u);

  ScriptAtom b;
  b.Copy(malloc, a);
  EXPECT_EQ(object->RefCount(), 2u);
  b.Copy(malloc, a);  // the same word: nothing changes
  EXPECT_EQ(object->RefCount(), 2u);
  // Copying a value onto itself must neither add a reference nor drop the one it has.
  b.Copy(malloc, b);
  EXPECT_EQ(object->RefCount(), 2u);

  ScriptAtom c;
  c.Move(malloc, b);
  EXPECT_EQ(object->RefCount(), 2u);
  EXPECT_TRUE(b.IsUndefined());
  // Move leaves its source undefined, so without a check for the same value this call would wipe
  // `c` and lose its reference.
  c.Move(malloc, c);
  EXPECT_EQ(c.GetScriptObject(), object);

  Release(c);
  EXPECT_EQ(object->RefCount(), 1u);
  Release(a);
  EXPECT_EQ(rt.objectTable->Count(), 0u) << "the last reference deletes the object";
}

// Copy has to secure the new reference before it drops the old one. Dropping `owner` first would
// delete it together with the "child" slot that is still being read.
TEST_F(ScriptAtomTest, CopyKeepsTheSourceAliveWhenTheTargetHeldItsOwner) {
  // The target holds the only reference to an object whose slot is the source.
  ScriptAtom holder;
  ScriptObject* owner = NewObject(holder);
  ScriptAtom inner;
  ScriptObject* innerObject = NewObject(inner);
  // The source is reset after the store, so the slot is now the sole holder and the count stays at
  // 1.
  owner->SetSlotThenResetSrc("child", inner, false, 0);
  EXPECT_EQ(innerObject->RefCount(), 1u);
  holder.Copy(malloc, owner->FindVariable("child")->value);
  EXPECT_EQ(holder.GetScriptObject(), innerObject);
  EXPECT_EQ(innerObject->RefCount(), 1u);
  // The one object left is `innerObject`; `owner` went when `holder` was overwritten.
  EXPECT_EQ(rt.objectTable->Count(), 1u);
  Release(holder);
  EXPECT_EQ(rt.objectTable->Count(), 0u);
}

TEST_F(ScriptAtomTest, StringBodiesAreShared) {
  ScriptAtom a;
  ASSERT_TRUE(a.SetString(malloc, "hello", 7, 1));
  StringRep16* body = a.GetStringRep16();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->RefCount(), 1);
  ScriptAtom b;
  b.Copy(malloc, a);
  EXPECT_EQ(b.GetStringRep16(), body);
  EXPECT_EQ(body->RefCount(), 2);
  // The text is a separate block that belongs to the caller and must go back to the same
  // allocator.
  char* text = b.Get8BitCopyOfStringData(malloc);
  EXPECT_STREQ(text, "hello");
  malloc->Free(text);
  Release(a);
  EXPECT_EQ(body->RefCount(), 1);
  Release(b);

  GlintString16 shared(malloc, "abc", 7, 1);
  // Setting from an existing string shares its body instead of duplicating the text, so the count
  // rises from 1 to 2.
  ASSERT_TRUE(a.SetString(malloc, shared));
  EXPECT_EQ(a.GetStringRep16(), shared.Body());
  EXPECT_EQ(shared.Body()->RefCount(), 2);
  Release(a);
}

// The number after the text decides the outcome: with 5 a null pointer gives undefined and a false
// return, with 6 it gives a real string of length 0 and true.
TEST_F(ScriptAtomTest, NullTextIsUndefinedForOldContentAndEmptyForNew) {
  ScriptAtom value;
  // The cast selects the overload for plain text; `SetString` also accepts a `GlintString16`.
  EXPECT_FALSE(value.SetString(malloc, static_cast<const char*>(nullptr), 5, 1));
  EXPECT_TRUE(value.IsUndefined());
  EXPECT_TRUE(value.SetString(malloc, static_cast<const char*>(nullptr), 6, 1));
  ASSERT_TRUE(value.IsString());
  EXPECT_EQ(value.GetStringRep16()->Length(), 0);
  Release(value);
  // A released value holds no string, yet the call still returns an allocated empty one, which has
  // to be freed like any other.
  char* empty = value.Get8BitCopyOfStringData(malloc);
  EXPECT_STREQ(empty, "");
  malloc->Free(empty);
}

TEST_F(ScriptAtomTest, OriginBoxesMoveWithMoveButNotWithMoveAndPreserveOrigin) {
  ScriptAtom source;
  source.SetNumber(malloc, 1.5);
  ASSERT_TRUE(source.SetOrigin("_level0.a", &rt));
  EXPECT_EQ(source.GetType(), ScriptAtom::kNumber) << "an origin box is looked through";
  EXPECT_EQ(source.GetNumber(), 1.5);

  ScriptAtom plain;
  // Move takes the whole origin box, so `plain` ends up with both 1.5 and "_level0.a".
  plain.Move(malloc, source);
  EXPECT_TRUE(plain.HasOrigin());
  EXPECT_TRUE(source.IsUndefined());

  ScriptAtom target;
  target.SetInt(malloc, 1);
  ASSERT_TRUE(target.SetOrigin("_level0.b", &rt));
  // Here only the number crosses over: `target` keeps "_level0.b", and the box that came with
  // "_level0.a" is dropped.
  target.MoveAndPreserveOrigin(malloc, plain);
  EXPECT_STREQ(target.GetOrigin()->Text(), "_level0.b");
  EXPECT_EQ(target.GetNumber(), 1.5);
  EXPECT_TRUE(plain.IsUndefined());
  // The runtime's own names: the well-known ones and "__resolve".
  const size_t ownNames = ScriptRuntime::kWellKnownNameCount + 1;
  // The extra entry is "_level0.b"; a count one higher would mean that "_level0.a" was still held.
  EXPECT_EQ(rt.stringTable->EntryCount(), ownNames + 1) << "the dropped box gave its name back";

  ScriptAtom copy;
  copy.Copy(malloc, target);
  EXPECT_STREQ(copy.GetOrigin()->Text(), "_level0.b");
  // The two references are those of `target` and `copy`, which share one name.
  EXPECT_EQ(copy.GetOrigin()->RefCount(), 2u);
  ScriptAtom kept;
  kept.SetInt(malloc, 0);
  kept.SetOrigin("_level0.c", &rt);
  kept.CopyAndPreserveOrigin(malloc, target);
  EXPECT_STREQ(kept.GetOrigin()->Text(), "_level0.c");
  EXPECT_EQ(kept.GetNumber(), 1.5);

  // A null origin removes the origin box and leaves the number in it as the plain value.
  ASSERT_TRUE(copy.SetOrigin(nullptr, &rt));
  EXPECT_FALSE(copy.HasOrigin());
  EXPECT_EQ(copy.GetNumber(), 1.5);
  Release(copy);
  Release(kept);
  Release(target);
  EXPECT_EQ(rt.stringTable->EntryCount(), ownNames) << "only the runtime's own names remain";
}

TEST_F(ScriptAtomTest, MovieClipValuesHoldTheTimelinesHandle) {
  int timelineMarker = 0;
  // The address of a local int serves purely as an identity to compare with; there is no thread
  // behind it.
  auto* thread = reinterpret_cast<ScriptThread*>(&timelineMarker);
  ThreadScriptObject timeline(&rt, thread);
  ScriptAtom value;
  ASSERT_TRUE(value.SetScriptObject(malloc, &timeline));
  EXPECT_EQ(value.GetType(), ScriptAtom::kMovieClip);
  EXPECT_EQ(value.GetMovieClip(), thread);
  EXPECT_EQ(value.GetMovieClipObject(), &timeline);
  EXPECT_EQ(rt.objectTable->Count(), 0u) << "timeline objects are not collectable";
  ScriptObjectHandle* handle = value.GetHandle();
  // One reference belongs to the timeline and one to `value`. Copies add to the handle's count, so
  // 1 at the end shows that the timeline's own is left.
  EXPECT_EQ(handle->RefCount(), 2);
  ScriptAtom copy;
  copy.Copy(malloc, value);
  EXPECT_EQ(handle->RefCount(), 3);
  Release(copy);
  Release(value);
  EXPECT_EQ(handle->RefCount(), 1);
}

}  // namespace
