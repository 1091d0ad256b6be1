# The decoder tests load the real module library through the kernel, and reach the converters and
# the decoder classes directly through the module's static library; libavutil gives them MD5 and
# libpng reads ffmpeg's reference pictures.
find_package(PNG REQUIRED)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_videodecoder IKXKernel PNG::PNG PkgConfig::VIREO_LIBAV ${CMAKE_DL_LIBS})
add_dependencies(${VIREO_TEST_TARGET} IFrameDecoder)
