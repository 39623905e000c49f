# Wave points and click detection, the media and audio utilities, the generated click track, the
# project from a recording and the length repair. The tools run beside the test binary; the
# fixtures are made with the system's ffmpeg itself.
if(NOT TARGET orvex_audio_fixtures)
  add_library(orvex_audio_fixtures OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/audio_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_fixtures.h)
  target_include_directories(orvex_audio_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(orvex_audio_fixtures PUBLIC
    ORVEX_TEST_FFMPEG="${ORVEX_FFMPEG}" ORVEX_TEST_FFPROBE="${ORVEX_FFPROBE}")
  target_link_libraries(orvex_audio_fixtures PUBLIC orvex_library)
endif()

orvex_add_test(NAME library_wave_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wave_analysis_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_wave_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_utils_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_import_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/project_click_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/project_recording_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_leaks.cpp
  LIBS orvex_library_test_support orvex_test_support orvex_library_query orvex_audio_fixtures)
orvex_place_media_tools(library_wave_tests)

# The same operations with a stand-in ffmpeg beside the binary that fails on cue (see
# failing_ffmpeg.sh): its own folder, so that no other test binary sees the stand-in.
orvex_add_test(NAME library_tool_failure_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_failure_test.cpp ${CMAKE_CURRENT_LIST_DIR}/media_leaks.cpp
  LIBS orvex_library_test_support orvex_test_support orvex_library_query orvex_audio_fixtures)
set_target_properties(library_tool_failure_tests PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/failing-ffmpeg)
add_custom_command(TARGET library_tool_failure_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/failing_ffmpeg.sh
          $<TARGET_FILE_DIR:library_tool_failure_tests>/ffmpeg
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${ORVEX_FFPROBE} $<TARGET_FILE_DIR:library_tool_failure_tests>/ffprobe
  VERBATIM)
