# The host tests link the module's parts and the kernel, and load the module library itself
# through the kernel, together with the modules it acquires. libavcodec is linked in too, so that
# it stays loaded when the audio decoder module is unloaded and its own start-up allocations stay
# reachable for the leak check.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_LIBAV_HOST REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE iglintlib_static IKXKernel ${CMAKE_DL_LIBS}
  PkgConfig::VIREO_LIBAV_HOST)
target_link_options(${VIREO_TEST_TARGET} PRIVATE "LINKER:--no-as-needed")
add_dependencies(${VIREO_TEST_TARGET} IGlintLib IFileSystem IGraphicsDriver IImageDecoder IShell IAudioDecoder
  IQV31NativeSoundOutput)
