# The module tests acquire the stand-in modules through the kernel and read PNG files back with libpng.
find_package(PNG REQUIRED)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE
  IKXKernel PNG::PNG
  vireo_ifilesystem_headers vireo_igraphicsdriver_headers vireo_ishell_headers vireo_iio_headers
  vireo_iimagedecoder_headers)
add_dependencies(${VIREO_TEST_TARGET} IFileSystem IGraphicsDriver IShell IIO IImageDecoder)
