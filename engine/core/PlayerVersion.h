// The version text the player announces to movies and servers.
#ifndef VIREO_CORE_PLAYERVERSION_H
#define VIREO_CORE_PLAYERVERSION_H

// The platform code, a space and the version numbers.
constexpr const char kPlayerVersionText[] = "LNX 9,10,122,0";

#endif
