// The player's queue of delayed events: queueing, the processing loop, purging input and
// pending activations, and restricted mode.
#include "core/CorePlayer.h"

#include "core/CoreGlobals.h"
#include "media/PlatformSoundMix.h"
#include "net/ASyncManager.h"
#include "net/GlintNetSocket.h"
#include "net/SharedObjectList.h"
#include "net/URLStream.h"

#include <android/log.h>

#include <cstring>

namespace {

// Unlinks every event from *link on that `removed` picks and hands it to `destroy`. Returns
// the last event left in the queue, `kept` when none after it stays: the queue's new tail.
template <class Removed, class Destroy>
DelayedEvent* UnlinkEvents(DelayedEvent* kept, DelayedEvent** link, Removed removed, Destroy destroy) {
  // link holds the address of the pointer leading to the current event, so removing the head and
  // removing from the middle are the same write. With A, B, C queued and B picked, link is A's
  // next field, which is set to C; kept goes from A to C, and C is returned as the tail. When
  // nothing is left and kept came in null, null is returned, which is the tail of an empty queue.
  while (*link) {
    DelayedEvent* event = *link;
    if (!removed(event)) {
      kept = event;
      link = &event->next;
      continue;
    }
    *link = event->next;
    // The event is out of the list before destroy may free it, and link stays valid because it
    // lies in the queue head or in an event that was kept.
    event->next = nullptr;
    destroy(event);
  }
  return kept;
}

}  // namespace

// Takes over the event whatever the result: a refused one is destroyed here, so after false the
// caller must not touch or free it. A refusal happens only before the player has started, and
// force overrides it.
bool CorePlayer::AddDelayedEvent(DelayedEvent* event, bool force) {
  if (!event) return false;
  tick_.RaiseStateFlags(TickState::kStateDelayedEventsPending);
  if (!tick_.PlayerStarted() && !force) {
    DestroyRemovedEvent(event);
    return false;
  }
  event->next = nullptr;
  if (events.tail) {
    events.tail->next = event;
  } else {
    events.head = event;
  }
  events.tail = event;
  return true;
}

// Two events prepended while A runs in front of B end up as A, second, first, B, so the later one
// runs earlier.
void CorePlayer::PrependDelayedEvent(DelayedEvent* event) {
  if (!event) return;
  if (!events.head) {
    event->next = nullptr;
    events.head = events.tail = event;
    return;
  }
  // A running event has to stay at the head, because RemoveInputEvents looks for it only there.
  if (!events.head->inProgress) {
    event->next = events.head;
    events.head = event;
    return;
  }
  // The head is being processed: the new event runs right after it.
  event->next = events.head->next;
  events.head->next = event;
  if (events.tail == events.head) events.tail = event;
}

void CorePlayer::PopAndDestroyDelayedEventQueueHead() {
  DelayedEvent* event = events.head;
  if (!event) return;
  events.head = event->next;
  // AddDelayedEvent decides by the tail whether the queue is empty; a tail left over here would
  // make it link the next event to a freed one.
  if (!events.head) events.tail = nullptr;
  event->next = nullptr;
  DestroyRemovedEvent(event);
}

// An event that is being processed, or has run but not yet been popped, still counts, since it
// remains at the head.
bool CorePlayer::HasDelayedEventOfType(uint32_t code) const {
  for (DelayedEvent* event = events.head; event; event = event->next) {
    if (event->type == code) return true;
  }
  return false;
}

