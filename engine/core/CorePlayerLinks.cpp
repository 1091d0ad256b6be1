// The hover and press styles of links in style-sheet fields, updated as the pointer moves:
// every field on the stage learns where the pointer is in its own units.
#include "core/CorePlayer.h"

#include "core/display/SObject.h"
#include "core/text/RichEdit.h"

void CorePlayer::UpdateAnchorStyle(SPOINT point) {
  const int shift = dirtyList.Shift();
  const SPOINT device = dirtyList.PixelsToDevice(point);
  SObject* root = &displayList.root;
  // Depth first over sibling and parent links: no recursion over the tree's depth.
  for (SObject* object = root->bottomChild; object;) {
    RichEdit* field = object->Kind() == kCharacterEditText ? object->text : nullptr;
    if (field && field->HasStyleSheet()) {
      STransform t;
      object->GetObjectTransform(&t);
      MATRIX full;
      MatrixConcat(&object->mat, &t.mat, &full);
      field->UpdateAnchorStyle(field->FieldPointFromDevice(device, full, shift), anchorMouseDown);
    }
    if (object->bottomChild) {
      object = object->bottomChild;
      continue;
    }
    while (object && object != root && !object->above) object = object->parent;
    object = object && object != root ? object->above : nullptr;
  }
}
