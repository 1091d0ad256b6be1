// The player's queue of delayed events: queueing, the processing loop, purging input and
// pending activations, and restricted mode.
#include "core/DelayedEventQueue.h"

#include "core/CorePlayer.h"

#include "core/CoreGlobals.h"
#include "media/PlatformSoundMix.h"
#include "net/socket/ASyncManager.h"
#include "net/socket/GlintNetSocket.h"
#include "net/shared/SharedObjectList.h"
#include "net/url/URLStream.h"

#include <android/log.h>

#include <cstring>

namespace {

// Unlinks every event from *link on that `removed` picks and hands it to `destroy`. Returns
// the last event left in the queue, `kept` when none after it stays: the queue's new tail.
template <class Removed, class Destroy>
DelayedEvent* UnlinkEvents(DelayedEvent* kept, DelayedEvent** link, Removed removed, Destroy destroy) {
  // link points at the pointer that leads to the current event, be it the queue's head or a next
  // field, so the first event needs no special case. For A, B, C with B and C picked, the head
  // still leads to A, A's next becomes null and A is returned as the tail.
  while (*link) {
    DelayedEvent* event = *link;
    if (!removed(event)) {
      kept = event;
      link = &event->next;
      continue;
    }
    *link = event->next;
    // The event is out of the list before destroy frees it, and the loop goes on from *link
    // without touching it again.
    event->next = nullptr;
    destroy(event);
  }
  return kept;
}

}  // namespace

// Takes over the event in either case: a false answer for a non-null event means that it has
// already been destroyed, so the caller must not free it or use it again. With force, an event is
// accepted before the player has started.
bool DelayedEventQueue::AddDelayedEvent(DelayedEvent* event, bool force) {
  if (!event) return false;
  player_->Tick().RaiseStateFlags(TickState::kStateDelayedEventsPending);
  if (!player_->Tick().PlayerStarted() && !force) {
    // Goes through DestroyRemovedEvent and not a plain delete, so that data the event owns is
    // freed with it.
    DestroyRemovedEvent(event);
    return false;
  }
  event->next = nullptr;
  if (tail_) {
    tail_->next = event;
  } else {
    head_ = event;
  }
  tail_ = event;
  return true;
}

// Puts an event at the front, to run next. Several prepended in a row run in reverse: with H in
// progress, prepending A and then B gives H, B, A.
void DelayedEventQueue::PrependDelayedEvent(DelayedEvent* event) {
  if (!event) return;
  if (!head_) {
    event->next = nullptr;
    head_ = tail_ = event;
    return;
  }
  // A head in progress must stay the head, because the processing loop pops the head once its
  // handler is done and would otherwise drop the new event in its place.
  if (!head_->inProgress) {
    event->next = head_;
    head_ = event;
    return;
  }
  // The head is being processed: the new event runs right after it.
  event->next = head_->next;
  head_->next = event;
  // If the head was the sole event, the new one is now the last. With a stale tail, the next
  // AddDelayedEvent would overwrite the head's next pointer and lose it.
  if (tail_ == head_) tail_ = event;
}

// Head and tail are put in order before the event is destroyed, so the queue is whole during
// whatever the destruction calls.
void DelayedEventQueue::PopAndDestroyDelayedEventQueueHead() {
  DelayedEvent* event = head_;
  if (!event) return;
  head_ = event->next;
  if (!head_) tail_ = nullptr;
  event->next = nullptr;
  DestroyRemovedEvent(event);
}

// An event in progress counts as well, since it stays at the head until the loop comes round to
// pop it.
bool DelayedEventQueue::HasDelayedEventOfType(uint32_t code) const {
  for (DelayedEvent* event = head_; event; event = event->next) {
    if (event->type == code) return true;
  }
  return false;
}

