// The URL operations module: text conversion for URL parts and canonical forms of URLs and paths.
#ifndef KX_CORE_IURLOPS_H
#define KX_CORE_IURLOPS_H

#include <stddef.h>

#include "kx/core/IKXModule.h"

namespace kx {
namespace core {

// Every operation writes a zero-terminated text into out (at most size bytes, the zero included)
// and answers the length of the whole result without its zero, as snprintf does: a result of size
// or more means out was too small and holds a cut text. 0 means the input was refused (null, or
// not a form the operation takes); out then holds the empty text when size > 0.
class IURLOps : public IKXModule {
 public:
  // A text as the platform hands it (UTF-8) in the form the device's network and file names use:
  // the same bytes. Refuses texts holding control bytes (below 32, or 127).
  virtual size_t ConvertText(const char* text, char* out, size_t size) = 0;
  // An absolute URL in canonical form: scheme and host in lower case, "." and ".." segments
  // resolved, blanks and bytes above 126 percent-encoded, a default port dropped. Refuses texts
  // that are not absolute URLs, and any holding control bytes.
  virtual size_t CanonicalizeURL(const char* url, char* out, size_t size) = 0;
  // The path (with its query) of a URL in canonical form: starting with "/", "." and ".."
  // segments resolved, blanks and bytes above 126 percent-encoded. Refuses control bytes.
  virtual size_t CanonicalizePath(const char* path, char* out, size_t size) = 0;
};

}  // namespace core
}  // namespace kx

#endif
