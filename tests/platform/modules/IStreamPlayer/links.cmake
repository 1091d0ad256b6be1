# The raw stream players' picture memory is tested on its own: its source is compiled in, and the
# decoders it serves are libavcodec's, fed the stream-player tests' clips.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_LIBAV_FRAMEMEMORY REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_sources(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/platform/modules/IStreamPlayer/FrameMemory.cpp)
target_include_directories(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/platform/modules/IStreamPlayer)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE PkgConfig::VIREO_LIBAV_FRAMEMEMORY)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE
  VIREO_STREAM_CLIPS="${CMAKE_SOURCE_DIR}/tests/host/streamplayer/data")
