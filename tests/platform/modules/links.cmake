# The module tests acquire the stand-in modules through the kernel and read PNG files back with libpng.
# libavcodec is linked in too, so that it stays loaded when the audio decoder module is
# unloaded and its own start-up allocations stay reachable for the leak check.
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_LIBAV_MODULES REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE
  IKXKernel PNG::PNG PkgConfig::VIREO_LIBAV_MODULES
  vireo_ifilesystem_headers vireo_igraphicsdriver_headers vireo_ishell_headers vireo_iio_headers
  vireo_iimagedecoder_headers vireo_iaudiodecoder_headers vireo_isoundoutput_headers vireo_istreamplayer_headers
  vireo_ixmlreader_headers vireo_iurlops_headers vireo_iprochost_headers)
# Linked by name only: nothing calls it directly, so the linker must keep it.
target_link_options(${VIREO_TEST_TARGET} PRIVATE "LINKER:--no-as-needed")
add_dependencies(${VIREO_TEST_TARGET} IFileSystem IGraphicsDriver IShell IIO IImageDecoder IAudioDecoder IQV31NativeSoundOutput
  IStreamPlayer IXMLReaderLib IURLOps IProcHost)
