// Where script-made images meet the display tree: drawing a display object into an image
// with the player's rasteriser settings, under the caller's sandbox.
#ifndef VIREO_CORE_DISPLAY_SURFACEIMAGEOBJECTS_H
#define VIREO_CORE_DISPLAY_SURFACEIMAGEOBJECTS_H

#include "foundation/Geometry.h"
#include "render/SurfaceImage.h"

#include <cstdint>

class DisplayHost;
class SecurityContext;
struct SObject;
struct STransform;

// Drawing an object the caller may not read as an image answers this.
constexpr int32_t kDrawRefused = -2;

// The memory, blit tables, abort word and anti-alias factor of the player's display list.
SurfaceRasterSetup PlayerRasterSetup(DisplayHost* host);

// Draws the object and its subtree (its own matrix and colour transform left out) through
// the transform (twips to supersampled image units) within clip (pixels). 0, or
// kDrawRefused when the caller's context may not access the object or a descendant.
// changed receives the drawn pixel rectangle.
int32_t RenderFromSObjectToImage(SurfaceImage* image, DisplayHost* host, SecurityContext* caller, SObject* object,
                                 const STransform* transform, const SRECT* clip, SRECT* changed);

#endif
