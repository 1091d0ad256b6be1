# The runner tests start the built vireo-play program and read the pictures it writes; the
# compositing of its pictures is tested on its own.
find_package(PNG REQUIRED)
add_dependencies(${VIREO_TEST_TARGET} vireo-play IGlintLib IFileSystem IGraphicsDriver IImageDecoder)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE PNG::PNG vireo_runner_frames ${CMAKE_DL_LIBS})
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE
  VIREO_PLAY_PATH="$<TARGET_FILE:vireo-play>"
  VIREO_ENGINE_LIBRARY="$<TARGET_FILE:Vireo31>"
  VIREO_SAMPLE_PATH="${CMAKE_SOURCE_DIR}/examples/sample.swf")
