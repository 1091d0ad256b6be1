// Frame operations of a timeline.
#include "core/ScriptThread.h"

void ScriptThread::DoFrame(int advance, int frameFlags) {
  (void)advance;
  (void)frameFlags;
}

void ScriptThread::Seek(int32_t frame) { curFrame = frame; }
