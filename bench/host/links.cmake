# The playback benchmark uses the host adapter's callback table, the kernel stand-in and the
# writer-made sample movies.
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE iglintlib_static IKXKernel vireo_samplemovies ${CMAKE_DL_LIBS})
