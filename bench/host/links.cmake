# The playback benchmark uses the host adapter's callback table, the kernel stand-in and the
# writer-made sample movies.
# The engine again after the host adapter, which calls it.
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE iglintlib_static vireo31_static IKXKernel vireo_samplemovies ${CMAKE_DL_LIBS})
# The URL-stream benchmark starts nginx through the tests' server launcher (compiled in, so that
# the benchmarks build without the tests) and compares with libcurl.
if(VIREO_BENCH_TARGET STREQUAL "bench_UrlStreamBench")
  find_package(CURL REQUIRED)
  target_sources(${VIREO_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TestServer.cpp)
  target_include_directories(${VIREO_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE CURL::libcurl)
  add_dependencies(${VIREO_BENCH_TARGET} IGlintLib IURLOps IIO IFileSystem)
endif()
# The video movie's reference: libavcodec decoding its frames and libswscale converting them; the
# decoder module is loaded by name.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_BENCH_PLAY_LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE PkgConfig::VIREO_BENCH_PLAY_LIBAV)
target_compile_definitions(${VIREO_BENCH_TARGET} PRIVATE VIREO_BENCH_HOST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
add_dependencies(${VIREO_BENCH_TARGET} IFrameDecoder)
# The NetStream benchmark plays the decoder benchmark's 1280 x 720 H.264 clip through the stream
# players as well, reads the clip's packets for its reference and writes its movie with the
# bytecode assembler.
if(VIREO_BENCH_TARGET STREQUAL "bench_NetStreamBench")
  target_sources(${VIREO_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/FlvVideoTags.cpp)
  target_include_directories(${VIREO_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${VIREO_BENCH_TARGET} PRIVATE
    VIREO_BENCH_VIDEO_DATA="${CMAKE_SOURCE_DIR}/bench/videodecoder/data")
  add_dependencies(${VIREO_BENCH_TARGET} IStreamPlayer IFileSystem IIO)
endif()