// Takes back the count that UrlStreamClose_QueueEvent or UrlStreamDestroy_QueueEvent added. The
// stream is looked up by id because it may be gone by now; the event type decides whether live
// objects, deleted ones or both are searched, and a failed lookup changes nothing.
void CorePlayer::DecrementPendingEvents(DelayedEvent* event) {
  ASyncManager* manager = globals->asyncManager;
  if (!manager) return;
  uint32_t id = uint32_t(event->value);
  NetworkASync* object = nullptr;
  switch (event->type) {
    case DelayedEvent::kEventURLStreamImageClosed: object = manager->FindObjectById(id); break;
    case DelayedEvent::kEventURLStreamClosed:
    case DelayedEvent::kEventSocketClosed: object = manager->FindDeletedObjectById(id); break;
    case DelayedEvent::kEventURLStreamDestroyed:
      object = manager->FindObjectById(id);
      if (!object) object = manager->FindDeletedObjectById(id);
      break;
    default: return;
  }
  URLStream* stream = object ? object->ToURLStream() : nullptr;
  if (stream && stream->pendingEventCount > 0) --stream->pendingEventCount;
}

// The socket of a socket event, only while its id still names that same socket: a socket
// that went away leaves its events with nothing to call.
static GlintNetSocket* SocketOf(CoreGlobals* globals, DelayedEvent* event) {
  ASyncManager* manager = globals->asyncManager;
  if (!manager || !event->object) return nullptr;
  NetworkASync* object = manager->FindObjectById(uint32_t(event->value));
  if (!object) object = manager->FindDeletedObjectById(uint32_t(event->value));
  // event->object is not null here, so this comparison also turns away a lookup that found
  // nothing.
  if (object != event->object) return nullptr;
  return object->ToNetSocket();
}

// Both processed and dropped events end here: it releases what the event still owns, then the
// event itself. When the navigation side reports that it dealt with the event, the pointer must
// not be used again.
void CorePlayer::DestroyRemovedEvent(DelayedEvent* event) {
  if (!event) return;
  if (DelayedEvent::IsNavigationEvent(event->type) && navigation.DestroyRemovedEvent(event)) return;
  switch (event->type) {
    case DelayedEvent::kEventURLStreamCheckFinalURL:
    case DelayedEvent::kEventSocketReceived:
      // ProcessDelayedEvent clears data once it has been used or handed on, so what is freed here
      // belongs to an event dropped before its turn.
      AllocatorFree(event->data);
      event->data = nullptr;
      break;
    case DelayedEvent::kEventURLStreamWrite:
      event->data = nullptr;  // the stream side owns the data
      break;
    case DelayedEvent::kEventSocketClosed:
      // The socket was kept out of the trash for this event only.
      if (GlintNetSocket* socket = SocketOf(globals, event)) {
        if (socket->busy > 0) --socket->busy;
      }
      break;
    default: DecrementPendingEvents(event); break;
  }
  AllocatorDelete(event);
}

