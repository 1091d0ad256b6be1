// The version the player announces to movies, servers and the host.
#ifndef VIREO_CORE_PLAYERVERSION_H
#define VIREO_CORE_PLAYERVERSION_H

#define VIREO_PLAYER_VERSION_NUMBERS "9,10,122,0"

// The version numbers alone: what the host is told (ZI_GetVersion, the URL streams it opens).
constexpr const char kPlayerVersionNumbers[] = VIREO_PLAYER_VERSION_NUMBERS;
// The platform code, a space and the version numbers: what movies and servers are told.
constexpr const char kPlayerVersionText[] = "LNX " VIREO_PLAYER_VERSION_NUMBERS;

#endif
