# The AC-3 benchmark starts the built audiosrv program and talks to it with the tests' client,
# and decodes the same frames with libavcodec in its own process for comparison.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_BENCH_LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil)
set(audioserver_tests ${CMAKE_SOURCE_DIR}/tests/audioserver)
target_sources(${VIREO_BENCH_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LibavReference.cpp
  ${audioserver_tests}/AudioClient.cpp ${audioserver_tests}/AudioServerProcess.cpp ${audioserver_tests}/Ac3Session.cpp)
target_include_directories(${VIREO_BENCH_TARGET} PRIVATE ${audioserver_tests} ${CMAKE_SOURCE_DIR}/audioserver)
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE PkgConfig::VIREO_BENCH_LIBAV)
add_dependencies(${VIREO_BENCH_TARGET} audiosrv)
target_compile_definitions(${VIREO_BENCH_TARGET} PRIVATE
  VIREO_AUDIOSRV_PATH="$<TARGET_FILE:audiosrv>"
  VIREO_TEST_DATA_DIR="${audioserver_tests}/data")
# The Cook benchmark decodes in process through the decoder's library.
if(VIREO_BENCH_TARGET STREQUAL "bench_CookBench")
  target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE vireo_cook)
endif()
# The WMA Pro transform benchmark runs the reconstruction units in process.
target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE vireo_wmapro)
# The WMA Pro benchmark feeds packets as the decoder tests do, with their support code.
if(VIREO_BENCH_TARGET STREQUAL "bench_WmaProBench")
  target_sources(${VIREO_BENCH_TARGET} PRIVATE ${audioserver_tests}/wmapro/WmaTestSupport.cpp)
  target_include_directories(${VIREO_BENCH_TARGET} PRIVATE ${audioserver_tests}/wmapro)
endif()
