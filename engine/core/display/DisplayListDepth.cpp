// Finding a parent's children by depth, and taking a child off its parent's list, with the
// cursors that let a timeline's placements in rising depth walk each list once a frame.
#include "core/display/DisplayList.h"

#include "foundation/EngineMemory.h"

#include <new>

SObject* DisplayList::ChildBelow(SObject* parent, int32_t depth) const {
  SObject* below = nullptr;
  if (parent) DepthLink(parent, depth, &below);
  return below;
}

SObject** DisplayList::DepthLink(SObject* parent, int32_t depth, SObject** belowOut) const {
  if (!depthCursors && globals) {
    void* block = AllocatorAlloc(globals->MainAllocator(), kDepthCursors * sizeof(DepthCursor));
    if (block) {
      auto* cursors = static_cast<DepthCursor*>(block);
      for (int i = 0; i < kDepthCursors; ++i) new (&cursors[i]) DepthCursor();
      depthCursors = cursors;
    }
  }
  DepthCursor* cursor = nullptr;
  for (int i = 0; depthCursors && i < kDepthCursors; ++i) {
    if (depthCursors[i].parent == parent) {
      cursor = &depthCursors[i];
      break;
    }
  }
  // The children are in rising depth: everything up to a child below the depth is below it
  // too, so the walk may start past that child. A cursor at or above the depth is of no use.
  SObject** link = &parent->bottomChild;
  SObject* below = nullptr;
  if (cursor && cursor->below->depth < depth) {
    below = cursor->below;
    link = &below->above;
  }
  while (*link && (*link)->depth < depth) {
    below = *link;
    link = &below->above;
  }
  if (belowOut) *belowOut = below;
  if (!below || !depthCursors) return link;
  if (!cursor) {
    cursor = &depthCursors[nextDepthCursor];
    nextDepthCursor = (nextDepthCursor + 1) % kDepthCursors;
    cursor->parent = parent;
  }
  cursor->below = below;
  return link;
}

void DisplayList::Unlink(SObject* object) {
  SObject* parent = object->parent;
  if (!parent) return;
  ForgetCursorsOf(object);
  // Objects of one depth sit together from the depth's link on; an object out of its place
  // (never in a sound list) is still found by the walk from the bottom.
  SObject** link = DepthLink(parent, object->depth);
  while (*link && *link != object && (*link)->depth == object->depth) link = &(*link)->above;
  if (*link != object) {
    link = &parent->bottomChild;
    while (*link && *link != object) link = &(*link)->above;
  }
  if (*link) *link = object->above;
  object->above = nullptr;
}

void DisplayList::ForgetCursorsOf(const SObject* object) {
  for (int i = 0; depthCursors && i < kDepthCursors; ++i) {
    if (depthCursors[i].parent == object || depthCursors[i].below == object) depthCursors[i] = DepthCursor();
  }
}
