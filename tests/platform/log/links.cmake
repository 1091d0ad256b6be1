# The log tests call the log stand-in directly.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_android_log)
