// The engine-wide URL and domain rules of a player instance.
#ifndef VIREO_NET_GLINTSECURITY_H
#define VIREO_NET_GLINTSECURITY_H

class GlintSecurity {
 public:
  GlintSecurity() = default;
};

#endif
