# The PNG the host test writes is deflated with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE ZLIB::ZLIB)