// The counterpart of the pendingEventCount increments made when close and destroy events are
// queued. The stream is found by its id, so one that is gone is passed over; types that hold no
// such count return early.
void DelayedEventQueue::DecrementPendingEvents(DelayedEvent* event) {
  ASyncManager* manager = player_->Globals()->asyncManager;
  if (!manager) return;
  uint32_t id = uint32_t(event->value);
  NetworkASync* object = nullptr;
  switch (event->type) {
    case DelayedEvent::kEventURLStreamImageClosed:
      object = manager->FindObjectById(id);
      break;
    case DelayedEvent::kEventURLStreamClosed:
    case DelayedEvent::kEventSocketClosed:
      object = manager->FindDeletedObjectById(id);
      break;
    // A destroy event may outlast the stream's move to the deleted objects, so both sets are
    // searched, the live one first.
    case DelayedEvent::kEventURLStreamDestroyed:
      object = manager->FindObjectById(id);
      if (!object) object = manager->FindDeletedObjectById(id);
      break;
    default:
      return;
  }
  URLStream* stream = object ? object->ToURLStream() : nullptr;
  // The check keeps the count from dropping below zero.
  if (stream && stream->pendingEventCount > 0) --stream->pendingEventCount;
}

// The socket of a socket event, only while its id still names that same socket: a socket
// that went away leaves its events with nothing to call.
static GlintNetSocket* SocketOf(CoreGlobals* globals, DelayedEvent* event) {
  ASyncManager* manager = globals->asyncManager;
  if (!manager || !event->object) return nullptr;
  NetworkASync* object = manager->FindObjectById(uint32_t(event->value));
  if (!object) object = manager->FindDeletedObjectById(uint32_t(event->value));
  // The pointer is only compared here, not followed, so an id that now names another object gives
  // null. It also covers an id that finds nothing, as event->object is known to be non-null.
  if (object != event->object) return nullptr;
  return object->ToNetSocket();
}

// The end of every event, whether it was processed, purged or refused. Processed events come here
// after their handler, which is why handlers clear event->data once they have passed on or freed
// the buffer: what is still set here gets freed for some types.
void DelayedEventQueue::DestroyRemovedEvent(DelayedEvent* event) {
  if (!event) return;
  // Navigation is asked first about its own event types. When it answers true, the delete at the
  // end is skipped, so the event has to be disposed of by then.
  if (DelayedEvent::IsNavigationEvent(event->type) && player_->Navigation().DestroyRemovedEvent(event)) return;
  switch (event->type) {
    case DelayedEvent::kEventURLStreamCheckFinalURL:
    case DelayedEvent::kEventSocketReceived:
      AllocatorFree(event->data);
      event->data = nullptr;
      break;
    case DelayedEvent::kEventURLStreamWrite:
      event->data = nullptr;  // the stream side owns the data
      break;
    case DelayedEvent::kEventSocketClosed:
      // The socket was kept out of the trash for this event only.
      if (GlintNetSocket* socket = SocketOf(player_->Globals(), event)) {
        // Gives back the hold on the socket. The lookup still works after the close handler has
        // marked the socket deleted, because SocketOf searches the deleted objects too.
        if (socket->busy > 0) --socket->busy;
      }
      break;
    default:
      DecrementPendingEvents(event);
      break;
  }
  AllocatorDelete(event);
}