// Runs the handler for one event but leaves the event in the queue; the loop in
// ProcessDelayedEvents pops it on a later pass. The result is false when the handler left an
// action context open.
bool CorePlayer::ProcessDelayedEvent(DelayedEvent* event) {
  switch (event->type) {
    case DelayedEvent::kEventURLStreamOpened: loads_.ProcessOpen(event); break;
    case DelayedEvent::kEventURLStreamCheckFinalURL: {
      // The stream may have gone since the event was queued; the URL copy belongs to the event and
      // is freed either way.
      URLStream* stream = FindStream(event->value);
      if (stream) loads_.ProcessFinalURL(stream, static_cast<const char*>(event->data));
      AllocatorFree(event->data);
      event->data = nullptr;
      break;
    }
    case DelayedEvent::kEventURLStreamWrite:
      loads_.ProcessWrite(event);
      event->data = nullptr;
      break;
    case DelayedEvent::kEventURLStreamImageClosed: {
      URLStream* stream = FindStream(event->value);
      if (stream && stream->consumingMovie) streamImageManager.HandleStreamImageData(stream->consumingMovie);
      break;
    }
    case DelayedEvent::kEventURLStreamClosed: loads_.ProcessClose(event); break;
    case DelayedEvent::kEventURLStreamDestroyed: loads_.ProcessDestroy(event); break;
    case DelayedEvent::kEventSocketConnected:
      if (GlintNetSocket* socket = SocketOf(globals, event)) socket->DelayedOnConnect(int(event->flag & 0xFFFF));
      break;
    case DelayedEvent::kEventSocketReceived:
      if (GlintNetSocket* socket = SocketOf(globals, event)) {
        char* text = static_cast<char*>(event->data);
        // Detached before the call, so that the text now passed to the socket is not freed again
        // by DestroyRemovedEvent.
        event->data = nullptr;
        socket->DelayedOnReceive(text);
      }
      break;
    case DelayedEvent::kEventSocketClosed:
      if (GlintNetSocket* socket = SocketOf(globals, event)) {
        // The socket's close handler runs before the socket is closed and flagged as deleted. Its
        // busy count drops only when the event is destroyed, and SocketOf searches deleted objects
        // too for that reason.
        socket->DelayedOnClose();
        socket->Close(false);
        socket->deleted = 1;
      }
      break;
    case DelayedEvent::kEventGotoFrame: DelayedGotoFrame(event->value); break;
    case DelayedEvent::kEventPlay: rootMovie.Play(); break;
    case DelayedEvent::kEventSharedObjectOnStatus:
      if (sharedObjectList) {
        // The cast relies on the type code alone: an event with this code must have been created
        // as a DelayedSharedObjectStatusEvent. The same holds for kEventInvoke and
        // DelayedInvokeEvent.
        auto* status = static_cast<DelayedSharedObjectStatusEvent*>(event);
        sharedObjectList->StatusCallback(status->requestId, status->statusValue, status->statusCode);
      }
      break;
    case DelayedEvent::kEventOnStageResize:
      // Only a value of 0 notifies the stage listeners; the softkey step follows for every value.
      if (event->value == 0) InvokeStageListeners("onResize", false, false);
      navigation.SendInsertKeyForSoftkeyRelocate();
      break;
    case DelayedEvent::kEventInvoke: static_cast<DelayedInvokeEvent*>(event)->Invoke(); break;
    case DelayedEvent::kEventOnFullScreen:
      InvokeStageListeners("onFullScreen", true, event->value == 1);
      Screen().SetCamera(2);
      break;
    default:
      if (DelayedEvent::IsNavigationEvent(event->type) && !IsInRestrictedMode()) navigation.ProcessDelayedEvent(event);
      break;
  }
  return !ActionContextActive();
}

// Drains the queue unless a script context is already open, in which case it returns true without
// running anything. Each event takes two passes: with A and B queued, A runs, A is popped, B runs,
// B is popped. If again is set on A after its run starts, the next pass runs A once more instead
// of popping it.
bool CorePlayer::ProcessDelayedEvents(int flag) {
  if (ActionContextActive()) return true;
  if (flag == 0) scripts.startTime = GetTime();
  while (events.head && !IsInRestrictedMode()) {
    DelayedEvent* event = events.head;
    if (event->inProgress && !event->again) {
      PopAndDestroyDelayedEventQueueHead();
      continue;
    }
    // Marked before the handler runs, so that a handler which prepends or removes events finds its
    // own event protected. again is cleared first, so only a request made from now on counts.
    event->inProgress = 1;
    event->again = 0;
    // A handler that leaves a call context open stops the loop; the event stays at the
    // head, marked in progress, so the next call removes it (or runs it again).
    if (!ProcessDelayedEvent(event)) return false;
  }
  requests_.ProcessDue();
  // Reached only after every handler that ran has closed its context, which the collector
  // requires.
  ScriptGarbageCollection();
  if (flag != 0) DelayedEventQueueEmpty();
  tick_.LowerStateFlags(TickState::kStateDelayedEventsPending);
  return true;
}

