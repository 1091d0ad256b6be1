// Marks the player as taking network data for a scope: memory a movie cannot have for a load
// then fails that load, not the player.
#ifndef VIREO_CORE_NETWORKDATALOADING_H
#define VIREO_CORE_NETWORKDATALOADING_H

#include "core/CorePlayer.h"

class NetworkDataLoading {
 public:
  explicit NetworkDataLoading(CorePlayer* player) : player_(player), was_(player->Tick().NetworkDataLoading()) {
    player_->SetNetworkDataLoading(1);
  }
  ~NetworkDataLoading() { player_->SetNetworkDataLoading(was_ ? 1 : 0); }
  NetworkDataLoading(const NetworkDataLoading&) = delete;
  NetworkDataLoading& operator=(const NetworkDataLoading&) = delete;

 private:
  CorePlayer* player_;
  bool was_;
};

#endif
