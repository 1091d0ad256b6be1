// Script objects kept alive by hard references while streaming connections live.
#ifndef VIREO_NET_KOPEKOBJECTPOOL_H
#define VIREO_NET_KOPEKOBJECTPOOL_H

class KopekObjectPool {
 public:
  void UnlockAndLockScriptObjects() {}
  void Clear() {}
};

#endif
