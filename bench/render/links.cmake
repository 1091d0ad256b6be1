# The rasteriser benchmark renders its scene with cairo as well, for comparison.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE PkgConfig::VIREO_BENCH_CAIRO)
# It paints the scene that the pixel-exactness test paints too.
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE vireo_rasterscene)
