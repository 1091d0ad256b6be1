// Index clamping of the range-cutting natives.
#include "core/natives/NativeObjectHelpers.h"

int NativeObjectHelpers::ClampPosition(int position, int length) {
  if (position < 0) {
    // With length 5, position -2 gives 3, while -9 gives -4 and so falls back to 0.
    const int fromEnd = length + position;
    return fromEnd > 0 ? fromEnd : 0;
  }
  return position < length ? position : length;
}

void NativeObjectHelpers::ClampA(int* start, int* end, int length) {
  *start = ClampPosition(*start, length);
  *end = ClampPosition(*end, length);
  if (*end < *start) *end = *start;
}

void NativeObjectHelpers::ClampB(int* start, int* end, int length) {
  if (*end < 0) *end = 0;
  if (*end >= length) *end = length;
  if (*start < 0) *start = 0;
  // Must come before the swap: with length 10, start 12 and end 3 give the empty range 0..0, not a
  // swapped range beginning at 3.
  if (*start >= length) {
    *start = 0;
    *end = 0;
  }
  if (*end < *start) {
    const int swap = *start;
    *start = *end;
    *end = swap;
  }
}
