# The maker's own program runs under other font configurations, to show they change nothing.
add_dependencies(${VIREO_TEST_TARGET} make-device-font-movie)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE VIREO_FONT_MOVIE_MAKER="$<TARGET_FILE:make-device-font-movie>")