// The answer does not say whether the event was handled, but whether the player is free of an open
// action context afterwards. Streams and sockets are looked up again by id, since they may have
// gone away while the event waited.
bool DelayedEventQueue::ProcessDelayedEvent(DelayedEvent* event) {
  switch (event->type) {
    case DelayedEvent::kEventURLStreamOpened:
      player_->Loads().ProcessOpen(event);
      break;
    case DelayedEvent::kEventURLStreamCheckFinalURL: {
      URLStream* stream = FindStream(event->value);
      if (stream) player_->Loads().ProcessFinalURL(stream, static_cast<const char*>(event->data));
      // Freed even if the stream is gone, and cleared so that DestroyRemovedEvent does not free it
      // a second time.
      AllocatorFree(event->data);
      event->data = nullptr;
      break;
    }
    case DelayedEvent::kEventURLStreamWrite:
      player_->Loads().ProcessWrite(event);
      event->data = nullptr;
      break;
    case DelayedEvent::kEventURLStreamImageClosed: {
      URLStream* stream = FindStream(event->value);
      if (stream && stream->consumingMovie)
        player_->StreamImages().HandleStreamImageData(stream->consumingMovie, stream);
      break;
    }
    case DelayedEvent::kEventURLStreamClosed:
      player_->Loads().ProcessClose(event);
      break;
    case DelayedEvent::kEventURLStreamDestroyed:
      player_->Loads().ProcessDestroy(event);
      break;
    case DelayedEvent::kEventSocketConnected:
      if (GlintNetSocket* socket = SocketOf(player_->Globals(), event))
        socket->DelayedOnConnect(int(event->flag & 0xFFFF));
      break;
    case DelayedEvent::kEventSocketReceived:
      if (GlintNetSocket* socket = SocketOf(player_->Globals(), event)) {
        char* text = static_cast<char*>(event->data);
        // The text leaves the event before the call, so from here it is the socket's. If the
        // socket is gone, this block is skipped and DestroyRemovedEvent frees the text.
        event->data = nullptr;
        socket->DelayedOnReceive(text);
      }
      break;
    case DelayedEvent::kEventSocketClosed:
      if (GlintNetSocket* socket = SocketOf(player_->Globals(), event)) {
        // The close callback runs while the socket is still open on this side; closing it and
        // marking it deleted come after.
        socket->DelayedOnClose();
        socket->Close(false);
        socket->deleted = 1;
      }
      break;
    case DelayedEvent::kEventGotoFrame:
      DelayedGotoFrame(event->value);
      break;
    case DelayedEvent::kEventPlay:
      player_->RootMovie().Play();
      break;
    case DelayedEvent::kEventSharedObjectOnStatus:
      if (player_->SharedObjects()) {
        auto* status = static_cast<DelayedSharedObjectStatusEvent*>(event);
        player_->SharedObjects()->StatusCallback(status->requestId, status->statusValue, status->statusCode);
      }
      break;
    case DelayedEvent::kEventOnStageResize:
      // Listeners hear of the resize for value 0 alone, while the softkey step below runs for
      // every value.
      if (event->value == 0) player_->Scripts().InvokeStageListeners("onResize", false, false);
      player_->Navigation().SendInsertKeyForSoftkeyRelocate();
      break;
    case DelayedEvent::kEventInvoke:
      static_cast<DelayedInvokeEvent*>(event)->Invoke();
      break;
    case DelayedEvent::kEventOnFullScreen:
      player_->Scripts().InvokeStageListeners("onFullScreen", true, event->value == 1);
      player_->Screen().SetCamera(2);
      break;
    default:
      // In restricted mode a navigation event does nothing.
      if (DelayedEvent::IsNavigationEvent(event->type) && !IsInRestrictedMode())
        player_->Navigation().ProcessDelayedEvent(event);
      break;
  }
  return !player_->ActionContextActive();
}

// Runs queued events until the queue is empty, restricted mode begins or a handler leaves a call
// context open; that last case gives false. Flag 0 restarts the script clock first, and any other
// value tells navigation at the end that the queue has run. DoPlay uses 0 while the root movie's
// stream is awaited.
bool DelayedEventQueue::ProcessDelayedEvents(int flag) {
  // True with nothing processed: the caller has to ask about the open context itself, as DoPlay
  // does before it runs actions.
  if (player_->ActionContextActive()) return true;
  if (flag == 0) player_->Scripts().StartScriptClock(player_->GetTime());
  // The head is read afresh on each turn, because a handler may add, prepend or purge events. An
  // event takes two turns, one to run and one to be popped: A, B goes run A, pop A, run B, pop B.
  while (head_ && !IsInRestrictedMode()) {
    DelayedEvent* event = head_;
    if (event->inProgress && !event->again) {
      PopAndDestroyDelayedEventQueueHead();
      continue;
    }
    event->inProgress = 1;
    // Cleared before the handler runs, so an event is repeated only if again is set anew after
    // this point.
    event->again = 0;
    // A handler that leaves a call context open stops the loop; the event stays at the
    // head, marked in progress, so the next call removes it (or runs it again).
    if (!ProcessDelayedEvent(event)) return false;
  }
  player_->Requests().ProcessDue();
  player_->Scripts().ScriptGarbageCollection();
  if (flag != 0) DelayedEventQueueEmpty();
  player_->Tick().LowerStateFlags(TickState::kStateDelayedEventsPending);
  return true;
}

// The tick's form of the loop: it always runs with flag 1 and fills in status on both paths. On
// false, DoPlay ends its tick with that status, unless scripts were aborted in the later of its
// two calls.
bool DelayedEventQueue::ProcessDelayedEvents(uint16_t* status) {
  if (ProcessDelayedEvents(1)) {
    *status = TickState::kStatusNothingDrawn;
    player_->Navigation().CheckSelection(1);
    return true;
  }
  *status = player_->Tick().ErrorNotified() ? TickState::kStatusContextActiveError : TickState::kStatusContextActive;
  return false;
}

