# The chunk stream against real peers: the Python peer beside these tests and nginx with its RTMP
# module, both started through the test-server launcher. The encrypted variant loads the digest
# stand-in from its own module directory through the kernel.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE IKXKernel vireo_irtmpdigest_headers ${CMAKE_DL_LIBS})
add_dependencies(${VIREO_TEST_TARGET} IRTMPDigest)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE
  VIREO_DIGEST_MODULE_DIR="${VIREO_DIGEST_MODULE_DIR}"
  VIREO_RTMP_PEER="${VIREO_TEST_DIR}/rtmp_peer.py")
