# The raw stream players' picture memory and picture converter are tested on their own: their
# sources are compiled in; the decoders the memory serves are libavcodec's, fed the stream-player
# tests' clips, and the converter's pictures are compared with libswscale's.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_LIBAV_FRAMEMEMORY REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
target_sources(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/platform/modules/IStreamPlayer/FrameMemory.cpp
  ${CMAKE_SOURCE_DIR}/platform/modules/IStreamPlayer/PictureConverter.cpp)
target_include_directories(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/platform/modules/IStreamPlayer)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE PkgConfig::VIREO_LIBAV_FRAMEMEMORY)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE
  VIREO_STREAM_CLIPS="${CMAKE_SOURCE_DIR}/tests/host/streamplayer/data")
