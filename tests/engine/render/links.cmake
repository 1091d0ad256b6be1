# The rasteriser tests write PNG files for inspection (libpng) and compare against an
# independent rasteriser (cairo). Both are used only by the tests.
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE PNG::PNG PkgConfig::VIREO_CAIRO)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE VIREO_RENDER_PNG_DIR="${CMAKE_BINARY_DIR}/render_png")
