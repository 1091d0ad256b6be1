# The AMF0 benchmark compares with duktape's JSON.parse and JSON.stringify on the same tree.
if(VIREO_BENCH_TARGET STREQUAL "bench_Amf0Bench")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VIREO_BENCH_DUKTAPE REQUIRED IMPORTED_TARGET duktape)
  target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE PkgConfig::VIREO_BENCH_DUKTAPE)
endif()
