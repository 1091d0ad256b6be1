// The player's registry of local shared objects.
#ifndef VIREO_NET_SHAREDOBJECTLIST_H
#define VIREO_NET_SHAREDOBJECTLIST_H

#include <cstdint>

// Holds no list: each method has an empty body, so updates, status reports and deletion have no
// effect.
class SharedObjectList {
 public:
  void Update(int mode, bool force) {
    (void)mode;
    (void)force;
  }
  void StatusCallback(int32_t requestId, int32_t value, int32_t code) {
    (void)requestId;
    (void)value;
    (void)code;
  }
  void DeleteAll() {}
};

#endif
