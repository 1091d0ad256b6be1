# The playback tests serve the host's sound calls with the audio decoder module, acquired
# through the kernel. libavcodec is linked in too, so that it stays loaded when the module is
# unloaded and its own start-up allocations stay reachable for the leak check.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_LIBAV_PLAYBACK REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE IKXKernel vireo_iaudiodecoder_headers PkgConfig::VIREO_LIBAV_PLAYBACK)
target_link_options(${VIREO_TEST_TARGET} PRIVATE "LINKER:--no-as-needed")
add_dependencies(${VIREO_TEST_TARGET} IAudioDecoder)
target_sources(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../StreamRig.cpp ${CMAKE_CURRENT_LIST_DIR}/SoundRig.cpp)