void DelayedEventQueue::DelayedEventQueueEmpty() { player_->Navigation().DelayedEventQueueEmpty(); }

void DelayedEventQueue::RemoveInputEvents() {
  // An event being processed stays: the loop that runs it still holds it.
  DelayedEvent* kept = (head_ && head_->inProgress) ? head_ : nullptr;
  // With the head in progress, the walk starts behind it and the head serves as the tail if
  // nothing after it stays. For H in progress followed by one input event, tail_ becomes H; with
  // no event kept it becomes null, in step with head_.
  tail_ = UnlinkEvents(
      kept, kept ? &kept->next : &head_,
      [](const DelayedEvent* event) { return DelayedEvent::IsNavigationEvent(event->type); },
      [this](DelayedEvent* event) { DestroyRemovedEvent(event); });
}

void DelayedEventQueue::RemoveSetActiveDelayedEvent() {
  // Drops invoke events whose value is 0 and that have not started. The walk begins at the head
  // itself, so the inProgress test is what protects an event the loop is still running.
  tail_ = UnlinkEvents(
      nullptr, &head_,
      [](const DelayedEvent* event) {
        return event->type == DelayedEvent::kEventInvoke && !event->inProgress && event->value == 0;
      },
      [this](DelayedEvent* event) { DestroyRemovedEvent(event); });
}

// Searches the live objects alone, unlike SocketOf, so a stream already among the deleted ones
// gives null, as does a player without a manager.
URLStream* DelayedEventQueue::FindStream(int32_t id) const {
  if (!player_->Globals()->asyncManager) return nullptr;
  NetworkASync* object = player_->Globals()->asyncManager->FindObjectById(uint32_t(id));
  return object ? object->ToURLStream() : nullptr;
}

// The id is read through the pointer, so stream must still point to an existing object. What is
// tested is whether the manager still lists that object under its id.
bool DelayedEventQueue::IsStreamValid(URLStream* stream) const {
  return stream && FindStream(int32_t(stream->id)) == stream;
}

bool DelayedEventQueue::QueueStreamEvent(URLStream* stream, DelayedEvent* event) {
  // Before the player starts only the root movie's own load gets through.
  bool force = !player_->Tick().PlayerStarted() && LoadStreams::IsRootMovieStream(stream);
  return AddDelayedEvent(event, force);
}

// The event carries the stream's id and not its pointer, so the stream may go away before the
// event runs. False also covers an event that was refused because the player had not started.
bool DelayedEventQueue::QueueStreamOpen(URLStream* stream) {
  if (player_->Tick().Halted() || !stream) return false;
  DelayedEvent* event = AllocatorNew<DelayedEvent>(player_->MainAllocator(), DelayedEvent::kEventURLStreamOpened);
  if (!event) return false;
  event->value = int32_t(stream->id);
  return QueueStreamEvent(stream, event);
}

bool DelayedEventQueue::QueueStreamCheckFinalURL(URLStream* stream, const char* url) {
  if (player_->Tick().Halted() || !stream || !stream->consumingMovie) return false;
  // Without either flag the URL is handled at once, inside this call. True then means that it was
  // handed on, not that it was accepted.
  if ((stream->loadFlags & (URLStream::kLoadVariables | URLStream::kQueueFinalUrlCheck)) == 0) {
    player_->Loads().ProcessFinalURL(stream, url);
    return true;
  }
  DelayedEvent* event =
      AllocatorNew<DelayedEvent>(player_->MainAllocator(), DelayedEvent::kEventURLStreamCheckFinalURL);
  if (!event) return false;
  event->value = int32_t(stream->id);
  // The caller's text need not last until the event runs, so the event gets its own copy,
  // terminator included.
  if (url) {
    size_t length = std::strlen(url);
    char* copy = static_cast<char*>(AllocatorAlloc(player_->MainAllocator(), length + 1));
    if (!copy) {
      // The event is not in the queue yet and holds no data, so a plain delete is enough.
      AllocatorDelete(event);
      return false;
    }
    std::memcpy(copy, url, length + 1);
    event->data = copy;
  }
  return QueueStreamEvent(stream, event);
}

