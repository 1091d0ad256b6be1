# The WMA Pro tests drive the decoder's parts in-process.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_wmapro)
