# The shape tests paint built shapes through the shared raster test tool and compare with cairo.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_test_raster)
# The LocalConnection tests serve the players' shared memory through the process host module,
# which the kernel loads from beside itself.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE IKXKernel vireo_iprochost_headers)
add_dependencies(${VIREO_TEST_TARGET} IProcHost)
