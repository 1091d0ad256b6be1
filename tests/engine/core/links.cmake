# The shape tests paint built shapes through the shared raster test tool and compare with cairo.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_test_raster)
