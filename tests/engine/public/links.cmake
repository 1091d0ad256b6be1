# The shared engine library exports its ZI_ interface and nothing of its internals.
add_dependencies(${VIREO_TEST_TARGET} Vireo31)
add_test(NAME Vireo31ExportsOnlyItsInterface
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:Vireo31> -DNM=${CMAKE_NM}
          -P ${VIREO_TEST_DIR}/CheckExports.cmake)
