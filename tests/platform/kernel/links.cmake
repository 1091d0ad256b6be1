# The kernel tests link the kernel and load a small module library built here, in a directory of
# its own so that finding it proves the VIREO_MODULE_PATH search.
add_library(IKXTestModule MODULE ${VIREO_TEST_DIR}/testmodule/TestModule.cpp)
set_target_properties(IKXTestModule PROPERTIES
  PREFIX "lib"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/testmodules)
target_link_libraries(IKXTestModule PRIVATE vireo_kernel_headers)
vireo_project_warnings(IKXTestModule)

target_link_libraries(${VIREO_TEST_TARGET} PRIVATE IKXKernel ${CMAKE_DL_LIBS})
target_include_directories(${VIREO_TEST_TARGET} PRIVATE ${VIREO_TEST_DIR})
add_dependencies(${VIREO_TEST_TARGET} IKXTestModule IIO)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE
  VIREO_TEST_MODULE_DIR="${CMAKE_CURRENT_BINARY_DIR}/testmodules"
  VIREO_MODULE_DIR="${VIREO_MODULE_DIR}")
