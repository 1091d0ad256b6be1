// Work that reaches the player from outside a tick, or must not run in the middle of a
// script, queued as an event for the next tick: stream and socket notices, host requests,
// stage changes, deferred calls and every key and mouse input.
#ifndef VIREO_CORE_DELAYEDEVENT_H
#define VIREO_CORE_DELAYEDEVENT_H

#include <cstdint>

class Allocator;
class PlatformGlintKey;

class DelayedEvent {
 public:
  // Event codes.
  enum : uint32_t {
    kEventTimerTick = 0xF000,
    kEventURLStreamOpened = 0xF001,
    kEventURLStreamCheckFinalURL = 0xF002,
    kEventURLStreamWrite = 0xF003,
    kEventURLStreamImageClosed = 0xF005,
    kEventURLStreamClosed = 0xF006,
    kEventURLStreamDestroyed = 0xF007,
    kEventSocketConnected = 0xF008,
    kEventSocketReceived = 0xF009,
    kEventSocketClosed = 0xF00A,
    kEventXMLParseRequest = 0xF00B,
    kEventGotoFrame = 0xF00C,
    kEventPlay = 0xF00D,
    kEventSharedObjectOnStatus = 0xF00E,
    kEventVideoObjectOnStatus = 0xF00F,
    kEventOnStageResize = 0xF010,
    kEventInvoke = 0xF011,
    kEventOnFullScreen = 0xF012,
    kEventFirstNavigationEvent = 0x8000,
    kEventLastNavigationEvent = 0x8FFF,
  };
  // Navigation codes (bit values).
  enum : uint32_t {
    kEventMouseMove = 8,
    kEventMouseDown = 16,
    kEventMouseUp = 32,
    kEventKeyDownEvent = 64,
    kEventKeyUpEvent = 128,
    kEventMouseDragOver = 0x8000,
    kEventMouseDragOut = 0x10000,
    kEventKeyPressEvent = 0x20000,
    kEventMouseDrag = 0x80000,
    kEventDelayedSelection = 0x100000,
  };

  explicit DelayedEvent(uint32_t type) : type(type), object(nullptr) {}
  virtual const char* TypeString() const;
  // Frees the data when it is a text the event owns.
  virtual ~DelayedEvent();

  static bool IsNavigationEvent(uint32_t code);
  static bool IsMouseEvent(uint32_t code);
  static bool IsKeyEvent(uint32_t code);
  // The name of a non-navigation code.
  static const char* CodeName(uint32_t code);

  uint32_t type;
  int32_t value = 0;
  union {
    uint32_t length;  // data length of a stream write
    void* object;     // the socket of a socket event
  };
  uint32_t flag = 0;  // 16 bits used: write flag, or connected flag
  void* data = nullptr;
  uint32_t inProgress = 0;
  uint32_t again = 0;
  DelayedEvent* next = nullptr;
  Allocator* textAllocator = nullptr;

 private:
  DelayedEvent(const DelayedEvent&) = delete;
  DelayedEvent& operator=(const DelayedEvent&) = delete;
};

// Key and mouse input.
class DelayedNavigationEvent : public DelayedEvent {
 public:
  // Takes the key over and clears the caller's pointer.
  DelayedNavigationEvent(uint32_t type, PlatformGlintKey** key, int32_t x, int32_t y);
  const char* TypeString() const override;
  ~DelayedNavigationEvent() override;

  PlatformGlintKey* key = nullptr;
  int32_t x;
  int32_t y;
};

class DelayedSharedObjectStatusEvent : public DelayedEvent {
 public:
  DelayedSharedObjectStatusEvent(int32_t requestId, int32_t statusValue, int32_t statusCode)
      : DelayedEvent(kEventSharedObjectOnStatus),
        requestId(requestId),
        statusValue(statusValue),
        statusCode(statusCode) {}

  int32_t requestId;
  int32_t statusValue;
  int32_t statusCode;
};

// A deferred call: every event of code kEventInvoke is one of these.
class DelayedInvokeEvent : public DelayedEvent {
 public:
  DelayedInvokeEvent() : DelayedEvent(kEventInvoke) {}
  virtual void Invoke() = 0;
};

#endif
