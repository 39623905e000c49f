# The simulated player through its harness (real time, file output analysed with sox), and the
# playback mutations against a test double of the player.
if(TARGET orvex_device_harness)
  file(GLOB _player_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/player_*.cpp)
  orvex_add_test(NAME device_player_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/PlayerHarness.cpp
      ${_player_tests}
    LIBS orvex_device_harness orvex_audio)
  # Fixtures are written with designated initializers, leaving the rest at their defaults.
  target_compile_options(device_player_tests PRIVATE -Wno-missing-field-initializers)
endif()