// The data is not copied, and the queue does not free it when the event is destroyed. The buffer
// has to stay valid until the write event has been processed or removed.
bool DelayedEventQueue::UrlStreamWrite_QueueEvent(URLStream* stream, void* data, uint32_t length, uint16_t flag) {
  if (player_->Tick().Halted() || !stream) return false;
  DelayedEvent* event = AllocatorNew<DelayedEvent>(player_->MainAllocator(), DelayedEvent::kEventURLStreamWrite);
  if (!event) return false;
  event->value = int32_t(stream->id);
  event->length = length;
  event->flag = flag;
  event->data = data;
  return QueueStreamEvent(stream, event);
}

// Picks one of two close events: an image stream whose image is not settled gets the image event,
// any other the plain one. Passing imageSettled as true therefore gives the plain close for an
// image as well.
bool DelayedEventQueue::UrlStreamClose_QueueEvent(URLStream* stream, bool imageSettled) {
  if (!IsStreamValid(stream)) return false;
  bool image =
      !imageSettled && stream->consumingMovie && stream->consumingMovie->streamType == ScriptPlayer::kStreamImage;
  uint32_t code = image ? DelayedEvent::kEventURLStreamImageClosed : DelayedEvent::kEventURLStreamClosed;
  DelayedEvent* event = AllocatorNew<DelayedEvent>(player_->MainAllocator(), code);
  if (!event) return false;
  event->value = int32_t(stream->id);
  // Counted before queueing, because AddDelayedEvent may destroy the event at once and stream
  // events must be counted by then.
  ++stream->pendingEventCount;
  return QueueStreamEvent(stream, event);
}

bool DelayedEventQueue::UrlStreamDestroy_QueueEvent(URLStream* stream) {
  if (!IsStreamValid(stream)) return false;
  DelayedEvent* event = AllocatorNew<DelayedEvent>(player_->MainAllocator(), DelayedEvent::kEventURLStreamDestroyed);
  if (!event) return false;
  event->value = int32_t(stream->id);
  ++stream->pendingEventCount;
  return QueueStreamEvent(stream, event);
}

// Queued without force, so a jump asked for before the player has started is dropped and gives
// false.
bool DelayedEventQueue::GotoFrame(int32_t frame) {
  DelayedEvent* event = AllocatorNew<DelayedEvent>(player_->MainAllocator(), DelayedEvent::kEventGotoFrame);
  if (!event) return false;
  event->value = frame;
  return AddDelayedEvent(event, false);
}

void DelayedEventQueue::DelayedGotoFrame(int32_t frame) {
  player_->RootMovie().Seek(frame);
  // Inside a running script call the seek is all that happens; running actions here would nest
  // them in that call.
  if (player_->Scripts().ScriptCallInProgress()) return;
  player_->Scripts().DoActions(0, false);
  player_->CheckUpdate();
}

// The flag is set before the purges, so whatever they call already finds the mode on, and a
// processing loop further up the stack stops at its next turn. Input and pending activations are
// dropped for good, while streams and sound are paused for EndRestrictedMode to resume.
void DelayedEventQueue::BeginRestrictedMode() {
  player_->DisplayObjects().EmptyActionContextStack();
  restricted_ = true;
  RemoveInputEvents();
  player_->Requests().RemoveSetActive();
  RemoveSetActiveDelayedEvent();
  player_->PauseTelestreams();
  if (player_->Globals()->soundMix) player_->Globals()->soundMix->PlayerPause(player_->SoundHost());
}

void DelayedEventQueue::EndRestrictedMode() {
  if (!restricted_) return;
  // A player that is paused for another reason stays silent: the mode ends, but its sound and
  // streams are not resumed here.
  if (!player_->Tick().Paused()) {
    PlatformSoundMix* mixer = player_->Globals()->soundMix;
    if (mixer && player_->Clock().ForceFrameRate()) mixer->NotifyDeviceSoundStatus(player_->SoundHost(), 3);
    if (mixer) mixer->PlayerResume(player_->SoundHost());
    __android_log_print(ANDROID_LOG_INFO, "SPLAYER", "CorePlayer::EndRestrictedMode()");
    player_->ResumeTelestreams();
  }
  // Cleared after sound and streams have been resumed and before the mouse state is reset, so the
  // reset runs with the mode off.
  restricted_ = false;
  player_->Navigation().ResetMouseStateWithoutAction();
}
