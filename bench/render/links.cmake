# The rasteriser benchmark renders its scene with cairo as well, for comparison, and the blit
# benchmark times pixman doing the same composites.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(VIREO_BENCH_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE PkgConfig::VIREO_BENCH_CAIRO PkgConfig::VIREO_BENCH_PIXMAN)
# It paints the scene that the pixel-exactness test paints too.
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE vireo_rasterscene)
# The text benchmark lays out the device font movie's DejaVu Sans and draws the same face
# file through FreeType and cairo.
if(VIREO_BENCH_TARGET STREQUAL "bench_TextBench")
  pkg_check_modules(VIREO_BENCH_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE vireo_fontmovie vireo_host_text PkgConfig::VIREO_BENCH_FREETYPE)
endif()
