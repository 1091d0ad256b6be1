// The device font movie the module carries (written at build time by
// tools/fontmovie/make-device-font-movie) and the three family names it defines.
#include "VireoMainstage.h"

#include "DeviceFontNames.h"

// The movie's bytes go into the module as they are; a C array of megabytes would only slow
// the build down.
__asm__(
    ".section .rodata.vireo_device_font_movie,\"a\"\n"
    ".balign 16\n"
    ".globl vireo_device_font_movie\n"
    ".hidden vireo_device_font_movie\n"
    ".type vireo_device_font_movie, @object\n"
    "vireo_device_font_movie:\n"
    ".incbin \"" VIREO_DEVICE_FONT_MOVIE_FILE
    "\"\n"
    ".size vireo_device_font_movie, . - vireo_device_font_movie\n"
    ".previous\n");

extern "C" const uint8_t vireo_device_font_movie[];

namespace glint {

const uint8_t* VireoMainstage::GetVectorFontData() { return vireo_device_font_movie; }

uint32_t VireoMainstage::GetVectorFontDataSize() { return VIREO_DEVICE_FONT_MOVIE_SIZE; }

const char* VireoMainstage::GetSansFontName() { return VIREO_DEVICE_SANS_FAMILY; }

const char* VireoMainstage::GetSerifFontName() { return VIREO_DEVICE_SERIF_FAMILY; }

const char* VireoMainstage::GetTypewriterFontName() { return VIREO_DEVICE_MONOSPACE_FAMILY; }

}  // namespace glint
