# The runner tests start the built vireo-play program and read the pictures it writes; the
# compositing of its pictures is tested on its own.
find_package(PNG REQUIRED)
add_dependencies(${VIREO_TEST_TARGET} vireo-play IGlintLib IFileSystem IGraphicsDriver IImageDecoder)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE PNG::PNG vireo_runner_frames ${CMAKE_DL_LIBS})
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE
  VIREO_PLAY_PATH="$<TARGET_FILE:vireo-play>"
  VIREO_ENGINE_LIBRARY="$<TARGET_FILE:Vireo31>"
  VIREO_SAMPLE_PATH="${CMAKE_SOURCE_DIR}/examples/sample.swf")
# The encrypted NetConnection check gives the runner the digest stand-in's own module directory.
add_dependencies(${VIREO_TEST_TARGET} IRTMPDigest)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE VIREO_DIGEST_MODULE_DIR="${VIREO_DIGEST_MODULE_DIR}")
add_dependencies(${VIREO_TEST_TARGET} IAudioDecoder IQV31NativeSoundOutput)

# The --wav recording of a movie's stream sound, checked by a script (its DFT and SNR in Python).
find_program(VIREO_PYTHON3 python3 REQUIRED)
add_test(NAME RunnerWavRecording
         COMMAND ${VIREO_PYTHON3} ${VIREO_TEST_DIR}/runner_wav_test.py $<TARGET_FILE:vireo-play> ${VIREO_TEST_DIR}/data
                 ${CMAKE_CURRENT_BINARY_DIR}/runner_wav_test)
set_tests_properties(RunnerWavRecording PROPERTIES TIMEOUT 300)

# The download tests serve movies with the URL-stream tests' Python servers.
target_sources(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/urlstream/UrlStreamServers.cpp)
target_include_directories(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/host/urlstream)
add_dependencies(${VIREO_TEST_TARGET} IURLOps IIO)

# The video tests decode the movies' video with libavcodec and convert it with libswscale, as the
# reference the runner's pictures are compared with.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VIREO_LIBAV_RUNNER_TEST REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
# The reference decoding and matching (MediaReference.h) is the tests' equipment, not the
# product: it is built optimised and without the sanitizers, so that comparing every picture with
# every reference frame costs the test run seconds, not minutes. The runner it checks, a child
# process, keeps the build's sanitizers.
add_library(vireo_media_reference STATIC ${VIREO_TEST_DIR}/reference/MediaReference.cpp)
target_link_libraries(vireo_media_reference PRIVATE PNG::PNG PkgConfig::VIREO_LIBAV_RUNNER_TEST)
target_compile_options(vireo_media_reference PRIVATE -O2)
if(VIREO_SANITIZE OR VIREO_TSAN OR VIREO_FUZZ)
  target_compile_options(vireo_media_reference PRIVATE -fno-sanitize=all)
endif()
vireo_project_warnings(vireo_media_reference)
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_media_reference PkgConfig::VIREO_LIBAV_RUNNER_TEST)
add_dependencies(${VIREO_TEST_TARGET} IShell IFrameDecoder IStreamPlayer)

# The --wav recordings of the movies with embedded video, against ffmpeg's decode of their sound.
add_test(NAME RunnerVideoWavRecording
         COMMAND ${VIREO_PYTHON3} ${VIREO_TEST_DIR}/runner_video_wav_test.py $<TARGET_FILE:vireo-play>
                 ${VIREO_TEST_DIR}/data ${CMAKE_CURRENT_BINARY_DIR}/runner_video_wav_test)
set_tests_properties(RunnerVideoWavRecording PROPERTIES TIMEOUT 300)

# The suites that hold a stream's seeks, jumps and sound to the wall clock, and the recordings
# judged against ffmpeg's decode, take turns: each decodes video or sound in real time in a
# sanitizer build, and two at once on a small machine starve each other's pace. (The cadence and
# picture suites, the longest, tell a starved machine apart themselves and run beside them.)
set(VIREO_TEST_LOCKED_SUITES
    "RunnerNetStreamSeekTest|RunnerTimeJumpTest|RunnerNetStreamLongTimeTest|RunnerStreamSyncTest|RunnerRefusedSeekTest|RunnerFailedDownloadTest")
set(VIREO_TEST_SUITE_LOCK runner_wall_clock_streams)
set_tests_properties(RunnerWavRecording RunnerVideoWavRecording PROPERTIES RESOURCE_LOCK runner_wall_clock_streams)
