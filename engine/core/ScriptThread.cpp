// Frame operations of a timeline.
#include "core/ScriptThread.h"

void ScriptThread::DoFrame(int advance, int frameFlags) {
  (void)advance;
  (void)frameFlags;
}

int ScriptThread::DrawFrame(int32_t frame, bool seek) {
  (void)seek;
  return numFramesLoaded >= frame ? kDrawDone : kDrawWaiting;
}

void ScriptThread::Seek(int32_t frame) { curFrame = frame; }
