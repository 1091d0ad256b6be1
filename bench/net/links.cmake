# The AMF0 benchmark compares with duktape's JSON.parse and JSON.stringify on the same tree.
if(VIREO_BENCH_TARGET STREQUAL "bench_Amf0Bench")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VIREO_BENCH_DUKTAPE REQUIRED IMPORTED_TARGET duktape)
  target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE PkgConfig::VIREO_BENCH_DUKTAPE)
endif()
# The chunk stream benchmark drives nginx through the tests' launcher and test connection; the
# benchmarks build without the tests, so it compiles those three support files itself.
if(VIREO_BENCH_TARGET STREQUAL "bench_RtmpChunkBench")
  target_sources(${VIREO_BENCH_TARGET} PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/support/RtmpTestLink.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/TestServer.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/AmfReader.cpp)
  target_include_directories(${VIREO_BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  find_package(Threads REQUIRED)
  target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE Threads::Threads)
endif()
