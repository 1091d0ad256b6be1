// The connections' view of the player (net/TelePlayer.h), made with the player and deleted
// by it.
#ifndef VIREO_CORE_CORETELEPLAYER_H
#define VIREO_CORE_CORETELEPLAYER_H

class CorePlayer;
class TelePlayer;

// Null without memory.
TelePlayer* MakeCoreTelePlayer(CorePlayer* player);
void DeleteCoreTelePlayer(TelePlayer* telePlayer);

#endif
