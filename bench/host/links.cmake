# The playback benchmark uses the host adapter's callback table, the kernel stand-in and the
# writer-made sample movies.
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE iglintlib_static IKXKernel vireo_samplemovies ${CMAKE_DL_LIBS})
# The video movie's reference: libavcodec decoding its frames and libswscale converting them; the
# decoder module is loaded by name.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_BENCH_PLAY_LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE PkgConfig::VIREO_BENCH_PLAY_LIBAV)
target_compile_definitions(${VIREO_BENCH_TARGET} PRIVATE VIREO_BENCH_HOST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
add_dependencies(${VIREO_BENCH_TARGET} IFrameDecoder)
