# The decoder benchmark drives the decoder module's static library and compares it with
# libavcodec decoding plus libswscale converting the same packets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_BENCH_SWSCALE REQUIRED IMPORTED_TARGET libswscale)
target_sources(${VIREO_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/FlvVideoTags.cpp)
target_include_directories(${VIREO_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE vireo_videodecoder IKXKernel PkgConfig::VIREO_LIBAV
                      PkgConfig::VIREO_BENCH_SWSCALE)
target_compile_definitions(${VIREO_BENCH_TARGET} PRIVATE
  VIREO_DECODER_FIXTURES="${CMAKE_SOURCE_DIR}/tests/source/kx/ddk/videodecoder/data"
  VIREO_BENCH_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
