# The mixer benchmark compares with libswresample converting the same sources.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample libavutil)
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE PkgConfig::VIREO_SWRESAMPLE)
