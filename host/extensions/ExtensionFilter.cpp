// The extension filter: the text cut at every comma into exact and prefix rules.
#include "extensions/ExtensionFilter.h"

#include <string.h>

#include "KXMemory.h"

namespace glint {

// Rule has no destructor, so the texts are freed one by one before the array is emptied.
void ExtensionFilter::Clear() {
  for (uint32_t i = 0; i < m_rules.GetLength(); ++i) KXMemFree(m_rules[i].text);
  m_rules.RemoveAll();
}

// A rule is taken as it stands: blanks around it are part of it.
bool ExtensionFilter::AddRule(const char* start, uint32_t length) {
  // Finds the first star, so a rule with two of them fails the test for the last place. In
  // "com.acme.*", of length 10, the star is at index 9 after a dot, so "com.acme." is stored as a
  // prefix; "com.ac*" is refused.
  const char* star = static_cast<const char*>(memchr(start, '*', length));
  bool prefix = star != nullptr;
  if (prefix) {
    bool last = star == start + length - 1;
    bool alone = star == start || star[-1] == '.';
    if (!last || !alone) return false;
    length -= 1;
  }
  char* text = static_cast<char*>(KX_MALLOC(length + 1));
  if (text == nullptr) return false;
  memcpy(text, start, length);
  text[length] = '\0';
  if (!m_rules.Append(Rule{text, prefix})) {
    KXMemFree(text);
    return false;
  }
  return true;
}

bool ExtensionFilter::ProcessAndVerifyASExtentionsFilter(const char* text) {
  Clear();
  if (text == nullptr) return AddRule("*", 1);
  // Without this return the loop would add one empty exact rule instead of leaving the list empty.
  if (*text == '\0') return true;
  for (const char* start = text;;) {
    const char* comma = strchr(start, ',');
    uint32_t length = comma != nullptr ? uint32_t(comma - start) : uint32_t(strlen(start));
    if (!AddRule(start, length)) {
      Clear();
      return false;
    }
    if (comma == nullptr) return true;
    start = comma + 1;
  }
}

bool ExtensionFilter::ExtensionClassPassesExtentionFilter(const char* className) const {
  if (className == nullptr) return false;
  size_t nameLength = strlen(className);
  for (uint32_t i = 0; i < m_rules.GetLength(); ++i) {
    const Rule& rule = m_rules[i];
    size_t length = strlen(rule.text);
    if (!rule.prefix) {
      if (strcmp(rule.text, className) == 0) return true;
      continue;
    }
    // A lone "*" was stored as an empty prefix and passes every name; "com.acme." passes
    // "com.acme.Player" but not "com.acmePlayer".
    if (length == 0 || (length <= nameLength && strncmp(className, rule.text, length) == 0)) return true;
  }
  return false;
}

}  // namespace glint
