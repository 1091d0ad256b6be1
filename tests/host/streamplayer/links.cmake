# The stream-player tests link the host's parts and the kernel, load the stand-in stream-player,
# IO and sound output modules through the kernel, decode what the players wrote with libavcodec and
# convert pictures with libswscale.
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_LIBAV_STREAMTEST REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE iglintlib_static IKXKernel PNG::PNG vireo_isoundoutput_headers
  PkgConfig::VIREO_LIBAV_STREAMTEST ${CMAKE_DL_LIBS})
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE
  VIREO_TEST_TEMP_DIR="${CMAKE_CURRENT_BINARY_DIR}/${VIREO_TEST_TARGET}_files")
add_dependencies(${VIREO_TEST_TARGET} IGlintLib IStreamPlayer IIO IQV31NativeSoundOutput)
# The video decoder adapter's tests acquire the decoder module by name.
target_include_directories(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/source/kx/ddk/videodecoder/include)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_ihwframedecoder_headers)
add_dependencies(${VIREO_TEST_TARGET} IFrameDecoder)
