# The HTTP file API: its decisions without sockets, and every route in process on a real socket
# over a prepared library, with ffmpeg beside the binary and generated MIDI and MP3 fixtures.
if(TARGET orvex_fake_player AND TARGET orvex_audio_fixtures)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(SERVER_FILE_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/file-fixtures)
  add_custom_command(
    OUTPUT ${SERVER_FILE_FIXTURES}/stamp
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/common-extract/fixtures/make_midi.py ${SERVER_FILE_FIXTURES}/midi
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/common-extract/fixtures/make_mp3.py ${SERVER_FILE_FIXTURES}/mp3
    COMMAND ${CMAKE_COMMAND} -E touch ${SERVER_FILE_FIXTURES}/stamp
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/common-extract/fixtures/make_midi.py
            ${CMAKE_SOURCE_DIR}/tests/common-extract/fixtures/make_mp3.py
    COMMENT "Generating MIDI and MP3 fixtures for the file API tests")
  add_custom_target(server_file_fixtures DEPENDS ${SERVER_FILE_FIXTURES}/stamp)

  orvex_add_test(NAME server_files_unit_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_unit_test.cpp
    LIBS orvex_server orvex_test_support)

  orvex_add_test(NAME server_files_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/files_fixture.cpp
      ${CMAKE_CURRENT_LIST_DIR}/files_fixture.h
      ${CMAKE_CURRENT_LIST_DIR}/files_download_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/files_upload_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/files_media_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/files_generation_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/files_restore_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/files_refusals_test.cpp
    LIBS orvex_server_test_support orvex_test_support orvex_fake_player orvex_audio_fixtures
    TIMEOUT 600)
  target_compile_definitions(server_files_tests PRIVATE SERVER_FILE_FIXTURES="${SERVER_FILE_FIXTURES}")
  add_dependencies(server_files_tests server_file_fixtures)
  orvex_place_media_tools(server_files_tests)

  # The program's own server over the device service, its device loaded and unloaded while
  # requests run: a binary of its own, small enough to build under ThreadSanitizer.
  orvex_add_test(NAME server_files_race_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/files_fixture.cpp
      ${CMAKE_CURRENT_LIST_DIR}/files_fixture.h
      ${CMAKE_CURRENT_LIST_DIR}/files_race_test.cpp
    LIBS orvex_server_test_support orvex_test_support orvex_fake_player orvex_audio_fixtures
    TIMEOUT 600)
  target_compile_definitions(server_files_race_tests PRIVATE SERVER_FILE_FIXTURES="${SERVER_FILE_FIXTURES}")
  add_dependencies(server_files_race_tests server_file_fixtures)
  orvex_place_media_tools(server_files_race_tests)
endif()
