# The audio layer: WAV formats, the mixer through the render seam, the outputs (in a helper
# process: file output under kill -9, Qt output under a private PulseAudio null sink), reading
# ahead past a stalled reader, and a concurrency stress test. Fixtures are made by ffmpeg and
# sox at run time.
find_package(Qt6 REQUIRED COMPONENTS Core)

add_executable(audio_output_helper ${CMAKE_CURRENT_LIST_DIR}/output_helper.cpp)
target_link_libraries(audio_output_helper PRIVATE orvex_audio)

orvex_add_test(NAME audio_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_formats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_mixer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_outputs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_readahead.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_stress.cpp
  LIBS orvex_audio Qt6::Core)
target_compile_definitions(audio_tests PRIVATE
  AUDIO_OUTPUT_HELPER="$<TARGET_FILE:audio_output_helper>")
add_dependencies(audio_tests audio_output_helper)
