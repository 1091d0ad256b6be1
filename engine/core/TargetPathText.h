// The text rules of target paths and variable names shared by the path walk and the
// variable lookups: name comparison with or without case, and where a name's path ends.
#ifndef VIREO_CORE_TARGETPATHTEXT_H
#define VIREO_CORE_TARGETPATHTEXT_H

#include <cstring>

namespace targetpath {

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline bool SameName(const char* a, const char* b, bool caseSensitive) {
  if (!a || !b) return false;
  if (caseSensitive) return std::strcmp(a, b) == 0;
  for (; *a && *b; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  return *a == *b;
}

// The position of the last path delimiter (':' or '.'), or -1. Version-4 code knows only
// ':', except that a final ".scroll" or ".maxscroll" names a text field's scroll position.
inline int LastDelimiter(const char* text, bool version4) {
  int last = -1;
  int lastDot = -1;
  for (int i = 0; text[i]; ++i) {
    if (text[i] == ':') last = i;
    if (text[i] == '.') lastDot = i;
  }
  if (!version4) return lastDot > last ? lastDot : last;
  if (lastDot > last &&
      (std::strcmp(text + lastDot, ".scroll") == 0 || std::strcmp(text + lastDot, ".maxscroll") == 0)) {
    return lastDot;
  }
  return last;
}

// Characters a path component keeps; a longer component ends the walk.
constexpr int kMaxComponent = 127;

// Reads one component of a path into out (kMaxComponent + 1 bytes); *dotsSeparate turns
// false after the first '/'. With colonIsPlain a ':' is an ordinary character. False when
// the component is longer than a component may be.
inline bool NextComponent(const char** at, char* out, bool* dotsSeparate, bool colonIsPlain) {
  int n = 0;
  const char* p = *at;
  while (*p) {
    char c = *p;
    if (c == '/') {
      ++p;
      *dotsSeparate = false;
      break;
    }
    if (c == ':' && !colonIsPlain && p[1] != '/') {
      ++p;
      if (n == 0) continue;  // a leading ':' is skipped
      break;
    }
    if (c == '.' && *dotsSeparate) {
      if (p[1] == '.') {
        if (n + 2 > kMaxComponent) return false;
        out[n++] = '.';
        out[n++] = '.';
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    if (n >= kMaxComponent) return false;
    out[n++] = c;
    ++p;
  }
  out[n] = '\0';
  *at = p;
  return true;
}

// A name that is a slash-syntax path to a timeline rather than a variable.
inline bool LooksLikeSlashPath(const char* text) { return text && std::strchr(text, '/') && !std::strchr(text, ':'); }

}  // namespace targetpath

#endif
