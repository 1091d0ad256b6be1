// The built-in library movies the engine carries: plain SWF files whose first frame defines
// the built-in classes. Their bytes are assembled at build time from the sources beside
// this header (tools/movies/make-library-movies).
#ifndef VIREO_SCRIPT_LIBRARY_LIBRARYMOVIES_H
#define VIREO_SCRIPT_LIBRARY_LIBRARYMOVIES_H

#include <cstdint>

extern const uint8_t kCoreLibrarySWF[];
extern const int32_t kCoreLibrarySWFSize;
extern const uint8_t kGeomLibrarySWF[];
extern const int32_t kGeomLibrarySWFSize;
extern const uint8_t kNetLibrarySWF[];
extern const int32_t kNetLibrarySWFSize;

#endif
