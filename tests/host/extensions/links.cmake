# The extension tests share the host tests' support, link the module's parts and the kernel, and
# load the module library itself through the kernel, together with the modules it acquires.
target_sources(${VIREO_TEST_TARGET} PRIVATE ${VIREO_TEST_DIR}/../HostTestSupport.cpp)
target_include_directories(${VIREO_TEST_TARGET} PRIVATE ${VIREO_TEST_DIR}/..)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE iglintlib_static IKXKernel ${CMAKE_DL_LIBS})
add_dependencies(${VIREO_TEST_TARGET} IGlintLib IFileSystem IGraphicsDriver IImageDecoder IShell IAudioDecoder
  IQV31NativeSoundOutput)
