# The service's operations through GraphQL documents, as tables of cases.
if(TARGET orvex_device_harness)
  # MIDI files from the extraction tests' generator, the "Hello world" song among them.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(DEVICE_MIDI_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/midi-fixtures)
  add_custom_command(
    OUTPUT ${DEVICE_MIDI_FIXTURES}/stamp
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/common-extract/fixtures/make_midi.py ${DEVICE_MIDI_FIXTURES}
    COMMAND ${CMAKE_COMMAND} -E touch ${DEVICE_MIDI_FIXTURES}/stamp
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/common-extract/fixtures/make_midi.py
    COMMENT "Generating MIDI fixtures for the device tests")
  add_custom_target(device_midi_fixtures DEPENDS ${DEVICE_MIDI_FIXTURES}/stamp)

  orvex_add_test(NAME device_service_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/service_basics_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_system_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_catalogue_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_restore_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_projects_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_tracks_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_failures_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_player_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_setlists_test.cpp
    LIBS orvex_device_harness)
  target_compile_definitions(device_service_tests PRIVATE DEVICE_MIDI_FIXTURES="${DEVICE_MIDI_FIXTURES}")
  add_dependencies(device_service_tests device_midi_fixtures)
  # Track fixtures are written with designated initializers, leaving the rest at their defaults.
  target_compile_options(device_service_tests PRIVATE -Wno-missing-field-initializers)
endif()
