// The player's queue of delayed events: the work that reaches the player between ticks or in
// the middle of a script (stream and socket notices, host requests, stage changes, deferred
// calls and every key and mouse input) waits here, in order, until the tick runs it. The queue
// owns its events and frees them once run or purged. It also holds restricted mode, in which
// host text input edits a field: input events are dropped, the queue stands still and no
// actions run until the mode ends.
#ifndef VIREO_CORE_DELAYEDEVENTQUEUE_H
#define VIREO_CORE_DELAYEDEVENTQUEUE_H

#include <cstdint>

class CorePlayer;
class DelayedEvent;
class URLStream;

class DelayedEventQueue {
 public:
  explicit DelayedEventQueue(CorePlayer* player) : player_(player) {}

  // Appends the event, which the queue takes over. Before the player starts, an event that is
  // not forced is destroyed and false returned; a null event is refused.
  bool AddDelayedEvent(DelayedEvent* event, bool force);
  // Puts the event first; while the head is being processed, right after it.
  void PrependDelayedEvent(DelayedEvent* event);
  void PopAndDestroyDelayedEventQueueHead();
  bool HasDelayedEventOfType(uint32_t code) const;
  // Frees an event that leaves the queue unrun, with what it holds.
  void DestroyRemovedEvent(DelayedEvent* event);
  // Runs one event; false when it left an action context open.
  bool ProcessDelayedEvent(DelayedEvent* event);
  // Runs the queue until it is empty or a handler leaves an action context open (false);
  // flag 0 restarts the script clock first, any other flag tells the navigation the queue
  // emptied.
  bool ProcessDelayedEvents(int flag);
  // The same as the tick runs it, with the tick status it ends on.
  bool ProcessDelayedEvents(uint16_t* status);
  void DelayedEventQueueEmpty();
  // Drops the queued key and mouse events.
  void RemoveInputEvents();
  // Drops the queued text-field activations that have not started.
  void RemoveSetActiveDelayedEvent();

  // The host's events on a URL stream, queued for the stream's load. The player's virtual
  // UrlStreamOpen_QueueEvent and UrlStreamCheckFinalURL_QueueEvent come here through
  // QueueStreamOpen and QueueStreamCheckFinalURL.
  bool QueueStreamOpen(URLStream* stream);
  bool QueueStreamCheckFinalURL(URLStream* stream, const char* url);
  bool UrlStreamWrite_QueueEvent(URLStream* stream, void* data, uint32_t length, uint16_t flag);
  // imageSettled: a loaded image's stream whose image is settled closes as any other.
  bool UrlStreamClose_QueueEvent(URLStream* stream, bool imageSettled = false);
  bool UrlStreamDestroy_QueueEvent(URLStream* stream);
  // The live stream of an id; null once it went away.
  URLStream* FindStream(int32_t id) const;
  bool IsStreamValid(URLStream* stream) const;

  // Queues a jump of the root movie to a frame; the jump itself is DelayedGotoFrame.
  bool GotoFrame(int32_t frame);
  void DelayedGotoFrame(int32_t frame);

  // Restricted mode: entering it purges the input and the pending activations and pauses the
  // sounds and streams; leaving it resumes them unless the player is paused.
  void BeginRestrictedMode();
  void EndRestrictedMode();
  bool IsInRestrictedMode() const { return restricted_; }
  // Where the mode is kept, for the script machine to read on every call (ScriptMachineHost).
  const bool* RestrictedFlag() const { return &restricted_; }
  // The flag alone, without what entering and leaving the mode do: for state set up from
  // outside a run of the player.
  void SetRestricted(bool restricted) { restricted_ = restricted; }

  // The first and the last event waiting; null when none is.
  DelayedEvent* Head() const { return head_; }
  DelayedEvent* Tail() const { return tail_; }

  DelayedEventQueue(const DelayedEventQueue&) = delete;
  DelayedEventQueue& operator=(const DelayedEventQueue&) = delete;

 private:
  bool ProcessNavigationEvent(DelayedEvent* event);
  // A stream notice leaves the queue: the stream waits for one event fewer.
  void DecrementPendingEvents(DelayedEvent* event);
  bool QueueStreamEvent(URLStream* stream, DelayedEvent* event);

  CorePlayer* player_;
  DelayedEvent* head_ = nullptr;
  DelayedEvent* tail_ = nullptr;
  bool restricted_ = false;
};

#endif
