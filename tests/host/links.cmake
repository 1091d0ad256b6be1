# The host tests link the module's parts and the kernel, and load the module library itself
# through the kernel, together with the modules it acquires.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE iglintlib_static IKXKernel ${CMAKE_DL_LIBS})
add_dependencies(${VIREO_TEST_TARGET} IGlintLib IURLOps IIO IFileSystem IGraphicsDriver IImageDecoder IShell IAudioDecoder
  IQV31NativeSoundOutput)
