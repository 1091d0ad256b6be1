// What a video decompressor draws into and places on the stage: the player's video object.
// Media never looks inside it; the player's display object derives from it and the player's
// decompressor turns it back into that object.
#ifndef VIREO_MEDIA_VIDEOTARGET_H
#define VIREO_MEDIA_VIDEOTARGET_H

struct VideoTarget {};

#endif
