# The interpreter benchmark runs the same loops in two Debian interpreters for comparison
# (installed by scripts/install-deps.sh bench), and assembles its programs with our assembler.
if(VIREO_BENCH_TARGET STREQUAL "bench_InterpreterBench")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VIREO_BENCH_DUKTAPE REQUIRED IMPORTED_TARGET duktape)
  pkg_check_modules(VIREO_BENCH_LUA REQUIRED IMPORTED_TARGET lua5.4)
  target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE PkgConfig::VIREO_BENCH_DUKTAPE PkgConfig::VIREO_BENCH_LUA
                                                      vireo_actionasm vireo_swfwriter)
endif()

# The collector benchmark compares with Lua 5.4's collector.
if(VIREO_BENCH_TARGET STREQUAL "bench_CollectorBench")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VIREO_BENCH_LUA REQUIRED IMPORTED_TARGET lua5.4)
  target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE PkgConfig::VIREO_BENCH_LUA)
endif()

# The XML benchmark compares with libexpat.
if(VIREO_BENCH_TARGET STREQUAL "bench_XmlBench")
  find_package(EXPAT REQUIRED)
  target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE EXPAT::EXPAT)
endif()

# The arena benchmark plays assembled and library movies through the tests' figures reader.
if(VIREO_BENCH_TARGET STREQUAL "bench_ScriptArenaBench")
  target_include_directories(${VIREO_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${VIREO_BENCH_TARGET} PRIVATE vireo_actionasm vireo_swfwriter)
endif()
