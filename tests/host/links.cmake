# The host tests link the module's parts and the kernel, and load the module library itself
# through the kernel, together with the modules it acquires.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE iglintlib_static IKXKernel ${CMAKE_DL_LIBS})
add_dependencies(${VIREO_TEST_TARGET} IGlintLib IURLOps IIO IFileSystem IGraphicsDriver IImageDecoder IShell IAudioDecoder
  IQV31NativeSoundOutput)
# The handshake digest tests load the digest stand-in from its own directory.
add_dependencies(${VIREO_TEST_TARGET} IRTMPDigest)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE VIREO_DIGEST_MODULE_DIR="${VIREO_DIGEST_MODULE_DIR}")
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE OpenSSL::Crypto)
# The shared-object store takes its cross-process lock and LocalConnection memory from the process host module.
add_dependencies(${VIREO_TEST_TARGET} IProcHost)
