// GenTimer, a list of tick listeners that the list's owner ticks; listeners link
// themselves and are not owned by the list.
#ifndef VIREO_FOUNDATION_GENTIMERLIST_H
#define VIREO_FOUNDATION_GENTIMERLIST_H

#include <cstdint>

class GenTimerListener {
 public:
  virtual ~GenTimerListener() {}
  virtual void Tick(uint32_t time) = 0;

 protected:
  GenTimerListener() : next_(nullptr) {}

 private:
  friend class GenTimer;
  GenTimerListener* next_;  // null when last or not listed
};

class GenTimer {
 public:
  // AddTimer's position that puts the listener first; any other appends it.
  static constexpr int kAddAtHead = 2;

  GenTimer() : head_(nullptr) {}

  void AddTimer(GenTimerListener* listener, int position);
  void RemoveTimer(GenTimerListener* listener);
  bool TimerIsAdded(const GenTimerListener* listener) const;
  void doTick(uint32_t time);

 private:
  GenTimer(const GenTimer&) = delete;
  GenTimer& operator=(const GenTimer&) = delete;

  GenTimerListener* head_;
};

#endif  // VIREO_FOUNDATION_GENTIMERLIST_H
