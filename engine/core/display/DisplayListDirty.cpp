// The area of the stage to redraw: what display objects leave and enter is united here
// until the screen update takes it.
#include "core/display/DisplayList.h"

void DisplayList::InvalidateRect(const SRECT* r, bool inflate) {
  (void)inflate;
  if (RectIsEmpty(r)) return;
  RectUnion(&invalidArea, r, &invalidArea);
}
