// The display list's timeline list.
#include "core/DisplayList.h"

#include "core/ScriptThread.h"

void DisplayList::AddThread(ScriptThread* thread) {
  ScriptThread** link = &threads;
  while (*link) link = &(*link)->next;
  thread->next = nullptr;
  *link = thread;
}

void DisplayList::RemoveThread(ScriptThread* thread) {
  for (ScriptThread** link = &threads; *link; link = &(*link)->next) {
    if (*link != thread) continue;
    *link = thread->next;
    thread->next = nullptr;
    return;
  }
}