// The literal 1 selects the int overload. The selection check waits until that call reports true;
// otherwise the status tells an open context with a reported error from one without.
bool CorePlayer::ProcessDelayedEvents(uint16_t* status) {
  if (ProcessDelayedEvents(1)) {
    *status = TickState::kStatusNothingDrawn;
    navigation.CheckSelection(1);
    return true;
  }
  *status = tick_.ErrorNotified() ? TickState::kStatusContextActiveError : TickState::kStatusContextActive;
  return false;
}

void CorePlayer::RemoveInputEvents() {
  // An event being processed stays: the loop that runs it still holds it.
  DelayedEvent* kept = (events.head && events.head->inProgress) ? events.head : nullptr;
  // Passing the running event as kept makes it the tail when all others go: with A running and two
  // navigation events behind it, both are destroyed and the tail becomes A.
  events.tail = UnlinkEvents(
      kept, kept ? &kept->next : &events.head,
      [](const DelayedEvent* event) { return DelayedEvent::IsNavigationEvent(event->type); },
      [this](DelayedEvent* event) { DestroyRemovedEvent(event); });
}

void CorePlayer::RemoveSetActiveDelayedEvent() {
  events.tail = UnlinkEvents(
      nullptr, &events.head,
      [](const DelayedEvent* event) {
        // The scan starts at the head itself, so a running event is spared by this test. Invoke
        // events with a value other than 0 stay queued.
        return event->type == DelayedEvent::kEventInvoke && !event->inProgress && event->value == 0;
      },
      [this](DelayedEvent* event) { DestroyRemovedEvent(event); });
}

// Events carry the id as int32_t; the cast back to uint32_t restores ids above 2147483647, which
// are stored as negative values.
URLStream* CorePlayer::FindStream(int32_t id) const {
  if (!globals->asyncManager) return nullptr;
  NetworkASync* object = globals->asyncManager->FindObjectById(uint32_t(id));
  return object ? object->ToURLStream() : nullptr;
}

// A stream counts as valid only while its id still leads to the same object. The id is read from
// the stream, so the pointer must still be readable.
bool CorePlayer::IsStreamValid(URLStream* stream) const { return stream && FindStream(int32_t(stream->id)) == stream; }

bool CorePlayer::QueueStreamEvent(URLStream* stream, DelayedEvent* event) {
  // Before the player starts only the root movie's own load gets through.
  bool force = !tick_.PlayerStarted() && stream->IsRootMovieStream();
  return AddDelayedEvent(event, force);
}

bool CorePlayer::UrlStreamOpen_QueueEvent(URLStream* stream) {
  if (tick_.Halted() || !stream) return false;
  DelayedEvent* event = AllocatorNew<DelayedEvent>(MainAllocator(), DelayedEvent::kEventURLStreamOpened);
  if (!event) return false;
  // The id is stored rather than the pointer, so a stream that disappears before the event runs is
  // noticed at lookup.
  event->value = int32_t(stream->id);
  return QueueStreamEvent(stream, event);
}

// Without either load flag the check runs at once, inside this call; otherwise it is queued with
// its own copy of the URL, as the caller's string may not last until then.
bool CorePlayer::UrlStreamCheckFinalURL_QueueEvent(URLStream* stream, const char* url) {
  if (tick_.Halted() || !stream || !stream->consumingMovie) return false;
  if ((stream->loadFlags & (URLStream::kLoadVariables | URLStream::kQueueFinalUrlCheck)) == 0) {
    loads_.ProcessFinalURL(stream, url);
    return true;
  }
  DelayedEvent* event = AllocatorNew<DelayedEvent>(MainAllocator(), DelayedEvent::kEventURLStreamCheckFinalURL);
  if (!event) return false;
  event->value = int32_t(stream->id);
  if (url) {
    size_t length = std::strlen(url);
    // One byte more for the terminator: a URL of 20 characters takes 21 bytes, and the memcpy
    // copies the terminator too.
    char* copy = static_cast<char*>(AllocatorAlloc(MainAllocator(), length + 1));
    if (!copy) {
      AllocatorDelete(event);
      return false;
    }
    std::memcpy(copy, url, length + 1);
    event->data = copy;
  }
  return QueueStreamEvent(stream, event);
}

