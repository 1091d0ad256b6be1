# The glyph-run test paints through the shared raster test tool (PNG output and comparison).
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_test_raster)
