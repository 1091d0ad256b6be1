// A key as the host delivered it, owned by the event or record that carries it.
#ifndef VIREO_CORE_GLINTKEY_H
#define VIREO_CORE_GLINTKEY_H

class GlintKey {
 public:
  virtual ~GlintKey() {}
};

class PlatformGlintKey : public GlintKey {};

#endif
