# The rasteriser tests paint through the shared raster test tool (PNG output, cairo reference).
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_test_raster)