// The data is not copied, so it must stay valid until the event is processed. A false result does
// not free it.
bool CorePlayer::UrlStreamWrite_QueueEvent(URLStream* stream, void* data, uint32_t length, uint16_t flag) {
  if (tick_.Halted() || !stream) return false;
  DelayedEvent* event = AllocatorNew<DelayedEvent>(MainAllocator(), DelayedEvent::kEventURLStreamWrite);
  if (!event) return false;
  event->value = int32_t(stream->id);
  event->length = length;
  event->flag = flag;
  event->data = data;
  return QueueStreamEvent(stream, event);
}

// Unlike opening and writing, closing is queued even when the player has halted. An image stream
// gets its own event code, which leads to the image manager instead of the loader.
bool CorePlayer::UrlStreamClose_QueueEvent(URLStream* stream) {
  if (!IsStreamValid(stream)) return false;
  bool image = stream->consumingMovie && stream->consumingMovie->streamType == ScriptPlayer::kStreamImage;
  uint32_t code = image ? DelayedEvent::kEventURLStreamImageClosed : DelayedEvent::kEventURLStreamClosed;
  DelayedEvent* event = AllocatorNew<DelayedEvent>(MainAllocator(), code);
  if (!event) return false;
  event->value = int32_t(stream->id);
  ++stream->pendingEventCount;
  return QueueStreamEvent(stream, event);
}

bool CorePlayer::UrlStreamDestroy_QueueEvent(URLStream* stream) {
  if (!IsStreamValid(stream)) return false;
  DelayedEvent* event = AllocatorNew<DelayedEvent>(MainAllocator(), DelayedEvent::kEventURLStreamDestroyed);
  if (!event) return false;
  event->value = int32_t(stream->id);
  // Counted before queueing: if the event is refused, its destruction finds the stream by id and
  // lowers the count again, from 0 to 1 and back to 0.
  ++stream->pendingEventCount;
  return QueueStreamEvent(stream, event);
}

// The seek happens when the queue is processed; before the player has started the request is
// dropped.
bool CorePlayer::GotoFrame(int32_t frame) {
  DelayedEvent* event = AllocatorNew<DelayedEvent>(MainAllocator(), DelayedEvent::kEventGotoFrame);
  if (!event) return false;
  event->value = frame;
  return AddDelayedEvent(event, false);
}

void CorePlayer::DelayedGotoFrame(int32_t frame) {
  rootMovie.Seek(frame);
  // With a script call in progress only the seek is done; running the frame's actions and updating
  // are skipped.
  if (ScriptCallInProgress()) return;
  DoActions(0, false);
  CheckUpdate();
}

// The restricted flag keeps ProcessDelayedEvents from starting further events. Input and pending
// activations are thrown away, while other events stay queued until the mode ends.
void CorePlayer::BeginRestrictedMode() {
  displayList.EmptyActionContextStack();
  events.restricted = true;
  RemoveInputEvents();
  requests_.RemoveSetActive();
  RemoveSetActiveDelayedEvent();
  PauseTelestreams();
  if (globals->soundMix) globals->soundMix->PlayerPause(SoundHost());
}

void CorePlayer::EndRestrictedMode() {
  if (!events.restricted) return;
  // A paused player still leaves restricted mode, but its sound and streams stay paused.
  if (!tick_.Paused()) {
    PlatformSoundMix* mixer = globals->soundMix;
    if (mixer && clock.forceFrameRate) mixer->NotifyDeviceSoundStatus(SoundHost(), 3);
    if (mixer) mixer->PlayerResume(SoundHost());
    __android_log_print(ANDROID_LOG_INFO, "SPLAYER", "CorePlayer::EndRestrictedMode()");
    ResumeTelestreams();
  }
  events.restricted = false;
  navigation.ResetMouseStateWithoutAction();
}
