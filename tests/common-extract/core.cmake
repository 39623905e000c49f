# Core of the extraction library: records, time base, MIDI reader, normaliser,
# part and song settings. MIDI fixtures are generated into the build tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(X1_MIDI_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/x1-fixtures)
add_custom_command(
  OUTPUT ${X1_MIDI_FIXTURES}/stamp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_midi.py ${X1_MIDI_FIXTURES}
  COMMAND ${CMAKE_COMMAND} -E touch ${X1_MIDI_FIXTURES}/stamp
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_midi.py
  COMMENT "Generating MIDI fixtures")
add_custom_target(x1_midi_fixtures DEPENDS ${X1_MIDI_FIXTURES}/stamp)

orvex_add_test(NAME core_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/core_timebase.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/core_reader.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/core_normaliser.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/core_settings.cpp
  LIBS orvex_common_extract)
target_compile_definitions(core_tests PRIVATE X1_MIDI_FIXTURES="${X1_MIDI_FIXTURES}")
add_dependencies(core_tests x1_midi_fixtures)
