# Sourced by scripts/test.sh and scripts/fuzz.sh: configures the test command's build in the
# given folder (clang, AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets,
# warnings as errors, unity batches, no benchmarks). Line tables are the only debug information:
# the sanitizers' reports need file and line, and full information made the build a fifth slower.
configure_test_build() {
  cmake -S . -B "$1" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DVIREO_SANITIZE=ON -DVIREO_FUZZ=ON -DVIREO_UNITY_BUILD=ON -DVIREO_BUILD_BENCH=OFF
}
