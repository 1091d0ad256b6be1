// The drawing methods of movie clips and createEmptyMovieClip (native class 901): script
// arguments in pixels become the drawing commands a clip's display object records.
#ifndef VIREO_CORE_NATIVES_MOVIECLIPDRAWNATIVES_H
#define VIREO_CORE_NATIVES_MOVIECLIPDRAWNATIVES_H

class NativeInfo;

void DrawProc(NativeInfo* info);

#endif
