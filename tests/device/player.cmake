# The simulated player through its harness (real time, file output analysed with sox), and the
# playback mutations against a test double of the player.
if(TARGET orvex_device_harness)
  # Plays a project in a process of its own, for the output tests.
  add_executable(player_output_helper ${CMAKE_CURRENT_LIST_DIR}/player_output_helper.cpp)
  target_link_libraries(player_output_helper PRIVATE orvex_device Qt6::Core)

  file(GLOB _player_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/player_*.cpp)
  list(FILTER _player_tests EXCLUDE REGEX "player_output_helper\\.cpp$")
  orvex_add_test(NAME device_player_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/PlayerHarness.cpp
      ${_player_tests}
    LIBS orvex_device_harness orvex_audio)
  # Fixtures are written with designated initializers, leaving the rest at their defaults.
  target_compile_options(device_player_tests PRIVATE -Wno-missing-field-initializers)
  target_compile_definitions(device_player_tests PRIVATE PLAYER_OUTPUT_HELPER="$<TARGET_FILE:player_output_helper>")
  add_dependencies(device_player_tests player_output_helper)
  # The MIDI fixtures the service tests make (service.cmake).
  target_compile_definitions(device_player_tests PRIVATE PLAYER_MIDI_FIXTURES="${CMAKE_CURRENT_BINARY_DIR}/midi-fixtures")
  add_dependencies(device_player_tests device_midi_fixtures)
endif()
