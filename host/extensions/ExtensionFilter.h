// Which extension class names an instance accepts: the rules of the extension filter text
// given at Configure, exact names and package prefixes.
#ifndef VIREO_HOST_EXTENSIONS_EXTENSIONFILTER_H
#define VIREO_HOST_EXTENSIONS_EXTENSIONFILTER_H

#include <stdint.h>

#include "KXArray.h"

namespace glint {

class ExtensionFilter {
 public:
  ExtensionFilter() {}
  ~ExtensionFilter() { Clear(); }
  ExtensionFilter(const ExtensionFilter&) = delete;
  ExtensionFilter& operator=(const ExtensionFilter&) = delete;

  // Replaces the rules by those of text: null lets every class pass, an empty text none.
  // False (and no rules) for a malformed filter: a "*" that does not stand alone or follow
  // a "." at the end of its rule.
  bool ProcessAndVerifyASExtentionsFilter(const char* text);
  bool ExtensionClassPassesExtentionFilter(const char* className) const;

 private:
  struct Rule {
    char* text;  // without its "*"
    bool prefix;
  };

  bool AddRule(const char* start, uint32_t length);
  void Clear();

  KXArray<Rule> m_rules;
};

}  // namespace glint

#endif
