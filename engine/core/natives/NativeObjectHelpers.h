// Index clamping shared by the natives that cut a range out of a text or a list.
#ifndef VIREO_CORE_NATIVES_NATIVEOBJECTHELPERS_H
#define VIREO_CORE_NATIVES_NATIVEOBJECTHELPERS_H

class NativeObjectHelpers {
 public:
  // One slice position: a negative one counts from the end (not below 0), one past the end
  // becomes the end.
  static int ClampPosition(int position, int length);
  // Slice rules: a negative position counts from the end (not below 0), a position past
  // the end becomes the end; an end before the start becomes the start.
  static void ClampA(int* start, int* end, int length);
  // Substring rules: positions are pinned to 0..length, a start at or past the end empties
  // the range, and a reversed range is swapped.
  static void ClampB(int* start, int* end, int length);
};

#endif
