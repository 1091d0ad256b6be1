# The URL-stream tests link the host's parts and the kernel, load the URL, IO and file system
# modules through the kernel, and start their servers (Python) through the test-server launcher.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE iglintlib_static IKXKernel ${CMAKE_DL_LIBS})
add_dependencies(${VIREO_TEST_TARGET} IGlintLib IURLOps IIO IFileSystem IGraphicsDriver IImageDecoder)
