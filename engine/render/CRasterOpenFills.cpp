// The rasteriser's stack of open fills: see CRasterOpenFills.h.
#include "render/CRasterOpenFills.h"

void OpenFillStack::Clear() {
  for (RColor* f = top; f;) {
    RColor* next = f->nextOpen;
    f->state = 0;
    f->nextOpen = f->prevOpen = nullptr;
    f = next;
  }
  top = bottom = topHider = nullptr;
}
